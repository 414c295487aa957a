#pragma once

#include <QString>

namespace velloran {

// The system clipboard (set a text). Production writes to the desktop's clipboard; tests
// install a recording fake.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const QString &text) = 0;

  static Clipboard &instance();
  static void setInstance(Clipboard *clipboard);  // nullptr restores the desktop clipboard
};

// QGuiApplication's clipboard.
class DesktopClipboard final : public Clipboard {
 public:
  void setText(const QString &text) override;
};

// The platform's share sheet (share a text).
class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  // True when the text went to the clipboard instead, so the caller says it was copied.
  virtual bool share(const QString &text) = 0;

  static ShareSheet &instance();
  static void setInstance(ShareSheet *sheet);  // nullptr restores the platform's
};

// Linux desktops have no share sheet: the text goes to the clipboard.
class ClipboardShareSheet final : public ShareSheet {
 public:
  bool share(const QString &text) override;
};

class ScopedClipboard {
 public:
  explicit ScopedClipboard(Clipboard &clipboard) { Clipboard::setInstance(&clipboard); }
  ~ScopedClipboard() { Clipboard::setInstance(nullptr); }
  ScopedClipboard(const ScopedClipboard &) = delete;
  ScopedClipboard &operator=(const ScopedClipboard &) = delete;
};

class ScopedShareSheet {
 public:
  explicit ScopedShareSheet(ShareSheet &sheet) { ShareSheet::setInstance(&sheet); }
  ~ScopedShareSheet() { ShareSheet::setInstance(nullptr); }
  ScopedShareSheet(const ScopedShareSheet &) = delete;
  ScopedShareSheet &operator=(const ScopedShareSheet &) = delete;
};

}  // namespace velloran
