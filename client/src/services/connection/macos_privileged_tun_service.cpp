/*
 * Runs the sing-box core in TUN mode on macOS through a separate privileged service, with JSON
 * requests over a local socket. A start first pings the service and, unless protocol version and
 * build marker both match, stages the installer in a temporary folder and runs it through
 * osascript with administrator rights. It then sends the start request and polls status and log
 * until the core is judged ready, failed or too late; a core that is not ready is told to stop.
 * The process registry gets the pid after readiness and is cleared once a status reply no longer
 * says running. Refusals come back as replies without a true "ok", while transport failures are
 * exceptions that start lets through and the status and stop calls absorb.
 */
#include "services/connection/macos_privileged_tun_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcoroprocess.h>

#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/system_paths.h"

namespace velloran {

namespace {

const QString kServiceLabel = QStringLiteral("app.velloran.client.service");
// Built from kServiceLabel, so it must stay below it: globals in one source file are initialised
// in the order they are defined. It matches the middle of a log line such as "[time]
// [app.velloran.client.service] session capture=tun".
const QString kSessionHeaderMark = QStringLiteral("] [") + kServiceLabel + QStringLiteral("] session capture=");
// All of these must lie beside the installer. Staging stops at the first one missing, and that
// name is the one logged.
const QStringList kStagedExecutables = {QStringLiteral("velloran-service"), QStringLiteral("velloran-service-install"),
                                        QStringLiteral("velloran-service-uninstall")};
const QString kInstallerName = QStringLiteral("velloran-service-install");
const QString kIconName = QStringLiteral("AppIcon.icns");

// Built outside the coroutines: GCC 12 mishandles braced JSON literals in a coroutine frame.
Json command(const char *name) {
  Json request = Json::object();
  request["command"] = name;
  return request;
}

Json logsTailRequest(int maxLines) {
  Json request = command("logsTail");
  request["maxLines"] = maxLines;
  return request;
}

// Gives a failure found on this side the shape of a service refusal, so _ok and _message handle
// both alike.
Json failedReply(const char *message) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["message"] = message;
  return reply;
}

// A crash also counts as finished, so callers still have to look at exitStatus().
enum class ProcessEnd { finished, failedToStart, timedOut };

// Waits for a started process to end, at most timeoutMs; one that outlasts it is killed (and
// reaped), so nothing it would still do happens after the caller moved on. Also resolves when
// the program cannot be started at all, which the plain start wait would sit out.
QCoro::Task<ProcessEnd> waitForExit(QProcess &process, qint64 timeoutMs) {
  // A process that has already ended sends no further signal, so without this check the wait would
  // sit out the whole timeout.
  if (process.state() == QProcess::NotRunning)
    co_return process.error() == QProcess::FailedToStart ? ProcessEnd::failedToStart : ProcessEnd::finished;
  // Shared, because each handler below keeps its own reference to the completion.
  auto end = std::make_shared<Completion<ProcessEnd>>();
  {
    // Owns the connections and the timer. Leaving the block destroys it and drops handlers that
    // have not run yet, so none fires during the kill below.
    QObject context;
    // Queued: the caller may destroy the process as soon as it resumes, which must not happen
    // inside the process's own signal.
    QObject::connect(
        &process, &QProcess::finished, &context, [end] { end->complete(ProcessEnd::finished); },
        Qt::QueuedConnection);
    // Only a failed start ends the wait here. A crash is followed by finished, and read or write
    // errors do not mean that the process is gone.
    QObject::connect(
        &process, &QProcess::errorOccurred, &context,
        [end](QProcess::ProcessError error) {
          if (error == QProcess::FailedToStart) end->complete(ProcessEnd::failedToStart);
        },
        Qt::QueuedConnection);
    QTimer::singleShot(std::chrono::milliseconds(timeoutMs), &context, [end] { end->complete(ProcessEnd::timedOut); });
    const ProcessEnd result = co_await *end;
    if (result != ProcessEnd::timedOut) co_return result;
  }
  process.kill();
  // Blocks the thread for up to one second, because the queued handlers went away with the
  // context.
  process.waitForFinished(1000);
  co_return ProcessEnd::timedOut;
}

bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// A value as the update-required line shows it.
QString describeValue(const Json *value) {
  // A missing key and an explicit null look the same here. Strings are shown without quotes, and
  // other values as their JSON text.
  if (value == nullptr || value->is_null()) return QStringLiteral("null");
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  return QString::fromStdString(value->dump());
}

// The pointer refers into the given object, so it is valid only while that object lives unchanged.
// Anything that is not an object gives null instead of an exception, so replies can be examined
// before their shape is known.
const Json *member(const Json &object, const char *key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Unix socket addresses hold at most 107 bytes on Linux, and test builds keep the system paths
// deep in the build tree: such a path is reached through its open folder.
struct SocketAddress {
  QString name;
  // Stays -1 when the path is short enough, has no slash, or its folder cannot be opened; name is
  // then the original path.
  int folder = -1;
  explicit SocketAddress(const QString &path) : name(path) {
#ifdef Q_OS_LINUX
    const QByteArray bytes = QFile::encodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    if (bytes.size() >= 108 && slash >= 0) {
      const QByteArray dir = slash == 0 ? QByteArray("/") : bytes.left(slash);
      folder = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // With folder descriptor 12, a long path ending in "/service.sock" becomes
      // "/proc/self/fd/12/service.sock". The name works only while the descriptor is open.
      if (folder >= 0) name = QStringLiteral("/proc/self/fd/%1").arg(folder) + QFile::decodeName(bytes.mid(slash));
    }
#endif
  }
  ~SocketAddress() {
    if (folder >= 0) ::close(folder);
  }
  // A copy would close the same descriptor a second time.
  SocketAddress(const SocketAddress &) = delete;
  SocketAddress &operator=(const SocketAddress &) = delete;
};

}  // namespace

QString tunStartFailureReasonName(_TunStartFailureReason reason) {
  switch (reason) {
    case _TunStartFailureReason::tunPermission: return QStringLiteral("tunPermission");
    case _TunStartFailureReason::coreExited: return QStringLiteral("coreExited");
    case _TunStartFailureReason::bootstrapDnsFailure: return QStringLiteral("bootstrapDnsFailure");
    case _TunStartFailureReason::healthTimeout: return QStringLiteral("healthTimeout");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new reason is not handled.
  return QStringLiteral("healthTimeout");
}

// Fills each option left empty with its system default. Diagnostics and registry are held as plain
// pointers, so objects passed in must outlive this service.
MacosPrivilegedTunService::MacosPrivilegedTunService(Options options) : options_(std::move(options)) {
  diagnostics_ = options_.diagnostics ? options_.diagnostics : &DesktopCoreDiagnostics::instance();
  registry_ = options_.registry ? options_.registry : &DesktopProcessRegistry::instance();
  if (options_.socketPath.isEmpty()) options_.socketPath = systemPath(MacosPrivilegedServiceConstants::kSocketPath);
  if (options_.coreLogPath.isEmpty()) options_.coreLogPath = systemPath(MacosPrivilegedServiceConstants::kCoreLogPath);
  if (options_.stagingParent.isEmpty()) options_.stagingParent = systemPath(QStringLiteral("/tmp"));
  if (options_.osascriptProgram.isEmpty()) options_.osascriptProgram = systemPath(QStringLiteral("/usr/bin/osascript"));
  if (options_.idProgram.isEmpty()) options_.idProgram = systemPath(QStringLiteral("/usr/bin/id"));
}

Clock &MacosPrivilegedTunService::clock() const { return options_.clock ? *options_.clock : Clock::instance(); }

// Resolves a relative path against the configured or current directory and folds "." and ".." by
// text alone, so the file need not exist. With base "/work", "conf/../a.json" becomes
// "/work/a.json".
QString MacosPrivilegedTunService::normalised(const QString &path) const {
  const QString base = options_.currentDirectory.isEmpty() ? QDir::currentPath() : options_.currentDirectory;
  return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

// ---- reply accessors ----

bool MacosPrivilegedTunService::_ok(const Json &reply) {
  // Only a JSON true counts. The string "true", the number 1 or a missing key all read as a
  // refusal.
  const Json *ok = member(reply, "ok");
  return ok && ok->is_boolean() && ok->get<bool>();
}

// The fallback is used when the message is absent, not a string or blank, so the log never gets an
// empty error.
QString MacosPrivilegedTunService::_message(const Json &reply, const QString &fallback) {
  const Json *message = member(reply, "message");
  if (message && message->is_string()) {
    const QString text = QString::fromStdString(message->get<std::string>()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return fallback;
}

// Accepts JSON integers and strings holding one, so 42 and " 42 " both give 42, while 42.0 as a
// JSON number gives nothing.
std::optional<qint64> MacosPrivilegedTunService::_intValue(const Json &value) {
  if (value.is_number_integer()) {
    // An unsigned value above the signed maximum would turn negative in the conversion below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<qint64>();
  }
  if (value.is_string()) {
    bool ok = false;
    const qint64 number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return number;
  }
  return std::nullopt;
}

// ---- one request ----

QCoro::Task<Json> MacosPrivilegedTunService::_send(Json request, std::optional<qint64> limitMs) {
  // Each call opens its own connection, writes one request and takes everything received until the
  // peer closes as the reply. Throws when connecting, waiting, decoding or parsing fails; an empty
  // reply or one that is not an object comes back as a refusal.
  const MacosPrivilegedTunTiming &t = options_.timing;
  QElapsedTimer elapsed;
  elapsed.start();
  // Time left is the smaller of the step's own limit and the limit of the whole call. With limitMs
  // 1000 and a step of 5000 begun at 200, at 700 the step has 4500 left but the call 300, so 300
  // is returned. The floor of zero matters because Qt waits treat a negative timeout as endless.
  const auto leftOf = [&](qint64 stepLimit, qint64 stepStart) {
    qint64 left = stepLimit - (elapsed.elapsed() - stepStart);
    if (limitMs) left = std::min(left, *limitMs - elapsed.elapsed());
    return std::max<qint64>(0, left);
  };

  QLocalSocket socket;
  QByteArray received;
  // Collects bytes whichever wait below is running, so a reply that arrives while the request is
  // still being written is kept.
  QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [&] { received += socket.readAll(); });
  {
    // Must live until the connection attempt is over, since its destructor closes the folder
    // descriptor that the name may go through.
    SocketAddress address(options_.socketPath);
    socket.connectToServer(address.name);
    // A local connection can succeed or fail at once, so there is something to wait for only in
    // the connecting state.
    if (socket.state() == QLocalSocket::ConnectingState) {
      const qint64 left = leftOf(t.connectTimeoutMs, 0);
      if (left > 0) co_await qCoro(socket).waitForConnected(static_cast<int>(left));
    }
  }
  if (socket.state() != QLocalSocket::ConnectedState) {
    // No specific error on an unconnected socket means that the wait ran out. The socket is
    // aborted only after its error text has been read.
    const QString why = socket.error() == QLocalSocket::UnknownSocketError ? QStringLiteral("timed out")
                                                                           : socket.errorString();
    socket.abort();
    throw PrivilegedServiceError("cannot connect to the privileged service: " + why.toStdString());
  }

  const QByteArray bytes = QByteArray::fromStdString(dumpJson(request)) + '\n';
  socket.write(bytes);
  socket.flush();
  // Writing the request and waiting for the answer share one replyTimeoutMs counted from here.
  const qint64 replyStart = elapsed.elapsed();
  while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
    const qint64 left = leftOf(t.replyTimeoutMs, replyStart);
    // Leaving this loop for lack of time is no success: the next loop works with the same limits
    // and throws if the socket is still connected.
    if (left <= 0) break;
    co_await qCoro(socket).waitForBytesWritten(static_cast<int>(left));
  }
  // The end of the reply is the peer closing the connection, not a newline. If time runs out
  // first, the call throws even when some bytes have arrived.
  while (socket.state() != QLocalSocket::UnconnectedState) {
    const qint64 left = leftOf(t.replyTimeoutMs, replyStart);
    if (left <= 0) {
      socket.abort();
      throw PrivilegedServiceError("the privileged service did not answer in time");
    }
    co_await qCoro(socket).waitForDisconnected(static_cast<int>(left));
  }
  // Picks up bytes that no readyRead handler has taken by the time of the disconnect.
  received += socket.readAll();

  // Stateless, so a multi-byte character cut off at the end is an error rather than being held
  // back for more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Building the QString is what runs the decoder, so hasError() means something only after this
  // line.
  const QString text = QString(decoder(received)).trimmed();
  if (decoder.hasError()) throw PrivilegedServiceError("the privileged service reply is not valid UTF-8");
  if (text.isEmpty()) co_return failedReply("empty service reply");
  std::optional<Json> reply = parseJson(text);
  if (!reply) throw PrivilegedServiceError("the privileged service reply is not valid JSON");
  if (!reply->is_object()) co_return failedReply("invalid service reply");
  co_return std::move(*reply);
}

// ---- availability and installation ----

QCoro::Task<_ServicePingState> MacosPrivilegedTunService::_tryPing() {
  // Gives unavailable for transport errors and refusals, and outdated for a service that answers
  // with another version or build. Both lead the caller to install; only the outdated case is
  // logged here.
  Json reply;
  try {
    reply = co_await _send(command("ping"), options_.timing.pingTimeoutMs);
  } catch (const std::exception &) {
    co_return _ServicePingState::unavailable;
  }
  if (!_ok(reply)) co_return _ServicePingState::unavailable;
  const Json *version = member(reply, "version");
  const Json *build = member(reply, "build");
  // The version may come as a number or a numeric string. A value that cannot be read gives an
  // empty optional, which never equals the expected number.
  const bool versionMatches = version && _intValue(*version) == MacosPrivilegedServiceConstants::kProtocolVersion;
  const bool buildMatches = build && build->is_string() &&
                            QString::fromStdString(build->get<std::string>()) == MacosPrivilegedServiceConstants::kBuildMarker;
  if (versionMatches && buildMatches) co_return _ServicePingState::ready;
  co_await diagnostics_->info(QStringLiteral("macOS privileged service update required: current=") +
                              describeValue(version) + QLatin1Char('/') + describeValue(build) +
                              QStringLiteral(" expected=") +
                              QString::number(MacosPrivilegedServiceConstants::kProtocolVersion) + QLatin1Char('/') +
                              MacosPrivilegedServiceConstants::kBuildMarker);
  co_return _ServicePingState::outdated;
}

// Any state but ready triggers an installation, which may ask the user for administrator
// permission. Exceptions from the installation pass through to the caller.
QCoro::Task<bool> MacosPrivilegedTunService::_ensureServiceAvailable() {
  if (co_await _tryPing() == _ServicePingState::ready) co_return true;
  if (!co_await _installService()) co_return false;
  const qint64 installedAt = clock().nowMs();
  for (;;) {
    // The ping comes before the time check, so even a window of zero gets one attempt after
    // installing.
    if (co_await _tryPing() == _ServicePingState::ready) co_return true;
    const qint64 left = options_.timing.installReadyWindowMs - (clock().nowMs() - installedAt);
    if (left <= 0) break;
    // The last sleep is cut to the time left. With a window of 5000 and a poll of 500, at 4800 it
    // sleeps 200 and then pings once more.
    co_await clock().sleep(std::min(left, options_.timing.installReadyPollMs));
  }
  co_await diagnostics_->error(QStringLiteral("macOS privileged service did not become ready"));
  co_return false;
}

std::optional<QString> MacosPrivilegedTunService::_installerPath() const {
  const QString executableDirectory = options_.executableDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                             : options_.executableDirectory;
  const QString current = options_.currentDirectory.isEmpty() ? QDir::currentPath() : options_.currentDirectory;
  // The first regular file wins: the application bundle comes before the local build folders, and
  // arm64 before x86_64.
  const QStringList candidates = {
      QDir::cleanPath(executableDirectory + QStringLiteral("/../Resources/velloran-service/") + kInstallerName),
      current + QStringLiteral("/build/macos_privileged_service/arm64/") + kInstallerName,
      current + QStringLiteral("/build/macos_privileged_service/x86_64/") + kInstallerName,
  };
  for (const QString &candidate : candidates) {
    if (!QFileInfo(candidate).isFile()) continue;
    QFile::setPermissions(candidate, QFile::permissions(candidate) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                         QFileDevice::ExeOther);
    return candidate;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<QString>> MacosPrivilegedTunService::_stageInstallerBundle(QString installerPath) {
  const QString sourceDirectory = QFileInfo(installerPath).absolutePath();
  // Problems are carried out of the try block in these strings, because co_await is not allowed
  // inside a catch handler and the diagnostics calls need it.
  QString failure;
  QString staged;
  QString missing;
  try {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // folder name is read back from it. The prefix is what _deleteStagedInstaller later checks.
    QByteArray pattern = QFile::encodeName(options_.stagingParent + QLatin1Char('/') + kStagingPrefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    const QString folder = QFile::decodeName(pattern);
    // Mode 0700: only the current user can enter the folder or change its entries.
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
      throw std::runtime_error("cannot set the mode of " + folder.toStdString());
    for (const QString &name : kStagedExecutables) {
      const QString source = sourceDirectory + QLatin1Char('/') + name;
      if (!QFileInfo(source).isFile()) {
        missing = name;
        break;
      }
      const QString target = folder + QLatin1Char('/') + name;
      if (!QFile::copy(source, target)) throw std::runtime_error("cannot copy " + source.toStdString());
      // Mode 0755, set explicitly because QFile::copy carries over the permissions of the source.
      if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther))
        throw std::runtime_error("cannot set the mode of " + target.toStdString());
    }
    if (missing.isEmpty()) {
      const QString icon = sourceDirectory + QLatin1Char('/') + kIconName;
      // The icon is optional: its absence is ignored, but an existing icon that cannot be copied
      // fails the staging.
      if (QFileInfo::exists(icon) && !QFile::copy(icon, folder + QLatin1Char('/') + kIconName))
        throw std::runtime_error("cannot copy " + icon.toStdString());
      staged = folder + QLatin1Char('/') + kInstallerName;
    }
  } catch (const std::exception &e) {
    failure = QString::fromStdString(e.what());
  }
  if (!failure.isEmpty()) {
    co_await diagnostics_->error(QStringLiteral("Velloran service installer staging failed: ") + failure);
    co_return std::nullopt;
  }
  if (!missing.isEmpty()) {
    co_await diagnostics_->error(QStringLiteral("Velloran service binary not found: ") + missing);
    co_return std::nullopt;
  }
  co_return staged;
}

// Takes the installer's path and removes the folder around it. The recursive delete runs only for
// an existing folder whose name starts with kStagingPrefix, so a path from elsewhere is left
// alone. A failed removal is only written to the debug log.
void MacosPrivilegedTunService::_deleteStagedInstaller(const QString &stagedInstallerPath) const {
  const QFileInfo folder(QFileInfo(stagedInstallerPath).absolutePath());
  if (!folder.isDir() || !folder.fileName().startsWith(kStagingPrefix)) return;
  if (!QDir(folder.absoluteFilePath()).removeRecursively())
    qDebug().noquote() << "[MacosPrivilegedTunService] staging cleanup failed: cannot remove" << folder.absoluteFilePath();
}

// Reads the group id from the id program, so "20\n" gives 20. A failed start, a timeout, a crash,
// text that is no number, or a value of zero or below gives kFallbackGid.
QCoro::Task<int> MacosPrivilegedTunService::_currentGid() {
  QProcess process;
  process.start(options_.idProgram, {QStringLiteral("-g")});
  if (co_await waitForExit(process, options_.timing.gidTimeoutMs) != ProcessEnd::finished) co_return kFallbackGid;
  if (process.exitStatus() != QProcess::NormalExit) co_return kFallbackGid;
  bool ok = false;
  const int gid = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt(&ok);
  co_return ok && gid > 0 ? gid : kFallbackGid;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
QString MacosPrivilegedTunService::_singleQuoteForShell(const QString &text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString MacosPrivilegedTunService::_appleScriptString(const QString &text) {
  QString escaped = text;
  // Backslashes go first. In the other order, those added in front of double quotes would be
  // doubled too, and the quote would end the string early.
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The assignments stand before the command, so the shell sets them for the installer alone. With
// gid 20 and uid 501 the result starts with VELLORAN_SERVICE_GID=20 VELLORAN_SERVICE_UID=501,
// followed by the quoted path.
QString MacosPrivilegedTunService::installerShellCommand(int gid, std::optional<qint64> uid,
                                                         const QString &stagedInstallerPath) {
  QString command = QStringLiteral("VELLORAN_SERVICE_GID=") + QString::number(gid) + QLatin1Char(' ');
  if (uid) command += QStringLiteral("VELLORAN_SERVICE_UID=") + QString::number(*uid) + QLatin1Char(' ');
  return command + _singleQuoteForShell(stagedInstallerPath);
}

// The command is already quoted for the shell and is quoted again here for AppleScript. The two
// layers must be applied in this order, since AppleScript undoes its own before the shell sees the
// text.
QString MacosPrivilegedTunService::installerAppleScript(const QString &shellCommand) {
  return QStringLiteral("do shell script ") + _appleScriptString(shellCommand) +
         QStringLiteral(" with administrator privileges with prompt ") + _appleScriptString(kAdminPrompt);
}

// Returns false for failures it has logged, but throws when osascript cannot start or outlasts its
// limit. Once staging has succeeded, both ways out remove the staged folder.
QCoro::Task<bool> MacosPrivilegedTunService::_installService() {
  const std::optional<QString> installer = _installerPath();
  if (!installer) {
    co_await diagnostics_->error(QStringLiteral("Velloran service installer not found"));
    co_return false;
  }
  const std::optional<QString> staged = co_await _stageInstallerBundle(*installer);
  if (!staged) co_return false;

  int exitCode = -1;
  QString detail;
  try {
    const int gid = co_await _currentGid();
    // The ids are taken here, in the user's own process, because the installer itself runs with
    // administrator rights.
    const QString script = installerAppleScript(installerShellCommand(gid, static_cast<qint64>(::getuid()), *staged));
    co_await diagnostics_->info(QStringLiteral("Requesting macOS administrator permission"));
    QProcess process;
    process.start(options_.osascriptProgram, {QStringLiteral("-e"), script});
    const ProcessEnd end = co_await waitForExit(process, options_.timing.installTimeoutMs);
    if (end == ProcessEnd::failedToStart)
      throw PrivilegedServiceError("osascript could not start: " + process.errorString().toStdString());
    if (end == ProcessEnd::timedOut)
      throw PrivilegedServiceError("osascript did not finish within " + std::to_string(options_.timing.installTimeoutMs) +
                                   " ms");
    // A crash becomes -1, so it can never pass for the success code 0.
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QStringList parts;
    for (const QByteArray &stream : {process.readAllStandardOutput(), process.readAllStandardError()}) {
      const QString text = QString::fromUtf8(stream).trimmed();
      if (!text.isEmpty()) parts << text;
    }
    detail = parts.join(QLatin1Char('\n'));
  } catch (...) {
    // The cleanup has to be a plain call, as a handler cannot co_await. The exception then goes on
    // to the caller.
    _deleteStagedInstaller(*staged);
    throw;
  }
  _deleteStagedInstaller(*staged);
  if (exitCode == 0) {
    co_await diagnostics_->info(QStringLiteral("macOS privileged service installed"));
    co_return true;
  }
  if (!detail.isEmpty()) {
    co_await diagnostics_->error(QStringLiteral("macOS privileged service install failed:\n") + detail);
  } else {
    co_await diagnostics_->error(QStringLiteral("macOS privileged service install failed with code ") +
                                 QString::number(exitCode));
  }
  co_return false;
}

// ---- start and readiness ----

QCoro::Task<bool> MacosPrivilegedTunService::start(PrivilegedTunStartRequest arguments) {
  // Paths are made absolute before they are sent, because the service is another process and need
  // not share this one's working directory.
  const QString singboxPath = normalised(arguments.singboxPath);
  const QString configPath = normalised(arguments.configPath);
  const QString workingDirectory = normalised(arguments.workingDirectory);
  const QString logPath = normalised(options_.coreLogPath);
  co_await diagnostics_->info(QStringLiteral("Starting macOS TUN via privileged service"));
  if (!co_await _ensureServiceAvailable()) co_return false;

  Json request = Json::object();
  request["command"] = "startCore";
  request["singboxPath"] = singboxPath.toStdString();
  request["configPath"] = configPath.toStdString();
  request["workingDirectory"] = workingDirectory.toStdString();
  request["logPath"] = logPath.toStdString();
  request["captureMode"] = "tun";
  request["routingMode"] = arguments.routingMode.toStdString();
  request["nodeName"] = arguments.nodeName.toStdString();
  // A transport failure here is not caught and reaches the caller as an exception; only a refusal
  // gives false.
  const Json reply = co_await _send(request);
  if (!_ok(reply)) {
    co_await diagnostics_->error(_message(reply, QStringLiteral("macOS TUN service failed")));
    const Json *tail = member(reply, "logTail");
    if (tail && tail->is_string()) {
      const QString text = QString::fromStdString(tail->get<std::string>());
      if (!isBlank(text)) co_await diagnostics_->error(QStringLiteral("sing-box log tail:\n") + text);
    }
    co_return false;
  }
  const Json *pidValue = member(reply, "pid");
  // Without a readable pid the readiness check skips its pid comparison, and nothing is recorded
  // in the registry.
  const std::optional<qint64> pid = pidValue ? _intValue(*pidValue) : std::nullopt;
  const _TunReadinessResult result = co_await _waitForTunReady(pid);
  if (result.ready) {
    if (pid) registry_->record(singboxPath, *pid);
    co_await diagnostics_->info(QStringLiteral("macOS privileged service started sing-box"));
    co_return true;
  }
  std::optional<QString> tail = result.logTail;
  // Asks for the log once more if no poll got any text. This comes before the stop below, so the
  // log is read while the core may still be up.
  if (!tail) tail = co_await _logsTail();
  co_await diagnostics_->error(
      QStringLiteral("macOS privileged service started sing-box, but TUN did not become ready (reason=") +
      tunStartFailureReasonName(result.reason) + QLatin1Char(')'));
  if (tail && !isBlank(*tail)) co_await diagnostics_->error(QStringLiteral("sing-box log tail:\n") + *tail);
  // The service has already accepted the start, so the core must be told to stop or a failed start
  // could leave it running. The outcome does not change the result.
  co_await stop();
  co_return false;
}

QString MacosPrivilegedTunService::_currentSessionText(const QString &tail) {
  const QStringList lines = tail.split(QLatin1Char('\n'));
  // Searches from the end, so messages of earlier sessions cannot decide the fate of this one. A
  // header on the last line gives an empty text; a tail without a header is returned whole.
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (lines[i].startsWith(QLatin1Char('[')) && lines[i].contains(kSessionHeaderMark))
      return lines.mid(i + 1).join(QLatin1Char('\n'));
  }
  return tail;
}

std::optional<_TunStartFailureReason> MacosPrivilegedTunService::_startupFailureReason(const QString &logText,
                                                                                       bool includeBootstrapDns) {
  // The order of the checks sets the priority. "FATAL: configure tun interface: operation not
  // permitted" matches the first two groups and is reported as tunPermission, the more precise
  // reason.
  const QString text = logText.toLower();
  if (text.isEmpty()) return std::nullopt;
  const auto has = [&](const char *needle) { return text.contains(QLatin1String(needle)); };
  if (has("configure tun interface") || has("operation not permitted") || has("permission denied"))
    return _TunStartFailureReason::tunPermission;
  if (has("fatal") || has("parse config") || has("decode config") || has("unknown field") ||
      (has("missing") && has("config")))
    return _TunStartFailureReason::coreExited;
  // Failed lookups count only when the caller asks for them, as the verdict at the deadline does.
  if (includeBootstrapDns && has("lookup ") &&
      (has("empty result") || has("no such host") || has("server misbehaving") || has("context deadline exceeded")))
    return _TunStartFailureReason::bootstrapDnsFailure;
  return std::nullopt;
}

// Polls until the log shows a failure or a working TUN, the core has run past the grace time, or a
// core once seen running is gone. If none happens before the deadline, the log decides the reason.
QCoro::Task<_TunReadinessResult> MacosPrivilegedTunService::_waitForTunReady(std::optional<qint64> expectedPid) {
  const MacosPrivilegedTunTiming &t = options_.timing;
  const qint64 startedAt = clock().nowMs();
  const auto elapsed = [&] { return clock().nowMs() - startedAt; };
  std::optional<QString> lastTail;
  int misses = 0;
  bool seenRunning = false;
  while (elapsed() < t.readinessDeadlineMs) {
    const std::optional<Json> reply = co_await status();
    bool running = false;
    if (reply) {
      const Json *flag = member(*reply, "running");
      running = flag && flag->is_boolean() && flag->get<bool>();
      const Json *pidValue = member(*reply, "pid");
      const std::optional<qint64> reported = pidValue ? _intValue(*pidValue) : std::nullopt;
      // Another pid means that the running core is not the one just started. If either pid is
      // unknown, the running flag alone decides.
      if (running && expectedPid && reported && *expectedPid != *reported) running = false;
    }
    // The tail is read at every poll, so the deadline's verdict sees the log of a core that
    // never came up.
    const std::optional<QString> fresh = co_await _logsTail();
    // A failed read falls back to the previous tail, so a brief fault does not lose the evidence.
    const std::optional<QString> tail = fresh ? fresh : lastTail;
    if (!running) {
      // Misses count only after the core has been seen running, and a running poll resets them, so
      // three in a row are needed. Running, miss, miss, running, miss leaves the count at 1. A
      // status call without an answer is a miss too.
      if (seenRunning && ++misses >= 3) co_return _TunReadinessResult::failure(_TunStartFailureReason::coreExited, tail);
    } else {
      const QString session = tail ? _currentSessionText(*tail) : QString();
      // Checked before the success marks, because one session's log can hold both a started
      // inbound and a later fatal error.
      if (const auto reason = _startupFailureReason(session)) co_return _TunReadinessResult::failure(*reason, tail);
      const QString lower = session.toLower();
      if (lower.contains(QLatin1String("inbound/tun")) &&
          (lower.contains(QLatin1String("started")) || lower.contains(QLatin1String("inbound connection"))))
        co_return _TunReadinessResult::readyWith(tail);
      // A core that runs without a telling log line is accepted after the grace time, which counts
      // from the start of this wait and not from the first running poll.
      if (elapsed() >= t.readinessGraceMs) co_return _TunReadinessResult::readyWith(tail);
      misses = 0;
      seenRunning = true;
    }
    lastTail = tail;
    co_await clock().sleep(t.readinessPollMs);
  }
  const QString session = lastTail ? _currentSessionText(*lastTail) : QString();
  // Looks at the last session once more, now with lookup failures included; healthTimeout is left
  // for a log that explains nothing.
  co_return _TunReadinessResult::failure(
      _startupFailureReason(session, true).value_or(_TunStartFailureReason::healthTimeout), lastTail);
}

QCoro::Task<std::optional<QString>> MacosPrivilegedTunService::_logsTail() {
  try {
    // Transport errors, refusals and blank text all give nothing, so callers can treat any
    // returned tail as worth showing.
    const Json reply =
        co_await _send(logsTailRequest(kLogsTailLines), options_.timing.logsTailTimeoutMs);
    const Json *text = member(reply, "text");
    if (_ok(reply) && text && text->is_string()) {
      const QString value = QString::fromStdString(text->get<std::string>());
      if (!isBlank(value)) co_return value;
    }
  } catch (const std::exception &) {
  }
  co_return std::nullopt;
}

// ---- status and stop ----

QCoro::Task<std::optional<Json>> MacosPrivilegedTunService::status() {
  try {
    // Awaited inside the try, so that exceptions of the request are caught here. Nothing is
    // returned only when the request throws; a refusal comes back as an ordinary reply.
    co_return co_await _send(command("status"));
  } catch (const std::exception &) {
    co_return std::nullopt;
  }
}

QCoro::Task<bool> MacosPrivilegedTunService::stop() { return stop(options_.timing.defaultStopTimeoutMs); }

QCoro::Task<bool> MacosPrivilegedTunService::stop(qint64 timeoutMs) {
  // The limit applies to the stop request and then afresh to the verification, so 5000 can mean
  // close to 10000 in all.
  const qint64 limit = timeoutMs;
  QString failure;
  try {
    const Json reply = co_await _send(command("stopCore"), limit);
    if (!_ok(reply)) {
      co_await diagnostics_->error(_message(reply, QStringLiteral("macOS TUN service failed to stop")));
      co_return false;
    }
    const qint64 verifyStart = clock().nowMs();
    bool stopped = false;
    for (;;) {
      const qint64 left = limit - (clock().nowMs() - verifyStart);
      if (left <= 0) break;
      std::optional<Json> state;
      try {
        // Has its own handler, so one failed status request leads to another poll instead of
        // ending the whole stop.
        state = co_await _send(command("status"), left);
      } catch (const std::exception &) {
      }
      if (state) {
        const Json *running = member(*state, "running");
        // Any reply in which running is not a JSON true counts as stopped. No reply at all proves
        // nothing, so polling goes on.
        if (!(running && running->is_boolean() && running->get<bool>())) {
          stopped = true;
          break;
        }
      }
      const qint64 remaining = limit - (clock().nowMs() - verifyStart);
      if (remaining <= 0) break;
      co_await clock().sleep(std::min(remaining, options_.timing.stopPollMs));
    }
    if (!stopped) {
      co_await diagnostics_->error(QStringLiteral("macOS TUN service stop verification timed out"));
      co_return false;
    }
    // Cleared only after the stop was confirmed; on a refusal, timeout or exception the recorded
    // pid stays.
    registry_->clear();
    co_return true;
  } catch (const std::exception &e) {
    failure = QString::fromStdString(e.what());
  }
  qDebug().noquote() << "[MacosPrivilegedTunService] stop failed:" << failure;
  co_return false;
}

QCoro::Task<bool> MacosPrivilegedTunService::stopIfRunning() {
  // With no reply from the service, the result is true and the registry stays as it is.
  const std::optional<Json> reply = co_await status();
  if (!reply) co_return true;
  const Json *running = member(*reply, "running");
  if (running && running->is_boolean() && running->get<bool>())
    co_return co_await stop(options_.timing.recoveryStopTimeoutMs);
  // The service answered that no core is running, so a pid recorded earlier no longer applies.
  registry_->clear();
  co_return true;
}

}  // namespace velloran
