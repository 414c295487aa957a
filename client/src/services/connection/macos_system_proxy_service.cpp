/*
 * Switches the macOS proxy settings to the client's local ports by running networksetup, and puts
 * them back later. The public operations are queued by synchronized() and then run their ...Steps
 * counterparts, so two of them cannot interleave their commands. Enabling reads the state of the
 * listed services, saves it in a lease file, changes the settings and reads them back; restoring
 * works from that lease and removes it once nothing is left to undo. The lease must be on disk
 * before the first change, because after a kill it is the only record of the old settings.
 * Failures inside the steps become a false result plus lastError().
 */
#include "services/connection/macos_system_proxy_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoroprocess.h>

#include "utils/clock.h"
#include "utils/json.h"
#include "utils/system_paths.h"

namespace velloran {
namespace {

// Compared as text with what networksetup reports, so a proxy set to "localhost" does not count as
// the client's.
const QString kLoopback = QStringLiteral("127.0.0.1");

// These five texts end up in lastError().
const QString kPreviousLeaseNotRestored = QStringLiteral("上一次 macOS 系统代理状态尚未安全恢复。");
const QString kAuthenticatedProxy =
    QStringLiteral("检测到已配置的认证系统代理。为避免覆盖凭据，请关闭该代理或改用 TUN 模式。");
const QString kVerificationFailed = QStringLiteral("macOS 系统代理验证失败。");
const QString kRestoreFailed = QStringLiteral("macOS 系统代理恢复失败，请重试断开。");
const QString kLegacyStillOn = QStringLiteral("旧版 Velloran 系统代理残留未能关闭。");

// The networksetup options that read, set and switch one kind of proxy.
struct KindCommands {
  const char *get;
  const char *set;
  const char *state;
};

// The socks case leaves the switch and shares the final return, so the function returns a value on
// each path without a default label.
KindCommands commandsFor(MacosProxyKind kind) {
  switch (kind) {
    case MacosProxyKind::web:
      return {"-getwebproxy", "-setwebproxy", "-setwebproxystate"};
    case MacosProxyKind::secureWeb:
      return {"-getsecurewebproxy", "-setsecurewebproxy", "-setsecurewebproxystate"};
    case MacosProxyKind::socks:
      break;
  }
  return {"-getsocksfirewallproxy", "-setsocksfirewallproxy", "-setsocksfirewallproxystate"};
}

// A proxy that is switched off is not the client's, even when it still holds the client's
// endpoint.
bool isOwnedCurrentState(const MacosProxyState &state, int port) {
  return state.enabled && state.server == kLoopback && state.port == port;
}

bool matchesVelloranEndpoints(const MacosNetworkServiceSnapshot &snapshot, int httpPort, int socksPort) {
  const auto &s = snapshot.states;
  if (!s.count(MacosProxyKind::web) || !s.count(MacosProxyKind::secureWeb) || !s.count(MacosProxyKind::socks)) {
    return false;
  }
  return isOwnedCurrentState(s.at(MacosProxyKind::web), httpPort) &&
         isOwnedCurrentState(s.at(MacosProxyKind::secureWeb), httpPort) &&
         isOwnedCurrentState(s.at(MacosProxyKind::socks), socksPort);
}

bool effectiveStateMatches(const MacosProxyState &current, const MacosProxyState &saved) {
  if (current.enabled != saved.enabled) return false;
  if (current.enabled && saved.enabled) return current.server == saved.server && current.port == saved.port;
  return true;
}

// Takes the QString kept by the service's own exception and reads the text of other exceptions as
// UTF-8.
QString errorText(const std::exception &e) {
  if (const auto *proxy = dynamic_cast<const MacosProxyException *>(&e)) return proxy->message();
  return QString::fromUtf8(e.what());
}

// Integers of the lease come from the value's text form: a number or a numeric string.
qint64 leaseInt(const Json &value) {
  // A fraction such as 7890.5 is not an integer and ends as 0, while the string " 7890 " is
  // trimmed and gives 7890.
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_string()) {
    bool ok = false;
    const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
  }
  return 0;
}

// Ports and other small numbers; a value outside int counts as 0 rather than wrapping.
int leaseInt32(const Json &value) {
  // For example, 4294967297 gives 0 here, where a plain cast would turn it into port 1.
  const qint64 n = leaseInt(value);
  return n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max() ? 0 : static_cast<int>(n);
}

// Returns a reference to one of its arguments, so both must outlive the use of the result.
const Json &objectOr(const Json &value, const Json &empty) { return value.is_object() ? value : empty; }

}  // namespace

