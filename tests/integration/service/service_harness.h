// Runs the real velloran-service under the launchd stand-in in an isolated system root, with
// a fake proxy core laid out like the app bundle's.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "service_paths.h"
#include "system_root.h"
#include "unix_socket.h"
#include "velloran_build_settings.h"

namespace velloran::test {

using Json = nlohmann::json;
using Paths = VelloranServicePaths;

// Folder with the helper programs the harness starts or copies, velloran-launchd and
// velloran-fake-core. It is read from the environment on each call; when unset, the paths built on
// it begin at "/".
inline QString testBin() { return qEnvironmentVariable("VELLORAN_TEST_BIN"); }

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look alike
// here; check existence separately where the difference matters.
inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data, mode_t mode = 0644) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) return false;
  file.close();
  // The mode is set after writing because the umask trims the mode a new file gets: with umask 077
  // a requested 0640 would end up as 0600.
  return ::chmod(path.toLocal8Bit().constData(), mode) == 0;
}

// The owner becomes uid 0, so this needs root. When chown fails, the mode is left as it was.
inline bool setOwnerMode(const char* path, gid_t group, mode_t mode) {
  return ::chown(path, 0, group) == 0 && ::chmod(path, mode) == 0;
}

// The LaunchDaemon property list as the installer writes it.
inline QByteArray launchDaemonPlist(const QString& groupName, gid_t groupId) {
  QString text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  text += "<plist version=\"1.0\">\n<dict>\n";
  // These helpers append to `text` by reference, so the order of calls is the order in the
  // document. Values go in unescaped and must not contain "&" or "<".
  const auto key = [&](int indent, const QString& k) { text += QString(indent, ' ') + "<key>" + k + "</key>\n"; };
  const auto str = [&](int indent, const QString& v) { text += QString(indent, ' ') + "<string>" + v + "</string>\n"; };
  const auto integer = [&](int indent, long long v) {
    text += QString(indent, ' ') + "<integer>" + QString::number(v) + "</integer>\n";
  };
  key(2, "Label");
  str(2, Paths::serviceLabel);
  key(2, "AssociatedBundleIdentifiers");
  text += "  <array>\n";
  str(4, Paths::associatedBundleIdentifier);
  text += "  </array>\n";
  key(2, "ProgramArguments");
  text += "  <array>\n";
  str(4, Paths::targetBinaryPath);
  text += "  </array>\n";
  key(2, "GroupName");
  str(2, groupName);
  key(2, "ThrottleInterval");
  // In launchd this is the least number of seconds between two starts of a job; without the key it
  // would be ten.
  integer(2, 1);
  key(2, "Sockets");
  text += "  <dict>\n";
  // In launchd the key under Sockets is the name a job uses to fetch its listening descriptors, so
  // it must be the name the service asks for.
  key(4, Paths::serviceSocketName);
  text += "    <dict>\n";
  key(6, "SockType");
  str(6, "stream");
  key(6, "SockPathName");
  str(6, Paths::socketPath);
  key(6, "SockPathOwner");
  integer(6, 0);
  key(6, "SockPathGroup");
  integer(6, groupId);
  key(6, "SockPathMode");
  // Property list integers are decimal: 432 is 6*64 + 6*8, which is octal 0660, read and write for
  // owner and group.
  integer(6, 432);
  text += "    </dict>\n";
  text += "  </dict>\n";
  key(2, "StandardOutPath");
  str(2, Paths::serviceStdoutLogPath);
  key(2, "StandardErrorPath");
  str(2, Paths::serviceStderrLogPath);
  text += "</dict>\n</plist>";
  return text.toUtf8();
}

// One exchange with the service: write the bytes (in pieces, with a pause between), optionally
// close the writing side, read until the service closes. `reply` is what came back.
struct Exchange {
  bool connected = false;
  // True for an orderly end or a reset. False after a timeout, when `reply` may hold only part of
  // the answer.
  bool closedByService = false;
  std::string reply;
};

