#pragma once

#include <QString>
#include <optional>

namespace velloran {

// The X-Velloran-Client value: platform word, "/", app version ("macos/1.0.0").
class ClientVersion {
 public:
  // The value of this build, computed once per run; absent when the version is unusable.
  static std::optional<QString> headerValue();
  // The rule itself: a known platform word and a version (trimmed) of 1-32 characters of
  // [0-9A-Za-z.+_-].
  static std::optional<QString> compose(const QString &platform, const QString &version);
  // The platform word this client reports. The product is the macOS client, so it says
  // "macos" whatever system it was built on.
  static QString platformWord();
};

}  // namespace velloran
