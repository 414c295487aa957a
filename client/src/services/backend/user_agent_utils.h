#pragma once

#include <QString>

namespace velloran {

// The fixed browser-like User-Agent of API requests, configuration downloads and origin probes.
class UserAgentUtils {
 public:
  static QString userAgent();  // this client's ("macos")
  static QString userAgentFor(const QString &system);
};

}  // namespace velloran
