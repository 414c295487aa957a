/*
 * Holds the outcome of a node probe, judges whether it is still recent, and converts it to and
 * from JSON. One name table serves both directions, so a state written by toJson is read back by
 * fromJson. An unknown state rejects the whole result, whereas an unusable number only leaves its
 * field unset.
 */
#include "models/node_latency_result.h"

#include <algorithm>
#include <limits>

#include "utils/clock.h"

namespace velloran {
namespace {

// These texts are the stored form; changing one makes results saved with the old text unreadable.
constexpr std::pair<NodeLatencyState, const char *> kNames[] = {
    {NodeLatencyState::unknown, "unknown"},
    {NodeLatencyState::testing, "testing"},
    {NodeLatencyState::success, "success"},
    {NodeLatencyState::timeout, "timeout"},
    {NodeLatencyState::unavailable, "unavailable"},
};

std::optional<qint64> roundedNumber(const Json &object, const char *key) {
  const Json *value = findKey(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  // Integers skip the double path, which would lose exactness above 2^53; unsigned values beyond
  // the signed range are capped at its maximum.
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                 ? std::numeric_limits<qint64>::max()
                 : static_cast<qint64>(u);
    }
    return value->get<std::int64_t>();
  }
  const auto rounded = roundToInt64(value->get<double>());
  if (!rounded) return std::nullopt;
  return *rounded;
}

}  // namespace

QString nodeLatencyStateName(NodeLatencyState state) {
  for (const auto &[member, name] : kNames) {
    if (member == state) return QString::fromLatin1(name);
  }
  return QStringLiteral("unknown");
}

std::optional<NodeLatencyState> nodeLatencyStateFromName(const QString &name) {
  for (const auto &[member, text] : kNames) {
    if (name == QLatin1String(text)) return member;
  }
  return std::nullopt;
}

bool NodeLatencyResult::isFresh(qint64 nowMs) const {
  // The limit is exclusive: an age of 299,999 ms is fresh, 300,000 ms is not. A result without a
  // test time is not fresh.
  return testedAtMs.has_value() && nowMs - *testedAtMs < kFreshForMs;
}

bool NodeLatencyResult::isFresh() const { return isFresh(Clock::instance().nowMs()); }

std::optional<NodeLatencyResult> NodeLatencyResult::fromJson(const Json &value) {
  if (!value.is_object()) return std::nullopt;
  const Json *stateValue = findKey(value, "state");
  if (!stateValue || !stateValue->is_string()) return std::nullopt;
  const auto state = nodeLatencyStateFromName(QString::fromStdString(stateValue->get<std::string>()));
  if (!state) return std::nullopt;
  NodeLatencyResult result;
  result.state = *state;
  if (const auto ms = roundedNumber(value, "latencyMs")) {
    // Clamping before the cast keeps large values meaningful: 3,000,000,000 becomes 2,147,483,647
    // instead of wrapping.
    result.latencyMs = static_cast<int>(
        std::clamp<qint64>(*ms, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  result.testedAtMs = roundedNumber(value, "testedAt");
  return result;
}

Json NodeLatencyResult::toJson() const {
  Json out = Json::object();
  out["state"] = nodeLatencyStateName(state).toStdString();
  if (latencyMs) out["latencyMs"] = *latencyMs;
  if (testedAtMs) out["testedAt"] = *testedAtMs;
  return out;
}

}  // namespace velloran
