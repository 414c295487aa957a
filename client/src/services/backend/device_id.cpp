/*
 * Yields a lasting 32-digit id: get() answers from memory, then from the preference store, and
 * otherwise generates and stores a new one.
 */
#include "services/backend/device_id.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>

#include "utils/encoding.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {
std::optional<QString> g_deviceId;
}

bool DeviceId::isValid(const QString &id) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  return pattern.match(id).hasMatch();
}

QString DeviceId::generate() {
  std::array<quint32, 4> words{};
  // Four 32-bit words are 16 bytes, which give the 32 digits isValid expects.
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return toLowerHex(QByteArrayView(reinterpret_cast<const char *>(words.data()), sizeof(words)));
}

std::optional<QString> DeviceId::get() {
  if (g_deviceId) return g_deviceId;
  try {
    auto &prefs = PreferenceStore::instance();
    // A stored value of the wrong shape counts as absent and is replaced below.
    if (auto stored = prefs.getString(QString::fromLatin1(kPreferenceKey)); stored && isValid(*stored)) {
      g_deviceId = *stored;
      return g_deviceId;
    }
    const QString fresh = generate();
    // The id is cached only once stored, so one that would not outlive the run is never handed
    // out.
    if (!prefs.setString(QString::fromLatin1(kPreferenceKey), fresh)) return std::nullopt;
    g_deviceId = fresh;
    return g_deviceId;
  } catch (...) {
    return std::nullopt;
  }
}

void DeviceId::resetCacheForTesting() { g_deviceId.reset(); }

}  // namespace velloran
