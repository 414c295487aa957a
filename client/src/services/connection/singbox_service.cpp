/*
 * Runs the sing-box core for one connection and writes its progress to the diagnostics log.
 * connect asks an earlier core to stop, writes the document, finds the executable and its working
 * directory, lets the core check the document, then starts it as a child process or through the
 * privileged TUN service. child_ and privilegedTunActive_ record which way was taken; stopAll acts
 * on them and clears each only after its stop succeeded. A core left over from an earlier run is
 * handled apart, through the registry. The methods are coroutines, so other calls can run during a
 * co_await.
 */
#include "services/connection/singbox_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

#include <qcoro/qcoroprocess.h>

#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_privileged_tun_service.h"
#include "services/connection/singbox_config_builder.h"
#include "services/connection/singbox_core.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/system_paths.h"

namespace velloran {

struct SingboxService::Child {
  std::shared_ptr<QProcess> process;
  // Copied right after the start, because QProcess::processId() is 0 once the process has ended,
  // while the registry entry still has to be cleared by this number.
  qint64 pid = 0;
  // Set once we asked it to end: its exit is then expected, not an error.
  bool stopRequested = false;
};

namespace {

// Not owned: whoever sets a replacement keeps it alive until it is taken back with a null pointer.
SingboxService *g_instance = nullptr;

void debugLine(const QString &text) { qDebug().noquote() << QStringLiteral("[SingboxService] ") + text; }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A process killed by a signal reports minus the signal's number.
int exitCodeOf(const QProcess &process) {
  // A core ended by signal 9 gives -9, one that returned 1 gives 1, so both kinds fit into one
  // number for the log.
  return process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
}

// QProcess objects are released from the event loop: the code that drops them may run inside
// one of their own signals.
std::shared_ptr<QProcess> makeProcess() {
  // The deleter is what ends a forgotten process: dropping the last reference to a running one
  // kills it and blocks for up to a second, then leaves the object to the event loop.
  return std::shared_ptr<QProcess>(new QProcess, [](QProcess *p) {
    if (p->state() != QProcess::NotRunning) {
      p->kill();
      p->waitForFinished(1000);
    }
    p->deleteLater();
  });
}

// True once the process has ended (or never started); false when timeoutMs pass first.
QCoro::Task<bool> waitUntilNotRunning(QProcess *process, qint64 timeoutMs) {
  // The caller must keep the process alive across the await, as only a raw pointer is held here.
  // Nothing suspends between this test and the connects below, so an end in between cannot be
  // missed.
  if (process->state() == QProcess::NotRunning) co_return true;
  auto done = std::make_shared<Completion<bool>>();
  // Lives in the coroutine frame: when the wait is over its destruction cuts both connections, so
  // a process that outlasts the limit can be waited for again.
  QObject context;
  QObject::connect(process, &QProcess::finished, &context, [done] { done->complete(true); });
  // A process that fails to start emits no finished signal, so without this the wait would last
  // until the timeout. Errors that leave it running, such as a failed read, must not end the wait.
  QObject::connect(process, &QProcess::errorOccurred, &context, [done, process] {
    if (process->state() == QProcess::NotRunning) done->complete(true);
  });
  Clock &clock = Clock::instance();
  const auto timer = clock.schedule(timeoutMs, [done] { done->complete(false); });
  const bool ended = co_await *done;
  clock.cancel(timer);
  co_return ended;
}

QString joinedDetail(const QString &out, const QString &err) {
  QStringList parts;
  if (!out.trimmed().isEmpty()) parts << out.trimmed();
  if (!err.trimmed().isEmpty()) parts << err.trimmed();
  return parts.join(QLatin1Char('\n'));
}

}  // namespace

// ---- development core locations ----

std::optional<QString> NativeCorePaths::assetArchFromUname(int exitStatus, const QString &output) {
  // Maps the machine name to the folder name used below assets/bin/macos: "x86_64\n" is trimmed
  // and becomes "x64", "aarch64" becomes "arm64". Another name or a failed command gives no value,
  // and then no development core is looked for.
  if (exitStatus != 0) return std::nullopt;
  const QString arch = output.trimmed();
  if (arch == QLatin1String("arm64") || arch == QLatin1String("aarch64")) return QStringLiteral("arm64");
  if (arch == QLatin1String("x86_64") || arch == QLatin1String("amd64")) return QStringLiteral("x64");
  return std::nullopt;
}

// Blocks the calling thread, for up to 2 seconds plus half a second after a kill, since it waits
// without the event loop.
std::optional<QString> NativeCorePaths::_macosAssetArch() {
  QProcess uname;
  uname.start(systemPath(QStringLiteral("/usr/bin/uname")), {QStringLiteral("-m")});
  if (!uname.waitForFinished(2000)) {
    uname.kill();
    uname.waitForFinished(500);
    return std::nullopt;
  }
  // After a crash the exit code is no exit status, so it must not reach the mapping as one.
  if (uname.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return assetArchFromUname(uname.exitCode(), QString::fromUtf8(uname.readAllStandardOutput()));
}

// The path is relative; _getSingboxPath resolves it against the current directory.
QStringList NativeCorePaths::macosDevCoreCandidates(const std::optional<QString> &arch) {
  if (!arch) return {};
  return {QStringLiteral("assets/bin/macos/") + *arch + QStringLiteral("/sing-box")};
}

// ---- the controller ----

SingboxService::SingboxService(Options options)
    : options_(std::move(options)),
      diagnostics_(options_.diagnostics ? options_.diagnostics : &DesktopCoreDiagnostics::instance()),
      registry_(options_.registry ? options_.registry : &DesktopProcessRegistry::instance()),
      watchContext_(std::make_unique<QObject>()) {
  // Only options left empty are filled in, so a caller can replace a single folder or function and
  // keep the rest.
  if (options_.configDirectory.isEmpty()) options_.configDirectory = applicationSupportDirectory();
  if (options_.executableDirectory.isEmpty()) options_.executableDirectory = QCoreApplication::applicationDirPath();
  if (!options_.assetArch) options_.assetArch = &NativeCorePaths::_macosAssetArch;
  if (options_.systemCorePath.isEmpty()) options_.systemCorePath = systemPath(QStringLiteral("/usr/local/bin/sing-box"));
  if (!options_.loadCustomRules) options_.loadCustomRules = &SingboxConfigAssembly::_loadCustomRules;
}

SingboxService::~SingboxService() {
  // No watcher may run into a service that is gone; a child still running ends with us.
  watchContext_.reset();
  // Must follow the reset above: if this drops the last reference, the deleter kills the process
  // and waits, which emits finished while this object is being destroyed.
  child_.reset();
}

SingboxService &SingboxService::instance() {
  // Tested on every call, so a replacement takes effect at once even if the built-in service
  // exists already.
  if (g_instance) return *g_instance;
  // The privileged-service client writes to the same log and registry as the controller, so
  // its reasons precede the controller's own failure line and its core is the one recorded.
  static SingboxService service([] {
    Options options;
    options.diagnostics = &DesktopCoreDiagnostics::instance();
    options.registry = &DesktopProcessRegistry::instance();
    MacosPrivilegedTunOptions tun;
    tun.diagnostics = options.diagnostics;
    tun.registry = options.registry;
    options.tunService = std::make_shared<MacosPrivilegedTunService>(std::move(tun));
    return options;
  }());
  return service;
}

void SingboxService::setInstance(SingboxService *service) { g_instance = service; }

void SingboxService::setTunService(std::shared_ptr<PrivilegedTunCore> tunService) {
  // connectSteps, stopAll and recoverStaleMacosState hold their own shared copy while they await,
  // so a swap in the middle does not destroy the client they are using.
  options_.tunService = std::move(tunService);
}

std::optional<qint64> SingboxService::childPid() const {
  if (!child_) return std::nullopt;
  // A child that ended by itself stays in child_ until the next stop, so this can be the number of
  // a process that is gone.
  return child_->pid;
}

QString SingboxService::configPath() const { return QDir(options_.configDirectory).filePath(kConfigFileName); }

QString SingboxService::currentDirectory() const {
  return options_.currentDirectory.isEmpty() ? QDir::currentPath() : options_.currentDirectory;
}

// Takes the message by value: a reference could dangle once the coroutine suspends.
QCoro::Task<> SingboxService::_fail(QString message) {
  co_await diagnostics_->error(message);
  debugLine(message);
}

// ---- connect ----

QCoro::Task<bool> SingboxService::connect(ServerNode node, SingboxConnectOptions options) {
  // Carries the reason out of the handlers, since co_await is not allowed inside a catch block. A
  // plain false from connectSteps passes straight through, its reason being logged already; only
  // an exception leads to the log line and the disconnect below.
  QString error;
  try {
    co_return co_await connectSteps(std::move(node), std::move(options));
  } catch (const std::exception &e) {
    error = errorText(e);
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  co_await _fail(QStringLiteral("Connect error: ") + error);
  co_await disconnect();
  co_return false;
}

QCoro::Task<bool> SingboxService::connectSteps(ServerNode node, SingboxConnectOptions options) {
  // Cleared first, so that an error found after this attempt does not stem from an earlier one.
  co_await diagnostics_->clearLastError();
  // The start-up recovery of the system proxy reads this line back: keep its wording.
  co_await diagnostics_->info(QStringLiteral("Starting sing-box connection: node=%1, protocol=%2, tun=%3, global=%4, "
                                             "socks=%5, http=%6, failover=%7")
                                  .arg(node.name(), node.type(), boolText(options.tun), boolText(options.global))
                                  .arg(options.socksPort)
                                  .arg(options.httpPort)
                                  .arg(options.failoverNodes.size()));
  co_await disconnect();

  // In global mode the user's rules are not even loaded, and the document is built from empty
  // lists.
  CustomRules rules = SingboxConfigAssembly::_emptyCustomRules();
  if (!options.global) rules = co_await options_.loadCustomRules();
  debugLine(QStringLiteral("Loaded %1 DNS rules and %2 route rules (Global: %3)")
                .arg(rules.dns.size())
                .arg(rules.route.size())
                .arg(boolText(options.global)));

  const Json document =
      SingboxConfigAssembly::_buildSingboxConfig(node, rules.dns, rules.route, options.failoverNodes, options.httpPort,
                                                 options.tun, options.global, options.socksPort);
  const QString config = co_await _writeConfig(document);

  const auto executable = co_await _getSingboxPath();
  if (!executable) {
    co_await _fail(QStringLiteral("sing-box executable not found"));
    co_return false;
  }
  const QString workingDirectory = co_await _getSingboxWorkingDirectory(*executable);
  co_await diagnostics_->info(QStringLiteral("sing-box path: ") + *executable);
  co_await diagnostics_->info(QStringLiteral("sing-box working directory: ") + workingDirectory);

  // The check reads the same file in the same working directory as the later start. Both matter,
  // because the document names its rule-set files by relative path.
  const bool checked = co_await _checkConfig(*executable, config, workingDirectory);
  if (!checked) co_return false;

  if (options.tun) {
    // With TUN the privileged service starts the core, so child_ stays empty and stopping has to
    // go through the service as well.
    const auto tun = options_.tunService;
    bool started = false;
    if (!tun) {
      co_await diagnostics_->error(QStringLiteral("macOS privileged service client is not available"));
    } else {
      PrivilegedTunStartRequest request;
      request.configPath = config;
      request.nodeName = node.name();
      request.routingMode = options.global ? QStringLiteral("global") : QStringLiteral("rule");
      request.singboxPath = *executable;
      request.workingDirectory = workingDirectory;
      started = co_await tun->start(std::move(request));
    }
    if (!started) {
      co_await _fail(QStringLiteral("macOS privileged service failed to start TUN"));
      co_return false;
    }
  } else {
    const bool started = co_await startChild(*executable, config, workingDirectory);
    if (!started) co_return false;
  }

  // Set only after a successful start, because stopAll takes it as the sign that the service has a
  // core to stop.
  privilegedTunActive_ = options.tun;
  co_await diagnostics_->info(QStringLiteral("sing-box connection started"));
  co_return true;
}

// Fails in two ways: it throws when the program cannot be started, which connect logs and cleans
// up after, and returns false when the core started but ended again during the settling time.
QCoro::Task<bool> SingboxService::startChild(QString executablePath, QString configPath, QString workingDirectory) {
  const QString commandLine = executablePath + QStringLiteral(" run -c ") + configPath;
  debugLine(QStringLiteral("Starting sing-box: ") + commandLine);
  co_await diagnostics_->info(QStringLiteral("Running: ") + commandLine);

  auto child = std::make_shared<Child>();
  child->process = makeProcess();
  QProcess *process = child->process.get();
  process->setProgram(executablePath);
  // Passed as a list without a shell, so a path with a space, as in "Application Support", stays
  // one argument. The joined commandLine serves the log only.
  process->setArguments(SingboxCore::runArguments(configPath));
  process->setWorkingDirectory(workingDirectory);
  // Stored before the start, so a disconnect that runs during one of the awaits below finds this
  // child.
  child_ = child;

  // Output readers and the exit watcher are in place before the child can write or end.
  diagnostics_->attachProcessOutput(process, false);
  diagnostics_->attachProcessOutput(process, true);
  // A strong pointer in the lambda would form a cycle, the child owning the process and the
  // process's connection owning the child, and neither would be freed.
  std::weak_ptr<Child> weak = child;
  QObject::connect(process, &QProcess::finished, watchContext_.get(), [this, weak] {
    if (auto exited = weak.lock()) onChildExited(exited, exitCodeOf(*exited->process));
  });

  process->start(QIODevice::ReadOnly);
  // The process exists once start returns: it is recorded before anything awaits, so a client
  // killed from here on leaves a core the next start can find and stop.
  child->pid = process->processId();
  registry_->record(executablePath, child->pid);
  const bool started = co_await qCoro(*process).waitForStarted();
  if (!started) {
    registry_->clearIfPid(child->pid);
    // During the await another call may have dropped or replaced the child; only our own entry may
    // be cleared.
    if (child_ == child) child_.reset();
    throw std::runtime_error(("cannot start " + executablePath + ": " + process->errorString()).toStdString());
  }

  // A start only proves that the program was launched. The core counts as up when it is still
  // running after startupSettleMs and the further exitCodeWaitMs.
  co_await Clock::instance().sleep(options_.startupSettleMs);
  const auto code = co_await _settledExitCode(child);
  if (code) {
    co_await _fail(QStringLiteral("sing-box exited during startup with code %1").arg(*code));
    registry_->clearIfPid(child->pid);
    if (child_ == child) child_.reset();
    co_return false;
  }
  co_return true;
}

QCoro::Task<std::optional<int>> SingboxService::_settledExitCode(std::shared_ptr<Child> child) {
  const bool ended = co_await waitUntilNotRunning(child->process.get(), options_.exitCodeWaitMs);
  // No value is the good outcome here: the child is still running.
  if (!ended) co_return std::nullopt;
  co_return exitCodeOf(*child->process);
}

// Called from the signal without being awaited; the child is passed by value so that it lives
// through the logging. child_ is left as it is, and the next stop clears it.
QCoro::Task<> SingboxService::onChildExited(std::shared_ptr<Child> child, int code) {
  const QString text = QStringLiteral("sing-box exited with code %1").arg(code);
  debugLine(text);
  // Only a core that ends while it should run is an error; one we stopped ended as asked.
  if (child_ == child && !child->stopRequested) {
    co_await diagnostics_->error(text);
  } else {
    co_await diagnostics_->info(text);
  }
  registry_->clearIfPid(child->pid);
}

// ---- document, executable, check ----

QCoro::Task<QString> SingboxService::_writeConfig(Json document) {
  // A failed write throws, and connect turns that into its "Connect error" line before a core is
  // started.
  const QString path = configPath();
  // Replaced whole and private: the document holds every member's credentials.
  writeSingboxDocument(path, document);
  debugLine(QStringLiteral("Config written to: ") + path);
  co_return path;
}

QCoro::Task<std::optional<QString>> SingboxService::_getSingboxPath() {
  // The order is the preference: the bundle's Resources folder, a data folder beside the
  // executable, the development core, the system-wide one. The first that is a regular file wins.
  const QString exeDir = options_.executableDirectory;
  QStringList candidates{exeDir + QStringLiteral("/../Resources/sing-box-bin/sing-box"),
                         exeDir + QStringLiteral("/data/sing-box-bin/sing-box")};
  // The list is completed before the first file is tested, so the machine type is asked for even
  // when a packaged core exists.
  for (const QString &relative : NativeCorePaths::macosDevCoreCandidates(options_.assetArch())) {
    candidates << QDir(currentDirectory()).filePath(relative);
  }
  candidates << options_.systemCorePath;
  for (const QString &candidate : candidates) {
    const QFileInfo info(candidate);
    if (!info.isFile()) continue;
    // As `chmod +x` would; a file we may not change stays as it is.
    const auto exec = QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // One missing bit is enough to add all of them: 0644 becomes 0755. The result is not looked
    // at, and the candidate is returned either way.
    if ((info.permissions() & exec) != exec) QFile::setPermissions(candidate, info.permissions() | exec);
    co_return candidate;
  }
  co_return std::nullopt;
}

QCoro::Task<QString> SingboxService::_getSingboxWorkingDirectory(QString executablePath) {
  // A folder counts only when it holds every file; a partial set is passed over as if it were
  // empty.
  const auto holdsRuleSets = [](const QString &dir) {
    for (const QString &name : kRuleSetFiles) {
      if (!QFileInfo::exists(QDir(dir).filePath(name))) return false;
    }
    return true;
  };
  // Symlinks are not resolved: for a link at /usr/local/bin/sing-box the folder is /usr/local/bin,
  // not that of its target.
  const QString exeDir = QFileInfo(QFileInfo(executablePath).absoluteFilePath()).absolutePath();
  if (holdsRuleSets(exeDir)) co_return exeDir;
  const QString assets = QDir(currentDirectory()).absoluteFilePath(QStringLiteral("assets/bin"));
  if (holdsRuleSets(assets)) co_return assets;
  // Still the answer when neither folder has the files, so the caller always gets a directory to
  // run in.
  co_return exeDir;
}

QCoro::Task<bool> SingboxService::_checkConfig(QString executablePath, QString configPath, QString workingDirectory) {
  auto process = makeProcess();
  process->setWorkingDirectory(workingDirectory);
  process->start(executablePath, SingboxCore::checkArguments(configPath), QIODevice::ReadOnly);
  const bool ended = co_await waitUntilNotRunning(process.get(), options_.checkTimeoutMs);
  if (!ended) {
    // A check that outlives its limit must not linger.
    process->kill();
    // Gives the killed process up to a second to be collected, so the deleter normally finds it
    // ended and need not block.
    co_await waitUntilNotRunning(process.get(), 1000);
    co_await _fail(QStringLiteral("sing-box config check error: timed out after %1 ms").arg(options_.checkTimeoutMs));
    co_return false;
  }
  // Must come before the exit code is read: a program that never ran has no valid one, and a 0
  // there would pass for a good document.
  if (process->error() == QProcess::FailedToStart) {
    co_await _fail(QStringLiteral("sing-box config check error: ") + process->errorString());
    co_return false;
  }
  const int code = exitCodeOf(*process);
  if (code == 0) {
    co_await diagnostics_->info(QStringLiteral("sing-box config check passed"));
    co_return true;
  }
  // QProcess has been collecting both streams during the wait, so a long report cannot block the
  // core on a full pipe. Standard output comes first, and a blank stream adds no line.
  const QString detail = joinedDetail(QString::fromUtf8(process->readAllStandardOutput()),
                                      QString::fromUtf8(process->readAllStandardError()));
  debugLine(QStringLiteral("sing-box config check failed:"));
  for (const QString &line : detail.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) qDebug().noquote() << line;
  }
  // Built before the await: GCC mishandles temporaries of a conditional inside co_await.
  const QString message = detail.isEmpty() ? QStringLiteral("sing-box config check failed with exit code %1").arg(code)
                                           : QStringLiteral("sing-box config check failed:\n") + detail;
  co_await _fail(message);
  co_return false;
}

// ---- stop ----

QCoro::Task<bool> SingboxService::_stopDirectProcess(std::shared_ptr<Child> child, qint64 timeoutMs) {
  try {
    QProcess *process = child->process.get();
    // An already ended process counts as stopped, which makes a second stop harmless.
    if (process->state() == QProcess::NotRunning) co_return true;
    // Set before the signal is sent, so that onChildExited logs the coming exit as expected. If
    // the time runs out nothing is killed here; the false result leaves the child in place.
    child->stopRequested = true;
    process->terminate();
    co_return co_await waitUntilNotRunning(process, timeoutMs);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> SingboxService::stopAll(qint64 childTimeoutMs, qint64 tunTimeoutMs, bool logFailures) {
  // With neither a child nor this flag the method succeeds at once, so it may be called at any
  // time. A failed step returns early and keeps its state, so a later call can try again.
  const bool wasTun = privilegedTunActive_;
  if (const auto child = child_) {
    const bool stopped = co_await _stopDirectProcess(child, childTimeoutMs);
    if (!stopped) {
      if (logFailures) co_await _fail(QStringLiteral("sing-box process did not stop"));
      co_return false;
    }
    registry_->clearIfPid(child->pid);
    if (child_ == child) child_.reset();
  }
  if (wasTun) {
    const auto tun = options_.tunService;
    // Stays false without a service client: a TUN core that cannot be reached must not be reported
    // as stopped.
    bool stopped = false;
    if (tun) stopped = co_await tun->stop(tunTimeoutMs);
    if (!stopped) {
      if (logFailures) co_await _fail(QStringLiteral("macOS TUN service did not stop"));
      co_return false;
    }
  }
  privilegedTunActive_ = false;
  co_return true;
}

// Lets no exception out, which connect relies on when it cleans up after an error; a false result
// means something may still be running.
QCoro::Task<bool> SingboxService::disconnect() {
  try {
    co_return co_await stopAll(options_.stopTimeoutMs, PrivilegedTunCore::kDefaultStopTimeoutMs, true);
  } catch (const std::exception &e) {
    debugLine(QStringLiteral("Disconnect error: ") + errorText(e));
  } catch (...) {
    debugLine(QStringLiteral("Disconnect error: unknown error"));
  }
  co_return false;
}

QCoro::Task<bool> SingboxService::disconnectForQuit() {
  try {
    // The short limit holds for each step, not for the whole, and failures are not written to the
    // diagnostics log, so that quitting is not held up.
    co_return co_await stopAll(options_.quitStopTimeoutMs, options_.quitStopTimeoutMs, false);
  } catch (const std::exception &e) {
    debugLine(QStringLiteral("Fast quit disconnect error: ") + errorText(e));
  } catch (...) {
    debugLine(QStringLiteral("Fast quit disconnect error: unknown error"));
  }
  co_return false;
}

QCoro::Task<bool> SingboxService::recoverStaleMacosState() {
  bool serviceClear = true;
  if (const auto tun = options_.tunService) {
    // Both halves are carried out even if the first fails, since a core of the service and a
    // recorded child can be left behind independently. Without a service client its half counts as
    // clear.
    serviceClear = co_await tun->stopIfRunning();
  } else {
    debugLine(QStringLiteral("no privileged service client bound; only an own leftover core is checked"));
  }
  // Relies on the pid that startChild recorded in the earlier run.
  const bool childClear = co_await registry_->cleanupStalePosixProcess();
  if (serviceClear && childClear) co_return true;
  co_await _fail(QStringLiteral("stale macOS sing-box process could not be stopped"));
  co_return false;
}

}  // namespace velloran
