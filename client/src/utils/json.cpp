/*
 * Reads and writes JSON text and converts loosely typed values to strings and integers. parseJson
 * first tries readFlatJsonObject, a single pass over simple one-level objects that yields views
 * into the text, and falls back to a SAX parse into ExactSizeBuilder for everything else. Both
 * routes must give the same document for the same text, duplicate keys and integer signedness
 * included, so a change to one has to be matched in the other. The number helpers build on each
 * other: toLenientInt uses parseNumberText for text and roundToInt64 for fractions.
 */
#include "utils/json.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace velloran {

namespace {

// Json::parse's document, with each container made at its final size. ordered_json keeps an
// object's members as pairs with a const key, which a growing vector copies rather than moves:
// an object of n keys read member by member cost about 2n copies and allocations more.
class ExactSizeBuilder {
 public:
  bool null() { return value(Json(nullptr)); }
  bool boolean(bool b) { return value(Json(b)); }
  bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t &) { return value(Json(v)); }
  bool string(Json::string_t &s) { return value(Json(std::move(s))); }
  bool binary(Json::binary_t &b) { return value(Json::binary(std::move(b))); }
  bool start_object(std::size_t) { return open(true); }
  // Adds the member with a null placeholder, which the next value() at this depth fills. The
  // parser reports a key only inside an object, so a frame is open here.
  bool key(Json::string_t &k) {
    frames_[depth_ - 1].members.emplace_back(std::move(k), Json());
    return true;
  }
  bool end_object() {
    Frame &frame = frames_[depth_ - 1];
    Json::object_t object;
    object.reserve(frame.members.size());
    for (auto &member : frame.members) {
      // A repeated key keeps its first place and takes the later value, as with Json::parse.
      auto found = std::find_if(object.begin(), object.end(), [&](const auto &entry) { return entry.first == member.first; });
      if (found != object.end()) found->second = std::move(member.second);
      else object.emplace_back(std::move(member.first), std::move(member.second));
    }
    frame.members.clear();
    // The depth drops before value() runs, so the finished object lands in its parent, or in root
    // when it was the outermost.
    --depth_;
    return value(Json(std::move(object)));
  }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() {
    Frame &frame = frames_[depth_ - 1];
    // Built from a range of known length, the array is allocated once at its final size; the items
    // are moved, not copied.
    Json::array_t array(std::make_move_iterator(frame.items.begin()), std::make_move_iterator(frame.items.end()));
    frame.items.clear();
    --depth_;
    return value(Json(std::move(array)));
  }
  // Returning false makes sax_parse stop and report failure instead of throwing.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

  // The finished document, set once the outermost value is complete.
  std::optional<Json> root;

 private:
  // An open container's members so far. Frames stay for the next container at their depth,
  // with the room they grew.
  struct Frame {
    bool isObject = false;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;
  };

