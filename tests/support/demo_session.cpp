/*
 * Runs the demo launcher script as a child process and drives the client inside it over a local
 * socket, one text line per command and reply. start must succeed before commands are useful: it
 * listens, launches the script, waits for the client to connect back and asks for its pid. Other
 * queries go to the test back end over HTTP, to files in the session folder, or to /proc. Waiting
 * spins the event loop, because the handlers collecting output and replies run there.
 */
#include "demo_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <csignal>
#include <unistd.h>

#include "coro_test.h"
#include "test_backend.h"

namespace velloran::test {

namespace {

QString scriptPath() {
  return QDir(qEnvironmentVariable("VELLORAN_TEST_DATA")).absoluteFilePath(QStringLiteral("../../scripts/lib/demo-session"));
}

// A process may vanish between listing and reading, or its file may be unreadable; the empty
// result then simply matches nothing.
QByteArray readProcFile(const QString &pid, const char *name) {
  QFile file(QStringLiteral("/proc/") + pid + u'/' + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

DemoSession::DemoSession() {
  // The process group lets the session's helpers go with it, whatever the test's outcome.
  process_.setChildProcessModifier([] { ::setpgid(0, 0); });
  process_.setProcessChannelMode(QProcess::MergedChannels);
}

DemoSession::~DemoSession() {
  // The negative number signals the whole group. The check matters because kill with 0 would hit
  // the test's own process group.
  if (group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGKILL);
  if (process_.state() != QProcess::NotRunning) process_.waitForFinished(5000);
}

// Returns the reason a session cannot run, or an empty string when the tools and the script are
// present.
QString DemoSession::missingTool() {
  for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
      return QStringLiteral("%1 is not installed: the client keeps its session in the credential store, which "
                            "needs a private session bus with a keyring (scripts/setup-deps installs both)")
          .arg(QLatin1String(tool));
    }
  }
  if (!QFileInfo(scriptPath()).isExecutable()) return scriptPath() + QStringLiteral(" is missing");
  return QString();
}

bool DemoSession::start(int timeoutMs) {
  if (!dir_.isValid()) return false;
  const QString socketPath = dir_.filePath(QStringLiteral("driver.sock"));
  // A socket file left by a crashed run would make listen fail.
  QLocalServer::removeServer(socketPath);
  if (!server_.listen(socketPath)) return false;

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("VELLORAN_TEST_DRIVER"), socketPath);
  env.insert(QStringLiteral("VELLORAN_DEMO_DIR"), demoDir());
  env.insert(QStringLiteral("VELLORAN_DEMO_API_PORT"), QStringLiteral("0"));
  // The client's local proxy ports start at a port the system just handed out, not at the
  // fixed default that parallel sessions would race for.
  {
    QTcpServer probe;
    // The probe closes at the end of this block, before the client starts, which frees the port
    // again. If listening fails, the variable is not set here.
    if (probe.listen(QHostAddress::LocalHost, 0)) {
      env.insert(QStringLiteral("VELLORAN_TEST_FIRST_PROXY_PORT"), QString::number(probe.serverPort()));
    }
  }
  // Never the desktop's own session bus and keyring.
  for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "VELLORAN_GRAB_WINDOW"}) {
    env.remove(QLatin1String(name));
  }
  process_.setProcessEnvironment(env);
  QObject::connect(&process_, &QProcess::readyRead, [this] { output_ += QString::fromUtf8(process_.readAll()); });
  process_.start(scriptPath(), {});
  if (!process_.waitForStarted(10000)) return false;
  // The child made itself group leader before running the script, so its pid is also the group id
  // that the destructor kills.
  group_ = process_.processId();

  // The wait also ends when the script exits early, so a broken launch does not use up the full
  // timeout; the second test tells the two cases apart.
  if (!spinUntil([this] { return server_.hasPendingConnections() || process_.state() == QProcess::NotRunning; },
                 timeoutMs) ||
      !server_.hasPendingConnections()) {
    return false;
  }
  driver_ = server_.nextPendingConnection();
  QObject::connect(driver_, &QLocalSocket::readyRead, [this] { replies_ += driver_->readAll(); });
  // A reply of "ok 4242" gives 4242. An error reply gives 0, and start reports failure.
  const QString pid = command(QStringLiteral("pid"));
  clientPid_ = pid.startsWith(u"ok ") ? pid.mid(3).toLongLong() : 0;
  return clientPid_ > 0;
}

// Failures come back as text beginning with "error", so callers must look at the reply. Commands
// go one at a time, as replies are matched to them only by order.
QString DemoSession::command(const QString &line, int timeoutMs) {
  if (!driver_ || driver_->state() != QLocalSocket::ConnectedState) return QStringLiteral("error not connected");
  driver_->write(line.toUtf8() + '\n');
  driver_->flush();
  // The driver keeps its own time; this is only the last resort when the client is gone.
  const bool answered = spinUntil([this] { return replies_.contains('\n') || !driver_; }, timeoutMs + 5000);
  if (!answered || !replies_.contains('\n')) return QStringLiteral("error no answer to ") + line;
  // A read may carry a partial line or more than one, so only the first full line is taken and the
  // remainder stays buffered.
  const qsizetype end = replies_.indexOf('\n');
  const QString reply = QString::fromUtf8(replies_.left(end));
  replies_.remove(0, end + 1);
  return reply;
}

// Reaches only the client process, not the launcher or its helpers, so a test can watch how the
// rest of the session reacts.
void DemoSession::signalClient(int number) const {
  if (clientPid_ > 0) ::kill(static_cast<pid_t>(clientPid_), number);
}

