// Start-up and memory of the client against an empty Qt Quick window, in one run: the time
// from each process's start to its first frame, and its resident memory once it has settled
// (the client signed in to the demo back end and showing the home page). Both run under the
// same X server and renderer; run it under xvfb-run (scripts/measure-start-memory does).
//
//   velloran-start-memory [--rounds n] [--settle ms] [--parts n] [--hold ms] [--client file]
//                         [--probe command]...
//
// The client is this build's (the bench preset: test driver, loopback origins) started by
// scripts/lib/demo-session, which takes the test back end, the demo nodes and the stand-ins
// from the debug build. Each side's largest resident parts (mappings of /proc/PID/smaps, by
// file; anonymous memory as one) are listed too.
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "bench_support.h"
#include "utils/process_clock.h"

using namespace velloran;
using bench::wait;
using bench::waitUntil;

namespace {

// Resident memory of a process by mapping (file path, "[heap]", "[anon]" for the rest).
struct Resident {
  // Sum of the Rss lines in kB; it stays 0 when smaps could not be opened.
  qint64 totalKb = 0;
  QList<QPair<qint64, QString>> parts;  // largest first
};

// Walks smaps once: a mapping's header line sets the current name, and the Rss line below it is
// added to that name, so the several mappings of one library become one entry. Rss counts shared
// pages in full, so pages shared with other processes are included.
Resident residentOf(qint64 pid) {
  QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
  Resident r;
  if (!smaps.open(QIODevice::ReadOnly)) return r;
  QMap<QString, qint64> byName;
  QString current;
  // Matches an address range such as "7f12a000-7f12b000 ". The attribute lines begin with a
  // capital letter and a name, so they do not match.
  static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
  for (const QByteArray &raw : smaps.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (header.match(line).hasMatch()) {
      const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
      // A header has five fixed fields (range, permissions, offset, device, inode) and then an
      // optional path. A path with spaces was split too, so everything from the sixth field on is
      // joined again; with only five fields the mapping has no name.
      current = fields.size() > 5 ? fields.mid(5).join(u' ') : QStringLiteral("[anon]");
    } else if (line.startsWith(QLatin1String("Rss:"))) {
      // For "Rss:      1234 kB" the first section call drops the label and the padding, leaving
      // "1234 kB", and the second keeps "1234".
      const qint64 kb = line.section(u' ', 1, -1, QString::SectionSkipEmpty).section(u' ', 0, 0).toLongLong();
      byName[current] += kb;
      r.totalKb += kb;
    }
  }
  // The map is ordered by name, so the pairs are turned round to put the size first for the sort
  // below.
  for (auto it = byName.cbegin(); it != byName.cend(); ++it) r.parts.append({it.value(), it.key()});
  std::sort(r.parts.begin(), r.parts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  return r;
}

void printParts(const char *who, const Resident &r, int count) {
  printf("  %s: %.1f MiB resident; largest parts:\n", who, double(r.totalKb) / 1024);
  // The list may be shorter than the count asked for; a count of zero or less prints no parts.
  for (int i = 0; i < std::min<int>(count, int(r.parts.size())); ++i)
    printf("    %8.1f MiB  %s\n", double(r.parts[i].first) / 1024, qPrintable(r.parts[i].second));
  fflush(stdout);
}

// One measurement of one side: milliseconds from process start to first frame, and the memory read
// after settling.
struct Sample {
  double firstFrameMs = 0;
  Resident resident;
};

// The empty window: this program again, as a child that prints its first frame's time.
int runEmptyChild(QGuiApplication &app) {
  QQuickWindow window;
  window.resize(1000, 720);
  // Frames keep coming, but the parent expects a single line, so only the first is reported. The
  // queued connection runs the slot on the application's thread even if the frame was swapped on a
  // render thread, so the flag needs no lock.
  bool reported = false;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&reported] {
    if (reported) return;
    reported = true;
    printf("first-frame %.0f\n", millisecondsSinceProcessStart().value_or(0));
    // Standard output is a pipe here and would be buffered in full; without the flush the parent
    // would wait for the line until its time ran out.
    fflush(stdout);
  }, Qt::QueuedConnection);
  window.show();
  return app.exec();  // the parent ends it once it has read the memory
}

// Runs this program as the empty window and reads its memory from outside. The result is empty if
// the child does not start within 10 s or prints no line within 30 s; in the second case the child
// is still ended before returning.
std::optional<Sample> measureEmpty(int settleMs) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--empty-child")});
  if (!child.waitForStarted(10000)) return std::nullopt;
  QByteArray out;
  const bool framed = waitUntil([&] {
    out += child.readAllStandardOutput();
    return out.contains('\n');
  }, 30000);
  Sample s;
  if (framed) {
    // "first-frame 123" becomes 123: the text after the first space, without the newline.
    s.firstFrameMs = out.mid(out.indexOf(' ') + 1).trimmed().toDouble();
    wait(settleMs);
    // Must come before terminate(), because the /proc entry goes away with the process.
    s.resident = residentOf(child.processId());
  }
  child.terminate();
  child.waitForFinished(5000);
  if (!framed) return std::nullopt;
  return s;
}

