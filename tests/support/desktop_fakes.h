/*
 * Each recorder hands itself to its interface's setInstance on construction and hands over nullptr
 * on destruction, so an instance installed earlier does not come back. Tests read the public
 * lists, which keep call order.
 */
#pragma once

// Recording stand-ins for the desktop's clipboard, share sheet and snack-bar host; each
// installs itself for its lifetime.

#include <QStringList>
#include <vector>

#include "utils/clipboard.h"
#include "services/desktop/snack_bar_host.h"

namespace velloran::test {

class RecordingClipboard final : public Clipboard {
 public:
  RecordingClipboard() { Clipboard::setInstance(this); }
  ~RecordingClipboard() override { Clipboard::setInstance(nullptr); }
  void setText(const QString &text) override { texts << text; }
  QStringList texts;
};

class RecordingShareSheet final : public ShareSheet {
 public:
  RecordingShareSheet() { ShareSheet::setInstance(this); }
  ~RecordingShareSheet() override { ShareSheet::setInstance(nullptr); }
  bool share(const QString &text) override {
    // The text is recorded first and the answer is then false, so callers run their branch for a
    // false result.
    shared << text;
    return false;
  }
  QStringList shared;
};

class RecordingSnackBars final : public SnackBarHost {
 public:
  RecordingSnackBars() { SnackBarHost::setInstance(this); }
  ~RecordingSnackBars() override { SnackBarHost::setInstance(nullptr); }
  void show(SnackBarMessage message) override { shown.push_back(std::move(message)); }
  // Only the texts, in the order shown; whole messages stay readable in shown.
  QStringList texts() const {
    QStringList out;
    for (const auto &m : shown) out << m.text;
    return out;
  }
  std::vector<SnackBarMessage> shown;
};

}  // namespace velloran::test
