/*
 * Splits URI text into its parts and gives access to decoded query parameters. parseUriView checks
 * the scheme, then readHierarchy cuts the rest into views over the caller's text, so that text
 * must outlive the UriView. Query pieces that need decoding go into a buffer inside the UriView.
 * parseUri and parseUriReference use the same splitting but return a Uri holding its own strings.
 * Malformed input gives an empty optional, not a partial result.
 */
#include "utils/uri.h"

#include <algorithm>

#include "utils/encoding.h"

namespace velloran {
namespace {

bool isSchemeChar(QChar c, bool first) {
  const char16_t u = c.unicode();
  const bool alpha = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  if (first) return alpha;
  return alpha || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

bool isHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool validRegName(QStringView host) {
  for (QChar c : host) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7F) return false;
    switch (u) {
      case '<': case '>': case '"': case '{': case '}': case '|': case '\\': case '^': case '`':
      case '[': case ']': case '%': case '@': case ':':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Checks the characters and the presence of a colon, not the grouping of the address. For
// "fe80::1%25eth0" the address is "fe80::1" and the zone text "25eth0".
bool validIpv6Literal(QStringView inner) {
  if (inner.isEmpty()) return false;
  // An optional zone ("%25eth0") follows the address.
  qsizetype zone = inner.indexOf(u'%');
  QStringView address = zone < 0 ? inner : inner.left(zone);
  if (address.isEmpty() || !address.contains(u':')) return false;
  for (QChar c : address) {
    if (!(isHexDigit(c) || c == u':' || c == u'.')) return false;
  }
  if (zone >= 0) {
    QStringView rest = inner.mid(zone + 1);
    if (rest.isEmpty()) return false;
    for (QChar c : rest) {
      if (c.unicode() <= 0x20 || c == u']' || c == u'[') return false;
    }
  }
  return true;
}

// Digits only, at most 65535; empty gives 0.
std::optional<int> parsePort(QStringView text) {
  if (text.isEmpty()) return 0;
  // Five digits at most keep the sum far from int overflow; "70000" gets past this and is refused
  // by the range check below.
  if (text.size() > 5) return std::nullopt;
  int value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// A link's pieces are short: a plain loop finds a character in one sooner than a library call.
qsizetype find(QStringView text, char16_t c, qsizetype from = 0) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (text[i].unicode() == c) return i;
  }
  return -1;
}

qsizetype findLast(QStringView text, char16_t c) {
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (text[i].unicode() == c) return i;
  }
  return -1;
}

}  // namespace

// A query key as a QString over a stack buffer: looking a name up allocates nothing.
class KeyText {
 public:
  explicit KeyText(QLatin1String name) {
    // Names longer than the buffer get an ordinary allocated string instead.
    if (name.size() > qsizetype(sizeof(buffer_) / sizeof(buffer_[0]))) {
      key_ = QString(name);
      return;
    }
    // Going through unsigned char avoids sign extension: Latin-1 0xE9 must become U+00E9, not
    // U+FFE9.
    for (qsizetype i = 0; i < name.size(); ++i) buffer_[i] = static_cast<unsigned char>(name[i].toLatin1());
    // fromRawData does not copy, so key_ points into buffer_. A copied object would point into the
    // other one's buffer, hence the deleted copy operations.
    key_ = QString::fromRawData(reinterpret_cast<const QChar *>(buffer_), name.size());
  }
  KeyText(const KeyText &) = delete;
  KeyText &operator=(const KeyText &) = delete;
  const QString &key() const { return key_; }

