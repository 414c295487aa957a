#pragma once

#include <QString>
#include <QVarLengthArray>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran {

// Key order, integer vs fraction and null vs absent all matter on the wire and in our files,
// so everything written goes through ordered_json.
using Json = nlohmann::ordered_json;

// Parses text as JSON; nullopt for invalid input (never throws).
std::optional<Json> parseJson(std::string_view text);
std::optional<Json> parseJson(const QString &text);

// A member of a flat JSON object as read: a text without escapes (a view into the text read),
// an integer, a truth value or null.
struct FlatJsonMember {
  enum class Kind : std::uint8_t { null, boolean, integer, unsignedInteger, text };
  std::string_view key;
  Kind kind = Kind::null;
  bool truth = false;
  std::int64_t integer = 0;  // an unsigned value as its bits
  std::string_view text;
};
using FlatJsonMembers = QVarLengthArray<FlatJsonMember, 16>;
// Reads text in one pass when it is a flat object, the usual form of what a link carries:
// texts without escapes, integers of at most 18 digits, truth values and null. A repeated key
// keeps its first place and takes the later value, as with parseJson, which reads such a text
// into the same members. False for anything else (which may still be JSON).
bool readFlatJsonObject(std::string_view text, FlatJsonMembers &members);
// The member's value as Json (an unsigned one unsigned, as Json::parse keeps it).
Json flatJsonValue(const FlatJsonMember &member);

// Compact UTF-8 text of a document.
std::string dumpJson(const Json &value);
QString dumpJsonQ(const Json &value);

QString jsonString(const Json &value);  // the value when it is a string, else ""
std::optional<QString> optionalString(const Json &object, std::string_view key);
const Json *findKey(const Json &object, std::string_view key);  // nullptr when absent or not an object

// The lenient integer read of back-end numbers: an integer unchanged; another number rounded
// half away from zero; true 1, false 0; text trimmed, read as a number and rounded; anything
// else 0. Non-finite values give 0 and finite values outside the 64-bit range are clamped.
std::int64_t toLenientInt(const Json &value);

// Rounds half away from zero into the 64-bit range; non-finite → nullopt.
std::optional<std::int64_t> roundToInt64(double value);

// Reads text as a number the way a lenient parser would ("12", " 1.5 ", "-3e2");
// nullopt when the whole trimmed text is not a number.
std::optional<double> parseNumberText(const QString &text);

}  // namespace velloran
