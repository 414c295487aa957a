#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class QAbstractAnimation;
class QQuickItem;

namespace velloran {

// The one answer to "may this item's clocks run?": only while someone can see it. Attached to
// any item as MotionGate.running, it is true while the item is visible (its own flag and every
// ancestor's), its window is shown (neither hidden nor minimised), the application is neither
// hidden nor suspended, and no cover lies over it. Looping clocks bind their gate to it, so a
// hidden tab, a hidden window or a page under a dialog draws no frames for motion nobody sees.
//
// A cover (MotionGate.cover: true on a dialog route or a full-window sheet) hides what its
// window shows outside it while the cover is visible; only the newest cover of a window counts,
// and what lies inside it keeps running.
class MotionGate : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("attached: MotionGate.running, MotionGate.cover")
  QML_ATTACHED(MotionGate)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
  Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY coverChanged)

 public:
  explicit MotionGate(QObject *attachee);
  ~MotionGate() override;
  static MotionGate *qmlAttachedProperties(QObject *object);

  bool running() const { return running_; }
  bool cover() const { return cover_; }
  void setCover(bool on);

 Q_SIGNALS:
  void runningChanged();
  void coverChanged();

 private:
  void watchWindow();
  void update();
  bool covered() const;

  QPointer<QQuickItem> item_;
  QPointer<QWindow> window_;
  QMetaObject::Connection windowVisibility_;
  bool running_ = false;
  bool cover_ = false;
};

// Pauses a running controller while its gate is shut and resumes it when the gate opens; a
// stopped one stays stopped.
void applyClockGate(QAbstractAnimation &animation, bool clockRunning);

}  // namespace velloran
