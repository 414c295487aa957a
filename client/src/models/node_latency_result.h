#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "utils/json.h"

namespace velloran {

enum class NodeLatencyState { unknown, testing, success, timeout, unavailable };

// The member name as stored ("success"); nullopt for any other text.
QString nodeLatencyStateName(NodeLatencyState state);
std::optional<NodeLatencyState> nodeLatencyStateFromName(const QString &name);

// What the last probe of one node gave.
struct NodeLatencyResult {
  static constexpr qint64 kFreshForMs = 5 * 60 * 1000;

  NodeLatencyState state = NodeLatencyState::unknown;
  std::optional<int> latencyMs;
  std::optional<qint64> testedAtMs;  // epoch milliseconds

  // Tested less than five minutes before nowMs.
  bool isFresh(qint64 nowMs) const;
  bool isFresh() const;  // against the process clock

  // A map whose "state" is exactly a member name; numbers are rounded. Nothing otherwise.
  static std::optional<NodeLatencyResult> fromJson(const Json &value);
  // {"state", "latencyMs"?, "testedAt"?}; absent values are left out.
  Json toJson() const;

  bool operator==(const NodeLatencyResult &other) const = default;
};

}  // namespace velloran