// These names are keys in the lease file. Changing one makes readLease skip that kind in leases
// already on disk, and its settings would not be put back.
const char *macosProxyKindName(MacosProxyKind kind) {
  switch (kind) {
    case MacosProxyKind::web:
      return "web";
    case MacosProxyKind::secureWeb:
      return "secureWeb";
    case MacosProxyKind::socks:
      break;
  }
  return "socks";
}

// Splits each line at its first colon, so "Server: ::1" gives the key "Server" and the value
// "::1". Lines without a colon, or with nothing before it, are skipped. Missing keys give a
// disabled state, an empty server and port 0.
MacosProxyState MacosProxyState::parse(const QString &output) {
  std::map<QString, QString> values;
  for (const QString &line : output.split(QLatin1Char('\n'))) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 1) continue;
    values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
  }
  const auto get = [&](const char *key) {
    auto it = values.find(QLatin1String(key));
    return it == values.end() ? std::optional<QString>() : it->second;
  };
  MacosProxyState state;
  state.enabled = get("Enabled").value_or(QString()).toLower() == QLatin1String("yes");
  state.server = get("Server").value_or(QString());
  bool ok = false;
  const int port = get("Port").value_or(QString()).toInt(&ok);
  state.port = ok ? port : 0;
  state.authenticated = get("Authenticated Proxy Enabled").value_or(QString()) == QLatin1String("1");
  return state;
}

// ---- the real tool ----

ProcessNetworkSetupRunner::ProcessNetworkSetupRunner(QString program) : program_(std::move(program)) {}

QString ProcessNetworkSetupRunner::defaultProgram() { return systemPath(QStringLiteral("/usr/sbin/networksetup")); }

// Starting and finishing share one limit: if the start takes 300 of 2000 ms, 1700 ms remain for
// the command. A non-zero exit code is returned as a result, not raised; runChecked turns it into
// a failure.
QCoro::Task<MacosNetworkSetupResult> ProcessNetworkSetupRunner::run(QStringList arguments, int timeoutMs) {
  const QString command = QStringLiteral("networksetup ") + arguments.value(0);
  QProcess process;
  QElapsedTimer elapsed;
  elapsed.start();
  // The arguments go to the program as a list without a shell, so a service name with spaces such
  // as "Thunderbolt Bridge" needs no quoting.
  process.start(program_, arguments);
  if (!co_await qCoro(process).waitForStarted(timeoutMs)) {
    throw MacosProxyException(command + QStringLiteral(" could not start: ") + process.errorString());
  }
  // Kept at zero or above because Qt takes a negative limit as no limit.
  const int left = std::max<int>(0, timeoutMs - static_cast<int>(elapsed.elapsed()));
  if (!co_await qCoro(process).waitForFinished(left)) {
    // After the kill, up to one more second is spent waiting for the process to end, so that the
    // QProcess is not destroyed while it still runs. A call can therefore last that much longer
    // than timeoutMs.
    process.kill();
    co_await qCoro(process).waitForFinished(1000);
    throw MacosProxyException(command + QStringLiteral(" timed out after %1 ms").arg(timeoutMs));
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    throw MacosProxyException(command + QStringLiteral(" crashed"));
  }
  co_return MacosNetworkSetupResult{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                                    QString::fromUtf8(process.readAllStandardError())};
}

// ---- the service ----

