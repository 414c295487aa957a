/*
 * Turns share links and Clash entries into ServerNode values, and those into sing-box outbound
 * objects. Subscription text goes through parseContentInto, which peels base64 layers, splits
 * lines and picks a parser by link prefix; the nodes it builds land in a NodeSink. Each parser
 * fills a few typed fields and keeps the protocol's other settings in an extra object, packed for
 * links and unpacked to JSON on the first call of extra(). The outbound builders read both, so a
 * key written by a parser has to match the key its builder looks up. The helpers in node_values
 * set how a JSON value reads as text, number or truth value for both directions.
 */
#include "models/server_node.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "utils/encoding.h"
#include "utils/uri.h"

namespace velloran {

using node_values::parseIntText;
using node_values::parseTruthWord;
using node_values::textForm;

namespace {

// Values nested deeper than this are not read: no real link or entry comes close, and
// copying a deeper document would recurse without bound.
constexpr int kMaxJsonDepth = 64;

// Most texts are ASCII: those are narrowed in place, without an intermediate QByteArray.
std::string toStd(QStringView s) {
  const QChar *u = s.data();
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (u[i].unicode() >= 0x80) {
      const QByteArray utf8 = s.toUtf8();
      return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
    }
  }
  // Every unit is below 0x80 at this point, so one byte per unit is already its UTF-8 form.
  std::string out(static_cast<size_t>(n), '\0');
  for (qsizetype i = 0; i < n; ++i) out[static_cast<size_t>(i)] = static_cast<char>(u[i].unicode());
  return out;
}
QString fromStd(const std::string &s) { return QString::fromStdString(s); }

std::optional<int> intOf(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  return parseIntText(*text);
}

// intOf(textForm(value)) without making the text for numbers and ASCII text.
std::optional<int> intValueOf(const FlatJsonMember &value) {
  using Kind = FlatJsonMember::Kind;
  if (value.kind == Kind::integer) {
    // The limits are checked before narrowing, so a number outside the range of int reads as
    // absent instead of wrapping.
    if (value.integer < std::numeric_limits<int>::min() || value.integer > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(value.integer);
  }
  if (value.kind == Kind::unsignedInteger) {
    // An unsigned number travels in the signed field bit for bit; the cast back restores values
    // above INT64_MAX, which then fail the range check rather than look negative.
    const auto v = static_cast<std::uint64_t>(value.integer);
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(v);
  }
  if (value.kind != Kind::text) return std::nullopt;  // a truth value or null reads as no number
  const std::string_view s = value.text;
  QVarLengthArray<char16_t, 32> text(static_cast<qsizetype>(s.size()));
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A byte from 0x80 up is part of a longer character, so the whole text is decoded instead.
    // That way a no-break space around the digits is still trimmed by parseIntText.
    if (c >= 0x80) return parseIntText(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    text[static_cast<qsizetype>(i)] = c;
  }
  return parseIntText(QStringView(text.constData(), text.size()));
}

// Wraps a JSON scalar as a flat member so that both forms follow the same number rules. Floats,
// booleans and containers go through their text form: 443.0 becomes "443.0", which is not an
// integer text, so it reads as absent.
std::optional<int> intValueOf(const Json *value) {
  if (!value) return std::nullopt;
  FlatJsonMember scalar;
  // This test has to come first: in nlohmann is_number_integer() is true for unsigned numbers as
  // well, and the signed branch would misread the large ones.
  if (value->is_number_unsigned()) {
    scalar.kind = FlatJsonMember::Kind::unsignedInteger;
    scalar.integer = static_cast<std::int64_t>(value->get<std::uint64_t>());
  } else if (value->is_number_integer()) {
    scalar.kind = FlatJsonMember::Kind::integer;
    scalar.integer = value->get<std::int64_t>();
  } else if (value->is_string()) {
    scalar.kind = FlatJsonMember::Kind::text;
    scalar.text = value->get_ref<const std::string &>();
  } else {
    return intOf(textForm(value));
  }
  return intValueOf(scalar);
}

// Null and missing are the same to the callers. The pointer leads into object, so it must not be
// used after that object is moved from or changed.
const Json *present(const Json &object, std::string_view key) {
  const Json *v = findKey(object, key);
  return (v && !v->is_null()) ? v : nullptr;
}

QString dartDouble(double x) {
  if (std::isnan(x)) return QStringLiteral("NaN");
  if (std::isinf(x)) return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // Whole numbers below 1e21 are written out in full with ".0" (5 gives "5.0"); others use the
  // shortest digits that read back to the same value, such as "1.5".
  if (x == std::floor(x) && std::fabs(x) < 1e21) return QString::number(x, 'f', 0) + QStringLiteral(".0");
  return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

// Strings come out without quotes at any level, so the result is not JSON: the list [1, "a"] gives
// "[1, a]". Beyond the depth limit a value is replaced by "...", which ends the recursion.
QString textFormAt(const Json &v, int depth) {
  if (depth > kMaxJsonDepth) return QStringLiteral("...");
  switch (v.type()) {
    case Json::value_t::string:
      return fromStd(v.get_ref<const std::string &>());
    case Json::value_t::boolean:
      return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
      return QString::number(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return QString::number(v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return dartDouble(v.get<double>());
    case Json::value_t::array: {
      QStringList parts;
      for (const auto &item : v) parts << textFormAt(item, depth + 1);
      return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Json::value_t::object: {
      QStringList parts;
      for (auto it = v.begin(); it != v.end(); ++it) {
        parts << fromStd(it.key()) + QStringLiteral(": ") + textFormAt(it.value(), depth + 1);
      }
      return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    default:
      return QStringLiteral("null");
  }
}

// Nesting depth of a JSON text, counted outside strings; stops counting past the limit.
bool jsonNestingWithin(std::string_view text, int limit) {
  // Brackets inside strings do not nest: {"a":"[["} reaches depth 1. The escape flag keeps a quote
  // after a backslash from ending the string. Whether brackets match is not checked here;
  // malformed text is left to the parser.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}


// The fields of a node a parser fills in whole: its extra is set later, so the default empty
// object is not made first.
ServerNode::Fields fieldsToFill() { return ServerNode::Fields{.extra = Json()}; }

// --- share links ---
// The parsers read views into the line (and the line into the text it came from): nothing is
// copied until it is kept in the node.

QString decodeNodeName(QStringView fragment, const QString &fallback, bool plusAsSpace = false) {
  // A name that does not decode is kept as written rather than dropping the node; the fallback is
  // used just for an empty fragment.
  if (fragment.isEmpty()) return fallback;
  if (auto decoded = percentDecodeStrict(fragment, plusAsSpace)) return *decoded;
  return fragment.toString();
}

// Values that repeat across nodes (transports, ciphers, alter ids): the usual ones share one
// constant instead of a copy in every node.
const QString *commonWord(QStringView value) {
  // Copies of these strings share one buffer through Qt's implicit sharing. The list is static, so
  // the returned pointer stays valid.
  static const QString known[] = {
      QStringLiteral("tcp"), QStringLiteral("ws"), QStringLiteral("grpc"), QStringLiteral("h2"), QStringLiteral("http"),
      QStringLiteral("quic"), QStringLiteral("kcp"), QStringLiteral("httpupgrade"), QStringLiteral("xhttp"),
      QStringLiteral("auto"), QStringLiteral("none"), QStringLiteral("zero"), QStringLiteral("0"),
      QStringLiteral("aes-128-gcm"), QStringLiteral("aes-256-gcm"), QStringLiteral("chacha20-poly1305"),
      QStringLiteral("chacha20-ietf-poly1305"), QStringLiteral("xchacha20-ietf-poly1305"),
      QStringLiteral("2022-blake3-aes-128-gcm"), QStringLiteral("2022-blake3-aes-256-gcm"),
      QStringLiteral("2022-blake3-chacha20-poly1305")};
  for (const QString &word : known) {
    if (value.size() == word.size() && value == word) return &word;
  }
  return nullptr;
}

QString sharedText(QStringView value) {
  const QString *word = commonWord(value);
  return word ? *word : value.toString();
}

// The same for a JSON text: only ASCII can match, and ASCII reads the same as Latin-1.
QString sharedText(std::string_view value) {
  // The longest known word has 29 characters, so a text of more than 32 bytes cannot match and
  // goes straight to the conversion. A byte above 0x7F widens to a character that is in none of
  // the words.
  if (value.size() <= 32) {
    char16_t wide[32];
    for (size_t i = 0; i < value.size(); ++i) wide[i] = static_cast<unsigned char>(value[i]);
    if (const QString *word = commonWord(QStringView(wide, static_cast<qsizetype>(value.size())))) return *word;
  }
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// textForm with the usual values shared ("0" and 0 alike).
QString sharedTextForm(const Json &value) {
  if (value.is_string()) return sharedText(value.get_ref<const std::string &>());
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return sharedText(u"0");
  return textFormAt(value, 0);
}

// A transport name; "tcp" when the link has none.
QString networkText(std::optional<QStringView> value) {
  // Absent and empty differ here: only a missing parameter becomes "tcp", while an empty one stays
  // empty.
  if (!value) return QStringLiteral("tcp");
  return sharedText(*value);
}

// The server text is owned, not a view, so it can be moved into the node after the line it came
// from is gone.
struct HostPort {
  QString server;
  int port;
};

// Some links carry characters in the password that leave the URI without a host; the host
// and port are then read from the text after the last "@".
HostPort fallbackHostPort(QStringView line, const UriView &uri) {
  HostPort out{uri.hostLower(), uri.port};
  // The URI's own host wins; the text is searched only when that host is empty.
  if (!out.server.isEmpty()) return out;
  const qsizetype scheme = line.indexOf(QLatin1String("://"));
  if (scheme < 0) return out;
  QStringView rest = line.mid(scheme + 3);
  // The last "@" is taken because the password itself may contain one.
  const qsizetype at = rest.lastIndexOf(u'@');
  if (at < 0) return out;
  rest = rest.mid(at + 1);
  // Cutting at each stop in turn leaves the text before the earliest of them. For
  // "h.example:443?x=1#N" the "?" cut leaves "h.example:443", which gives the server h.example and
  // port 443.
  for (QChar stop : {QChar(u'/'), QChar(u'?'), QChar(u'#')}) {
    const qsizetype i = rest.indexOf(stop);
    if (i >= 0) rest = rest.left(i);
  }
  // The first two ":"-separated pieces: the host and the port.
  const qsizetype colon = rest.indexOf(u':');
  out.server = (colon < 0 ? rest : rest.left(colon)).toString();
  if (colon >= 0) {
    QStringView portText = rest.mid(colon + 1);
    if (const qsizetype next = portText.indexOf(u':'); next >= 0) portText = portText.left(next);
    // A port text that is not a number leaves the port the URI reported.
    if (auto port = parseIntText(portText)) out.port = *port;
  }
  return out;
}

// The second ":"-separated piece of text, or the text when it has no ":".
QStringView secondPieceOr(QStringView text) {
  // For "a:b:c" this gives "b", for "a" it gives "a", and for "a:" an empty view.
  const qsizetype colon = text.indexOf(u':');
  if (colon < 0) return text;
  QStringView rest = text.mid(colon + 1);
  const qsizetype next = rest.indexOf(u':');
  return next < 0 ? rest : rest.left(next);
}

// A link's extra, written key by key as the link is read (each key once) and kept packed.
using ExtraBuilder = PackedObject::Builder;

// A parameter that is present but empty is stored as empty text, where putIfNonEmpty leaves the
// key out.
void putIfPresent(ExtraBuilder &extra, const char *key, std::optional<QStringView> value) {
  if (value) extra.text(key, *value);
}

void putIfNonEmpty(ExtraBuilder &extra, const char *key, std::optional<QStringView> value) {
  if (value && !value->isEmpty()) extra.text(key, *value);
}

// The text, or null when the link has none.
void putOrNull(ExtraBuilder &extra, const char *key, std::optional<QStringView> value) {
  if (value) extra.text(key, *value);
  else extra.null(key);
}

// What every link parser ends with: the node's fields and its packed extra.
ServerNode linkNode(QString name, HostPort at, const QString &type, std::optional<QString> credential,
                    ExtraBuilder &extra, std::optional<QString> network = std::nullopt,
                    std::optional<QString> security = std::nullopt) {
  // The Json member stays null while the settings travel packed; ServerNode::extra() fills it from
  // the packed form when it is first asked for.
  return ServerNode(ServerNode::Fields{.name = std::move(name),
                                       .server = std::move(at.server),
                                       .port = at.port,
                                       .type = type,
                                       .credential = std::move(credential),
                                       .network = std::move(network),
                                       .security = std::move(security),
                                       .extra = Json()},
                    extra.take());
}

// Line feed and carriage return are the only characters below 32 let through; a tab already fails.
// This keeps bytes that happen to decode as UTF-8 from being taken for another layer of text.
bool isPrintable(QStringView text) {
  // Branch-free within a block, so the compiler can vectorise the scan of a large layer.
  const QChar *p = text.data();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; i += 256) {
    const qsizetype end = std::min(n, i + 256);
    unsigned bad = 0;
    for (qsizetype j = i; j < end; ++j) {
      const char16_t u = p[j].unicode();
      // Plain & and |= are used on purpose: && would bring a branch into the inner loop. The
      // result is looked at once per block of 256 characters.
      bad |= unsigned(u < 32) & unsigned(u != 10) & unsigned(u != 13);
    }
    if (bad) return false;
  }
  return true;
}

// Trailing "=" added, either alphabet, strict UTF-8, and printable.
std::optional<QString> decodeContentLayer(QStringView trimmed) {
  auto text = base64DecodeUtf8Padded(trimmed);
  if (!text || !isPrintable(*text)) return std::nullopt;
  return text;
}

std::optional<ServerNode> vlessNode(QStringView line) {
  if (!line.startsWith(QLatin1String("vless://"))) return std::nullopt;
  auto uri = parseUriView(line);
  if (!uri) return std::nullopt;
  HostPort hp = fallbackHostPort(line, *uri);
  ExtraBuilder extra;
  extra.text("uuid", uri->userInfo);
  extra.text("server", hp.server);
  extra.integer("port", hp.port);
  for (const char *key : {"encryption", "flow", "security", "sni", "fp", "pbk", "sid", "spx"}) {
    putIfPresent(extra, key, uri->param(QLatin1String(key)));
  }
  // The key is written only for a recognised truth word. A missing or odd value leaves it out, and
  // insecureFlag then reads it as false.
  if (auto insecure = parseTruthWord(uri->firstParam({"insecure", "allowInsecure", "allow_insecure"}))) {
    extra.truth("allowInsecure", *insecure);
  }
  putIfNonEmpty(extra, "headerType", uri->firstParam({"headerType", "header_type", "header"}));
  putIfNonEmpty(extra, "host", uri->param(QLatin1String("host")));
  putIfNonEmpty(extra, "path", uri->param(QLatin1String("path")));
  putIfNonEmpty(extra, "alpn", uri->param(QLatin1String("alpn")));
  // Among the link parsers this is the one that has "+" in the name read as a space.
  return linkNode(decodeNodeName(uri->fragment, QStringLiteral("VLESS"), true), std::move(hp), QStringLiteral("vless"),
                  uri->userInfo.toString(), extra, networkText(uri->firstParam({"type", "network"})));
}

// A VMess link's object: a flat one (the usual) packed, any other as Json. The fields are read
// from it in either form.
struct VmessObject {
  // The readers test packed first and otherwise dereference json without a check, so one of the
  // two has to be filled before any of them is called.
  PackedObject packed;
  std::optional<Json> json;

  // Whether key holds something other than text (null counts as absent).
  bool holdsNonText(const char *key) const {
    if (!packed) {
      const Json *v = present(*json, key);
      return v && !v->is_string();
    }
    const auto v = packed.find(key);
    return v && v->kind != PackedObject::Kind::null && v->kind != PackedObject::Kind::text;
  }
  std::optional<QString> text(const char *key) const { return packed ? textForm(packed, key) : textForm(*json, key); }
  // text() with the usual words shared ("0" for 0 too).
  std::optional<QString> word(const char *key) const {
    if (!packed) {
      const Json *v = present(*json, key);
      return v ? std::optional<QString>(sharedTextForm(*v)) : std::nullopt;
    }
    const auto v = packed.find(key);
    if (!v || v->kind == PackedObject::Kind::null) return std::nullopt;
    if (v->kind == PackedObject::Kind::text) return sharedText(v->text);
    // Booleans are kept out of the zero test, so false reads as "false" and not as "0".
    if (v->kind != PackedObject::Kind::boolean && v->integer == 0) return sharedText(u"0");
    return textForm(packed, key);
  }
  std::optional<int> integer(const char *key) const {
    if (!packed) return intValueOf(findKey(*json, key));
    const auto v = packed.find(key);
    return v ? intValueOf(*v) : std::nullopt;
  }
};

// Strict form of the VMess parser: each failure throws NodeFormatError with its cause. The payload
// after the prefix is base64 of a JSON object, so unlike the other links it is not read as a URI.
ServerNode vmessNodeOrThrow(QStringView line) {
  if (!line.startsWith(QLatin1String("vmess://"))) throw NodeFormatError("Invalid VMess link");
  auto fail = [](const char *cause) { return NodeFormatError(std::string("Failed to parse VMess link: ") + cause); };
  ByteBuffer bytes;
  if (!base64DecodeStrict(line.mid(8), bytes)) throw fail("invalid base64");
  // The JSON is read from the bytes as the strict UTF-8 decoder hands text on: valid, and
  // without a leading byte order mark.
  QByteArrayView utf8(bytes.constData(), bytes.size());
  if (!utf8.isValidUtf8()) throw fail("invalid UTF-8");
  if (utf8.startsWith("\xEF\xBB\xBF")) utf8 = utf8.sliced(3);
  const std::string_view text(utf8.data(), static_cast<size_t>(utf8.size()));
  VmessObject o;
  FlatJsonMembers members;
  // The flat reader is tried first because its members can be packed directly. An object it does
  // not accept is parsed as full JSON with the nesting limit.
  if (readFlatJsonObject(text, members)) {
    PackedObject::Builder packed;
    for (const FlatJsonMember &member : members) packed.add(member);
    o.packed = packed.take();
  } else if (!(o.json = node_values::parseJsonObjectBounded(text))) {
    throw fail("not a JSON object");
  }
  // These five must be text when present, so a numeric "id" is refused. "port" and "aid" are not
  // in the list and may be numbers or text.
  for (const char *key : {"ps", "add", "id", "net", "scy"}) {
    if (o.holdsNonText(key)) throw fail((std::string("\"") + key + "\" is not text").c_str());
  }
  ServerNode::Fields f = fieldsToFill();
  f.name = o.text("ps").value_or(QStringLiteral("Unknown"));
  f.server = o.text("add").value_or(QString());
  // A missing or unreadable port becomes 0; the node is still made.
  f.port = o.integer("port").value_or(0);
  f.type = QStringLiteral("vmess");
  f.credential = o.text("id");
  f.alterId = o.word("aid");
  f.network = o.word("net").value_or(QStringLiteral("tcp"));
  f.security = o.word("scy").value_or(QStringLiteral("auto"));
  if (o.packed) return ServerNode(std::move(f), std::move(o.packed));
  // The object is moved out last, after all fields have been read from it.
  f.extra = std::move(*o.json);
  return ServerNode(std::move(f));
}

// Used for lists, where one bad link must not stop the rest: a format error becomes nullopt, while
// other exceptions pass through.
std::optional<ServerNode> vmessNode(QStringView line) {
  try {
    return vmessNodeOrThrow(line);
  } catch (const NodeFormatError &) {
    return std::nullopt;
  }
}

std::optional<ServerNode> trojanNode(QStringView line) {
  if (!line.startsWith(QLatin1String("trojan://"))) return std::nullopt;
  auto uri = parseUriView(line);
  if (!uri) return std::nullopt;
  HostPort hp = fallbackHostPort(line, *uri);
  ExtraBuilder extra;
  extra.text("password", uri->userInfo);
  extra.text("server", hp.server);
  extra.integer("port", hp.port);
  putIfPresent(extra, "security", uri->param(QLatin1String("security")));
  // Folding the three names into "sni" here is what lets trojanOutbound look at that single key.
  putIfPresent(extra, "sni", uri->firstParam({"sni", "peer", "host"}));
  // Written in each case, false included: a missing or unrecognised word compares unequal to true.
  extra.truth("allowInsecure", parseTruthWord(uri->firstParam({"allowInsecure", "allowinsecure"})) == true);
  putIfPresent(extra, "headerType", uri->firstParam({"headerType", "header_type", "header"}));
  return linkNode(decodeNodeName(uri->fragment, QStringLiteral("Trojan")), std::move(hp), QStringLiteral("trojan"),
                  uri->userInfo.toString(), extra, networkText(uri->firstParam({"type", "network"})));
}

std::optional<ServerNode> shadowsocksNode(QStringView line) {
  if (!line.startsWith(QLatin1String("ss://"))) return std::nullopt;
  const QStringView afterScheme = line.mid(5);
  // The name is cut off before the body is examined, so an "@" or other characters in it cannot
  // affect whether the body is taken for base64.
  const qsizetype hash = afterScheme.indexOf(u'#');
  const QStringView body = hash < 0 ? afterScheme : afterScheme.left(hash);
  QStringView nameText;
  if (hash >= 0) {
    nameText = afterScheme.mid(hash + 1);
    const qsizetype second = nameText.indexOf(u'#');
    if (second >= 0) nameText = nameText.left(second);
  }

  QString decodedLink;  // what the URI is read from when the body is base64
  std::optional<UriView> uri;
  if (body.contains(u'@')) {
    uri = parseUriView(line);
  } else {
    auto decoded = base64DecodeUtf8Padded(body);
    if (!decoded) return std::nullopt;
    // The parsed URI holds views into this string, so decodedLink is declared outside the branch
    // and has to live until the node is built.
    decodedLink = QStringLiteral("ss://") + *decoded;
    uri = parseUriView(decodedLink);
  }
  if (!uri) return std::nullopt;

  QString method = QStringLiteral("aes-256-gcm");
  QString password;
  QStringView userInfo = uri->userInfo;
  // Owns the characters that userInfo may point to after decoding, so it must outlive the last use
  // of userInfo.
  TextBuffer decodedUserInfo;
  // Without a ":" it is base64; either alphabet is read, so "-" and "_" need no rewriting.
  if (!userInfo.contains(u':') && appendBase64DecodedUtf8Padded(userInfo, decodedUserInfo)) {
    userInfo = QStringView(decodedUserInfo.constData(), decodedUserInfo.size());
  }
  // Splits at the first ":", so a password may contain more of them: "aes-256-gcm:a:b" gives the
  // method aes-256-gcm and the password "a:b". Without a ":" the default method and an empty
  // password remain.
  if (const qsizetype colon = userInfo.indexOf(u':'); colon >= 0) {
    method = sharedText(userInfo.left(colon));
    password = userInfo.mid(colon + 1).toString();
  }

  ExtraBuilder extra;
  extra.text("method", method);
  extra.text("password", password);
  const QString fallback = QStringLiteral("Shadowsocks");
  // The name from the original line goes first. The URI's fragment is the second choice, which in
  // the base64 form comes from the decoded text.
  QString name = !nameText.isEmpty() ? decodeNodeName(nameText, fallback) : decodeNodeName(uri->fragment, fallback);
  return linkNode(std::move(name), HostPort{uri->hostLower(), uri->port}, QStringLiteral("shadowsocks"), password,
                  extra, std::nullopt, method);
}

std::optional<ServerNode> hysteria2Node(QStringView line) {
  if (!line.startsWith(QLatin1String("hy2://")) && !line.startsWith(QLatin1String("hysteria2://"))) return std::nullopt;
  auto uri = parseUriView(line);
  if (!uri) return std::nullopt;
  // The split comes before the percent-decoding, so an encoded colon stays in the password:
  // "a%3Ab" gives "a:b", while "user:pw" gives "pw".
  auto password = percentDecodeStrict(secondPieceOr(uri->userInfo));
  if (!password) return std::nullopt;
  HostPort hp = fallbackHostPort(line, *uri);

  ExtraBuilder extra;
  extra.text("password", *password);
  // Without a name in the link the URI's host is stored as "sni", so the key is present in either
  // case.
  if (auto sni = uri->firstParam({"sni", "peer"})) extra.text("sni", *sni);
  else extra.text("sni", uri->hostLower());
  if (auto insecure = parseTruthWord(uri->firstParam({"insecure", "allowInsecure"}))) {
    extra.truth("allowInsecure", *insecure);
  }
  putIfPresent(extra, "obfuscation", uri->firstParam({"obfuscation", "obfs"}));
  for (const char *key : {"obfs-type", "obfs-password", "mport"}) putIfPresent(extra, key, uri->param(QLatin1String(key)));
  for (const char *key : {"up_mbps", "down_mbps"}) {
    // A rate that is given but is not an integer becomes 100, the same figure hysteria2Outbound
    // uses when there is none.
    if (auto v = uri->param(QLatin1String(key))) extra.integer(key, parseIntText(*v).value_or(100));
  }
  return linkNode(decodeNodeName(uri->fragment, QStringLiteral("Hysteria2")), std::move(hp),
                  QStringLiteral("hysteria2"), *password, extra, QStringLiteral("udp"));
}

std::optional<ServerNode> tuicNode(QStringView line) {
  if (!line.startsWith(QLatin1String("tuic://"))) return std::nullopt;
  auto uri = parseUriView(line);
  if (!uri) return std::nullopt;
  const QStringView userInfo = uri->userInfo;
  // Without a ":" the whole user info serves as both uuid and password. The cut is made on the
  // undecoded text, so "%3A" inside either part is not a separator.
  const qsizetype colon = userInfo.indexOf(u':');
  auto uuid = percentDecodeStrict(colon < 0 ? userInfo : userInfo.left(colon));
  TextBuffer password;
  if (!uuid || !appendPercentDecoded(colon < 0 ? userInfo : userInfo.mid(colon + 1), false, password)) {
    return std::nullopt;
  }

  ExtraBuilder extra;
  extra.text("uuid", *uuid);
  extra.text("password", QStringView(password.constData(), password.size()));
  // A missing parameter is stored as null rather than left out. present() treats both alike, so
  // tuicOutbound still falls back to its default.
  putOrNull(extra, "congestion_control", uri->param(QLatin1String("congestion_control")));
  putOrNull(extra, "sni", uri->param(QLatin1String("sni")));
  return linkNode(decodeNodeName(uri->fragment, QStringLiteral("TUIC")), HostPort{uri->hostLower(), uri->port},
                  QStringLiteral("tuic"), *uuid, extra);
}

std::optional<ServerNode> anytlsNode(QStringView line) {
  if (!line.startsWith(QLatin1String("anytls://"))) return std::nullopt;
  auto uri = parseUriView(line);
  if (!uri) return std::nullopt;
  // The whole user info is the password, a ":" included; if it does not decode, the link is
  // refused.
  auto password = percentDecodeStrict(uri->userInfo);
  if (!password) return std::nullopt;

  ExtraBuilder extra;
  extra.text("password", *password);
  putIfPresent(extra, "sni", uri->param(QLatin1String("sni")));
  extra.truth("insecure", parseTruthWord(uri->param(QLatin1String("insecure"))) == true);
  return linkNode(decodeNodeName(uri->fragment, QStringLiteral("AnyTLS")), HostPort{uri->hostLower(), uri->port},
                  QStringLiteral("anytls"), *password, extra);
}

std::optional<ServerNode> wireGuardNode(QStringView line) {
  if (!line.startsWith(QLatin1String("wg://")) && !line.startsWith(QLatin1String("wireguard://"))) return std::nullopt;
  auto uri = parseUriView(line);
  if (!uri) return std::nullopt;

  ExtraBuilder extra;
  extra.text("privateKey", uri->userInfo);
  putOrNull(extra, "publicKey", uri->firstParam({"publicKey", "pubkey"}));
  putOrNull(extra, "localAddress", uri->param(QLatin1String("ip")));
  const auto mtuText = uri->param(QLatin1String("mtu"));
  // An mtu that is not an integer is stored as null, just like a missing one, and the link is
  // kept.
  const auto mtu = mtuText ? parseIntText(*mtuText) : std::nullopt;
  if (mtu) extra.integer("mtu", *mtu);
  else extra.null("mtu");
  putOrNull(extra, "reserved", uri->param(QLatin1String("reserved")));
  return linkNode(decodeNodeName(uri->fragment, QStringLiteral("WireGuard")), HostPort{uri->hostLower(), uri->port},
                  QStringLiteral("wireguard"), uri->userInfo.toString(), extra);
}


// The known prefixes in the order they are tried, each with its parser.
struct LinkKind {
  QLatin1String prefix;
  std::optional<ServerNode> (*parse)(QStringView line);
};
// Each prefix ends in "://", so none of them is the start of another and at most one can match a
// line. A parser checks its own prefix again, since the public from... functions call it directly.
constexpr LinkKind kLinkKinds[] = {
    {QLatin1String("hysteria2://"), hysteria2Node}, {QLatin1String("hy2://"), hysteria2Node},
    {QLatin1String("anytls://"), anytlsNode},       {QLatin1String("vless://"), vlessNode},
    {QLatin1String("vmess://"), vmessNode},         {QLatin1String("ss://"), shadowsocksNode},
    {QLatin1String("trojan://"), trojanNode},       {QLatin1String("tuic://"), tuicNode},
    {QLatin1String("wg://"), wireGuardNode},        {QLatin1String("wireguard://"), wireGuardNode}};

const LinkKind *linkKindOf(QStringView line) {
  // Prefixes that start with another letter cannot match: most lines are ruled out at once.
  if (line.isEmpty()) return nullptr;
  const QChar first = line.front();
  for (const LinkKind &kind : kLinkKinds) {
    if (kind.prefix.front() == first && line.startsWith(kind.prefix)) return &kind;
  }
  return nullptr;
}

// Where parsed nodes go: the kept ones to the list, every one counted.
struct NodeSink {
  // Holds a reference, so the list has to outlive the sink; nested layers share one sink and
  // append to the same list.
  QList<ServerNode> &out;
  bool (*keep)(const ServerNode &) = nullptr;
  qsizetype parsed = 0;

  void add(ServerNode node) {
    // Counts before the filter is asked. parseContentInto uses this count to tell whether a layer
    // held nodes, and a layer whose nodes were all filtered out must still count.
    ++parsed;
    if (!keep || keep(node)) out.append(std::move(node));
  }
};

// Tries the text as one base64 layer and then line by line, calling itself on what decodes.
// Decoded text is shorter than its base64, so the recursion ends. Nodes are added in the order in
// which their lines are met.
void parseContentInto(QStringView text, NodeSink &out) {
  const QStringView trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;

  // Whole-text base64. Its outcome is remembered: a text without line breaks is also its own
  // only line, and decoding and descending twice would make nested layers cost exponentially.
  bool wholeTried = false;
  bool wholeDecoded = false;
  // A text that begins with a known prefix is a link already, so no decoding is tried on it.
  if (!linkKindOf(trimmed)) {
    wholeTried = true;
    if (auto decoded = decodeContentLayer(trimmed)) {
      wholeDecoded = true;
      const qsizetype before = out.parsed;
      parseContentInto(*decoded, out);
      // Stops when the layer gave at least one node; otherwise the lines of the original text are
      // still examined.
      if (out.parsed > before) return;
    }
  }

  // The next line feed and carriage return, each found again only once passed.
  qsizetype nextLf = -1;
  qsizetype nextCr = -1;
  auto nextOf = [&](char16_t c, qsizetype &cached, qsizetype pos) {
    // Searches again only when the remembered position lies behind pos. The text's size stands for
    // "no more", which spares a scan to the end for each line when one of the two characters does
    // not occur.
    if (cached < pos && cached != text.size()) {
      cached = text.indexOf(QChar(c), pos);
      if (cached < 0) cached = text.size();
    }
    return cached;
  };
  // The limit includes text.size() so that a last line without a break is handled; at that
  // position end equals the size, pos moves past it and the loop finishes.
  for (qsizetype pos = 0; pos <= text.size();) {
    const qsizetype end = std::min(nextOf(u'\n', nextLf, pos), nextOf(u'\r', nextCr, pos));
    const QStringView line = text.mid(pos, end - pos).trimmed();
    // CR LF counts as one break. In "a", CR, LF, "b" the first line ends at 1 and the next starts
    // at 3.
    pos = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);
    if (line.isEmpty()) continue;
    const LinkKind *kind = linkKindOf(line);
    // Lines without a known prefix are tried as base64 only from 21 characters on; shorter ones
    // are ignored.
    if (!kind && line.size() > 20) {
      if (wholeTried && line == trimmed) {
        // Same text as the whole-text attempt: it decoded to no node, or did not decode.
        if (wholeDecoded) continue;
      } else if (auto decoded = decodeContentLayer(line)) {
        parseContentInto(*decoded, out);
        continue;
      }
    }
    if (!kind) continue;
    // A link that does not parse is dropped on its own, and the loop goes on with the next line.
    if (auto node = kind->parse(line)) out.add(std::move(*node));
  }
}

// --- outbound building blocks ---

std::optional<QString> nonEmpty(const Json &extra, std::string_view key) {
  // Returns the trimmed text, so a value of blanks counts as missing and lets the caller's
  // fallback apply.
  auto text = textForm(extra, key);
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Accepts a list or a comma-separated text: ["h2", null, " "] gives h2 alone, and "h2, http/1.1"
// gives h2 and http/1.1. Elements of a list are not split at commas.
QStringList stringList(const Json *value) {
  QStringList out;
  if (!value || value->is_null()) return out;
  if (value->is_array()) {
    for (const auto &item : *value) {
      if (item.is_null()) continue;
      const QString t = textFormAt(item, 1).trimmed();
      if (!t.isEmpty()) out << t;
    }
    return out;
  }
  for (const QString &piece : textFormAt(*value, 0).split(u',')) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

QStringList stringList(const Json &extra, std::string_view key) { return stringList(present(extra, key)); }

// Only a JSON true counts; the text "true" and the number 1 do not. The link parsers store such
// flags as real booleans for this reason.
bool isTrue(const Json &extra, std::string_view key) {
  const Json *v = present(extra, key);
  return v && v->is_boolean() && v->get<bool>();
}

bool insecureFlag(const Json &extra) {
  return isTrue(extra, "allowInsecure") || isTrue(extra, "insecure") || isTrue(extra, "skip-cert-verify");
}

Json jsonList(const QStringList &items) {
  Json list = Json::array();
  for (const QString &s : items) list.push_back(toStd(s));
  return list;
}

// What an outbound builder wants in its TLS block. Unset members leave their key out, except
// serverName, for which singboxTls uses the node's server.
struct TlsOptions {
  std::optional<QString> serverName;
  QStringList alpn;
  QStringList defaultAlpn;
  std::optional<QString> fingerprint;
  std::optional<bool> insecure;
  std::optional<Json> reality;
};

Json singboxTls(const ServerNode &node, const TlsOptions &o) {
  Json tls = Json::object();
  tls["enabled"] = true;
  tls["server_name"] = toStd(o.serverName ? *o.serverName : node.server().trimmed());
  if (o.insecure) tls["insecure"] = *o.insecure;
  if (o.fingerprint) {
    Json utls = Json::object();
    utls["enabled"] = true;
    utls["fingerprint"] = toStd(*o.fingerprint);
    tls["utls"] = utls;
  }
  if (o.reality) tls["reality"] = *o.reality;
  // The default list applies only when the node names no protocols of its own; with both empty the
  // key is left out.
  const QStringList &alpn = o.alpn.isEmpty() ? o.defaultAlpn : o.alpn;
  if (!alpn.isEmpty()) tls["alpn"] = jsonList(alpn);
  return tls;
}

// The first key that is present and not null wins, even when its text is empty, so the order of
// the keys is a priority.
std::optional<QString> textOr(const Json &extra, std::initializer_list<const char *> keys) {
  for (const char *key : keys) {
    if (auto t = textForm(extra, key)) return t;
  }
  return std::nullopt;
}

std::optional<Json> singboxTransport(const ServerNode &node) {
  const Json &extra = node.extra();
  QString word = textOr(extra, {"net", "network", "type"}).value_or(node.network().value_or(QStringLiteral("tcp")));
  Json t = Json::object();
  if (word == u"ws") {
    t["type"] = "ws";
    t["path"] = toStd(textForm(extra, "path").value_or(QStringLiteral("/")));
    // Tested with nonEmpty so that a blank host adds no Host header.
    if (nonEmpty(extra, "host")) {
      Json headers = Json::object();
      headers["Host"] = toStd(*textForm(extra, "host"));
      t["headers"] = headers;
    }
    return t;
  }
  if (word == u"grpc") {
    t["type"] = "grpc";
    t["service_name"] = toStd(textOr(extra, {"serviceName", "path"}).value_or(QString()));
    return t;
  }
  if (word == u"h2" || word == u"http") {
    t["type"] = "http";
    if (nonEmpty(extra, "host")) t["host"] = jsonList(stringList(extra, "host"));
    t["path"] = toStd(textForm(extra, "path").value_or(QStringLiteral("/")));
    return t;
  }
  // "tcp" and any word not handled above get no transport block.
  return std::nullopt;
}

Json outboundHead(const ServerNode &node, const char *type, const QString &tag) {
  Json out = Json::object();
  out["type"] = type;
  out["tag"] = toStd(tag);
  out["server"] = toStd(node.server().trimmed());
  out["server_port"] = node.port();
  return out;
}

void addTransport(Json &out, const ServerNode &node) {
  if (auto transport = singboxTransport(node)) out["transport"] = *transport;
}

// Looks in the extra first and uses the typed credential only when the key is missing there. The
// VLESS and VMess builders go the other way round for their uuid.
QString credentialOr(const ServerNode &node, const Json &extra, const char *key) {
  if (auto t = textForm(extra, key)) return *t;
  return node.credential().value_or(QString());
}

Json vlessOutbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "vless", tag);
  const QString word = textOr(extra, {"security", "tls", "security_type"}).value_or(QString());
  // The boolean test covers entries with tls: true: their text form is "true", which is neither of
  // the two words.
  const bool tlsOn = word == u"tls" || word == u"reality" || isTrue(extra, "tls");
  QString uuid = node.credential() ? *node.credential() : textForm(extra, "id").value_or(QString());
  out["uuid"] = toStd(uuid);
  if (auto flow = nonEmpty(extra, "flow")) out["flow"] = toStd(*flow);
  if (tlsOn) {
    TlsOptions o;
    o.serverName = nonEmpty(extra, "sni");
    // Second choice for the TLS name; if this is blank too, singboxTls takes the server address.
    if (!o.serverName) o.serverName = nonEmpty(extra, "host");
    o.insecure = insecureFlag(extra);
    o.fingerprint = nonEmpty(extra, "fp");
    // Reality needs its key and short id inside the TLS block. Missing ones are written as empty
    // text, so the keys are there in each case.
    if (word == u"reality") {
      Json reality = Json::object();
      reality["enabled"] = true;
      reality["public_key"] = toStd(textForm(extra, "pbk").value_or(QString()));
      reality["short_id"] = toStd(textForm(extra, "sid").value_or(QString()));
      o.reality = reality;
    }
    o.alpn = stringList(extra, "alpn");
    out["tls"] = singboxTls(node, o);
  }
  addTransport(out, node);
  return out;
}

Json vmessOutbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "vmess", tag);
  // Expects the word "tls", not a boolean; fromClashConfig rewrites a true flag to that word so
  // that this comparison holds.
  const QString word = textOr(extra, {"tls", "security"}).value_or(QString());
  QString uuid = node.credential() ? *node.credential() : textForm(extra, "id").value_or(QString());
  out["uuid"] = toStd(uuid);
  QString aid = node.alterId() ? *node.alterId() : textForm(extra, "aid").value_or(QStringLiteral("0"));
  // A text that is not an integer gives 0 instead of failing the node.
  out["alter_id"] = parseIntText(aid).value_or(0);
  // Priority is the extra's "scy", then the node's security field, then "cipher", then "auto".
  QString security = textForm(extra, "scy")
                         .value_or(node.security() ? *node.security()
                                                   : textForm(extra, "cipher").value_or(QStringLiteral("auto")));
  out["security"] = toStd(security);
  if (word == u"tls") {
    TlsOptions o;
    o.serverName = nonEmpty(extra, "sni");
    if (!o.serverName) o.serverName = nonEmpty(extra, "host");
    o.alpn = stringList(extra, "alpn");
    out["tls"] = singboxTls(node, o);
  }
  addTransport(out, node);
  return out;
}

Json trojanOutbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "trojan", tag);
  out["password"] = toStd(credentialOr(node, extra, "password"));
  // TLS is written for every Trojan node, with no look at a security word in the extra.
  TlsOptions o;
  o.serverName = nonEmpty(extra, "sni");
  o.insecure = insecureFlag(extra);
  o.alpn = stringList(extra, "alpn");
  out["tls"] = singboxTls(node, o);
  addTransport(out, node);
  return out;
}

Json shadowsocksOutbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "shadowsocks", tag);
  // Links store "method" while Clash entries may carry "cipher"; the typed security field comes
  // next and a fixed cipher last.
  QString method = textOr(extra, {"method", "cipher"})
                       .value_or(node.security().value_or(QStringLiteral("aes-256-gcm")));
  out["method"] = toStd(method);
  out["password"] = toStd(credentialOr(node, extra, "password"));
  return out;
}

Json anytlsOutbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "anytls", tag);
  out["password"] = toStd(credentialOr(node, extra, "password"));
  TlsOptions o;
  o.serverName = nonEmpty(extra, "sni");
  // Reads truth words, so the texts "1" and "yes" count here, whereas insecureFlag accepts JSON
  // booleans alone.
  o.insecure = parseTruthWord(textForm(extra, "insecure")) == true ||
               parseTruthWord(textForm(extra, "skip-cert-verify")) == true;
  o.fingerprint = nonEmpty(extra, "client-fingerprint").value_or(QStringLiteral("chrome"));
  out["tls"] = singboxTls(node, o);
  return out;
}

