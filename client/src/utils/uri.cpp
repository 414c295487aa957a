#include "utils/uri.h"

#include "utils/encoding.h"

#include <algorithm>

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
  if (text.size() > 5) return std::nullopt;
  int value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace

// A query key as a QString over a stack buffer: looking a name up allocates nothing.
class KeyText {
 public:
  explicit KeyText(QLatin1String name) {
    if (name.size() > qsizetype(sizeof(buffer_) / sizeof(buffer_[0]))) {
      key_ = QString(name);
      return;
    }
    for (qsizetype i = 0; i < name.size(); ++i) buffer_[i] = static_cast<unsigned char>(name[i].toLatin1());
    key_ = QString::fromRawData(reinterpret_cast<const QChar *>(buffer_), name.size());
  }
  KeyText(const KeyText &) = delete;
  KeyText &operator=(const KeyText &) = delete;
  const QString &key() const { return key_; }

 private:
  char16_t buffer_[32];
  QString key_;
};

std::optional<QString> Uri::param(const QString &name) const {
  auto it = queryParameters.constFind(name);
  if (it == queryParameters.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> Uri::param(QLatin1String name) const {
  const KeyText key(name);
  return param(key.key());
}

std::optional<QString> Uri::firstParam(std::initializer_list<const char *> names) const {
  for (const char *name : names) {
    const KeyText key{QLatin1String(name)};
    auto it = queryParameters.constFind(key.key());
    if (it != queryParameters.constEnd()) return *it;
  }
  return std::nullopt;
}

namespace {

// A query key or value decoded; without escapes or "+" it is the text as is.
std::optional<QString> decodeQueryPart(QStringView raw) {
  bool plain = true;
  for (QChar c : raw) {
    if (c == u'%' || c == u'+') {
      plain = false;
      break;
    }
  }
  if (plain) return raw.toString();
  return percentDecodeStrict(raw.toString(), true);
}

}  // namespace

std::optional<QHash<QString, QString>> parseQueryParameters(const QString &query) {
  QHash<QString, QString> out;
  if (query.isEmpty()) return out;
  out.reserve(query.count(u'&') + 1);
  const QStringView all(query);
  for (qsizetype start = 0; start <= all.size();) {
    qsizetype end = all.indexOf(u'&', start);
    if (end < 0) end = all.size();
    const QStringView piece = all.mid(start, end - start);
    start = end + 1;
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf(u'=');
    auto key = decodeQueryPart(eq < 0 ? piece : piece.left(eq));
    auto value = eq < 0 ? std::optional<QString>(QString()) : decodeQueryPart(piece.mid(eq + 1));
    if (!key || !value) return std::nullopt;
    out.insert(*key, *value);  // later duplicates replace earlier ones
  }
  return out;
}

namespace {

// Everything after "scheme:" (or all of a relative reference): authority, path, query and
// fragment into uri; false when malformed.
bool parseHierarchy(QStringView rest, Uri &uri) {
  // The fragment starts at the first "#", the query at the first "?" before it.
  const qsizetype hash = rest.indexOf(u'#');
  if (hash >= 0) {
    uri.fragment = rest.mid(hash + 1).toString();
    rest = rest.left(hash);
  }
  const qsizetype question = rest.indexOf(u'?');
  if (question >= 0) {
    uri.query = rest.mid(question + 1).toString();
    rest = rest.left(question);
  }

  if (rest.startsWith(u"//")) {
    uri.hasAuthority = true;
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash < 0 ? rest : rest.left(slash);
    uri.path = slash < 0 ? QString() : rest.mid(slash).toString();

    // Passwords sometimes carry a raw "@": the host follows the last one.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
      uri.userInfo = authority.left(at).toString();
      authority = authority.mid(at + 1);
    }
    QStringView host;
    QStringView portText;
    if (authority.startsWith(u'[')) {
      const qsizetype close = authority.indexOf(u']');
      if (close < 0) return false;
      host = authority.mid(1, close - 1);
      if (!validIpv6Literal(host)) return false;
      QStringView after = authority.mid(close + 1);
      if (!after.isEmpty()) {
        if (!after.startsWith(u':')) return false;
        portText = after.mid(1);
      }
    } else {
      const qsizetype portColon = authority.indexOf(u':');
      host = portColon < 0 ? authority : authority.left(portColon);
      if (portColon >= 0) portText = authority.mid(portColon + 1);
      if (!validRegName(host)) return false;
    }
    const auto port = parsePort(portText);
    if (!port) return false;
    uri.port = *port;
    uri.host = host.toString().toLower();
  } else {
    uri.path = rest.toString();
  }

  auto params = parseQueryParameters(uri.query);
  if (!params) return false;
  uri.queryParameters = std::move(*params);
  return true;
}

// The length of a leading "scheme:" (without the colon), or -1 when the text has none.
qsizetype schemeLength(const QString &text) {
  const qsizetype colon = text.indexOf(u':');
  if (colon <= 0) return -1;
  for (qsizetype i = 0; i < colon; ++i) {
    if (!isSchemeChar(text[i], i == 0)) return -1;
  }
  return colon;
}

}  // namespace

std::optional<Uri> parseUri(const QString &text) {
  const qsizetype colon = schemeLength(text);
  if (colon < 0) return std::nullopt;
  Uri uri;
  uri.scheme = text.left(colon);
  if (!parseHierarchy(QStringView(text).mid(colon + 1), uri)) return std::nullopt;
  return uri;
}

std::optional<Uri> parseUriReference(const QString &text) {
  if (schemeLength(text) >= 0) return parseUri(text);
  // A relative reference: a colon before any "/", "?" or "#" would have made it a scheme.
  const qsizetype colon = text.indexOf(u':');
  if (colon >= 0) {
    const qsizetype stop = std::min({text.indexOf(u'/') < 0 ? text.size() : text.indexOf(u'/'),
                                     text.indexOf(u'?') < 0 ? text.size() : text.indexOf(u'?'),
                                     text.indexOf(u'#') < 0 ? text.size() : text.indexOf(u'#')});
    if (colon < stop) return std::nullopt;
  }
  Uri uri;
  if (!parseHierarchy(QStringView(text), uri)) return std::nullopt;
  return uri;
}

}  // namespace velloran