  // Enters a container one level deeper, reusing the frame left at that depth if there is one. The
  // flag is set each time because the frame may last have served the other kind of container. The
  // reference is taken after emplace_back, which can move the frames.
  bool open(bool isObject) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame &frame = frames_[depth_++];
    frame.isObject = isObject;
    // Room for a usual container from the start: its members then rarely move.
    if (isObject && frame.members.capacity() == 0) frame.members.reserve(16);
    if (!isObject && frame.items.capacity() == 0) frame.items.reserve(16);
    return true;
  }
  // Puts a finished value where it belongs: root at depth 0, the last key's placeholder in an
  // object, the end of the list in an array. For {"a":[1,2]} the numbers go to frame 1; end_array
  // then lowers the depth to 1 and the array replaces the null under "a" in frame 0.
  bool value(Json v) {
    if (depth_ == 0) {
      root = std::move(v);
      return true;
    }
    Frame &frame = frames_[depth_ - 1];
    if (frame.isObject) frame.members.back().second = std::move(v);
    else frame.items.push_back(std::move(v));
    return true;
  }

  std::vector<Frame> frames_;
  // Number of containers now open. frames_ can be longer, since closed frames are kept, so the
  // current one is frames_[depth_ - 1] and not frames_.back().
  size_t depth_ = 0;
};

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629, as Json::parse checks
// it inside strings), or 0.
size_t utf8SequenceAt(std::string_view text, size_t i) {
  auto in = [&](size_t k, unsigned lo, unsigned hi) {
    if (k >= text.size()) return false;
    const unsigned b = static_cast<unsigned char>(text[k]);
    return b >= lo && b <= hi;
  };
  // The first byte decides the range of the second. After E0 and F0 the low bound shuts out
  // overlong forms, after ED the high bound shuts out surrogates, and after F4 it ends at
  // U+10FFFF. So C3 A9 gives 2, while ED A0 80 gives 0. A sequence cut off by the end of the text
  // also gives 0.
  const unsigned c = static_cast<unsigned char>(text[i]);
  if (c >= 0xC2 && c <= 0xDF) return in(i + 1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

}  // namespace

// Walks the text with one index, i, which the lambdas below share and advance. The keys and texts
// stored are views, so the text must outlive members. On false, members may hold what was read
// before the failure and must not be used.
bool readFlatJsonObject(std::string_view text, FlatJsonMembers &members) {
  using Kind = FlatJsonMember::Kind;
  members.clear();
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && isJsonSpace(text[i])) ++i;
  };
  // A string's contents, the opening quote at i.
  auto string = [&]() -> std::optional<std::string_view> {
    const size_t start = ++i;
    while (i < text.size()) {
      const unsigned c = static_cast<unsigned char>(text[i]);
      if (c == '"') return text.substr(start, i++ - start);
      // An escape would need a decoded copy, which a view cannot give, and a raw control character
      // is not valid JSON; both go to the full parser.
      if (c == '\\' || c < 0x20) return std::nullopt;
      if (c < 0x80) {
        ++i;
      } else if (const size_t length = utf8SequenceAt(text, i)) {
        i += length;
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;
  };
  // A literal or number must be followed by one of these, so "truex", "1.5" and "1e3" are refused
  // instead of being read in part.
  auto endsValue = [&] { return i == text.size() || isJsonSpace(text[i]) || text[i] == ',' || text[i] == '}'; };
  auto literal = [&](std::string_view word) {
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return endsValue();
  };
  auto integer = [&](FlatJsonMember &member) {
    const bool negative = text[i] == '-';
    if (negative) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const size_t digits = i - start;
    // Eighteen digits are at most 999999999999999999, below the 64-bit limit of about 9.22e18, so
    // neither the sum below nor its negation can overflow. Longer numbers are left to the full
    // parser. A leading zero as in "01" is not JSON, though a lone "0" is.
    if (digits == 0 || digits > 18 || (digits > 1 && text[start] == '0') || !endsValue()) return false;
    std::int64_t value = 0;
    for (size_t k = start; k < i; ++k) value = value * 10 + (text[k] - '0');
    // Json::parse keeps a number without a sign as unsigned.
    member.kind = negative ? Kind::integer : Kind::unsignedInteger;
    member.integer = negative ? -value : value;
    return true;
  };

  skipSpace();
  if (i >= text.size() || text[i] != '{') return false;
  ++i;
  skipSpace();
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      if (i >= text.size() || text[i] != '"') return false;
      const auto key = string();
      if (!key) return false;
      skipSpace();
      if (i >= text.size() || text[i] != ':') return false;
      ++i;
      skipSpace();
      if (i >= text.size()) return false;
      FlatJsonMember member;
      member.key = *key;
      const char c = text[i];
      if (c == '"') {
        const auto s = string();
        if (!s) return false;
        member.kind = Kind::text;
        member.text = *s;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!integer(member)) return false;
      } else if ((c == 't' && literal("true")) || (c == 'f' && literal("false"))) {
        member.kind = Kind::boolean;
        member.truth = c == 't';
      } else if (!(c == 'n' && literal("null"))) {
        return false;
      }
      // A repeated key keeps its first place and takes the later value, as with Json::parse.
      auto found = std::find_if(members.begin(), members.end(), [&](const auto &m) { return m.key == member.key; });
      if (found != members.end()) *found = member;
      else members.push_back(member);
      skipSpace();
      if (i < text.size() && text[i] == ',') {
        ++i;
        skipSpace();
        // The loop start demands a quote, so a trailing comma as in {"a":1,} is refused.
        continue;
      }
      if (i < text.size() && text[i] == '}') {
        ++i;
        break;
      }
      return false;
    }
  }
  skipSpace();
  // Anything but space after the closing brace makes the whole text fail.
  return i == text.size();
}

