#include "utils/process_clock.h"

#include <QByteArray>
#include <QFile>
#include <ctime>
#include <unistd.h>

namespace velloran {

std::optional<double> millisecondsSinceProcessStart() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  // The command name may hold spaces and parentheses: fields count from after its last ")".
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0) return std::nullopt;
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // Field 22 of the whole line (start time in clock ticks since boot) is the 20th after it.
  if (fields.size() < 20) return std::nullopt;
  bool ok = false;
  const double startTicks = fields[19].toDouble(&ok);
  timespec now{};
  if (!ok || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double nowMs = double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
  return nowMs - startTicks * 1000 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace velloran