// `timeoutMs` limits only the reading and starts once the pieces are sent. Three pieces with the
// default pause therefore add about 60 ms before the clock runs.
inline Exchange exchange(const std::vector<std::string>& pieces, bool halfClose, int timeoutMs = 10000,
                         int pauseMs = 30) {
  Exchange result;
  const int fd = connectUnixSocket(Paths::socketPath);
  if (fd < 0) return result;
  result.connected = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) QThread::msleep(pauseMs);
    std::size_t done = 0;
    while (done < pieces[i].size()) {
      // send may take only part of a piece, so `done` tracks the rest. MSG_NOSIGNAL turns a write
      // to a closed connection into an error instead of a SIGPIPE that would end the test program.
      // An error only leaves this piece; reading still follows, so an early reply is kept.
      const ssize_t n = ::send(fd, pieces[i].data() + done, pieces[i].size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // Closing just the writing side shows the service an end of input while its reply can still
  // arrive.
  if (halfClose) ::shutdown(fd, SHUT_WR);
  QElapsedTimer timer;
  timer.start();
  char buffer[4096];
  for (;;) {
    // The remaining time is worked out again each round, so a slow trickle cannot stretch the
    // limit: with 10000 ms and data after 4000 ms, the next poll waits at most 6000 ms.
    const int left = timeoutMs - static_cast<int>(timer.elapsed());
    if (left <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, left) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      // A service that closes with part of an oversized request unread resets the connection.
      result.closedByService = n == 0 || errno == ECONNRESET;
      break;
    }
    result.reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

// Gives nothing when the connection fails, the service does not close in time, or the reply is not
// valid JSON, an empty reply included. An error reply in JSON is still returned as a value.
inline std::optional<Json> request(const Json& body, int timeoutMs = 10000) {
  // dump() without an indent yields one line and escapes line breaks inside strings, so the added
  // newline is the only one and ends the request.
  const Exchange ex = exchange({body.dump() + "\n"}, false, timeoutMs);
  if (!ex.closedByService) return std::nullopt;
  try {
    return Json::parse(ex.reply);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

inline std::string launchdCommand(const std::string& line) {
  const int fd = connectUnixSocket(IsolatedSystemRoot::root().toStdString() + "/var/run/velloran-launchd.sock");
  if (fd < 0) return {};
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
  std::string reply;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
  ::close(fd);
  return reply;
}

// The service's process id as the launchd stand-in reports it, 0 when it is not running.
inline pid_t servicePid() {
  const std::string reply = launchdCommand(std::string("print ") + Paths::serviceLabel);
  const std::size_t at = reply.find(" pid=");
  // `at` points at the space, so adding 5 skips " pid=" and stol reads up to the first non-digit:
  // " pid=812 x" gives 812.
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(reply.substr(at + 5)));
}

// Signal 0 only tests for existence. ESRCH is required because EPERM means the process exists but
// may not be signalled; an unreaped child also still counts as present.
inline bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class ServiceHarness {
 public:
  // Reason for the latest failure; a later success does not clear it.
  QString error;
  QTemporaryDir work;
  QString corePath;
  QString workingDirectory;
  QString configPath;

  ~ServiceHarness() { stopLaunchd(); }

  // A fresh system root with the service installed for uid `user` (none: no record), its
  // socket and folders owned by `group`; the launchd stand-in is not started yet.
  bool install(std::optional<uid_t> user = std::nullopt, gid_t group = 0) {
    if (const QString why = root_.reset(); !why.isEmpty()) return fail(why);
    for (const char* dir : {Paths::macosPath, Paths::resourcesPath, Paths::appSupportRoot,
                            Paths::serviceStateDirectory, Paths::serviceLogDirectory})
      if (!QDir().mkpath(dir)) return fail(QString("mkpath ") + dir);
    QDir().mkpath(QFileInfo(Paths::plistPath).path());
    const QString service = QStringLiteral(VELLORAN_SERVICE_BINARY_DIR) + "/velloran-service";
    // QFile::copy refuses to overwrite, so an existing target must go first.
    QFile::remove(Paths::targetBinaryPath);
    if (!QFile::copy(service, Paths::targetBinaryPath)) return fail("copy " + service);
    ::chmod(Paths::targetBinaryPath, 0544);
    ::chmod(Paths::bundlePath, 0755);
    const struct group* entry = ::getgrgid(group);
    // A group id without an entry gets the name "root" here, while the number itself still goes
    // into the property list.
    const QString groupName = entry ? QString::fromUtf8(entry->gr_name) : QStringLiteral("root");
    if (!writeFile(Paths::plistPath, launchDaemonPlist(groupName, group), 0644)) return fail("plist");
    for (const char* dir : {Paths::appSupportRoot, Paths::serviceStateDirectory, Paths::serviceLogDirectory})
      setOwnerMode(dir, group, 0750);
    for (const char* log : {Paths::serviceLogPath, Paths::singboxLogPath, Paths::serviceStdoutLogPath,
                            Paths::serviceStderrLogPath}) {
      writeFile(log, {}, 0640);
      setOwnerMode(log, group, 0640);
    }
    if (user && !writeFile(Paths::installedUserRecordPath, QByteArray::number(*user) + "\n", 0644))
      return fail("user record");
    return makeCore({});
  }

  // The fake core at <work>/Velloran.app/Contents/Resources/sing-box-bin/sing-box with its
  // rule sets, steered by `control`, and a configuration in a home-like support folder.
  bool makeCore(const QStringList& control, const QString& bundle = "Velloran.app") {
    // May be called again after install() to change the control lines or the bundle name; the path
    // fields then describe the newest core.
    if (!work.isValid()) return fail("temporary folder");
    workingDirectory = work.path() + "/" + bundle + "/Contents/Resources/sing-box-bin";
    corePath = workingDirectory + "/sing-box";
    configPath = work.path() + "/home/Library/Application Support/app.velloran.client/singbox-config.json";
    QDir().mkpath(workingDirectory);
    QFile::remove(corePath);
    if (!QFile::copy(testBin() + "/velloran-fake-core", corePath)) return fail("copy fake core");
    ::chmod(corePath.toLocal8Bit().constData(), 0755);
    for (const char* rules : {"geoip-cn", "geosite-cn", "geosite-cn-cdn", "geosite-private", "geosite-foreign"})
      writeFile(workingDirectory + "/" + rules + ".srs", "rules");
    writeFile(workingDirectory + "/fake-core.control", control.join('\n').toUtf8() + "\n");
    return writeFile(configPath, "{}\n", 0600);
  }

  // Uses the paths set by the last makeCore(), so it needs a successful install() or makeCore()
  // before it.
  Json startCoreRequest() const {
    return {{"command", "startCore"},
            {"singboxPath", corePath.toStdString()},
            {"configPath", configPath.toStdString()},
            {"workingDirectory", workingDirectory.toStdString()},
            {"logPath", Paths::singboxLogPath},
            {"captureMode", "tun"},
            {"routingMode", "rule"},
            {"nodeName", "Tokyo 01"}};
  }

  bool startLaunchd() {
    launchd_.setProgram(testBin() + "/velloran-launchd");
    launchd_.setArguments({"--bootstrap", Paths::plistPath});
    launchd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launchd_.start();
    if (!launchd_.waitForStarted(5000)) return fail("launchd stand-in did not start");
    QElapsedTimer timer;
    timer.start();
    while (!launchd_.canReadLine() && timer.elapsed() < 5000) launchd_.waitForReadyRead(100);
    if (launchd_.readLine().trimmed() != "ready") return fail("launchd stand-in not ready");
    return true;
  }

  void stopLaunchd() {
    if (launchd_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(launchd_.processId()), SIGTERM);
    if (!launchd_.waitForFinished(10000)) launchd_.kill();
    launchd_.waitForFinished(2000);
  }

  static QString serviceLog() { return QString::fromUtf8(readAll(Paths::serviceLogPath)); }
  static QString coreLog() { return QString::fromUtf8(readAll(Paths::singboxLogPath)); }
  static QString launchdLog() {
    return QString::fromUtf8(readAll(IsolatedSystemRoot::root() + "/var/log/velloran-launchd.log"));
  }

 private:
  bool fail(const QString& why) {
    error = why;
    return false;
  }
  // Declared before `launchd_`, so it is destroyed after it and the root outlives the process
  // object.
  IsolatedSystemRoot root_;
  QProcess launchd_;
};

// Polls `pred` every 20 ms for up to `timeoutMs`.
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace velloran::test
