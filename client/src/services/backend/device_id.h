#pragma once

#include <QString>
#include <optional>

namespace velloran {

// The persistent device identifier sent as X-Velloran-Device: 32 lower-case hex digits,
// kept under the preference "velloran_device_id" and in memory for the run.
class DeviceId {
 public:
  static constexpr const char kPreferenceKey[] = "velloran_device_id";

  // Absent when no id could be stored (the header is then left out; the next call tries again).
  static std::optional<QString> get();
  // 16 bytes from the system's secure random source as lower-case hex.
  static QString generate();
  static bool isValid(const QString &id);

  static void resetCacheForTesting();
};

}  // namespace velloran