MacosSystemProxyService::MacosSystemProxyService(Options options) : options_(std::move(options)) {
  if (!options_.runner) options_.runner = std::make_shared<ProcessNetworkSetupRunner>();
  if (options_.leasePath.isEmpty()) options_.leasePath = defaultLeasePath();
  if (!options_.portProbe) options_.portProbe = &MacosSystemProxyService::defaultPortListenerProbe;
  // The queue starts with a completed entry, so the first operation does not wait.
  tail_ = std::make_shared<Completion<void>>();
  tail_->complete(std::monostate{});
}

QString MacosSystemProxyService::defaultLeasePath() {
  return QDir(applicationSupportDirectory()).filePath(QStringLiteral("macos-system-proxy-session.json"));
}

// A refused connection and one that takes longer than 250 ms both give false. The range check
// comes before the cast, which would turn 65537 into port 1.
QCoro::Task<bool> MacosSystemProxyService::defaultPortListenerProbe(int port) {
  if (port < 1 || port > 65535) co_return false;
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  const bool connected = co_await qCoro(socket).waitForConnected(250);
  socket.abort();
  co_return connected;
}

// Forms a queue out of completions: each call takes the current tail as its predecessor and puts
// its own in place before it first suspends. If A runs and B and then C are called, B waits for A
// and C waits for B. The action is held by value, so its captures live until the operation ends.
QCoro::Task<bool> MacosSystemProxyService::synchronized(std::function<QCoro::Task<bool>()> action) {
  auto previous = tail_;
  auto mine = std::make_shared<Completion<void>>();
  tail_ = mine;
  co_await *previous;
  // A failure is kept until this call's completion has been signalled. If the exception left
  // earlier, the operations queued behind would wait forever.
  std::exception_ptr failure;
  bool result = false;
  try {
    result = co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  mine->complete(std::monostate{});
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// False means that the proxy was not enabled and lastError() holds the reason. Settings already
// changed by then have been through a rollback attempt.
QCoro::Task<bool> MacosSystemProxyService::enable(int httpPort, int socksPort) {
  return synchronized([this, httpPort, socksPort] { return enableSteps(httpPort, socksPort); });
}

// Succeeds without running a command when there is no lease, so it can be called repeatedly.
QCoro::Task<bool> MacosSystemProxyService::restore() {
  return synchronized([this] { return restoreSteps(); });
}

// For proxy settings that have no lease: the ports are taken from the text of an old diagnostics
// log. Finding nothing to do counts as success.
QCoro::Task<bool> MacosSystemProxyService::recoverLegacyFromDiagnostics(QString diagnosticsText) {
  return synchronized([this, diagnosticsText] { return recoverLegacySteps(diagnosticsText); });
}

// Tries a command twice and treats a non-zero exit and an exception alike; only the last failure
// is reported. Commands passed here must be harmless to repeat, since a first attempt may have
// taken effect before it failed. With the default limit and the real runner, two timeouts can take
// about six seconds.
QCoro::Task<MacosNetworkSetupResult> MacosSystemProxyService::runChecked(QStringList arguments) {
  QString lastFailure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      const MacosNetworkSetupResult result = co_await options_.runner->run(arguments, options_.commandTimeoutMs);
      if (result.exitCode == 0) co_return result;
      const QString err = result.stdErr.trimmed();
      lastFailure = err.isEmpty() ? QStringLiteral("networksetup %1 failed (%2)").arg(arguments.value(0)).arg(result.exitCode)
                                  : err;
    } catch (const std::exception &e) {
      lastFailure = errorText(e);
    }
  }
  throw MacosProxyException(lastFailure.isEmpty() ? QStringLiteral("networksetup failed") : lastFailure);
}

// networksetup prints an explanatory line that begins with "An asterisk" and marks disabled
// services with a leading "*". Both are dropped, so disabled services are neither saved nor
// changed.
QCoro::Task<QStringList> MacosSystemProxyService::networkServices() {
  const QStringList arguments{QStringLiteral("-listallnetworkservices")};
  const auto result = co_await runChecked(arguments);
  QStringList services;
  for (const QString &raw : result.stdOut.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('*')) || line.startsWith(QLatin1String("An asterisk"))) continue;
    services << line;
  }
  co_return services;
}