// Turns port texts into "first:last" ranges: "20000-30000" gives "20000:30000" and "443" gives
// "443:443". Pieces that do not fit are skipped one by one, such as "0-5" (below 1) or "9-5"
// (reversed).
QStringList hysteria2Ports(const Json *value) {
  static const QRegularExpression item(QStringLiteral("^(\\d+)(?:[-:](\\d+))?$"));
  QStringList out;
  for (const QString &piece : stringList(value)) {
    const auto m = item.match(piece);
    if (!m.hasMatch()) continue;
    bool okFirst = false;
    bool okLast = true;
    const qlonglong first = m.captured(1).toLongLong(&okFirst);
    const qlonglong last = m.hasCaptured(2) ? m.captured(2).toLongLong(&okLast) : first;
    // Guards against digit runs too long for 64 bits, which match the pattern but do not convert.
    if (!okFirst || !okLast) continue;
    if (first >= 1 && last <= 65535 && last >= first) out << QString::number(first) + u':' + QString::number(last);
  }
  return out;
}

Json hysteria2Outbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "hysteria2", tag);
  const Json *portsValue = present(extra, "mport");
  if (!portsValue) portsValue = present(extra, "ports");
  const QStringList ports = hysteria2Ports(portsValue);
  // The hop interval makes sense only with a port list, so both are left out when no usable range
  // remains. The single server_port from outboundHead stays either way.
  if (!ports.isEmpty()) {
    out["server_ports"] = jsonList(ports);
    out["hop_interval"] = "30s";
  }
  QString password = textOr(extra, {"password", "auth"}).value_or(node.credential().value_or(QString()));
  out["password"] = toStd(password);
  // Copies the JSON value as it is, number or text, without converting it; 100 is used when
  // neither key holds a value.
  auto firstValue = [&](const char *a, const char *b) -> Json {
    if (const Json *v = present(extra, a)) return *v;
    if (const Json *v = present(extra, b)) return *v;
    return Json(100);
  };
  out["up_mbps"] = firstValue("up", "up_mbps");
  out["down_mbps"] = firstValue("down", "down_mbps");
  auto obfsPassword = nonEmpty(extra, "obfs-password");
  if (!obfsPassword) obfsPassword = nonEmpty(extra, "obfs");
  // The obfs block appears only with a password, since the type alone says nothing usable; the
  // type then defaults to "salamander".
  if (obfsPassword) {
    Json obfs = Json::object();
    obfs["type"] = toStd(textForm(extra, "obfs-type").value_or(QStringLiteral("salamander")));
    obfs["password"] = toStd(*obfsPassword);
    out["obfs"] = obfs;
  }
  TlsOptions o;
  o.serverName = nonEmpty(extra, "sni");
  o.insecure = insecureFlag(extra);
  o.alpn = stringList(extra, "alpn");
  // Used when the node lists no protocols; the QUIC-based types here and in tuicOutbound offer
  // "h3".
  o.defaultAlpn = {QStringLiteral("h3")};
  out["tls"] = singboxTls(node, o);
  return out;
}

