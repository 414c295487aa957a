#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velloran {

struct OwnedDesktopProcess {
  QString name;
  qint64 pid = 0;
  QString executablePath;
  qint64 startedAtMillis = 0;
};

// What the platform tells about a running process. macOS asks `ps -o comm=`; Linux reads
// /proc/<pid>/exe.
class PosixProcessInfo {
 public:
  virtual ~PosixProcessInfo() = default;
  // The executable the process runs, or nullopt when there is no such process (or it cannot
  // be asked).
  virtual QCoro::Task<std::optional<QString>> executablePath(qint64 pid) = 0;
  // The form in which a recorded path and a reported path are compared.
  virtual QString comparablePath(const QString &path) const = 0;

  static std::unique_ptr<PosixProcessInfo> platformDefault();
};

struct DesktopProcessRegistryOptions {
  qint64 stopTimeoutMs = 2000;  // how long a stale core may take to exit after SIGTERM
  qint64 pollIntervalMs = 100;
};

// The record of the core process the client owns ("velloran-desktop-processes.json"), so a
// core left behind by an earlier run can be stopped without ever signalling a process that
// merely reuses its id. No operation raises to its caller.
class DesktopProcessRegistry {
 public:
  static inline const QString kCoreName = QStringLiteral("sing-box");

  using Options = DesktopProcessRegistryOptions;

  // filePath empty: the file in the application-support directory.
  explicit DesktopProcessRegistry(QString filePath = {}, std::unique_ptr<PosixProcessInfo> info = nullptr,
                                  Options options = {});
  ~DesktopProcessRegistry();

  static DesktopProcessRegistry &instance();
  static void setInstance(DesktopProcessRegistry *registry);  // nullptr restores the default

  QString filePath() const;

  void record(const QString &executablePath, qint64 pid);
  void clear();
  void clearIfPid(qint64 pid);
  std::optional<OwnedDesktopProcess> recordFor() const;

  QCoro::Task<std::optional<QString>> executablePathForPosixPid(qint64 pid);
  // Stops a recorded core that still runs the recorded executable; true when none is left.
  QCoro::Task<bool> cleanupStalePosixProcess();

 private:
  std::map<QString, OwnedDesktopProcess> readRecords() const;
  void writeRecords(const std::map<QString, OwnedDesktopProcess> &records) const;

  QString filePath_;
  std::unique_ptr<PosixProcessInfo> info_;
  Options options_;
};

}  // namespace velloran
