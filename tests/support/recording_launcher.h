#pragma once

#include <QStringList>
#include <QUrl>

#include "utils/url_launcher.h"

namespace velloran::test {

// Answers canOpen from one flag and records every question and launch; a hook runs inside
// each call (before it answers), so a test can change the world during the wait.
class RecordingUrlLauncher final : public UrlLauncher {
 public:
  QCoro::Task<bool> canOpen(QUrl url) override {
    asked << url.toString();
    if (onCall) onCall(QStringLiteral("canOpen"));
    co_return openable;
  }
  QCoro::Task<bool> openExternal(QUrl url) override {
    opened << url.toString();
    if (onCall) onCall(QStringLiteral("openExternal"));
    if (launchFails) throw std::runtime_error("launch failed");
    co_return true;
  }

  bool openable = true;
  bool launchFails = false;
  QStringList asked;
  QStringList opened;
  std::function<void(const QString &)> onCall;
};

}  // namespace velloran::test