// The client of this build through the demo session, driven over its test driver.
class ClientSession {
 public:
  // Signals the whole process group, so what the session script started and left in its group ends
  // too. SIGTERM comes first, and SIGKILL follows if the script is still running after 10 s. The
  // check on group_ matters: with 0, kill() would signal the benchmark's own group. The temporary
  // directory is a member, so it is removed only after these waits.
  ~ClientSession() {
    if (group_ > 0) ::kill(-pid_t(group_), SIGTERM);
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(10000) && group_ > 0)
      ::kill(-pid_t(group_), SIGKILL);
    process_.waitForFinished(5000);
  }

  // Listens on the driver socket first, so that the client finds it when it comes up, then starts
  // the script and waits for the connection. Returns false if any step fails; the destructor
  // cleans up whatever had started, and log() holds the output read so far.
  bool start(const QString &client) {
    const QString socket = dir_.filePath(QStringLiteral("driver.sock"));
    if (!server_.listen(socket)) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VELLORAN_TEST_DRIVER"), socket);
    env.insert(QStringLiteral("VELLORAN_DEMO_DIR"), dir_.filePath(QStringLiteral("demo")));
    env.insert(QStringLiteral("VELLORAN_DEMO_API_PORT"), QStringLiteral("0"));
    env.insert(QStringLiteral("VELLORAN_DEMO_CLIENT"), client);
    QTcpServer probe;
    // Listening on port 0 makes the kernel pick a free port. Its number is handed to the client,
    // and the listener is closed so that the port can be bound again.
    if (probe.listen(QHostAddress::LocalHost, 0))
      env.insert(QStringLiteral("VELLORAN_TEST_FIRST_PROXY_PORT"), QString::number(probe.serverPort()));
    probe.close();
    // A private session bus and keyring, never the desktop's.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process_.setProcessEnvironment(env);
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. It
    // makes the child the leader of a new group whose id is its own pid, which is why group_ can
    // be taken from processId() and why the destructor's signals miss the benchmark itself.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process_, &QProcess::readyRead, [this] { log_ += process_.readAll(); });
    process_.start(QStringLiteral(VELLORAN_SOURCE_DIR "/scripts/lib/demo-session"), {});
    if (!process_.waitForStarted(10000)) return false;
    group_ = process_.processId();
    // Stops waiting early if the script exits; the second test then tells a connection from an
    // exit or a timeout.
    if (!waitUntil([this] { return server_.hasPendingConnections() || process_.state() == QProcess::NotRunning; },
                   60000) ||
        !server_.hasPendingConnections())
      return false;
    // The socket is a child of server_, which owns it; the QPointer turns null if it is deleted.
    driver_ = server_.nextPendingConnection();
    QObject::connect(driver_, &QLocalSocket::readyRead, [this] { replies_ += driver_->readAll(); });
    const QString pid = command(QStringLiteral("pid"));
    // The driver answers "ok 1234". This is the client's own pid, not the script's, and it is the
    // one whose memory is read. Any other answer gives 0 and the start fails.
    pid_ = pid.startsWith(u"ok ") ? pid.mid(3).toLongLong() : 0;
    return pid_ > 0;
  }

  // Sends one line and waits for one line back. Replies carry no id and are matched by order
  // alone, so commands must go one at a time. A missing connection or answer comes back as text
  // starting with "error", so callers need to test only for "ok".
  QString command(const QString &line, int timeoutMs = 30000) {
    if (!driver_) return QStringLiteral("error not connected");
    driver_->write(line.toUtf8() + '\n');
    driver_->flush();
    // Waits 5 s longer than the time the caller gave.
    if (!waitUntil([this] { return replies_.contains('\n') || !driver_; }, timeoutMs + 5000) || !replies_.contains('\n'))
      return QStringLiteral("error no answer to ") + line;
    const qsizetype end = replies_.indexOf('\n');
    const QString reply = QString::fromUtf8(replies_.left(end));
    // Removes the reply and its newline; bytes that arrived after it stay for the next command.
    replies_.remove(0, end + 1);
    return reply;
  }
  bool ok(const QString &line, int timeoutMs = 30000) {
    const QString reply = command(line, timeoutMs);
    if (!reply.startsWith(u"ok")) fprintf(stderr, "%s: %s\n", qPrintable(line), qPrintable(reply));
    return reply.startsWith(u"ok");
  }
  qint64 pid() const { return pid_; }
  QByteArray log() const { return log_; }

 private:
  QTemporaryDir dir_;
  QLocalServer server_;
  QPointer<QLocalSocket> driver_;
  QProcess process_;
  QByteArray replies_;
  QByteArray log_;
  // Process group of the session script, 0 until it has started.
  qint64 group_ = 0;
  qint64 pid_ = 0;
};