Json tuicOutbound(const ServerNode &node, const QString &tag) {
  const Json &extra = node.extra();
  Json out = outboundHead(node, "tuic", tag);
  out["uuid"] = toStd(credentialOr(node, extra, "uuid"));
  out["password"] = toStd(textForm(extra, "password").value_or(QString()));
  // The hyphenated spelling goes before the underscore one that tuicNode writes, and a null from
  // the link counts as absent, so "bbr" applies then.
  if (const Json *v = present(extra, "congestion-controller")) out["congestion_control"] = *v;
  else if (const Json *v2 = present(extra, "congestion_control")) out["congestion_control"] = *v2;
  else out["congestion_control"] = "bbr";
  if (const Json *v = present(extra, "udp-relay-mode")) out["udp_relay_mode"] = *v;
  else out["udp_relay_mode"] = "native";
  out["zero_rtt_handshake"] = isTrue(extra, "reduce-rtt");
  TlsOptions o;
  o.serverName = nonEmpty(extra, "sni");
  o.insecure = isTrue(extra, "allowInsecure") || isTrue(extra, "skip-cert-verify");
  o.alpn = stringList(extra, "alpn");
  o.defaultAlpn = {QStringLiteral("h3")};
  out["tls"] = singboxTls(node, o);
  return out;
}

}  // namespace