 private:
  char16_t buffer_[32];
  QString key_;
};

// Tells an absent parameter (nullopt) from one present with an empty value, as in "a=".
std::optional<QString> Uri::param(const QString &name) const {
  auto it = queryParameters.constFind(name);
  if (it == queryParameters.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> Uri::param(QLatin1String name) const {
  const KeyText key(name);
  return param(key.key());
}

// The order of names decides, not the order in the query: asked for "a" then "b", the query
// "b=2&a=1" gives "1".
std::optional<QString> Uri::firstParam(std::initializer_list<const char *> names) const {
  for (const char *name : names) {
    const KeyText key{QLatin1String(name)};
    auto it = queryParameters.constFind(key.key());
    if (it != queryParameters.constEnd()) return *it;
  }
  return std::nullopt;
}

QString UriView::hostLower() const { return host.toString().toLower(); }

// A negative offset means the raw piece needed no decoding and is used as it stands. Otherwise the
// view points into decoded_ and is valid only while this UriView lives and is not modified.
QStringView UriView::keyText(const Param &param) const {
  return param.keyAt < 0 ? param.key : QStringView(decoded_.constData() + param.keyAt, param.keyLength);
}

QStringView UriView::valueText(const Param &param) const {
  return param.valueAt < 0 ? param.value : QStringView(decoded_.constData() + param.valueAt, param.valueLength);
}

std::optional<QStringView> UriView::param(QLatin1String name) const {
  // The last duplicate wins.
  for (qsizetype i = params_.size() - 1; i >= 0; --i) {
    if (keyText(params_[i]) == name) return valueText(params_[i]);
  }
  return std::nullopt;
}

// Names are tried in the given order, and for each one the last duplicate in the query counts.
std::optional<QStringView> UriView::firstParam(std::initializer_list<const char *> names) const {
  for (const char *name : names) {
    if (auto value = param(QLatin1String(name))) return value;
  }
  return std::nullopt;
}

namespace {

// A piece without "%" or "+" is taken as already decoded, which saves a pass through the decoder.
bool needsDecoding(QStringView raw) {
  for (QChar c : raw) {
    if (c == u'%' || c == u'+') return true;
  }
  return false;
}

// Splits a raw query at "&" (empty pieces skipped) and each piece at its first "="; sink
// gets the raw key and value. False when the sink refuses one.
template <typename Sink>
bool forEachQueryPart(QStringView query, Sink sink) {
  // Each round moves start past the "&" it found, or past the end of the query, so the loop ends.
  // An empty query yields one empty piece, which is skipped.
  for (qsizetype start = 0; start <= query.size();) {
    qsizetype end = find(query, u'&', start);
    if (end < 0) end = query.size();
    const QStringView piece = query.mid(start, end - start);
    start = end + 1;
    if (piece.isEmpty()) continue;
    const qsizetype eq = find(piece, u'=');
    const QStringView key = eq < 0 ? piece : piece.left(eq);
    // "a=b=c" gives key "a" and value "b=c"; a bare "flag" gives a key with a null value.
    const QStringView value = eq < 0 ? QStringView() : piece.mid(eq + 1);
    if (!sink(key, value)) return false;
  }
  return true;
}

}  // namespace

std::optional<QHash<QString, QString>> parseQueryParameters(const QString &query) {
  QHash<QString, QString> out;
  if (query.isEmpty()) return out;
  // Room for the largest possible number of pairs, since n separators make at most n + 1 pieces.
  out.reserve(query.count(u'&') + 1);
  const bool ok = forEachQueryPart(query, [&](QStringView key, QStringView value) {
    auto decodedKey = needsDecoding(key) ? percentDecodeStrict(key, true) : key.toString();
    auto decodedValue = needsDecoding(value) ? percentDecodeStrict(value, true) : value.toString();
    // One piece that fails to decode ends the scan and makes the whole result nullopt.
    if (!decodedKey || !decodedValue) return false;
    // Later duplicates replace earlier ones.
    out.insert(std::move(*decodedKey), std::move(*decodedValue));
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

namespace {

// The length of a leading "scheme:" (without the colon), or -1 when the text has none.
qsizetype schemeLength(QStringView text) {
  const qsizetype colon = find(text, u':');
  // Covers both a missing colon and an empty scheme such as ":x".
  if (colon <= 0) return -1;
  for (qsizetype i = 0; i < colon; ++i) {
    // This also rejects a colon that comes later in a path: in "a/b:c" the "/" is no scheme
    // character.
    if (!isSchemeChar(text[i], i == 0)) return -1;
  }
  return colon;
}

}  // namespace

// Fills the fields from the text after the scheme. "//u@h:80/p?a=1#f" gives fragment "f", query
// "a=1", path "/p", user info "u", host "h" and port 80. On false some fields are already set, so
// callers must discard the object.
bool UriView::readHierarchy(QStringView rest) {
  // The fragment starts at the first "#", the query at the first "?" before it. These two
  // scan most of the link: the library's vectorised search pays off there.
  const qsizetype hash = rest.indexOf(u'#');
  if (hash >= 0) {
    fragment = rest.mid(hash + 1);
    rest = rest.left(hash);
  }
  const qsizetype question = rest.indexOf(u'?');
  if (question >= 0) {
    query = rest.mid(question + 1);
    rest = rest.left(question);
  }

  if (rest.startsWith(u"//")) {
    hasAuthority = true;
    rest = rest.mid(2);
    const qsizetype slash = find(rest, u'/');
    QStringView authority = slash < 0 ? rest : rest.left(slash);
    // The slash stays part of the path; without one the path remains empty.
    if (slash >= 0) path = rest.mid(slash);

    // Passwords sometimes carry a raw "@": the host follows the last one.
    const qsizetype at = findLast(authority, u'@');
    // "u:p@q@h" gives user info "u:p@q" and host "h".
    if (at >= 0) {
      userInfo = authority.left(at);
      authority = authority.mid(at + 1);
    }
    QStringView hostText;
    QStringView portText;
    if (authority.startsWith(u'[')) {
      const qsizetype close = find(authority, u']');
      if (close < 0) return false;
      hostText = authority.mid(1, close - 1);
      if (!validIpv6Literal(hostText)) return false;
      QStringView after = authority.mid(close + 1);
      if (!after.isEmpty()) {
        // Only a port may follow the closing bracket, so "[::1]x" is refused.
        if (!after.startsWith(u':')) return false;
        portText = after.mid(1);
      }
    } else {
      // The first colon ends the host, so an IPv6 address without brackets fails: "::1" leaves
      // ":1" as port text, which is not a number.
      const qsizetype portColon = find(authority, u':');
      hostText = portColon < 0 ? authority : authority.left(portColon);
      if (portColon >= 0) portText = authority.mid(portColon + 1);
      if (!validRegName(hostText)) return false;
    }
    const auto portNumber = parsePort(portText);
    if (!portNumber) return false;
    // A port of 0 stands for none given, for "h:" with nothing after the colon, and for a written
    // "0".
    port = *portNumber;
    host = hostText;
  } else {
    // Without "//" the remainder is all path: "mailto:a@b" gives path "a@b" and no host.
    path = rest;
  }

  // Decoded parts go one after another into one buffer.
  auto decode = [&](QStringView raw, qsizetype &at, qsizetype &length) {
    if (!needsDecoding(raw)) return true;
    // Positions are stored as offsets because the buffer can move in memory as later pieces are
    // appended.
    at = decoded_.size();
    if (!appendPercentDecoded(raw, true, decoded_)) return false;
    length = decoded_.size() - at;
    return true;
  };
  return forEachQueryPart(query, [&](QStringView key, QStringView value) {
    // The reference stays valid because both decodes finish before the next entry is added.
    Param &param = params_.emplace_back();
    param.key = key;
    param.value = value;
    return decode(key, param.keyAt, param.keyLength) && decode(value, param.valueAt, param.valueLength);
  });
}

Uri UriView::toUri() const {
  // Pieces the text holds share nothing with it; an absent one stays null.
  auto copy = [](QStringView piece) { return piece.isNull() ? QString() : piece.toString(); };
  Uri uri;
  uri.scheme = copy(scheme);
  uri.hasAuthority = hasAuthority;
  uri.userInfo = copy(userInfo);
  // The view keeps the host's spelling as written; lower case is applied only in this copy.
  uri.host = hasAuthority ? hostLower() : QString();
  uri.port = port;
  uri.path = copy(path);
  uri.query = copy(query);
  uri.fragment = copy(fragment);
  uri.queryParameters.reserve(params_.size());
  // Inserting in query order lets a later duplicate replace an earlier one, matching the backward
  // search in UriView::param.
  for (const Param &param : params_) uri.queryParameters.insert(keyText(param).toString(), valueText(param).toString());
  return uri;
}

// The result refers to the characters behind text, so a caller must not pass a temporary string
// and keep the view.
std::optional<UriView> parseUriView(QStringView text) {
  const qsizetype colon = schemeLength(text);
  if (colon < 0) return std::nullopt;
  UriView uri;
  uri.scheme = text.left(colon);
  if (!uri.readHierarchy(text.mid(colon + 1))) return std::nullopt;
  return uri;
}

std::optional<Uri> parseUri(const QString &text) {
  const auto view = parseUriView(text);
  if (!view) return std::nullopt;
  return view->toUri();
}

std::optional<Uri> parseUriReference(const QString &text) {
  if (schemeLength(text) >= 0) return parseUri(text);
  // A relative reference: a colon before any "/", "?" or "#" would have made it a scheme.
  const qsizetype colon = text.indexOf(u':');
  if (colon >= 0) {
    // Position of the first "/", "?" or "#", or the text length when there is none. "1a:b" has its
    // colon at 2 and stop at 4, so it is refused; "/a:b" has stop at 0 and is accepted as a path.
    const qsizetype stop = std::min({text.indexOf(u'/') < 0 ? text.size() : text.indexOf(u'/'),
                                     text.indexOf(u'?') < 0 ? text.size() : text.indexOf(u'?'),
                                     text.indexOf(u'#') < 0 ? text.size() : text.indexOf(u'#')});
    if (colon < stop) return std::nullopt;
  }
  UriView uri;
  // The scheme is left unset here, which marks the result as relative.
  if (!uri.readHierarchy(QStringView(text))) return std::nullopt;
  return uri.toUri();
}

}  // namespace velloran