QCoro::Task<MacosProxyState> MacosSystemProxyService::readProxyState(QString service, MacosProxyKind kind) {
  const QStringList arguments{QLatin1String(commandsFor(kind).get), service};
  const auto result = co_await runChecked(arguments);
  co_return MacosProxyState::parse(result.stdOut);
}

// Reads the kinds one after another, so a change made by another program in between can show up in
// part. One failed read abandons the whole snapshot.
QCoro::Task<MacosNetworkServiceSnapshot> MacosSystemProxyService::snapshotService(QString service) {
  MacosNetworkServiceSnapshot snapshot{service, {}};
  for (MacosProxyKind kind : kMacosProxyKinds) snapshot.states[kind] = co_await readProxyState(service, kind);
  co_return snapshot;
}

// A failure part of the way leaves the earlier kinds changed; enableSteps then rolls back from the
// lease.
QCoro::Task<> MacosSystemProxyService::applyVelloranProxy(QString service, int httpPort, int socksPort) {
  // Setting an endpoint switches that proxy on; verification catches a tool that does not.
  for (MacosProxyKind kind : kMacosProxyKinds) {
    const int port = kind == MacosProxyKind::socks ? socksPort : httpPort;
    const QStringList arguments{QLatin1String(commandsFor(kind).set), service, kLoopback, QString::number(port)};
    co_await runChecked(arguments);
  }
}

// Reads the settings back for the services in the lease, which are the ones that were changed,
// rather than listing the services again.
QCoro::Task<> MacosSystemProxyService::verifyApplied(MacosProxyLease lease) {
  for (const auto &saved : lease.services) {
    const auto now = co_await snapshotService(saved.service);
    if (!matchesVelloranEndpoints(now, lease.httpPort, lease.socksPort)) throw MacosProxyException(kVerificationFailed);
  }
}

QCoro::Task<> MacosSystemProxyService::restoreState(QString service, MacosProxyKind kind, MacosProxyState saved) {
  const KindCommands commands = commandsFor(kind);
  if (!saved.server.isEmpty() && saved.port > 0) {
    const QStringList arguments{QLatin1String(commands.set), service, saved.server, QString::number(saved.port)};
    co_await runChecked(arguments);
  }
  const QStringList arguments{QLatin1String(commands.state), service,
                              saved.enabled ? QStringLiteral("on") : QStringLiteral("off")};
  co_await runChecked(arguments);
}

// Goes through each saved kind on its own, so one failure does not keep the others from being
// restored. The result is true when each kind was read back as saved or was left alone because it
// no longer belongs to the client. The lease is a copy, as its marks change along the way.
QCoro::Task<bool> MacosSystemProxyService::restoreLease(MacosProxyLease lease) {
  bool restored = true;
  for (auto &snapshot : lease.services) {
    for (MacosProxyKind kind : kMacosProxyKinds) {
      auto savedIt = snapshot.states.find(kind);
      if (savedIt == snapshot.states.end()) continue;
      const MacosProxyState saved = savedIt->second;
      try {
        const auto current = co_await readProxyState(snapshot.service, kind);
        const int port = kind == MacosProxyKind::socks ? lease.socksPort : lease.httpPort;
        // A step of our own restore that a kill cut short already holds the saved endpoint.
        const bool unfinished =
            snapshot.restoring.count(kind) && current.server == saved.server && current.port == saved.port;
        // Changed since by the user or another program: theirs now.
        if (!isOwnedCurrentState(current, port) && !unfinished) continue;
        // One write per step: it also drops the marks of the steps verified since the last.
        snapshot.restoring.insert(kind);
        // Must come before restoreState: a mark written afterwards would be absent in exactly the
        // case it is meant for.
        writeLeaseForStep(lease);
        co_await restoreState(snapshot.service, kind, saved);
        const auto after = co_await readProxyState(snapshot.service, kind);
        if (!effectiveStateMatches(after, saved)) {
          restored = false;
          continue;
        }
        // Dropped in memory only; the file follows with the next write or is deleted at the end.
        snapshot.restoring.erase(kind);
      } catch (const std::exception &) {
        // The mark stays if it was already set, so a later attempt takes this kind up again.
        restored = false;
      }
    }
  }
  // A lease that stays keeps the marks of the steps that did not read back, and only those.
  if (restored) deleteLease();
  else writeLeaseForStep(lease);
  co_return restored;
}

