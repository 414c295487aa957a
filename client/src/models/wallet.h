#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "utils/json.h"

namespace velloran {

// The wallet records are strict: a value of the wrong type throws RecordTypeError.
// All amounts are cents.
struct WalletTier {
  std::int64_t amount = 0;
  std::int64_t bonus = 0;

  static WalletTier fromJson(const Json &json);
  bool operator==(const WalletTier &) const = default;
};

struct WalletAutoRenew {
  bool enabled = true;
  bool eligible = false;
  std::int64_t amount = 0;
  bool balanceSufficient = false;
  std::int64_t shortfall = 0;

  static WalletAutoRenew fromJson(const Json &json);
};

struct WalletOverview {
  std::vector<WalletTier> bonusThresholds;
  std::int64_t balance = 0;
  std::int64_t customMin = 0;
  std::int64_t customMax = 0;
  std::vector<WalletTier> tiers;
  WalletAutoRenew autoRenew;
  bool autoRenewActive = false;

  static WalletOverview fromJson(const Json &json);  // the data object of the wallet answer

  std::optional<WalletTier> preferredTier(std::int64_t amount) const;
  std::int64_t bonusFor(std::int64_t amount) const;
  bool isValidCustom(std::int64_t amount) const;
};

enum class WalletMethodKind { alipay, wechat, other };

// Cents as the amount text of the wallet: 1000 → "10", 1050 → "10.5", 1005 → "10.05".
QString walletAmount(std::int64_t cents);

// The top-up sheet passes a method's name, icon and payment, in that order.
WalletMethodKind walletMethodKind(const QString &a, const std::optional<QString> &b, const QString &c);

}  // namespace velloran
