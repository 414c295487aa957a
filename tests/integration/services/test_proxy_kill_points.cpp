// Kills the engine (SIGKILL) at every networksetup call of a connect, a disconnect and a
// start-up recovery, one run per call, and checks that the next start puts every proxy setting
// back as a normal disconnect would, stops the killed run's core and keeps the lease only until
// everything is back. The engine is velloran-core-holder's facade session over the real lease,
// registry and diagnostics files; the networksetup stand-in hangs at the chosen call and says
// so, which is where the kill lands.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <deque>

#include <qcoro/qcoroprocess.h>

#include "coro_test.h"
#include "proxy_standins.h"
#include "services/connection/macos_system_proxy_service.h"
#include "utils/clock.h"
#include "utils/json.h"

using namespace velloran;
using namespace velloran::test;

namespace {

const char *const kKinds[] = {"web", "secureWeb", "socks"};

// The user's own settings: per kind a mix of on with their server, off with their server
// (USB's SOCKS proxy is the user's own on 127.0.0.1:1080, switched off) and off with none.
Json startState() {
  return Json{{"services", Json::array({
      networkService("Wi-Fi", true, proxyKind(true, "127.0.0.2", 3128), proxyKind(false, "127.0.0.3", 3129), proxyKind(false, "", 0)),
      networkService("Ethernet", true, proxyKind(false, "127.0.0.4", 8080), proxyKind(false, "", 0), proxyKind(true, "127.0.0.5", 1080)),
      networkService("USB 10/100/1000 LAN", true, proxyKind(false, "", 0), proxyKind(true, "127.0.0.6", 8443), proxyKind(false, "127.0.0.1", 1080)),
  })}};
}

// While connected the user points Wi-Fi's HTTPS proxy at a server of their own: it stays theirs.
const std::string kChangedService = "Wi-Fi";
const std::string kChangedKind = "secureWeb";
Json userChange() { return proxyKind(true, "127.0.0.7", 9443); }

// connect: killed while connecting. disconnect: killed while disconnecting, after the user's
// change. startup: killed while connected, then again in the next start's recovery. legacy: the
// same with the lease gone (an older build's leftover, found through the diagnostics log).
enum class Phase { connect, disconnect, startup, legacy };
const Phase kPhases[] = {Phase::connect, Phase::disconnect, Phase::startup, Phase::legacy};

QString phaseName(Phase phase) {
  switch (phase) {
    case Phase::connect:
      return "connect";
    case Phase::disconnect:
      return "disconnect";
    case Phase::startup:
      return "start-up recovery";
    case Phase::legacy:
      break;
  }
  return "start-up recovery without a lease";
}

QString stateText(const Json &kind) {
  const std::string server = kind.value("server", "");
  return QString::fromLatin1(kind.value("enabled", false) ? "on " : "off ") +
         (server.empty() ? QStringLiteral("(no server)") : QString::fromStdString(server) + ":" + QString::number(kind.value("port", 0)));
}

bool sameState(const Json &a, const Json &b) {
  return a.value("enabled", false) == b.value("enabled", false) && a.value("server", "") == b.value("server", "") &&
         a.value("port", 0) == b.value("port", 0) && a.value("authenticated", false) == b.value("authenticated", false);
}

// One run's folder: the networksetup stand-in's files and the client's support folder.
class Workspace {
 public:
  Workspace() : error_(base_.setUp(startState())) {}
  QString error() const { return error_; }
  QString ns(const QString &name) const { return base_.filePath("networksetup/" + name); }
  QString support(const QString &name) const { return base_.filePath("support/" + name); }
  QString leasePath() const { return base_.leasePath(); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELLORAN_NETWORKSETUP_DIR", ns(""));
    return env;
  }

  // Counting starts again at the next call.
  void resetCalls() const {
    for (const char *name : {"counters.json", "calls.log", "hang.log"}) QFile::remove(ns(name));
  }
  void hangAt(int call) const {
    resetCalls();
    writeNs("control.json", Json{{"faults", Json::array({Json{{"action", "hang"}, {"call", call}}})}}.dump());
  }
  void disarm() const { QFile::remove(ns("control.json")); }

