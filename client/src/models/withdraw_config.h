#pragma once

#include <QStringList>

#include "utils/json.h"

namespace velloran {

// Payout settings of the referral programme (lenient).
struct WebWithdrawConfig {
  QStringList payoutMethods;
  bool payoutClosed = false;

  // Reads data.config of the user-preferences answer; each level is empty when null and
  // throws RecordTypeError when of another kind.
  static WebWithdrawConfig fromResponse(const Json &response);
};

// A list gives each item's text, trimmed, empties dropped; a text is split at ",", "，"
// and line feeds; anything else gives an empty list.
QStringList parseWithdrawMethods(const Json &value);

}  // namespace velloran