// Runs in a fixed order: undo an old lease, snapshot, check, write the new lease, apply, verify.
// Nothing is changed for the new session before its lease has been written.
QCoro::Task<bool> MacosSystemProxyService::enableSteps(int httpPort, int socksPort) {
  lastError_.reset();
  // A lease still present means an earlier session was not fully undone. Taking a new snapshot
  // over it would save the client's own endpoints as the user's settings.
  if (auto previous = readLease()) {
    if (!co_await restoreLease(*previous)) {
      lastError_ = kPreviousLeaseNotRestored;
      co_return false;
    }
  }
  try {
    MacosProxyLease lease;
    lease.ownerPid = QCoreApplication::applicationPid();
    lease.createdAtMillis = Clock::instance().nowMs();
    lease.httpPort = httpPort;
    lease.socksPort = socksPort;
    for (const QString &service : co_await networkServices()) lease.services << co_await snapshotService(service);
    // The whole set is checked before the lease is written, so one authenticated proxy on one
    // service, even a disabled one, stops the operation with nothing changed.
    for (const auto &snapshot : lease.services) {
      for (const auto &[kind, state] : snapshot.states) {
        if (state.authenticated) throw MacosProxyException(kAuthenticatedProxy);
      }
    }
    // Uses the raising form on purpose: without a saved lease the settings must not be touched.
    writeLease(lease);

    // The text is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the rollback has to wait for commands.
    std::optional<QString> applyFailure;
    try {
      for (const auto &snapshot : lease.services) co_await applyVelloranProxy(snapshot.service, httpPort, socksPort);
      co_await verifyApplied(lease);
    } catch (const std::exception &e) {
      applyFailure = errorText(e);
    }
    if (applyFailure) {
      // The result is not used, because the user is told why applying failed. If the rollback is
      // incomplete, the lease remains and the next enable or restore tries again.
      co_await restoreLease(lease);
      throw MacosProxyException(*applyFailure);
    }
  } catch (const std::exception &e) {
    lastError_ = errorText(e);
    co_return false;
  }
  co_return true;
}

// On failure the lease stays on disk, so the call can be repeated.
QCoro::Task<bool> MacosSystemProxyService::restoreSteps() {
  lastError_.reset();
  const auto lease = readLease();
  if (!lease) co_return true;
  const bool restored = co_await restoreLease(*lease);
  if (!restored) lastError_ = kRestoreFailed;
  co_return restored;
}

// The last matching line wins, as the log may cover several sessions. "Starting sing-box
// connection: tun=false socks=7891, http=7890" gives HTTP port 7890 and SOCKS port 7891; the log
// names them in the opposite order to the struct. A number too large for int gives no result.
std::optional<LegacyMacosProxyEndpoints> MacosSystemProxyService::legacyEndpointsFromDiagnostics(const QString &text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(Starting sing-box connection:.*tun=false.*socks=(\d+), http=(\d+))"));
  QRegularExpressionMatch last;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) last = it.next();
  if (!last.hasMatch()) return std::nullopt;
  bool socksOk = false, httpOk = false;
  const int socks = last.captured(1).toInt(&socksOk);
  const int http = last.captured(2).toInt(&httpOk);
  if (!socksOk || !httpOk) return std::nullopt;
  return LegacyMacosProxyEndpoints{http, socks};
}

