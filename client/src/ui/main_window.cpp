/*
 * Places, configures and shows the main window. The screens and pointer are first copied into a
 * plain DisplayLayout, so the centring is pure arithmetic that also works on a layout supplied by
 * the caller. MainWindowHandle forwards to the same show function and tolerates a window that is
 * already gone.
 */
#include "ui/main_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>

namespace velloran {
namespace {

bool contains(const DisplayInfo &display, QPointF point) {
  // The right and bottom edges are exclusive, so adjoining displays never both claim a point: with
  // two 1920-wide displays side by side, x = 1920 belongs to the second.
  const QPointF topLeft = display.visiblePosition.value_or(QPointF(0, 0));
  return point.x() >= topLeft.x() && point.x() < topLeft.x() + display.size.width() && point.y() >= topLeft.y() &&
         point.y() < topLeft.y() + display.size.height();
}

DisplayInfo infoOf(const QScreen *screen) {
  const QRect available = screen->availableGeometry();
  // The first size is the full screen; the other two values leave out areas the system reserves,
  // such as a taskbar.
  return DisplayInfo{QSizeF(screen->geometry().size()), QPointF(available.topLeft()), QSizeF(available.size())};
}

}  // namespace

QPointF centredWindowPosition(const DisplayLayout &layout, QSizeF windowSize) {
  const DisplayInfo *picked = &layout.primary;
  for (const DisplayInfo &display : layout.displays) {
    if (contains(display, layout.pointer)) {
      picked = &display;
      break;
    }
  }
  const QSizeF area = picked->visibleSize.value_or(picked->size);
  const QPointF origin = picked->visiblePosition.value_or(QPointF(0, 0));
  // A 1000 x 720 window in a 1920 x 1040 area at the origin lands at (460, 160). A window larger
  // than the area sticks out equally on both sides.
  return QPointF(origin.x() + (area.width() - windowSize.width()) / 2,
                 origin.y() + (area.height() - windowSize.height()) / 2);
}

void prepareWindowSurfaces() {
  QQuickWindow::setDefaultAlphaBuffer(true);
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setDepthBufferSize(0);
  format.setStencilBufferSize(0);
  QSurfaceFormat::setDefaultFormat(format);
  // The renderer's own switch: it orders opaque items by a depth buffer unless told not to.
  qputenv("QSG_NO_DEPTH_BUFFER", "1");
}

DisplayLayout currentDisplayLayout() {
  DisplayLayout layout;
  if (const QScreen *primary = QGuiApplication::primaryScreen()) layout.primary = infoOf(primary);
  for (const QScreen *screen : QGuiApplication::screens()) layout.displays << infoOf(screen);
  layout.pointer = QPointF(QCursor::pos());
  return layout;
}

void applyMainWindowOptions(QQuickWindow *window, const std::optional<DisplayLayout> &layout) {
  if (!window) return;
  // Our own title area draws the drag region; the system frame and its buttons stay away.
  window->setFlags(window->flags() | Qt::Window | Qt::FramelessWindowHint);
  window->setWindowStates(Qt::WindowNoState);
  window->resize(MainWindowOptions::kWidth, MainWindowOptions::kHeight);
  // Reads the window's size, so the resize has to come first.
  const QPointF position = centredWindowPosition(layout ? *layout : currentDisplayLayout(), QSizeF(window->size()));
  window->setPosition(qRound(position.x()), qRound(position.y()));
  window->setMinimumSize(QSize(MainWindowOptions::kMinWidth, MainWindowOptions::kMinHeight));
  window->setColor(Qt::transparent);
  window->setTitle(MainWindowOptions::kTitle);
}

void showAndFocusWindow(QQuickWindow *window) {
  if (!window) return;
  // Clears only the minimized bit, so a maximized window comes back maximized.
  if (window->windowStates() & Qt::WindowMinimized) window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->requestActivate();
}

void MainWindowHandle::hide() {
  // The QPointer turns null when the window is destroyed, which makes a late call do nothing.
  if (window_) window_->hide();
}

void MainWindowHandle::showAndFocus() { showAndFocusWindow(window_); }

}  // namespace velloran