namespace {

// The members of a flat object as Json; anything else gives nothing, and Json::parse's reading
// (an error included) is left to the full parser.
std::optional<Json> parseFlatObject(std::string_view text) {
  FlatJsonMembers members;
  // False does not mean invalid: a nested or escaped document ends up here too.
  if (!readFlatJsonObject(text, members)) return std::nullopt;

  Json::object_t object;
  object.reserve(static_cast<size_t>(members.size()));
  for (const FlatJsonMember &member : members) object.emplace_back(std::string(member.key), flatJsonValue(member));
  return Json(std::move(object));
}

}  // namespace

Json flatJsonValue(const FlatJsonMember &member) {
  switch (member.kind) {
    case FlatJsonMember::Kind::boolean: return Json(member.truth);
    case FlatJsonMember::Kind::integer: return Json(static_cast<Json::number_integer_t>(member.integer));
    // Turns the stored bits back into an unsigned number: a member holding -1 with this kind comes
    // out as 18446744073709551615.
    case FlatJsonMember::Kind::unsignedInteger: return Json(static_cast<Json::number_unsigned_t>(member.integer));
    case FlatJsonMember::Kind::text: return Json(std::string(member.text));
    case FlatJsonMember::Kind::null: break;
  }
  return Json(nullptr);
}

std::optional<Json> parseJson(std::string_view text) {
  if (auto flat = parseFlatObject(text)) return flat;
  ExactSizeBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  // root is a member, so without the move it would be copied on return.
  return std::move(builder.root);
}

std::optional<Json> parseJson(const QString &text) {
  // The UTF-8 copy has to live through the parse. The result holds its own strings, so nothing
  // points into it afterwards.
  const QByteArray utf8 = text.toUtf8();
  return parseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string dumpJson(const Json &value) {
  // An indent of -1 keeps the output on one line, and non-ASCII text is written as it is. With the
  // replace handler, invalid UTF-8 in a string becomes U+FFFD, where the default handler would
  // throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString dumpJsonQ(const Json &value) { return QString::fromStdString(dumpJson(value)); }

QString jsonString(const Json &value) {
  return value.is_string() ? QString::fromStdString(value.get_ref<const std::string &>()) : QString();
}

// The pointer leads into the object, so it is good only while that object lives unchanged. A key
// present with null gives a pointer to the null value, not nullptr.
const Json *findKey(const Json &object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Unlike jsonString, this tells an empty string, which is returned, from a missing or non-string
// value, which gives nullopt.
std::optional<QString> optionalString(const Json &object, std::string_view key) {
  const Json *v = findKey(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return QString::fromStdString(v->get_ref<const std::string &>());
}

std::optional<std::int64_t> roundToInt64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = std::round(value);  // halves away from zero
  // As a double this literal becomes 2^63, one above the largest int64. The >= test therefore
  // catches every value whose cast would overflow, and the cast below only sees values strictly
  // between -2^63 and 2^63.
  constexpr double kMax = 9223372036854775807.0;
  if (r >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (r <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<double> parseNumberText(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const qlonglong asInt = t.toLongLong(&ok);
  if (ok) return static_cast<double>(asInt);
  // Only plain decimal forms; QString::toDouble would also take "inf" and "nan".
  for (QChar c : t) {
    if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return std::nullopt;
  }
  const double d = t.toDouble(&ok);
  if (!ok) return std::nullopt;
  return d;
}

std::int64_t toLenientInt(const Json &value) {
  if (value.is_number_integer()) {
    // Unsigned values need their own branch, since one above the int64 maximum would not survive
    // the conversion; 2^63 is clamped to 2^63 - 1.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) return roundToInt64(value.get<double>()).value_or(0);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>());
    bool ok = false;
    // Read as an integer before going through double, which is exact only up to 2^53:
    // "9007199254740993" stays as it is here but would lose its last unit as a double. Text such
    // as "2.5" takes the next line and gives 3.
    const qlonglong exact = text.trimmed().toLongLong(&ok);
    if (ok) return exact;
    if (auto d = parseNumberText(text)) return roundToInt64(*d).value_or(0);
  }
  return 0;
}

}  // namespace velloran