QCoro::Task<bool> MacosSystemProxyService::recoverLegacySteps(QString diagnosticsText) {
  lastError_.reset();
  // A lease describes the settings more exactly than the log, so the work is left to restoreLease.
  if (readLease()) co_return true;
  const auto endpoints = legacyEndpointsFromDiagnostics(diagnosticsText);
  if (!endpoints) co_return true;
  bool result = true;
  bool switched = false;
  try {
    // Something listening on either port may be serving the configured proxy, so the settings are
    // left as they are.
    if (co_await options_.portProbe(endpoints->httpPort)) co_return true;
    if (co_await options_.portProbe(endpoints->socksPort)) co_return true;
    for (const QString &service : co_await networkServices()) {
      const auto snapshot = co_await snapshotService(service);
      // All three kinds must match, so a service that only partly points at these ports is not
      // touched.
      if (!matchesVelloranEndpoints(snapshot, endpoints->httpPort, endpoints->socksPort)) continue;
      // Set before the call, so that the lease is also removed when the switch-off raises.
      switched = true;
      if (!co_await switchOffLegacy(service, *endpoints)) {
        lastError_ = kLegacyStillOn;
        result = false;
        break;
      }
    }
  } catch (const std::exception &e) {
    lastError_ = errorText(e);
    result = false;
  }
  // Only a kill keeps the lease of the switch-off; an answer, either way, is final as before.
  if (switched) deleteLease();
  co_return result;
}

QCoro::Task<bool> MacosSystemProxyService::switchOffLegacy(QString service, LegacyMacosProxyEndpoints endpoints) {
  // The three switch commands are not one step: a lease of what they leave (every kind off,
  // its endpoint kept) lets the next start finish them when a kill falls in between, since a
  // half switched-off service no longer matches the endpoints.
  MacosProxyLease lease;
  lease.ownerPid = QCoreApplication::applicationPid();
  lease.createdAtMillis = Clock::instance().nowMs();
  lease.httpPort = endpoints.httpPort;
  lease.socksPort = endpoints.socksPort;
  MacosNetworkServiceSnapshot off{service, {}, {}};
  // A default state is off with no server and port 0, so restoring it sends only the "off"
  // command. After a kill, restoreLease finds the kinds that are still on at the old ports and
  // switches those off; the ones already off are skipped.
  for (MacosProxyKind kind : kMacosProxyKinds) off.states[kind] = MacosProxyState{};
  lease.services << off;
  writeLeaseForStep(lease);

  for (MacosProxyKind kind : kMacosProxyKinds) {
    const QStringList arguments{QLatin1String(commandsFor(kind).state), service, QStringLiteral("off")};
    co_await runChecked(arguments);
  }
  // A command that exits with 0 is not taken as proof; the switches are read back. Only the switch
  // counts here, as the endpoints are meant to stay.
  const auto after = co_await snapshotService(service);
  for (const auto &[kind, state] : after.states) {
    if (state.enabled) co_return false;
  }
  co_return true;
}

// ---- the lease file ----

void MacosSystemProxyService::writeLease(const MacosProxyLease &lease) const {
  // Raises on failure and leaves an existing lease untouched up to the rename.
  const QString path = options_.leasePath;
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir)) throw MacosProxyException(QStringLiteral("cannot create ") + dir);
  Json services = Json::array();
  for (const auto &snapshot : lease.services) {
    Json states = Json::object();
    for (const auto &[kind, state] : snapshot.states) {
      Json entry{{"enabled", state.enabled},
                 {"server", state.server.toStdString()},
                 {"port", state.port},
                 {"authenticated", state.authenticated}};
      // Written only for marked kinds; readLease takes a missing key as not restoring.
      if (snapshot.restoring.count(kind)) entry["restoring"] = true;
      states[macosProxyKindName(kind)] = entry;
    }
    services.push_back(Json{{"service", snapshot.service.toStdString()}, {"states", states}});
  }
  const Json doc{{"schemaVersion", lease.schemaVersion}, {"ownerPid", lease.ownerPid},
                 {"createdAtMillis", lease.createdAtMillis}, {"httpPort", lease.httpPort},
                 {"socksPort", lease.socksPort}, {"services", services}};
  const QByteArray bytes = QByteArray::fromStdString(dumpJson(doc));

  // The saved settings go to a private file beside the lease, which then replaces it whole.
  // Both the file and the rename reach the disk before anything is changed on the strength of
  // it, so a power loss leaves the old lease or the new one.
  const QString tmp = path + QStringLiteral(".tmp");
  QFile file(tmp);
  // The mode given to open() applies only when the file is created, so setPermissions also covers
  // a temporary file left from an earlier run. flush() hands Qt's buffer to the system, which
  // fsync needs in order to have the bytes to write.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size() ||
      !file.flush() || ::fsync(file.handle()) != 0) {
    throw MacosProxyException(QStringLiteral("cannot write ") + tmp + QStringLiteral(": ") + file.errorString());
  }
  file.close();
  // std::rename replaces an existing file in one step, whereas QFile::rename refuses when the
  // target exists.
  if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
    throw MacosProxyException(QStringLiteral("cannot replace ") + path);
  }
  // The rename is an entry in the directory, so the directory is synced as well. Failing to open
  // it is not an error, since the lease is already in place.
  const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void MacosSystemProxyService::writeLeaseForStep(const MacosProxyLease &lease) const {
  try {
    writeLease(lease);
  } catch (const std::exception &e) {
    // During a restore the previous lease is still on disk with the same saved settings, and only
    // its marks are out of date.
    qWarning().noquote() << QStringLiteral("[MacosSystemProxyService] lease not updated: ") + errorText(e);
  }
}