// Signs in to the demo account through the driver, waits on the home page and then reads the
// client's memory. The session is a local, so every return path, failures included, ends the
// client.
std::optional<Sample> measureClient(const QString &client, int settleMs, int holdMs, const QStringList &probes) {
  ClientSession session;
  if (!session.start(client)) {
    fprintf(stderr, "the demo session did not start:\n%s\n", session.log().constData());
    return std::nullopt;
  }
  const QString frame = session.command(QStringLiteral("firstframe 30000"));
  // Each step needs the page the step before it brought up, so the chain stops at the first
  // failure; ok() has then printed which command it was.
  const bool signedIn = frame.startsWith(u"ok ") && session.ok(QStringLiteral("wait 20000 auth-card-login")) &&
                        session.ok(QStringLiteral("type auth-field-email demo@velloran.test")) &&
                        session.ok(QStringLiteral("type auth-field-password velloran-demo")) &&
                        session.ok(QStringLiteral("click auth-submit-button")) &&
                        session.ok(QStringLiteral("wait 30000 home-dashboard"));
  if (!signedIn) {
    fprintf(stderr, "the client did not reach the home page (%s):\n%s\n", qPrintable(frame), session.log().constData());
    return std::nullopt;
  }
  Sample s;
  // "ok 850" becomes 850.
  s.firstFrameMs = frame.mid(3).toDouble();
  wait(settleMs);
  // Probes run before the memory is read, so whatever they make the client allocate counts in the
  // sample.
  for (const QString &probe : probes) printf("  driver %s: %s\n", qPrintable(probe), qPrintable(session.command(probe)));
  s.resident = residentOf(session.pid());
  // The hold comes after the reading and so does not change the sample.
  if (holdMs > 0) {
    printf("client pid %lld, kept on the home page for %d ms\n", session.pid(), holdMs);
    fflush(stdout);
    wait(holdMs);
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  // Checked before the option parser exists: the parser does not know this option and would end
  // the child with an error.
  const bool emptyChild = argc > 1 && QByteArray(argv[1]) == "--empty-child";
  QGuiApplication app(argc, argv);
  if (emptyChild) return runEmptyChild(app);
  QCommandLineParser args;
  args.addHelpOption();
  args.addOption({"rounds", "samples of each side", "n", "2"});
  args.addOption({"settle", "milliseconds on the page before reading the memory", "ms", "5000"});
  args.addOption({"parts", "largest resident parts listed", "n", "5"});
  args.addOption({"client", "another client program with the test driver (an earlier build, a wrapper)", "file",
                  QStringLiteral(VELLORAN_BENCH_CLIENT)});
  args.addOption({"probe", "a test-driver command to run on the home page, its answer printed (repeatable)", "command"});
  args.addOption({"hold", "keep the last client running this long after measuring (to inspect it)", "ms", "0"});
  args.process(app);
  // At least one round, also when the value is not a number (toInt() gives 0), so the averages
  // below never divide by zero.
  const int rounds = std::max(1, args.value("rounds").toInt());
  const int settleMs = args.value("settle").toInt();
  const int parts = args.value("parts").toInt();

  double emptyFrame = 0, clientFrame = 0, emptyKb = 0, clientKb = 0;
  for (int round = 0; round < rounds; ++round) {
    // The two sides alternate within each round, so a slow drift in the machine's load falls on
    // both.
    const auto empty = measureEmpty(settleMs);
    const bool last = round + 1 == rounds;
    const auto client = measureClient(args.value("client"), settleMs, last ? args.value("hold").toInt() : 0,
                                      last ? args.values("probe") : QStringList());
    // One failed sample ends the run with status 1, as an average over fewer rounds would not
    // compare like with like.
    if (!empty || !client) return 1;
    printf("round %d: empty window first frame %.0f ms, %.1f MiB; client first frame %.0f ms, home page %.1f MiB\n",
           round + 1, empty->firstFrameMs, double(empty->resident.totalKb) / 1024, client->firstFrameMs,
           double(client->resident.totalKb) / 1024);
    if (round + 1 == rounds) {
      printParts("empty window", empty->resident, parts);
      printParts("client on the home page", client->resident, parts);
    }
    emptyFrame += empty->firstFrameMs;
    clientFrame += client->firstFrameMs;
    emptyKb += double(empty->resident.totalKb);
    clientKb += double(client->resident.totalKb);
  }
  // Both sums cover the same rounds, so their ratio is also the ratio of the averages: 400 + 420
  // ms against 200 + 210 ms gives 2.00, shown as 410 ÷ 205.
  printf("first frame: client ÷ empty window = %.2f (%.0f ÷ %.0f ms)\n", clientFrame / emptyFrame,
         clientFrame / rounds, emptyFrame / rounds);
  printf("resident memory on the home page: client ÷ empty window = %.2f (%.1f ÷ %.1f MiB)\n", clientKb / emptyKb,
         clientKb / rounds / 1024, emptyKb / rounds / 1024);
  return 0;
}
