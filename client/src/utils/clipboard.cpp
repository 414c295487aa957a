/*
 * Keeps two process-wide slots, one for a clipboard and one for a share sheet, each falling back
 * to a static default built on first use. The slots are plain pointers, so an installed object
 * stays the caller's to keep alive.
 */
#include "utils/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velloran {
namespace {
Clipboard *g_clipboard = nullptr;
ShareSheet *g_shareSheet = nullptr;
}  // namespace

Clipboard &Clipboard::instance() {
  if (g_clipboard) return *g_clipboard;
  static DesktopClipboard desktop;
  return desktop;
}

void Clipboard::setInstance(Clipboard *clipboard) { g_clipboard = clipboard; }

void DesktopClipboard::setText(const QString &text) {
  if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

ShareSheet &ShareSheet::instance() {
  if (g_shareSheet) return *g_shareSheet;
  static ClipboardShareSheet platform;
  return platform;
}

void ShareSheet::setInstance(ShareSheet *sheet) { g_shareSheet = sheet; }

bool ClipboardShareSheet::share(const QString &text) {
  // Uses the installed clipboard, so a replacement also receives shared text.
  Clipboard::instance().setText(text);
  return true;
}

}  // namespace velloran
