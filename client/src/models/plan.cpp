/*
 * Reads subscription plans and plan-change previews from JSON, and answers which billing periods
 * of a plan can be bought. Prices are kept as separate optional fields, and a shared key list
 * gives them the order used for lookup and for choosing the primary period. The purchasable list
 * is derived from the prices on each call, so it follows changes to them.
 */
#include "models/plan.h"

#include "models/converters.h"
#include "models/record_error.h"
#include "models/strict_read.h"

namespace velloran {
namespace {

constexpr std::int64_t kBytesPerGiB = 1'073'741'824;

std::optional<QString> optionalTextForm(const Json &json, std::string_view key) {
  const Json &v = strict::member(json, key);
  if (v.is_null()) return std::nullopt;
  return convert::textForm(v);
}

}  // namespace

Plan Plan::fromJson(const Json &json) {
  Plan p;
  if (!json.is_object()) return p;
  const auto at = [&](std::string_view key) -> const Json & { return strict::member(json, key); };
  p.id = toLenientInt(at("id"));
  if (!at("name").is_null()) p.name = convert::textForm(at("name"));
  // The value arrives in GiB and is stored in bytes: 100 becomes 107,374,182,400. Values from
  // 8,589,934,592 GiB up would overflow and are clamped instead.
  p.transferEnable = convert::saturatingMul(toLenientInt(at("transfer_enable")), kBytesPerGiB);
  p.content = optionalTextForm(json, "content");
  p.monthPrice = convert::toNullableInt(at("month_price"));
  p.quarterPrice = convert::toNullableInt(at("quarter_price"));
  p.halfYearPrice = convert::toNullableInt(at("half_year_price"));
  p.yearPrice = convert::toNullableInt(at("year_price"));
  p.twoYearPrice = convert::toNullableInt(at("two_year_price"));
  p.threeYearPrice = convert::toNullableInt(at("three_year_price"));
  p.onetimePrice = convert::toNullableInt(at("onetime_price"));
  p.resetPrice = convert::toNullableInt(at("reset_price"));
  return p;
}

// The order is a contract: priceForPeriod uses positions in this list as indexes, and the first
// purchasable key becomes the primary period.
const QStringList &Plan::periodKeys() {
  static const QStringList kKeys = {
      QStringLiteral("month_price"),      QStringLiteral("quarter_price"), QStringLiteral("half_year_price"),
      QStringLiteral("year_price"),       QStringLiteral("two_year_price"),
      QStringLiteral("three_year_price"), QStringLiteral("onetime_price"), QStringLiteral("reset_price")};
  return kKeys;
}

std::optional<std::int64_t> Plan::priceForPeriod(const QString &periodKey) const {
  // Must list the fields in the same order as periodKeys, with one entry per key; "year_price" has
  // index 3 and so reads yearPrice. A new period has to be added in both places.
  const std::optional<std::int64_t> *prices[] = {&monthPrice,     &quarterPrice,   &halfYearPrice,
                                                 &yearPrice,      &twoYearPrice,   &threeYearPrice,
                                                 &onetimePrice,   &resetPrice};
  const int index = periodKeys().indexOf(periodKey);
  if (index < 0) return std::nullopt;
  return *prices[index];
}

QStringList Plan::purchasablePeriods() const {
  QStringList out;
  for (const QString &key : periodKeys()) {
    const auto price = priceForPeriod(key);
    // An unset price and a price of 0 or less both mean the period is not offered.
    if (price && *price > 0) out << key;
  }
  return out;
}

// Picks by key order, not by price: with no month price, a quarter price of 2700 and a year price
// of 9000, the result is "quarter_price".
std::optional<QString> Plan::primaryPurchasablePeriod() const {
  const QStringList periods = purchasablePeriods();
  if (periods.isEmpty()) return std::nullopt;
  return periods.first();
}

std::optional<std::int64_t> Plan::primaryPurchasablePrice() const {
  const auto period = primaryPurchasablePeriod();
  if (!period) return std::nullopt;
  return priceForPeriod(*period);
}

PlanChangePreview PlanChangePreview::fromResponse(const Json &response) {
  const Json &data = strict::member(response, "data");
  // Null data gives a default preview, while any other kind that is not an object throws, unlike
  // fromJson, which accepts it as empty.
  if (data.is_null()) return fromJson(Json::object());
  if (!data.is_object()) throw RecordTypeError(std::string("data: expected object, got ") + data.type_name());
  return fromJson(data);
}

PlanChangePreview PlanChangePreview::fromJson(const Json &json) {
  PlanChangePreview p;
  if (!json.is_object()) return p;
  const auto at = [&](std::string_view key) -> const Json & { return strict::member(json, key); };
  p.applies = strict::isTrue(json, "applies");
  p.amount = convert::toIntOrNull(at("amount")).value_or(0);
  if (!at("blocked").is_null()) {
    const QString blocked = convert::textForm(at("blocked")).trimmed();
    // Blank text leaves blocked unset, so a set value always has a reason to show.
    if (!blocked.isEmpty()) p.blocked = blocked;
  }
  p.availableAt = convert::toIntOrNull(at("available_at"));
  // Zero and negative times count as no time given; expiresAt is not filtered this way.
  if (p.availableAt && *p.availableAt < 1) p.availableAt.reset();
  p.expiresAt = convert::toIntOrNull(at("expires_at"));
  p.planGb = convert::toIntOrNull(at("plan_gb"));
  p.currentPlanGb = convert::toIntOrNull(at("current_plan_gb"));
  p.trafficReset = strict::isTrue(json, "traffic_reset");
  p.smaller = strict::isTrue(json, "smaller");
  return p;
}

}  // namespace velloran
