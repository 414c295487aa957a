#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "utils/json.h"

// The lenient readers of back-end values. Each record uses exactly the reader named for it:
// they differ in rounding, truncation and what text or booleans give, so they are kept apart.
// The general rounding integer is toLenientInt (utils/json.h).
namespace velloran::convert {

// Plans: null, or text blank after trimming, give nullopt; everything else as toLenientInt.
std::optional<std::int64_t> toNullableInt(const Json &value);

// Referrals: a number as is; text trimmed and parsed (0 when it does not parse); bools 1/0;
// anything else 0.
double toNum(const Json &value);

// Referrals: null, or blank text, give nullopt; numbers, text and bools as toNum; anything else 0.
std::optional<double> toNullableNum(const Json &value);

// Notices: numbers and numeric text truncated toward zero; bools 1/0; anything else 0.
std::int64_t noticeToInt(const Json &value);

// Help centre: numbers truncated; text only when it is a whole integer; anything else 0.
std::int64_t helpToInt(const Json &value);

// Plan-change preview: numbers and numeric text rounded half away from zero; nullopt for
// anything else, including bools.
std::optional<std::int64_t> toIntOrNull(const Json &value);

// Payout settings: a non-zero number; text "1", "true", "yes" or "on" (trimmed, any case).
bool toBool(const Json &value);

// Text form of a value as the screens show it: text as is, numbers in their JSON form,
// true/false, "null", and compact JSON for lists and objects.
QString textForm(const Json &value);

// Truncates toward zero into the 64-bit range (non-finite gives 0).
std::int64_t truncToInt64(double value);

// a * b clamped to the 64-bit range.
std::int64_t saturatingMul(std::int64_t a, std::int64_t b);

}  // namespace velloran::convert
