#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

#include "utils/json.h"

// Typed reads for the strict records: a value of the wrong type throws RecordTypeError,
// a missing key counts as null.
namespace velloran::strict {

const Json &member(const Json &object, std::string_view key);  // null when absent
void requireObject(const Json &value, std::string_view what);

QString textOr(const Json &object, std::string_view key, const QString &fallback);
std::optional<QString> optionalText(const Json &object, std::string_view key);
// An integer (not a fraction, not text); null gives the fallback.
std::int64_t integerOr(const Json &object, std::string_view key, std::int64_t fallback);
// Any number, truncated toward zero; null gives the fallback.
std::int64_t truncatedNumberOr(const Json &object, std::string_view key, std::int64_t fallback);
// Any number, truncated; null or absent fail.
std::int64_t requiredTruncatedNumber(const Json &object, std::string_view key);
bool boolOr(const Json &object, std::string_view key, bool fallback);
// True only for the boolean true; never fails.
bool isTrue(const Json &object, std::string_view key);

}  // namespace velloran::strict