  // The first two arguments of every call since the last reset.
  QStringList calls() const {
    QStringList out;
    for (const QByteArray &line : readNs("calls.log").split('\n')) {
      const auto args = parseJson(line.toStdString());
      if (args && args->is_array()) out << callText(*args);
    }
    return out;
  }
  static QString callText(const Json &args) {
    QStringList parts;
    for (size_t i = 0; i < args.size() && i < 2; ++i) parts << QString::fromStdString(args[i].get<std::string>());
    return parts.join(' ');
  }
  std::optional<Json> hang() const {
    const QByteArray text = readNs("hang.log");
    if (!text.contains('\n')) return std::nullopt;
    return parseJson(text.left(text.indexOf('\n')).toStdString());
  }

  Json networkState() const { return parseJson(base_.networkState().toStdString()).value_or(Json::object()); }
  void changeByUser() const {
    Json state = networkState();
    for (auto &s : state["services"]) {
      if (s["name"] == kChangedService) s[kChangedKind] = userChange();
    }
    writeNs("state.json", state.dump(2) + "\n");
  }

  // The ports of the last connect, from its diagnostics line.
  std::optional<LegacyMacosProxyEndpoints> clientPorts() const {
    return MacosSystemProxyService::legacyEndpointsFromDiagnostics(
        QString::fromUtf8(base_.readFile("support/desktop-core.log")));
  }

  // Live processes running a core on this folder's document.
  QList<qint64> cores() const {
    QList<qint64> pids;
    const QByteArray document = QFile::encodeName(support("singbox-config.json"));
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool numeric = false;
      const qint64 pid = entry.toLongLong(&numeric);
      if (!numeric) continue;
      QFile file("/proc/" + entry + "/cmdline");
      const QByteArray cmdline = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
      if (cmdline.contains(QByteArray("run") + '\0' + "-c" + '\0' + document) && processRuns(pid)) pids << pid;
    }
    return pids;
  }

 private:
  QByteArray readNs(const QString &name) const { return base_.readFile("networksetup/" + name); }
  void writeNs(const QString &name, const std::string &content) const {
    base_.writeFile("networksetup/" + name, QByteArray::fromStdString(content));
  }

  StandInWorkspace base_;
  QString error_;
};

// One client process: the facade session of velloran-core-holder.
class Session {
 public:
  Session(const Workspace &work, int firstPort, const QString &name) {
    process_.setProcessEnvironment(work.environment());
    process_.setStandardErrorFile(work.support(name + ".stderr"));
    process_.start(qEnvironmentVariable("VELLORAN_TEST_BIN") + "/velloran-core-holder",
                   {"--engine", work.support(""), testBundle() + "/Contents/MacOS", QString::number(firstPort)});
  }
  ~Session() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  void send(const QString &command) { process_.write((command + "\n").toUtf8()); }

  // The answer line to a command; empty when none comes.
  QCoro::Task<QString> request(QString command, int timeoutMs = 90000) {
    send(command);
    const qint64 deadline = Clock::instance().nowMs() + timeoutMs;
    std::optional<QString> line;
    while (!(line = answered())) {
      if (process_.state() == QProcess::NotRunning || Clock::instance().nowMs() > deadline) co_return QString();
      co_await qCoro(process_).waitForReadyRead(200);
    }
    co_return *line;
  }

  // An answer line that has come, without waiting.
  std::optional<QString> answered() {
    buffer_ += process_.readAllStandardOutput();
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0) return std::nullopt;
    const QString line = QString::fromUtf8(buffer_.left(end));
    buffer_.remove(0, end + 1);
    return line;
  }

  QCoro::Task<> kill() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    co_await qCoro(process_).waitForFinished(10000);
  }

  QCoro::Task<bool> close() {
    process_.closeWriteChannel();
    co_return co_await qCoro(process_).waitForFinished(30000) && process_.exitCode() == 0;
  }

 private:
  QProcess process_;
  QByteArray buffer_;
};

// What one run found: the calls of its phase (those before the kill, the kill's own last) and
// everything that was not as a normal disconnect leaves it.
struct Outcome {
  QStringList calls;
  QStringList problems;
};

