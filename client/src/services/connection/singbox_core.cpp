/*
 * Spells out the core's command lines, its place in the bundle and two yes-or-no tests, without
 * starting a process or keeping any state.
 */
#include "services/connection/singbox_core.h"

#include <QDir>
#include <QFileInfo>

namespace velloran {

QStringList SingboxCore::checkArguments(const QString &configPath) {
  return {QStringLiteral("check"), QStringLiteral("-c"), configPath};
}

QStringList SingboxCore::runArguments(const QString &configPath) {
  return {QStringLiteral("run"), QStringLiteral("-c"), configPath};
}

QString SingboxCore::packagedWorkingDirectory(const QString &resourcesDir) {
  return QDir(resourcesDir).filePath(QStringLiteral("sing-box-bin"));
}

QString SingboxCore::packagedExecutable(const QString &resourcesDir) {
  return QDir(packagedWorkingDirectory(resourcesDir)).filePath(QStringLiteral("sing-box"));
}

bool SingboxCore::hasRuleSetFiles(const QString &workingDirectory) {
  const QDir dir(workingDirectory);
  for (const char *name : kRuleSetNames) {
    // isFile() follows symlinks, so a link to a rule set counts while a folder of that name does
    // not; one miss settles the answer.
    if (!QFileInfo(dir.filePath(ruleSetFileName(QString::fromLatin1(name)))).isFile()) return false;
  }
  return true;
}

bool SingboxCore::logShowsTunUp(const QString &logText) {
  const QString lower = logText.toLower();
  // The whole log is searched at once, so the two texts may stand on different lines.
  return lower.contains(QStringLiteral("inbound/tun")) &&
         (lower.contains(QStringLiteral("started")) || lower.contains(QStringLiteral("inbound connection")));
}

}  // namespace velloran
