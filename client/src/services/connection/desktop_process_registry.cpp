/*
 * Keeps a small JSON file naming the core process the client started, and uses it to stop a core
 * left over from an earlier run. Recording and clearing each read the whole file, change the entry
 * under kCoreName and write the file back, so no copy is held in memory between calls. Cleanup
 * takes the recorded pid, asks PosixProcessInfo which executable that pid runs now, and sends
 * SIGTERM only when the path matches the recorded one. File errors are logged here and do not
 * reach the caller.
 */
#include "services/connection/desktop_process_registry.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <qcoro/qcoroprocess.h>

#include "utils/clock.h"
#include "utils/json.h"
#include "utils/system_paths.h"

namespace velloran {
namespace {

// Not owned: whoever sets it must keep it alive until it is replaced or reset to null.
DesktopProcessRegistry *g_instance = nullptr;

const QString kFileName = QStringLiteral("velloran-desktop-processes.json");

void logLine(const QString &text) { qDebug().noquote() << QStringLiteral("[DesktopProcessRegistry] ") + text; }

// A JSON integer, or text that reads as one.
std::optional<qint64> integerOf(const Json &value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_string()) {
    bool ok = false;
    // The whole trimmed text must be a decimal number: " 42 " gives 42, while "42x" clears ok and
    // ends in nullopt.
    const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

#ifdef Q_OS_MACOS
class PsProcessInfo final : public PosixProcessInfo {
 public:
  QCoro::Task<std::optional<QString>> executablePath(qint64 pid) override {
    if (pid < 1) co_return std::nullopt;
    QProcess ps;
    // The equals sign after comm gives the column an empty title, so the output is the value
    // alone, without a header line.
    ps.start(systemPath(QStringLiteral("/bin/ps")),
             {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"), QStringLiteral("comm=")});
    const bool finished = co_await qCoro(ps).waitForFinished(800);
    // A ps that has not ended after 800 ms is killed and gets up to 200 ms more to end, so that
    // the QProcess is normally not destroyed while its child still runs.
    if (!finished) {
      ps.kill();
      co_await qCoro(ps).waitForFinished(200);
      co_return std::nullopt;
    }
    // ps exits with a non-zero code when no process has the pid.
    if (ps.exitStatus() != QProcess::NormalExit || ps.exitCode() != 0) co_return std::nullopt;
    const QString out = QString::fromUtf8(ps.readAllStandardOutput()).trimmed();
    if (out.isEmpty()) co_return std::nullopt;
    co_return out;
  }
  QString comparablePath(const QString &path) const override { return QFileInfo(path).absoluteFilePath(); }
};
#else
// Some thread of the process is neither a zombie nor dead. A thread-group leader turns zombie
// as soon as it exits itself; its other threads, which share its open files, may still run.
bool hasNotExited(qint64 pid) {
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  // A process that is completely gone has no task directory; the list is then empty and the result
  // false.
  for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
    // A thread can end between the listing and this open, so a file that will not open is skipped.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces and brackets.
    // Only the last bracket marks its end: in "12 (a) b) S 1" that is index 8, and the state S
    // stands at index 10.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) continue;
    const char state = text.at(close + 2);
    if (state != 'Z' && state != 'X') return true;
  }
  return false;
}

class ProcFsProcessInfo final : public PosixProcessInfo {
 public:
  QCoro::Task<std::optional<QString>> executablePath(qint64 pid) override {
    if (pid < 1) co_return std::nullopt;
    // The link resolves to the canonical path; it fails for a process that is gone (or a
    // zombie, or another user's).
    const QString link = QStringLiteral("/proc/%1/exe").arg(pid);
    const QString target = QFileInfo(link).symLinkTarget();
    if (!target.isEmpty()) co_return target;
    // A process in the middle of exiting has dropped its executable but still holds its
    // sockets for a while: "gone" waits until all its threads have ended, so its ports are
    // free by then.
    char unused[1];
    // The link is read again just for its errno, so one byte of buffer is enough. ENOENT starts
    // the wait; another error, such as a refused permission, returns at once.
    if (::readlink(QFile::encodeName(link).constData(), unused, sizeof unused) < 0 && errno == ENOENT) {
      // At most 100 rounds of 10 ms, so about one second, ending early once no thread is left
      // running.
      for (int i = 0; i < 100 && hasNotExited(pid); ++i) co_await Clock::instance().sleep(10);
    }
    co_return std::nullopt;
  }
  QString comparablePath(const QString &path) const override {
    // The kernel reports a path with its symbolic links resolved, so a recorded path that goes
    // through a link matches only after the same treatment. canonicalFilePath is empty for a file
    // that does not exist, hence the fallback to the absolute path.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
  }
};
#endif

}  // namespace

std::unique_ptr<PosixProcessInfo> PosixProcessInfo::platformDefault() {
#ifdef Q_OS_MACOS
  return std::make_unique<PsProcessInfo>();
#else
  return std::make_unique<ProcFsProcessInfo>();
#endif
}

// A null info selects the platform's own reader, so info_ can be used without a check.
DesktopProcessRegistry::DesktopProcessRegistry(QString filePath, std::unique_ptr<PosixProcessInfo> info,
                                               Options options)
    : filePath_(std::move(filePath)), info_(info ? std::move(info) : PosixProcessInfo::platformDefault()),
      options_(options) {}

DesktopProcessRegistry::~DesktopProcessRegistry() = default;

DesktopProcessRegistry &DesktopProcessRegistry::instance() {
  if (g_instance) return *g_instance;
  static DesktopProcessRegistry registry;
  return registry;
}

void DesktopProcessRegistry::setInstance(DesktopProcessRegistry *registry) { g_instance = registry; }

QString DesktopProcessRegistry::filePath() const {
  return filePath_.isEmpty() ? QDir(applicationSupportDirectory()).filePath(kFileName) : filePath_;
}

// A file that is absent, unreadable or not a JSON object gives an empty map. A bad entry is
// skipped on its own and the others are kept; since the writers save what this returns, a skipped
// entry is gone after the next write.
std::map<QString, OwnedDesktopProcess> DesktopProcessRegistry::readRecords() const {
  std::map<QString, OwnedDesktopProcess> records;
  try {
    QFile file(filePath());
    if (!file.exists()) return records;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const auto doc = parseJson(std::string_view(file.readAll().toStdString()));
    if (!doc || !doc->is_object()) return records;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
      const Json &v = it.value();
      if (!v.is_object()) continue;
      const QString name = jsonString(v.value("name", Json()));
      const auto pid = integerOf(v.value("pid", Json()));
      const QString path = jsonString(v.value("executablePath", Json()));
      const auto started = integerOf(v.value("startedAtMillis", Json()));
      // The pid must be positive, because kill takes zero and negative values as process groups or
      // as all processes instead of one.
      if (name.isEmpty() || !pid || *pid <= 0 || path.isEmpty() || !started) continue;
      records[QString::fromStdString(it.key())] = OwnedDesktopProcess{name, *pid, path, *started};
    }
  } catch (const std::exception &e) {
    logLine(QStringLiteral("read failed: ") + QString::fromUtf8(e.what()));
    // An error halfway through must not hand out a partly filled map.
    records.clear();
  }
  return records;
}

// Raises on failure; record, clear and clearIfPid catch that and log it.
void DesktopProcessRegistry::writeRecords(const std::map<QString, OwnedDesktopProcess> &records) const {
  const QString path = filePath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw std::runtime_error("cannot create the registry folder");
  Json doc = Json::object();
  for (const auto &[key, r] : records) {
    doc[key.toStdString()] = Json{{"name", r.name.toStdString()},
                                  {"pid", r.pid},
                                  {"executablePath", r.executablePath.toStdString()},
                                  {"startedAtMillis", r.startedAtMillis}};
  }
  // Replaced whole: a kill in the middle of the write must not lose the record of a running core.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
  const QByteArray bytes = QByteArray::fromStdString(dumpJson(doc));
  // The old file stays in place until commit renames the new one over it, so a short write and a
  // failed commit both have to be checked.
  if (file.write(bytes) != bytes.size() || !file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

void DesktopProcessRegistry::record(const QString &executablePath, qint64 pid) {
  if (pid <= 0 || executablePath.isEmpty()) return;
  try {
    auto records = readRecords();
    // Replaces an earlier entry for the core. The path is made absolute so that a later run with
    // another working directory still compares the same file.
    records[kCoreName] = OwnedDesktopProcess{kCoreName, pid, QFileInfo(executablePath).absoluteFilePath(),
                                             Clock::instance().nowMs()};
    writeRecords(records);
  } catch (const std::exception &e) {
    logLine(QStringLiteral("record failed: ") + QString::fromUtf8(e.what()));
  }
}

void DesktopProcessRegistry::clear() {
  try {
    auto records = readRecords();
    // With nothing to erase the file is not written, and so not created either.
    if (records.erase(kCoreName) == 0) return;
    writeRecords(records);
  } catch (const std::exception &e) {
    logLine(QStringLiteral("clear failed: ") + QString::fromUtf8(e.what()));
  }
}

// Erases the entry only while it still names this pid. If core 100 ends after core 200 was
// recorded, clearIfPid(100) leaves the entry for 200 alone.
void DesktopProcessRegistry::clearIfPid(qint64 pid) {
  try {
    auto records = readRecords();
    auto it = records.find(kCoreName);
    if (it == records.end() || it->second.pid != pid) return;
    records.erase(it);
    writeRecords(records);
  } catch (const std::exception &e) {
    logLine(QStringLiteral("clearIfPid failed: ") + QString::fromUtf8(e.what()));
  }
}

std::optional<OwnedDesktopProcess> DesktopProcessRegistry::recordFor() const {
  const auto records = readRecords();
  auto it = records.find(kCoreName);
  if (it == records.end()) return std::nullopt;
  return it->second;
}

// Turns an exception from the platform query into nullopt, so callers have one form of "no answer"
// to handle.
QCoro::Task<std::optional<QString>> DesktopProcessRegistry::executablePathForPosixPid(qint64 pid) {
  if (pid < 1) co_return std::nullopt;
  try {
    co_return co_await info_->executablePath(pid);
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<bool> DesktopProcessRegistry::cleanupStalePosixProcess() {
  const auto entry = recordFor();
  if (!entry) co_return true;
  const qint64 pid = entry->pid;
  const auto reported = co_await executablePathForPosixPid(pid);
  if (!reported) {
    clearIfPid(pid);
    co_return true;
  }
  // The pid now belongs to some other program. No signal is sent, the record stays as it is, and
  // the result is false.
  if (info_->comparablePath(*reported) != info_->comparablePath(entry->executablePath)) {
    logLine(QStringLiteral("Refusing to stop sing-box: PID %1 path changed to %2").arg(pid).arg(*reported));
    co_return false;
  }
  try {
    Clock &clock = Clock::instance();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const qint64 deadline = clock.nowMs() + options_.stopTimeoutMs;
    for (;;) {
      // Asked before the deadline is checked, so even a stopTimeoutMs of 0 gets one query. With
      // the defaults of 2000 and 100 ms there are roughly 20 rounds. On a timeout the record is
      // kept, so a later call can try again.
      if (!co_await executablePathForPosixPid(pid)) break;
      if (clock.nowMs() >= deadline) co_return false;
      co_await clock.sleep(options_.pollIntervalMs);
    }
    // Another core may have been recorded during the waits above, so the entry is cleared by pid
    // and not unconditionally.
    clearIfPid(pid);
    co_return true;
  } catch (const std::exception &e) {
    logLine(QStringLiteral("stop PID %1 failed: %2").arg(pid).arg(QString::fromUtf8(e.what())));
    co_return false;
  }
}

}  // namespace velloran
