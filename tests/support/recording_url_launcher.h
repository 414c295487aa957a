#pragma once

#include <QStringList>

#include "utils/url_launcher.h"

namespace velloran::test {

// Opens nothing; keeps every link it was asked to open (fully encoded) and answers yes.
class RecordingUrlLauncher final : public UrlLauncher {
 public:
  QStringList opened;
  QCoro::Task<bool> canOpen(QUrl) override { co_return true; }
  QCoro::Task<bool> openExternal(QUrl url) override {
    opened.append(QString::fromUtf8(url.toEncoded()));
    co_return true;
  }
};

}  // namespace velloran::test