QStringList differences(const Workspace &work, Phase phase) {
  QStringList problems;
  const auto ports = work.clientPorts();
  if (!ports) return {"no connect line in the diagnostics log"};
  const Json now = work.networkState();
  const Json start = startState();
  for (const auto &before : start["services"]) {
    const std::string name = before["name"];
    const Json *after = nullptr;
    for (const auto &s : now["services"]) {
      if (s["name"] == name) after = &s;
    }
    for (const char *kind : kKinds) {
      const int port = std::string(kind) == "socks" ? ports->socksPort : ports->httpPort;
      const Json offAtClient = proxyKind(false, "127.0.0.1", port);
      Json want = before[kind];
      if (phase == Phase::legacy) want = offAtClient;  // without a lease the clean-up can only switch off
      else if (phase != Phase::connect && name == kChangedService && kind == kChangedKind) want = userChange();
      const Json got = after ? (*after)[kind] : Json::object();
      // A proxy the user had off with no server keeps the client's endpoint, switched off.
      const bool held = sameState(got, want) || (!want["enabled"].get<bool>() && want["server"] == "" && sameState(got, offAtClient));
      if (!held) {
        problems << QStringLiteral("%1 %2 is %3, expected %4")
                        .arg(QString::fromStdString(name), kind, stateText(got), stateText(want));
      }
    }
  }
  if (QFile::exists(work.leasePath())) problems << "the lease is still there";
  if (!work.cores().isEmpty()) problems << "a core of the killed run still runs";
  return problems;
}

// One run of a phase with the kill at its call killAt (0: no kill, the phase runs to its end).
QCoro::Task<Outcome> runPhase(Phase phase, int killAt, int firstPort) {
  Outcome outcome;
  Workspace work;
  if (!work.error().isEmpty()) {
    outcome.problems << work.error();
    co_return outcome;
  }
  // Whatever a run found, it leaves no core behind for the next.
  const auto finish = [&] {
    for (qint64 pid : work.cores()) ::kill(pid_t(pid), SIGKILL);
    return outcome;
  };
  const auto fail = [&](const QString &what) {
    outcome.problems << what;
    return finish();
  };
  const auto arm = [&] {
    if (killAt > 0) work.hangAt(killAt);
    else work.resetCalls();
  };

  auto first = std::make_unique<Session>(work, firstPort, "first");
  if (const QString a = co_await first->request("recover"); a != "ok recover") co_return fail("first start: " + a);
  std::unique_ptr<Session> second;
  Session *victim = first.get();
  QString command = "connect";
  if (phase == Phase::connect) {
    arm();
  } else {
    if (const QString a = co_await first->request("connect"); a != "ok connect") co_return fail("connect: " + a);
    if (phase != Phase::legacy) work.changeByUser();
    if (phase == Phase::disconnect) {
      command = "disconnect";
      arm();
    } else {
      co_await first->kill();  // killed while connected
      if (phase == Phase::legacy) QFile::remove(work.leasePath());
      arm();
      second = std::make_unique<Session>(work, firstPort, "second");
      victim = second.get();
      command = "recover";
    }
  }

  if (killAt == 0) {
    const QString answer = co_await victim->request(command);
    outcome.calls = work.calls();
    if (answer != "ok " + command) co_return fail(command + ": " + answer);
    if (phase == Phase::connect) {
      // Connected: the dry run only counts the calls, and disconnects to leave nothing behind.
      if (const QString a = co_await victim->request("disconnect"); a != "ok disconnect") co_return fail("disconnect: " + a);
      co_await victim->close();
      co_return finish();
    }
    co_await victim->close();
    outcome.problems << differences(work, phase);
    co_return finish();
  }

  victim->send(command);
  const qint64 deadline = Clock::instance().nowMs() + 90000;
  std::optional<Json> hang;
  while (!(hang = work.hang()) && Clock::instance().nowMs() < deadline) {
    if (const auto early = victim->answered()) {
      outcome.calls = work.calls();
      co_return fail(QStringLiteral("answered after %1 calls: ").arg(outcome.calls.size()) + *early);
    }
    co_await Clock::instance().sleep(10);
  }
  if (!hang) co_return fail("the engine never reached the call");
  co_await victim->kill();
  ::kill(pid_t((*hang)["pid"].get<qint64>()), SIGKILL);
  outcome.calls = work.calls();
  work.disarm();

  Session next(work, firstPort, "next");
  const QString answer = co_await next.request("recover");
  co_await next.close();
  if (answer != "ok recover") co_return fail("next start: " + answer);
  outcome.problems << differences(work, phase);
  co_return finish();
}

