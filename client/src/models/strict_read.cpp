/*
 * Gives the strict records one way to read typed fields. Each reader looks a key up through
 * member, which turns an absent key into a shared null, so absent and null take the same path. The
 * readers with a fallback test for null first, then for the type, and convert only afterwards; a
 * mismatch goes to fail, which throws RecordTypeError.
 */
#include "models/strict_read.h"

#include <limits>

#include "models/converters.h"
#include "models/record_error.h"

namespace velloran::strict {
namespace {

// One static null serves each missed lookup, so the reference that member returns stays valid
// after the call. A local value here would leave it dangling.
const Json &nullJson() {
  static const Json kNull;
  return kNull;
}

[[noreturn]] void fail(std::string_view key, std::string_view expected, const Json &value) {
  throw RecordTypeError(std::string(key) + ": expected " + std::string(expected) + ", got " +
                        value.type_name());
}

}  // namespace

// A found value is returned by reference into object, so object must outlive the result.
const Json &member(const Json &object, std::string_view key) {
  const Json *v = findKey(object, key);
  return v ? *v : nullJson();
}

void requireObject(const Json &value, std::string_view what) {
  if (!value.is_object()) fail(what, "object", value);
}

QString textOr(const Json &object, std::string_view key, const QString &fallback) {
  const Json &v = member(object, key);
  if (v.is_null()) return fallback;
  if (!v.is_string()) fail(key, "text", v);
  return QString::fromStdString(v.get<std::string>());
}

std::optional<QString> optionalText(const Json &object, std::string_view key) {
  const Json &v = member(object, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(key, "text", v);
  return QString::fromStdString(v.get<std::string>());
}

std::int64_t integerOr(const Json &object, std::string_view key, std::int64_t fallback) {
  const Json &v = member(object, key);
  if (v.is_null()) return fallback;
  if (!v.is_number_integer()) fail(key, "integer", v);
  // Large positive JSON numbers are held unsigned, and converting one above the signed maximum
  // would wrap negative. 9223372036854775807 is accepted, 9223372036854775808 fails.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    fail(key, "64-bit integer", v);
  }
  return v.get<std::int64_t>();
}

std::int64_t truncatedNumberOr(const Json &object, std::string_view key, std::int64_t fallback) {
  const Json &v = member(object, key);
  if (v.is_null()) return fallback;
  if (!v.is_number()) fail(key, "number", v);
  if (v.is_number_float()) return convert::truncToInt64(v.get<double>());
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Unlike integerOr, an unsigned value beyond the signed range is capped at the maximum here,
    // not rejected.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  return v.get<std::int64_t>();
}

std::int64_t requiredTruncatedNumber(const Json &object, std::string_view key) {
  const Json &v = member(object, key);
  if (!v.is_number()) fail(key, "number", v);
  // Null is not a number and has already failed above, so the fallback 0 is never returned.
  return truncatedNumberOr(object, key, 0);
}

bool boolOr(const Json &object, std::string_view key, bool fallback) {
  const Json &v = member(object, key);
  if (v.is_null()) return fallback;
  if (!v.is_boolean()) fail(key, "bool", v);
  return v.get<bool>();
}

bool isTrue(const Json &object, std::string_view key) {
  const Json &v = member(object, key);
  return v.is_boolean() && v.get<bool>();
}

}  // namespace velloran::strict
