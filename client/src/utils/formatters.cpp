/*
 * Turns byte counts, epoch seconds, local times and cent amounts into short display text. Digits
 * and separators are fixed and do not follow the user's locale.
 */
#include "utils/formatters.h"

#include <stdexcept>

namespace velloran {
namespace {

constexpr std::int64_t kMaxEpochSeconds = 8'640'000'000'000;

QString ymd(const QDate &date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace

QString Formatters::formatBytes(std::int64_t bytes) {
  if (bytes <= 0) return QStringLiteral("0 B");
  static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at TB, so larger values just grow: 1536 gives "1.50 KB", while 2048 TB stays "2048.00
  // TB".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  const QString number = unit == 0 ? QString::number(bytes) : QString::number(value, 'f', 2);
  return number + u' ' + QLatin1String(kUnits[unit]);
}

QString Formatters::formatEpoch(std::int64_t epochSeconds) {
  if (epochSeconds < 1) return QStringLiteral("—");
  if (epochSeconds > kMaxEpochSeconds) throw std::out_of_range("epoch seconds outside the date range");
  // The day is the one in the machine's time zone, so the same instant can show different dates on
  // different machines.
  return ymd(QDateTime::fromSecsSinceEpoch(epochSeconds).toLocalTime().date());
}

QString Formatters::formatDate(const QDateTime &localTime) {
  const QTime time = localTime.time();
  return ymd(localTime.date()) + QStringLiteral(" %1:%2")
                                     .arg(time.hour(), 2, 10, QLatin1Char('0'))
                                     .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString Formatters::formatCurrency(std::int64_t cents) {
  if (cents == 0) return QStringLiteral("0");
  const bool negative = cents < 0;
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing: -1250 becomes 1249,
  // then 1250.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  QString text = QString::number(magnitude / 100);
  // Whole amounts drop the fraction: 1200 gives "12", 1250 gives "12.50" and 5 gives "0.05".
  if (magnitude % 100 != 0) text += u'.' + QString::number(magnitude % 100).rightJustified(2, u'0');
  return negative ? u'-' + text : text;
}

}  // namespace velloran