// --- shared value helpers ---

namespace node_values {

std::optional<QString> textForm(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  return textFormAt(*value, 0);
}

std::optional<QString> textForm(const Json &object, std::string_view key) { return textForm(findKey(object, key)); }

// Gives the same text as the Json overload for the scalar kinds, so callers need not know which
// form a node's extra is in. Null reads as absent in both.
std::optional<QString> textForm(const PackedObject &object, std::string_view key) {
  const auto value = object.find(key);
  if (!value) return std::nullopt;
  switch (value->kind) {
    case PackedObject::Kind::text:
      return QString::fromUtf8(value->text.data(), static_cast<qsizetype>(value->text.size()));
    case PackedObject::Kind::boolean:
      return value->truth ? QStringLiteral("true") : QStringLiteral("false");
    case PackedObject::Kind::integer:
      return QString::number(value->integer);
    case PackedObject::Kind::unsignedInteger:
      return QString::number(static_cast<std::uint64_t>(value->integer));
    case PackedObject::Kind::null:
      break;
  }
  return std::nullopt;
}

std::optional<bool> parseTruthWord(const std::optional<QString> &value) {
  if (!value) return std::nullopt;
  return parseTruthWord(QStringView(*value));
}

// Three outcomes: true, false, or nullopt for a missing or unknown word, which lets callers tell
// "not stated" from "no". "YES" is true, but " yes" is unknown because nothing is trimmed.
std::optional<bool> parseTruthWord(std::optional<QStringView> value) {
  if (!value) return std::nullopt;
  // Compared as lower case. Only ASCII letters can match: no other character lower-cases into
  // the letters of these words.
  auto is = [&](QLatin1String word) {
    if (value->size() != word.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
      const char16_t c = (*value)[i].unicode();
      const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
      if (lower != char16_t(word[i].unicode())) return false;
    }
    return true;
  };
  for (const char *word : {"1", "true", "yes", "on"}) {
    if (is(QLatin1String(word))) return true;
  }
  for (const char *word : {"0", "false", "no", "off"}) {
    if (is(QLatin1String(word))) return false;
  }
  return std::nullopt;
}

std::optional<Json> parseJsonObjectBounded(std::string_view text) {
  // The depth is checked on the raw text before parsing, so a deeply nested document is turned
  // away before any tree is built from it.
  if (!jsonNestingWithin(text, kMaxJsonDepth)) return std::nullopt;
  auto value = parseJson(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// Accepts blanks around the text and one sign: " 443 " and "+443" both give 443. Empty text, a
// lone sign, "4 4" and "443.0" give nullopt.
std::optional<int> parseIntText(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  qsizetype i = 0;
  if (t[0] == u'+' || t[0] == u'-') i = 1;
  if (i == t.size()) return std::nullopt;
  for (qsizetype j = i; j < t.size(); ++j) {
    if (t[j] < u'0' || t[j] > u'9') return std::nullopt;
  }
  bool ok = false;
  const int value = t.toInt(&ok);
  // Digits alone do not guarantee a fit: 2147483648 is one above the largest int and gives
  // nullopt.
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace node_values

// --- the node ---

ServerNode::ServerNode(Fields fields) : d_(std::make_shared<Data>(std::move(fields), PackedObject())) {}

ServerNode::ServerNode(Fields fields, PackedObject extra) : d_(std::make_shared<Data>(std::move(fields), std::move(extra))) {}

// Unpacks on first use; call_once lets one thread do the work while others wait for it. Each later
// call returns the same object, which belongs to the node's shared data, so the reference must not
// outlive that.
const Json &ServerNode::extra() const {
  Data &d = *d_;
  if (d.packedExtra) std::call_once(d.extraMade, [&d] { d.fields.extra = d.packedExtra.toJson(); });
  return d.fields.extra;
}

// The packed form is never changed once made, so it is read here without the once-guard.
std::optional<QString> ServerNode::extraText(std::string_view key) const {
  const PackedObject &packed = d_->packedExtra;
  // Without a packed form the Json was set at construction and extra() does not alter it, so
  // reading it directly needs no guard either.
  return packed ? textForm(packed, key) : textForm(d_->fields.extra, key);
}

// nlohmann frees a container through a heap-allocated stack of its members. A node's extra
// is mostly flat: emptying it first frees the members without that allocation.
ServerNode::Data::~Data() {
  // The kind is tested first because get_ref throws on a mismatch, and a throw from a destructor
  // ends the program.
  if (fields.extra.is_object()) fields.extra.get_ref<Json::object_t &>().clear();
}

QString ServerNode::toString() const {
  return name() + QStringLiteral(" (") + server() + u':' + QString::number(port()) + u')';
}

// Uses the stored values untouched, for instance "A|h.example|443|vless"; a renamed node therefore
// gets another key, unlike with endpointKey.
QString ServerNode::nodeKey() const {
  return name() + u'|' + server() + u'|' + QString::number(port()) + u'|' + type();
}

// Leaves the name out, so two nodes that differ only in name have equal keys. Absent parts keep
// their place as empty text: type vless, server h.example, port 443 and credential u give
// "vless|h.example|443|u||".
QString ServerNode::endpointKey() const {
  std::optional<QString> publicKey = extraText("pbk");
  if (!publicKey) publicKey = extraText("public-key");
  return QStringList{type().toLower(),
                     server().trimmed(),
                     QString::number(port()),
                     credential().value_or(QString()),
                     extraText("sni").value_or(QString()),
                     publicKey.value_or(QString())}
      .join(u'|');
}

std::optional<ServerNode> ServerNode::fromVless(const QString &line) { return vlessNode(line); }
ServerNode ServerNode::fromVmessOrThrow(const QString &line) { return vmessNodeOrThrow(line); }
std::optional<ServerNode> ServerNode::fromVmess(const QString &line) { return vmessNode(line); }
std::optional<ServerNode> ServerNode::fromTrojan(const QString &line) { return trojanNode(line); }
std::optional<ServerNode> ServerNode::fromShadowsocks(const QString &line) { return shadowsocksNode(line); }
std::optional<ServerNode> ServerNode::fromHysteria2(const QString &line) { return hysteria2Node(line); }
std::optional<ServerNode> ServerNode::fromTuic(const QString &line) { return tuicNode(line); }
std::optional<ServerNode> ServerNode::fromAnytls(const QString &line) { return anytlsNode(line); }
std::optional<ServerNode> ServerNode::fromWireGuard(const QString &line) { return wireGuardNode(line); }

QList<ServerNode> ServerNode::parseFromContent(const QString &text) { return parseFromContent(text, nullptr); }

// The filter runs on each finished node while parsing, so rejected nodes never enter the list. A
// null filter keeps them all.
QList<ServerNode> ServerNode::parseFromContent(const QString &text, bool (*keep)(const ServerNode &)) {
  QList<ServerNode> out;
  NodeSink sink{out, keep};
  parseContentInto(QStringView(text), sink);
  return out;
}

// Copies the entry and passes the copy to the rvalue overload, which may then consume it while the
// caller's object stays as it was.
ServerNode ServerNode::fromClashConfig(const Json &entry) { return fromClashConfig(Json(entry)); }

// Everything is read from the entry first; the entry itself then becomes the node's extra
// without a copy.
ServerNode ServerNode::fromClashConfig(Json &&entry) {
  if (!entry.is_object()) throw NodeFormatError("Clash entry is not a map");
  // Missing and null give nullopt for the caller to default, while any other kind than text throws
  // and so refuses the entire entry.
  auto textField = [&](const char *key) -> std::optional<QString> {
    const Json *v = present(entry, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw NodeFormatError(std::string("Clash entry \"") + key + "\" is not text");
    return fromStd(v->get<std::string>());
  };
  Fields f = fieldsToFill();
  f.type = textField("type").value_or(QString());
  f.name = textField("name").value_or(QStringLiteral("Unknown"));
  f.server = textField("server").value_or(QString());
  // Takes a number or a numeric text, and 0 when there is neither.
  f.port = intValueOf(findKey(entry, "port")).value_or(0);

  const QString &type = f.type;
  if (type == u"vmess") {
    const Json *wsOpts = present(entry, "ws-opts");
    if (wsOpts && !wsOpts->is_object()) throw NodeFormatError("Clash \"ws-opts\" is not a map");
    f.network = textField("network").value_or(wsOpts ? QStringLiteral("ws") : QStringLiteral("tcp"));
    f.security = textOr(entry, {"cipher", "security"}).value_or(QStringLiteral("auto"));
    f.credential = textForm(entry, "uuid");
    f.alterId = textForm(entry, "alterId").value_or(QStringLiteral("0"));
    // Path and host are copied out now, because the pointers they are read through lead into
    // entry, which is moved from below.
    std::optional<Json> wsPath;
    Json wsHost;
    if (wsOpts) {
      const Json *path = present(*wsOpts, "path");
      wsPath = path ? *path : Json("/");
      const Json *headers = present(*wsOpts, "headers");
      if (headers && !headers->is_object()) throw NodeFormatError("Clash \"headers\" is not a map");
      const Json *host = headers ? present(*headers, "Host") : nullptr;
      wsHost = host ? *host : Json(nullptr);
    }
    const bool tls = isTrue(entry, "tls");
    const Json *sn = present(entry, "servername");
    std::optional<Json> serverName = sn ? std::optional<Json>(*sn) : std::nullopt;
    Json extra = std::move(entry);
    // Lifts the nested WebSocket settings to the top level, where singboxTransport looks for
    // "path" and "host". A missing host is stored as null and so adds no header.
    if (wsPath) {
      extra["path"] = std::move(*wsPath);
      extra["host"] = std::move(wsHost);
    }
    if (tls) extra["tls"] = "tls";
    if (serverName) extra["sni"] = std::move(*serverName);
    f.extra = std::move(extra);
  } else if (type == u"trojan") {
    f.credential = textForm(entry, "password");
    f.network = textField("network").value_or(QStringLiteral("tcp"));
    const Json *sni = present(entry, "sni");
    if (!sni) sni = present(entry, "servername");
    Json sniValue = sni ? *sni : Json(nullptr);
    Json extra = std::move(entry);
    // Sets the key even when neither name was given; the null then reads as missing and the server
    // address becomes the TLS name.
    extra["sni"] = std::move(sniValue);
    f.extra = std::move(extra);
  } else if (type == u"vless") {
    f.credential = textForm(entry, "uuid");
    f.network = textField("network").value_or(QStringLiteral("tcp"));
    f.extra = std::move(entry);
  } else if (type == u"anytls" || type == u"hysteria2" || type == u"hy2" || type == u"shadowsocks" ||
             type == u"ss" || type == u"tuic" || type == u"wireguard" || type == u"wg") {
    // Credential, network and security stay unset for these types; their outbound builders find
    // the values under the entry's own keys in the extra.
    f.extra = std::move(entry);
  } else {
    // Thrown for an empty type as well, and for different casing: this comparison is
    // case-sensitive, unlike the one in toSingboxOutbound.
    throw NodeFormatError("Unsupported Clash protocol: " + toStd(type));
  }
  return ServerNode(std::move(f));
}

Json ServerNode::toSingboxOutbound(const QString &tag) const {
  const QString t = type().toLower();
  if (t == u"vless") return vlessOutbound(*this, tag);
  if (t == u"vmess") return vmessOutbound(*this, tag);
  if (t == u"trojan") return trojanOutbound(*this, tag);
  if (t == u"shadowsocks" || t == u"ss") return shadowsocksOutbound(*this, tag);
  if (t == u"anytls") return anytlsOutbound(*this, tag);
  if (t == u"hysteria2" || t == u"hy2") return hysteria2Outbound(*this, tag);
  if (t == u"tuic") return tuicOutbound(*this, tag);
  // Has its own exception type, so a caller can tell a known protocol that needs another form from
  // one that is not supported.
  if (t == u"wireguard" || t == u"wg") throw NodeStateError("WireGuard is represented as a sing-box endpoint");
  throw NodeUnsupportedError("Unsupported sing-box protocol: " + toStd(type()));
}

}  // namespace velloran
