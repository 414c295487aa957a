/*
 * Joins a platform word and a version into one header text, or gives nothing when either is
 * unacceptable; headerValue keeps the result for the build's own values.
 */
#include "services/backend/client_version.h"

#include <QRegularExpression>
#include <QStringList>

#include "velloran_build_settings.h"

namespace velloran {

QString ClientVersion::platformWord() { return QStringLiteral("macos"); }

std::optional<QString> ClientVersion::compose(const QString &platform, const QString &version) {
  static const QStringList known = {"android", "windows", "macos", "ios", "linux"};
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z.+_-]{1,32}$"));
  // Lowered before the lookup, so "MacOS" passes and is sent as "macos".
  const QString word = platform.toLower();
  if (!known.contains(word)) return std::nullopt;
  const QString trimmed = version.trimmed();
  // " 1.2.0 " passes after trimming; "1.2 beta" fails on its inner space.
  if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
  return word + "/" + trimmed;
}

std::optional<QString> ClientVersion::headerValue() {
  // The build's version cannot change within a run, so one computation holds for it.
  static const std::optional<QString> value = compose(platformWord(), QString::fromUtf8(build::kAppVersion));
  return value;
}

}  // namespace velloran
