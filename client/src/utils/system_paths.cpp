/*
 * Builds the base paths for system tools and for the client's own files.
 */
#include "utils/system_paths.h"

#include <QDir>
#include <QStandardPaths>

#include "velloran_build_settings.h"

namespace velloran {

QString systemPath(const QString &absolutePath) {
  return QString::fromUtf8(build::kSystemRoot) + absolutePath;
}

QString applicationSupportDirectory() {
#ifdef Q_OS_MACOS
  return QDir::homePath() + QStringLiteral("/Library/Application Support/app.velloran.client");
#else
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Qt returns an empty string when it cannot determine the location; a folder in the home
  // directory then takes its place.
  return dir.isEmpty() ? QDir::homePath() + QStringLiteral("/.velloran") : dir;
#endif
}

}  // namespace velloran
