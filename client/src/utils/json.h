#pragma once

#include <QString>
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