// Ports below the range the system hands out for port 0 and outgoing connections: a start-up
// recovery takes a listener on the last session's ports for a core still running there, so no
// other program may pick them up in the meantime. The start is chosen at random, and all
// `length` ports after it are free now.
int quietPortRun(int length) {
  int low = 32768;
  QFile range("/proc/sys/net/ipv4/ip_local_port_range");
  if (range.open(QIODevice::ReadOnly)) low = range.readAll().simplified().split(' ').value(0).toInt();
  const int floor = 20000;
  if (low - floor < length * 2) return 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int start = floor + QRandomGenerator::global()->bounded(low - floor - length);
    bool all = true;
    for (int p = start; p < start + length && all; ++p) {
      QTcpServer probe;
      all = probe.listen(QHostAddress::LocalHost, quint16(p));
    }
    if (all) return start;
  }
  return 0;
}

struct KillPoint {
  Phase phase;
  int call;
  QString command;  // what the dry run made at that call
  QStringList problems;
};

// Runs the kill points a few at a time, each in its own folder with its own ports.
QCoro::Task<> runLane(std::deque<KillPoint *> *queue, int firstPort) {
  while (!queue->empty()) {
    KillPoint *point = queue->front();
    queue->pop_front();
    const Outcome outcome = co_await runPhase(point->phase, point->call, firstPort);
    point->problems = outcome.problems;
    if (outcome.calls.isEmpty() || outcome.calls.last() != point->command) {
      point->problems.prepend("the kill landed at \"" + outcome.calls.value(outcome.calls.size() - 1) + "\"");
    }
  }
}

QCoro::Task<> runAll(std::deque<KillPoint *> queue, int lanes, int firstPort) {
  std::vector<QCoro::Task<>> running;
  for (int i = 0; i < lanes; ++i) running.push_back(runLane(&queue, firstPort + i * 10));
  for (auto &lane : running) co_await std::move(lane);
}

}  // namespace

class TestProxyKillPoints : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(QFileInfo(ProcessNetworkSetupRunner::defaultProgram()).isExecutable(),
             qPrintable(ProcessNetworkSetupRunner::defaultProgram()));
    QVERIFY(QFileInfo(bundleCorePath()).isExecutable());
    QVERIFY(QFileInfo(qEnvironmentVariable("VELLORAN_TEST_BIN") + "/velloran-core-holder").isExecutable());
  }

  void everyKillPointIsRestored() {
    constexpr int kLanes = 4;
    const int firstPort = quietPortRun(kLanes * 10);
    QVERIFY(firstPort > 0);

    // A run of each phase without a kill names its calls, and is itself restored exactly.
    std::vector<KillPoint> points;
    for (Phase phase : kPhases) {
      const Outcome dry = runTask(runPhase(phase, 0, firstPort));
      QVERIFY2(dry.problems.isEmpty(), qPrintable(phaseName(phase) + ": " + dry.problems.join("; ")));
      QVERIFY2(!dry.calls.isEmpty(), qPrintable(phaseName(phase)));
      for (int i = 0; i < dry.calls.size(); ++i) points.push_back({phase, i + 1, dry.calls[i], {}});
    }

    std::deque<KillPoint *> queue;
    for (auto &point : points) queue.push_back(&point);
    runTask(runAll(queue, kLanes, firstPort));

    QStringList failures;
    QStringList perPhase;
    int held = 0;
    for (Phase phase : kPhases) {
      int phaseTotal = 0, phaseHeld = 0;
      for (const auto &point : points) {
        if (point.phase != phase) continue;
        ++phaseTotal;
        if (point.problems.isEmpty()) {
          ++phaseHeld;
          continue;
        }
        failures << QStringLiteral("%1, killed at call %2 (%3): %4")
                        .arg(phaseName(phase))
                        .arg(point.call)
                        .arg(point.command, point.problems.join("; "));
      }
      held += phaseHeld;
      perPhase << QStringLiteral("%1 %2 of %3").arg(phaseName(phase)).arg(phaseHeld).arg(phaseTotal);
    }
    std::printf("kill points: %d of %zu restored\n(%s)\n", held, points.size(), qPrintable(perPhase.join(", ")));
    for (const QString &failure : failures) std::printf("  %s\n", qPrintable(failure));
    std::fflush(stdout);
    QVERIFY2(failures.isEmpty(), qPrintable(QString::number(failures.size()) + " kill points not restored"));
  }
};

QTEST_GUILESS_MAIN(TestProxyKillPoints)
#include "test_proxy_kill_points.moc"
