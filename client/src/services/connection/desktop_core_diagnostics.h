#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QProcess;

namespace velloran {

// The engine's own log of what it does with the core, "desktop-core.log" in the
// application-support directory (one older generation kept as "desktop-core.log.1"), plus the
// short form of the last error that the connection facade shows when it has no text of its own.
// Logging never fails its caller: write and read problems go to debug output only.
class DesktopCoreDiagnostics {
 public:
  using TimeSource = std::function<std::chrono::system_clock::time_point()>;

  static constexpr qint64 kMaxLogBytes = 1'048'576;
  static constexpr int kTailLines = 160;

  // directory empty: the application-support directory. now empty: the system clock.
  explicit DesktopCoreDiagnostics(QString directory = {}, TimeSource now = {});

  // The one instance shared by the core controller, the privileged-service client and the facade.
  static DesktopCoreDiagnostics &instance();
  static void setInstance(DesktopCoreDiagnostics *diagnostics);  // nullptr restores the default

  QString logPath() const;
  std::optional<QString> lastError() const { return lastError_; }
  std::optional<QString> lastLogPath() const { return lastLogPath_; }

  QCoro::Task<> info(const QString &message);
  QCoro::Task<> warn(const QString &message);
  // Also makes the compact form of the message the last error.
  QCoro::Task<> error(const QString &message);
  // Forgets the last error and opens a new session in the log.
  QCoro::Task<> clearLastError();

  // Logs every line the child writes on one channel (standard error when isError), with the
  // level read from the line. Partial lines wait for the rest of their line.
  void attachProcessOutput(QProcess *process, bool isError = false);
  QCoro::Task<> logCoreLine(bool isError, const QString &line);

  // The last 160 lines of the current log, trimmed; nullopt when there is none.
  QCoro::Task<std::optional<QString>> readTail();

  // The first four non-empty trimmed lines joined by spaces, at most 220 characters.
  static QString compactError(const QString &message);
  static QString stripAnsi(const QString &text);
  // True when word stands in text as a whole upper-case word.
  static bool containsLogLevel(const QString &text, const QString &word);
  // Local time as "2024-05-06T07:08:09.123" (three more digits when there are microseconds).
  static QString formatTimestamp(std::chrono::system_clock::time_point time);

 private:
  void append(const QString &level, const QString &message);
  void rotateIfNeeded(const QString &path, qint64 entryBytes);
  void handleOutputLine(const QByteArray &raw, bool isError);

  QString directory_;
  TimeSource now_;
  std::optional<QString> lastError_;
  std::optional<QString> lastLogPath_;
};

}  // namespace velloran
