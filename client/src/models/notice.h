#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "utils/json.h"

namespace velloran {

// An announcement (lenient; from a LegacyNoticeMap or a raw back-end notice, so each field
// takes the first non-null of several keys).
struct Notice {
  std::int64_t id = 0;
  QString title;
  QString content;
  std::optional<QString> imageUrl;
  QDateTime createdAt;  // local time

  // Throws RecordTypeError when the creation time lies outside the representable dates.
  static Notice fromJson(const Json &json);

  bool hasDisplayContent() const;
};

}  // namespace velloran
