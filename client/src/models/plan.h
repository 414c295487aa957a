#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "utils/json.h"

namespace velloran {

// A plan of the shop (lenient; read from a LegacyPlanMap). Prices are in cents; an unset
// price means the plan is not sold for that period.
struct Plan {
  std::int64_t id = 0;
  QString name = QStringLiteral("Plan");
  std::int64_t transferEnable = 0;  // bytes
  std::optional<QString> content;
  std::optional<std::int64_t> monthPrice;
  std::optional<std::int64_t> quarterPrice;
  std::optional<std::int64_t> halfYearPrice;
  std::optional<std::int64_t> yearPrice;
  std::optional<std::int64_t> twoYearPrice;
  std::optional<std::int64_t> threeYearPrice;
  std::optional<std::int64_t> onetimePrice;
  std::optional<std::int64_t> resetPrice;

  static Plan fromJson(const Json &json);

  // The period keys in shop order.
  static const QStringList &periodKeys();

  QStringList purchasablePeriods() const;
  std::optional<QString> primaryPurchasablePeriod() const;
  std::optional<std::int64_t> primaryPurchasablePrice() const;
  std::optional<std::int64_t> priceForPeriod(const QString &periodKey) const;
};

// The credit a plan change would give (lenient).
struct PlanChangePreview {
  bool applies = false;
  std::int64_t amount = 0;         // cents
  std::optional<QString> blocked;  // reason code such as too_soon or cooldown
  std::optional<std::int64_t> availableAt;  // epoch seconds
  std::optional<std::int64_t> expiresAt;
  std::optional<std::int64_t> planGb;
  std::optional<std::int64_t> currentPlanGb;
  bool trafficReset = false;
  bool smaller = false;

  // Reads the answer's data object (empty when null; another kind throws RecordTypeError).
  static PlanChangePreview fromResponse(const Json &response);
  static PlanChangePreview fromJson(const Json &json);
};

}  // namespace velloran
