#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace velloran {

// Shared display formats of byte counts, dates and money (the pages put "¥" before amounts).
struct Formatters {
  static QString formatBytes(std::int64_t bytes);  // "512 B", "1.50 KB", … up to TB
  // "—" below 1, else the local date as year-MM-dd. Throws std::out_of_range outside the
  // representable dates (±8.64e12 s).
  static QString formatEpoch(std::int64_t epochSeconds);
  static QString formatDate(const QDateTime &localTime);  // year-MM-dd HH:mm
  static QString formatCurrency(std::int64_t cents);     // "12", "12.50", "0.05"
};

}  // namespace velloran
