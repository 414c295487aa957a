#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "utils/async.h"

namespace velloran {

enum class MacosProxyKind { web, secureWeb, socks };

inline constexpr MacosProxyKind kMacosProxyKinds[] = {MacosProxyKind::web, MacosProxyKind::secureWeb,
                                                      MacosProxyKind::socks};
// The lease's key of a kind: "web", "secureWeb", "socks".
const char *macosProxyKindName(MacosProxyKind kind);

struct MacosProxyState {
  bool enabled = false;
  QString server;
  int port = 0;
  bool authenticated = false;

  // Reads the output of one of networksetup's get commands.
  static MacosProxyState parse(const QString &output);
  bool operator==(const MacosProxyState &) const = default;
};

struct MacosNetworkServiceSnapshot {
  QString service;
  std::map<MacosProxyKind, MacosProxyState> states;
  // In a lease: the kinds the client has started to put back and not yet seen back (the
  // state's "restoring": true). A kill between the set and the switch command leaves the
  // saved endpoint in place, which the next start must not take for the user's own change.
  std::set<MacosProxyKind> restoring;
};

struct MacosProxyLease {
  int schemaVersion = 1;
  qint64 ownerPid = 0;
  qint64 createdAtMillis = 0;
  int httpPort = 0;
  int socksPort = 0;
  QList<MacosNetworkServiceSnapshot> services;
};

struct MacosNetworkSetupResult {
  int exitCode = 0;
  QString stdOut;
  QString stdErr;
};

struct LegacyMacosProxyEndpoints {
  int httpPort = 0;
  int socksPort = 0;
};

class MacosProxyException : public std::runtime_error {
 public:
  explicit MacosProxyException(const QString &message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString &message() const { return message_; }

 private:
  QString message_;
};

// Runs networksetup once. Raises when the tool cannot start or does not finish in time.
class NetworkSetupRunner {
 public:
  virtual ~NetworkSetupRunner() = default;
  virtual QCoro::Task<MacosNetworkSetupResult> run(QStringList arguments, int timeoutMs) = 0;
};

// The real tool at its system path. A run that passes its limit is killed, so a late command
// cannot change settings after the client has moved on.
class ProcessNetworkSetupRunner final : public NetworkSetupRunner {
 public:
  explicit ProcessNetworkSetupRunner(QString program = defaultProgram());
  static QString defaultProgram();  // "/usr/sbin/networksetup" under the system root
  QCoro::Task<MacosNetworkSetupResult> run(QStringList arguments, int timeoutMs) override;

 private:
  QString program_;
};

// Points the enabled macOS network services at the client's local proxy ports and undoes it
// exactly: the previous settings are saved in a lease first, and only what still points at the
// client is put back. Operations run one at a time, in call order, and leave a user-facing
// text in lastError() when they fail.
struct MacosSystemProxyOptions {
  std::shared_ptr<NetworkSetupRunner> runner;                // default: ProcessNetworkSetupRunner
  QString leasePath;                                         // default: in the application-support directory
  std::function<QCoro::Task<bool>(int port)> portProbe;      // default: defaultPortListenerProbe
  int commandTimeoutMs = 2000;
};

class MacosSystemProxyService {
 public:

  using Options = MacosSystemProxyOptions;

  explicit MacosSystemProxyService(Options options = {});

  static QString defaultLeasePath();
  // True when something accepts a TCP connection on 127.0.0.1:port within 250 ms.
  static QCoro::Task<bool> defaultPortListenerProbe(int port);

  QCoro::Task<bool> enable(int httpPort, int socksPort);
  QCoro::Task<bool> restore();
  QCoro::Task<bool> recoverLegacyFromDiagnostics(QString diagnosticsText);
  static std::optional<LegacyMacosProxyEndpoints> legacyEndpointsFromDiagnostics(const QString &text);

  std::optional<QString> lastError() const { return lastError_; }
  QString leasePath() const { return options_.leasePath; }

 private:
  QCoro::Task<bool> synchronized(std::function<QCoro::Task<bool>()> action);
  QCoro::Task<bool> enableSteps(int httpPort, int socksPort);
  QCoro::Task<bool> restoreSteps();
  QCoro::Task<bool> recoverLegacySteps(QString diagnosticsText);

  QCoro::Task<MacosNetworkSetupResult> runChecked(QStringList arguments);
  QCoro::Task<QStringList> networkServices();
  QCoro::Task<MacosProxyState> readProxyState(QString service, MacosProxyKind kind);
  QCoro::Task<MacosNetworkServiceSnapshot> snapshotService(QString service);
  QCoro::Task<> applyVelloranProxy(QString service, int httpPort, int socksPort);
  QCoro::Task<> verifyApplied(MacosProxyLease lease);
  QCoro::Task<> restoreState(QString service, MacosProxyKind kind, MacosProxyState saved);
  QCoro::Task<bool> restoreLease(MacosProxyLease lease);
  QCoro::Task<bool> switchOffLegacy(QString service, LegacyMacosProxyEndpoints endpoints);

  void writeLease(const MacosProxyLease &lease) const;
  // writeLease for a step about to run: a lease that cannot be written does not stop it.
  void writeLeaseForStep(const MacosProxyLease &lease) const;
  std::optional<MacosProxyLease> readLease() const;
  void deleteLease() const;

  Options options_;
  std::shared_ptr<Completion<void>> tail_;
  std::optional<QString> lastError_;
};

}  // namespace velloran
