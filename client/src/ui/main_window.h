#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <optional>

#include "services/desktop/app_lifecycle_service.h"

class QQuickWindow;

namespace velloran {

// One display as the window manager reports it, in logical pixels.
struct DisplayInfo {
  QSizeF size;
  std::optional<QPointF> visiblePosition;
  std::optional<QSizeF> visibleSize;
};

struct DisplayLayout {
  DisplayInfo primary;
  QList<DisplayInfo> displays;
  QPointF pointer;
};

// The windows' drawing surface, set before the application object exists: an alpha channel
// (the main window's background is transparent) and neither depth nor stencil buffer. The
// scene graph then draws back to front without depth tests, and no frame clears or tests a
// depth buffer (a software renderer pays for both on every pixel of every frame). Without
// stencil, a clip only holds while its item is not rotated; the views clip upright items only.
void prepareWindowSurfaces();

// The top-left corner that centres a window of the given size on the display under the
// pointer (the primary display when no display holds it), inside that display's visible area.
QPointF centredWindowPosition(const DisplayLayout &layout, QSizeF windowSize);

// The displays of the running session and the pointer position.
DisplayLayout currentDisplayLayout();

struct MainWindowOptions {
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 720;
  static constexpr int kMinWidth = 800;
  static constexpr int kMinHeight = 600;
  static inline const QString kTitle = QStringLiteral("Velloran");
};

// Applies the start-up options in their fixed order: frameless, back to a normal window,
// size, position (from the layout, or the current one), minimum size, transparent
// background, title. Does not show the window.
void applyMainWindowOptions(QQuickWindow *window, const std::optional<DisplayLayout> &layout = std::nullopt);

// Shows the window and gives it the keyboard focus.
void showAndFocusWindow(QQuickWindow *window);

// The main window for the quit path and the tray's show-window action.
class MainWindowHandle final : public QuitWindow {
 public:
  explicit MainWindowHandle(QQuickWindow *window = nullptr) : window_(window) {}
  void setWindow(QQuickWindow *window) { window_ = window; }
  QQuickWindow *window() const { return window_; }
  void hide() override;
  void showAndFocus() override;

 private:
  QPointer<QQuickWindow> window_;
};

}  // namespace velloran
