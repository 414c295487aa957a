/*
 * Writes the core's output and the application's own messages to a size-limited log file and keeps
 * the latest error in short form. Process output passes from attachProcessOutput() through
 * handleOutputLine(), which decodes it, to logCoreLine(), which picks a level, and ends in
 * append() like direct calls to info(), warn() and error(). A failed write is reported to the
 * debug output and not to the caller, so logging can't break a connect. clearLastError() belongs
 * at the start of a session, and readTail() gives back the end of the file.
 */
#include "services/connection/desktop_core_diagnostics.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <ctime>
#include <memory>

#include "utils/system_paths.h"

namespace velloran {
namespace {

DesktopCoreDiagnostics *g_instance = nullptr;

const QString kLogName = QStringLiteral("desktop-core.log");
const QString kCoreTag = QStringLiteral("[sing-box] ");

QString trimTrailing(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

}  // namespace

DesktopCoreDiagnostics::DesktopCoreDiagnostics(QString directory, TimeSource now)
    : directory_(std::move(directory)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

// An instance set through setInstance() takes precedence and is not owned, so it must stay alive
// until it is replaced or reset to null.
DesktopCoreDiagnostics &DesktopCoreDiagnostics::instance() {
  if (g_instance) return *g_instance;
  static DesktopCoreDiagnostics diagnostics;
  return diagnostics;
}

void DesktopCoreDiagnostics::setInstance(DesktopCoreDiagnostics *diagnostics) { g_instance = diagnostics; }

QString DesktopCoreDiagnostics::logPath() const {
  const QString dir = directory_.isEmpty() ? applicationSupportDirectory() : directory_;
  return QDir(dir).filePath(kLogName);
}

// Gives local time with three fraction digits, or six when the microseconds aren't a whole
// millisecond: 5,000 µs becomes ".005" and 123,456 µs becomes ".123456".
QString DesktopCoreDiagnostics::formatTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  // Division rounds towards zero, so times before the epoch leave a negative fraction. For -1 µs
  // this turns 0 s and -1 into -1 s and 999,999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  QString text = QString::fromLatin1(base) + QLatin1Char('.') +
                 QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
  if (fraction % 1000 != 0) text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
  return text;
}

// Counts the coming entry as well, so the file is moved away before it would pass the limit. One
// older file is kept, and errors are thrown for append() to catch.
void DesktopCoreDiagnostics::rotateIfNeeded(const QString &path, qint64 entryBytes) {
  const QFileInfo info(path);
  if (!info.exists() || info.size() + entryBytes <= kMaxLogBytes) return;
  const QString previous = path + QStringLiteral(".1");
  // QFile::rename() doesn't replace an existing file, so the older log has to go first.
  if (QFile::exists(previous) && !QFile::remove(previous)) {
    throw std::runtime_error("cannot remove " + previous.toStdString());
  }
  if (!QFile::rename(path, previous)) throw std::runtime_error("cannot rename " + path.toStdString());
}

void DesktopCoreDiagnostics::append(const QString &level, const QString &message) {
  const QString entry = QLatin1Char('[') + formatTimestamp(now_()) + QStringLiteral("] [") + level +
                        QStringLiteral("] ") + message + QLatin1Char('\n');
  // Comes before the file work so that the message is visible even when the log can't be written.
  qDebug().noquote() << QStringLiteral("[DesktopCoreDiagnostics] [") + level + QStringLiteral("] ") + message;
  try {
    const QString path = logPath();
    lastLogPath_ = path;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
    // Rotation needs the size in UTF-8 bytes, which can be larger than the character count of the
    // text.
    const QByteArray bytes = entry.toUtf8();
    // Must run before the file is opened, so that the entry goes into the new file and not the
    // renamed one.
    rotateIfNeeded(path, bytes.size());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) throw std::runtime_error(file.errorString().toStdString());
    // Flushing here brings out buffered write errors while they can still be reported.
    if (file.write(bytes) != bytes.size() || !file.flush()) throw std::runtime_error(file.errorString().toStdString());
  } catch (const std::exception &e) {
    qDebug().noquote() << QStringLiteral("[DesktopCoreDiagnostics] write failed: ") + QString::fromUtf8(e.what());
  }
}

// The logging coroutines do not suspend and QCoro tasks start at once, so the entry has been
// handled when the call returns, even if the caller drops the task.
QCoro::Task<> DesktopCoreDiagnostics::info(const QString &message) {
  append(QStringLiteral("INFO"), message);
  co_return;
}

QCoro::Task<> DesktopCoreDiagnostics::warn(const QString &message) {
  append(QStringLiteral("WARN"), message);
  co_return;
}

QCoro::Task<> DesktopCoreDiagnostics::error(const QString &message) {
  lastError_ = compactError(message);
  append(QStringLiteral("ERROR"), message);
  co_return;
}

QCoro::Task<> DesktopCoreDiagnostics::clearLastError() {
  lastError_.reset();
  lastLogPath_ = logPath();
  append(QStringLiteral("INFO"), QStringLiteral("--- new connection session ---"));
  co_return;
}

// Joins the first four non-blank lines with spaces. A result of 220 characters is kept, while 221
// are cut to 217 plus "...", again 220.
QString DesktopCoreDiagnostics::compactError(const QString &message) {
  QStringList lines;
  for (const QString &line : message.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  if (lines.isEmpty()) return message.trimmed();
  const QString joined = lines.mid(0, 4).join(QLatin1Char(' '));
  if (joined.size() <= 220) return joined;
  return joined.left(217) + QStringLiteral("...");
}

QString DesktopCoreDiagnostics::stripAnsi(const QString &text) {
  static const QRegularExpression ansi(QStringLiteral("\x1B\\[[0-?]*[ -/]*[@-~]"));
  QString copy = text;
  return copy.remove(ansi);
}

// Only capital letters next to the word prevent a match, and case matters: "ERROR[0001]" matches
// ERROR, while "TERROR" and "error" don't. For the same reason WARN doesn't match "WARNING", so
// logCoreLine() lists both.
bool DesktopCoreDiagnostics::containsLogLevel(const QString &text, const QString &word) {
  const QRegularExpression pattern(QStringLiteral("(^|[^A-Z])") + QRegularExpression::escape(word) +
                                   QStringLiteral("([^A-Z]|$)"));
  return pattern.match(text).hasMatch();
}

QCoro::Task<> DesktopCoreDiagnostics::logCoreLine(bool isError, const QString &line) {
  const QString visible = stripAnsi(line);
  const auto has = [&](std::initializer_list<const char *> words) {
    for (const char *w : words)
      if (containsLogLevel(visible, QLatin1String(w))) return true;
    return false;
  };
  // The colour codes are removed only for finding the level; the logged message keeps the line as
  // it came.
  const QString message = kCoreTag + line;
  // Tested from most to least severe, so a line containing both ERROR and INFO is an error. The
  // stream decides only when no level word is found, which keeps INFO lines on standard error from
  // being logged as errors.
  if (has({"FATAL", "ERROR"})) {
    co_await error(message);
  } else if (has({"WARN", "WARNING"})) {
    co_await warn(message);
  } else if (has({"INFO", "DEBUG", "TRACE"})) {
    co_await info(message);
  } else if (isError) {
    co_await error(message);
  } else {
    co_await info(message);
  }
}

void DesktopCoreDiagnostics::handleOutputLine(const QByteArray &raw, bool isError) {
  // A new decoder for each line keeps invalid bytes in one line from affecting the next.
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(raw);
  if (decoder.hasError()) {
    error(QStringLiteral("[sing-box] log stream failed: invalid UTF-8 in core output"));
    return;
  }
  const QString line = trimTrailing(text);
  if (line.isEmpty()) return;
  logCoreLine(isError, line);
}

// Call once per stream. The connections end with the process but capture this, so the diagnostics
// object must outlive it.
void DesktopCoreDiagnostics::attachProcessOutput(QProcess *process, bool isError) {
  // Bytes of a line not yet ended; a line break never falls inside a UTF-8 sequence.
  auto pending = std::make_shared<QByteArray>();
  const auto drain = [this, process, isError, pending](bool final) {
    *pending += isError ? process->readAllStandardError() : process->readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending->size(); ++i) {
      const char c = pending->at(i);
      if (c != '\n' && c != '\r') continue;
      handleOutputLine(pending->mid(start, i - start), isError);
      // "\r\n" counts as one break. If the '\n' arrives only with the next read, it produces an
      // empty line, which handleOutputLine() drops.
      if (c == '\r' && i + 1 < pending->size() && pending->at(i + 1) == '\n') ++i;
      start = i + 1;
    }
    // After "ab\ncd" the line "ab" has been handled, start is 3 and "cd" stays for the next read.
    pending->remove(0, start);
    // At process exit no line break will follow, so the remainder is logged as the last line.
    if (final && !pending->isEmpty()) {
      handleOutputLine(*pending, isError);
      pending->clear();
    }
  };
  if (isError) {
    QObject::connect(process, &QProcess::readyReadStandardError, process, [drain] { drain(false); });
  } else {
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [drain] { drain(false); });
  }
  QObject::connect(process, &QProcess::finished, process, [drain] { drain(true); });
}

// Returns nothing for a missing, unreadable or blank log, so a returned text is not empty.
QCoro::Task<std::optional<QString>> DesktopCoreDiagnostics::readTail() {
  const QString path = logPath();
  QFile file(path);
  if (!file.exists()) co_return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug().noquote() << QStringLiteral("[DesktopCoreDiagnostics] read tail failed: ") + file.errorString();
    co_return std::nullopt;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(file.readAll());
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  // The newline after the last entry produces an empty final element, which would otherwise take
  // up one of the kTailLines places.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() > kTailLines) lines = lines.mid(lines.size() - kTailLines);
  const QString tail = lines.join(QLatin1Char('\n')).trimmed();
  if (tail.isEmpty()) co_return std::nullopt;
  co_return tail;
}

}  // namespace velloran