bool DemoSession::waitForExit(int timeoutMs) {
  return spinUntil([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
}

QString DemoSession::output() {
  // Picks up output that arrived since the event loop last ran the readyRead handler.
  output_ += QString::fromUtf8(process_.readAll());
  return output_;
}

QString DemoSession::backendOrigin() {
  // MultilineOption lets ^ match at any line start, since the address appears somewhere within the
  // merged output. Until that line is printed the result is empty.
  static const QRegularExpression line(QStringLiteral("^Test back end: (http://127\\.0\\.0\\.1:\\d+)"),
                                       QRegularExpression::MultilineOption);
  return line.match(output()).captured(1);
}

Json DemoSession::control(const QByteArray &method, const QString &path, const Json &body) {
  const QString origin = backendOrigin();
  if (origin.isEmpty()) return Json();
  const QByteArray text =
      backendControl(origin, method, path, body.is_null() ? QByteArray() : QByteArray::fromStdString(dumpJson(body)));
  // Parsing with exceptions off turns a malformed answer into a discarded value instead of a
  // throw; with no back end address yet, the result is null.
  return Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

QString DemoSession::value(const QString &query, int timeoutMs) {
  const QString reply = command(query, timeoutMs);
  // A failed query returns the whole reply, so a failing comparison shows the error text.
  return reply.startsWith(u"ok ") ? reply.mid(3) : reply;
}

QList<Json> DemoSession::requests(const QString &method, const QString &pathEnd) {
  QList<Json> out;
  for (const Json &r : control("GET", "requests").value("requests", Json::array())) {
    const QString path = QString::fromStdString(r.value("path", std::string()));
    if (QString::fromStdString(r.value("method", std::string())) == method && path.endsWith(pathEnd)) out.append(r);
  }
  return out;
}

QStringList DemoSession::openedUrls() const {
  QFile file(QDir(demoDir()).filePath(QStringLiteral("logs/opened-urls.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

Json DemoSession::networkState() const {
  QFile file(QDir(demoDir()).filePath(QStringLiteral("networksetup/state.json")));
  if (!file.open(QIODevice::ReadOnly)) return Json();
  const QByteArray text = file.readAll();
  // A missing file gives null and a half-written one a discarded value; neither is an object, so
  // both proxy checks below return false and can be polled.
  return Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

bool DemoSession::proxiesOff() const {
  const Json state = networkState();
  if (!state.is_object() || !state.contains("services")) return false;
  for (const Json &service : state["services"]) {
    for (const char *kind : {"web", "secureWeb", "socks"}) {
      // A missing proxy entry or flag counts as enabled, so incomplete state cannot pass as off.
      // This is not the negation of proxiesOn: with only some proxies enabled, both return false.
      if (service.value(kind, Json::object()).value("enabled", true)) return false;
    }
  }
  return true;
}

bool DemoSession::proxiesOn() const {
  const Json state = networkState();
  if (!state.is_object() || !state.contains("services")) return false;
  for (const Json &service : state["services"]) {
    for (const char *kind : {"web", "secureWeb", "socks"}) {
      const Json proxy = service.value(kind, Json::object());
      // Here the default is reversed: a missing entry counts as off, and an enabled proxy must
      // also point at 127.0.0.1.
      if (!proxy.value("enabled", false) || proxy.value("server", std::string()) != "127.0.0.1") return false;
    }
  }
  return true;
}

QStringList DemoSession::leftoverProcesses() const {
  QStringList out;
  const QByteArray folder = demoDir().toUtf8();
  const QString self = QString::number(::getpid());
  for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (pid.isEmpty() || !pid[0].isDigit() || pid == self) continue;
    QByteArray cmdline = readProcFile(pid, "cmdline");
    // The environment is searched too, because children inherit VELLORAN_DEMO_DIR and can be found
    // even when their arguments do not mention the folder.
    if (cmdline.contains(folder) || readProcFile(pid, "environ").contains(folder)) {
      out.append(pid + QStringLiteral(": ") + QString::fromUtf8(cmdline.replace('\0', ' ')));
    }
  }
  return out;
}

QString DemoSession::coreLog() const {
  QString out;
  QDirIterator it(demoDir(), {QStringLiteral("desktop-core.log")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) out += file.fileName() + QStringLiteral(":\n") + QString::fromUtf8(file.readAll());
  }
  return out;
}

QList<DemoSession::CoreRun> DemoSession::runningCores() const {
  QList<CoreRun> out;
  const QByteArray folder = demoDir().toUtf8();
  for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (pid.isEmpty() || !pid[0].isDigit()) continue;
    const QList<QByteArray> argv = readProcFile(pid, "cmdline").split('\0');
    // Arguments in cmdline are NUL-terminated, so "sing-box run -c x.json" splits into five
    // pieces, the last one empty. The size test comes first to keep argv[3] in range.
    if (argv.size() < 4 || !argv[0].endsWith("sing-box") || argv[1] != "run" || argv[2] != "-c") continue;
    if (!argv[3].contains(folder) && !readProcFile(pid, "environ").contains(folder)) continue;
    CoreRun run;
    run.pid = pid.toLongLong();
    run.configPath = QString::fromUtf8(argv[3]);
    QFile file(run.configPath);
    // A core whose config file cannot be opened is still listed, with config left at its default.
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray text = file.readAll();
      run.config = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    }
    out.append(run);
  }
  return out;
}

QString shotPath(DemoSession &session, const QString &name) {
  // The variable lets screenshots outlive the session by placing them outside its folder.
  const QString dir = qEnvironmentVariable("VELLORAN_SCREENSHOT_DIR");
  return QDir(dir.isEmpty() ? session.demoDir() : dir).absoluteFilePath(name);
}

bool eventually(const std::function<bool()> &condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the first wait, so one that already holds returns at once.
  // qWait keeps events running between tries; a plain sleep would stall the socket and process
  // handlers.
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(100);
  }
  return true;
}

}  // namespace velloran::test
