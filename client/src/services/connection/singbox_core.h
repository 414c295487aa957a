#pragma once

// What the client relies on of the outside proxy core: its two commands, the working directory
// that holds the rule-set files the document names by relative path, where the packaged core
// lives, and the log texts that show the TUN inbound came up. Nothing else of the core is used.

#include <QString>
#include <QStringList>
#include <array>

namespace velloran {

struct SingboxCore {
  // The local rule sets, in the order the document declares them.
  static constexpr std::array<const char *, 5> kRuleSetNames{"geosite-cn", "geosite-cn-cdn", "geosite-private",
                                                             "geosite-foreign", "geoip-cn"};
  static QString ruleSetFileName(const QString &name) { return name + QStringLiteral(".srs"); }

  // "check -c PATH": exit status 0 when the document is valid, else the reason on stdout/stderr.
  static QStringList checkArguments(const QString &configPath);
  // "run -c PATH": runs until it ends or gets SIGTERM; log lines on stdout/stderr.
  static QStringList runArguments(const QString &configPath);

  // The packaged core below the bundle's "Resources" folder, with the rule-set files beside it.
  static QString packagedExecutable(const QString &resourcesDir);
  static QString packagedWorkingDirectory(const QString &resourcesDir);
  // True when every rule-set file is present in the folder.
  static bool hasRuleSetFiles(const QString &workingDirectory);

  // The TUN inbound is up: the log (compared in lower case) names "inbound/tun" together with
  // "started" or "inbound connection".
  static bool logShowsTunUp(const QString &logText);
};

}  // namespace velloran