// A missing or unparsable file counts as no lease. Otherwise wrong or missing values fall back to
// defaults; a root that is not an object gives a lease without services, which restoreLease treats
// as finished and deletes.
std::optional<MacosProxyLease> MacosSystemProxyService::readLease() const {
  QFile file(options_.leasePath);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto parsed = parseJson(std::string_view(file.readAll().toStdString()));
  if (!parsed) return std::nullopt;
  // Shared fallback for objectOr, declared here so that it outlives the references taken below.
  const Json empty = Json::object();
  const Json &root = objectOr(*parsed, empty);
  MacosProxyLease lease;
  lease.schemaVersion = leaseInt32((root.value("schemaVersion", Json())));
  lease.ownerPid = leaseInt(root.value("ownerPid", Json()));
  lease.createdAtMillis = leaseInt(root.value("createdAtMillis", Json()));
  lease.httpPort = leaseInt32((root.value("httpPort", Json())));
  lease.socksPort = leaseInt32((root.value("socksPort", Json())));
  const Json services = root.value("services", Json());
  if (services.is_array()) {
    for (const Json &raw : services) {
      const Json &entry = objectOr(raw, empty);
      MacosNetworkServiceSnapshot snapshot;
      snapshot.service = jsonString(entry.value("service", Json()));
      // Without a name there is no service to pass to networksetup.
      if (snapshot.service.isEmpty()) continue;
      // A copy rather than a reference, because value() returns a temporary that is gone after
      // this statement.
      const Json states = objectOr(entry.value("states", Json()), empty);
      for (MacosProxyKind kind : kMacosProxyKinds) {
        // A kind that is not in the file stays out of the map. A default state would read as "was
        // off" and make restoreLease switch the proxy off. The check is also needed because
        // operator[] on a const object requires the key to exist.
        if (!states.contains(macosProxyKindName(kind))) continue;
        const Json &s = objectOr(states[macosProxyKindName(kind)], empty);
        MacosProxyState state;
        // Only a real JSON true counts; a missing key, 1 or "true" reads as false.
        state.enabled = s.value("enabled", Json()) == Json(true);
        state.server = jsonString(s.value("server", Json()));
        state.port = leaseInt32((s.value("port", Json())));
        state.authenticated = s.value("authenticated", Json()) == Json(true);
        snapshot.states[kind] = state;
        if (s.value("restoring", Json()) == Json(true)) snapshot.restoring.insert(kind);
      }
      lease.services << snapshot;
    }
  }
  return lease;
}

// Also removes a temporary file that an interrupted write may have left, since it holds the same
// saved settings.
void MacosSystemProxyService::deleteLease() const {
  for (const QString &path : {options_.leasePath, options_.leasePath + QStringLiteral(".tmp")}) {
    if (QFile::exists(path)) QFile::remove(path);
  }
}

}  // namespace velloran
