/*
 * Turns loosely typed JSON values into integers, doubles, booleans and text without failing on an
 * unexpected type. The public converters test the JSON type first and share the private readers,
 * which expect that type to be checked already. Integers out of range are clamped to the 64-bit
 * limits. The variants differ in how they treat fractions, booleans and unreadable text, so they
 * are not interchangeable.
 */
#include "models/converters.h"

#include <cmath>
#include <limits>

namespace velloran::convert {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

QString stringOf(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

std::int64_t integerOf(const Json &value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // A value above the signed maximum would turn negative in the cast, so it is clamped.
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  return value.get<std::int64_t>();
}

double numberOf(const Json &value) {
  // Unsigned comes first because is_number_integer is also true for unsigned values, and reading a
  // large one as signed would change it.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return value.get<double>();
}

// Finite numeric text only; an overflowing "1e999" counts as not a number.
std::optional<double> finiteNumberText(const QString &text) {
  auto d = parseNumberText(text);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

}  // namespace

std::int64_t truncToInt64(double value) {
  if (!std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  // The signed maximum has no exact double and rounds up to 2^63, so equality must clamp too;
  // casting 2^63 would be undefined. In range, -3.7 becomes -3.
  if (t >= 9223372036854775807.0) return kMax;
  if (t <= -9223372036854775807.0) return kMin;
  return static_cast<std::int64_t>(t);
}

std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // An overflow means neither factor is zero, so the signs alone choose the limit: kMax times -2
  // gives kMin.
  if (__builtin_mul_overflow(a, b, &out)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return out;
}

std::optional<std::int64_t> toNullableInt(const Json &value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string() && stringOf(value).trimmed().isEmpty()) return std::nullopt;
  return toLenientInt(value);
}

double toNum(const Json &value) {
  if (value.is_number()) return numberOf(value);
  if (value.is_string()) return finiteNumberText(stringOf(value)).value_or(0.0);
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  return 0.0;
}

// Null and blank text mean no value, whereas text that is present but not numeric gives 0.0.
std::optional<double> toNullableNum(const Json &value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string() && stringOf(value).trimmed().isEmpty()) return std::nullopt;
  return toNum(value);
}

std::int64_t noticeToInt(const Json &value) {
  if (value.is_number_integer()) return integerOf(value);
  if (value.is_number_float()) return truncToInt64(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const QString text = stringOf(value).trimmed();
    bool ok = false;
    // Whole numbers are read exactly first, since a double cannot hold every integer above 2^53.
    // "12.9" fails here and is truncated to 12 below.
    const qlonglong exact = text.toLongLong(&ok);
    if (ok) return exact;
    if (auto d = finiteNumberText(text)) return truncToInt64(*d);
  }
  return 0;
}

// Stricter than noticeToInt: the text "12.9" gives 0, and so does a boolean.
std::int64_t helpToInt(const Json &value) {
  if (value.is_number_integer()) return integerOf(value);
  if (value.is_number_float()) return truncToInt64(value.get<double>());
  if (value.is_string()) {
    bool ok = false;
    const qlonglong exact = stringOf(value).trimmed().toLongLong(&ok);
    return ok ? exact : 0;
  }
  return 0;
}

// Fractions go through roundToInt64 instead of being cut off, and booleans or unreadable text give
// no value rather than 0.
std::optional<std::int64_t> toIntOrNull(const Json &value) {
  if (value.is_number_integer()) return integerOf(value);
  if (value.is_number_float()) return roundToInt64(value.get<double>());
  if (value.is_string()) {
    const QString text = stringOf(value).trimmed();
    bool ok = false;
    const qlonglong exact = text.toLongLong(&ok);
    if (ok) return exact;
    if (auto d = finiteNumberText(text)) return roundToInt64(*d);
  }
  return std::nullopt;
}

bool toBool(const Json &value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return numberOf(value) != 0.0;
  if (value.is_string()) {
    const QString t = stringOf(value).trimmed().toLower();
    // Only these words count as true, so the text "2" is false although the number 2 is true.
    return t == u"1" || t == u"true" || t == u"yes" || t == u"on";
  }
  return false;
}

QString textForm(const Json &value) {
  // Returned directly, so a string does not get the quotes of its JSON form.
  if (value.is_string()) return stringOf(value);
  return dumpJsonQ(value);
}

}  // namespace velloran::convert
