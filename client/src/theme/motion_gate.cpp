/*
 * Decides for an attached object whether its animations may run. Signals from the item, its
 * window, the application and the shared CoverStack lead to update(), which first reports this
 * gate's own cover to the stack and then works out running_. A change in the stack calls update()
 * on the other gates too, so opening a dialog stops the clocks beneath it.
 */
#include "theme/motion_gate.h"

#include <QAbstractAnimation>
#include <QGuiApplication>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

namespace velloran {

namespace {

// The visible covers, oldest first, and every gate to tell when they change.
class CoverStack : public QObject {
  Q_OBJECT
 public:
  static CoverStack &instance() {
    static CoverStack stack;
    return stack;
  }
  void setActive(MotionGate *gate, QQuickItem *item, bool active) {
    const qsizetype at = indexOf(gate);
    // An unchanged state returns without a signal. This keeps a gate listed at most once and ends
    // the recursion, since changed() also calls update() on the gate that is still inside this
    // call.
    if (active == (at >= 0)) return;
    if (active) covers_.append({gate, item});
    else covers_.remove(at);
    Q_EMIT changed();
  }
  // The newest cover shown in that window, if any.
  QQuickItem *top(const QWindow *window) const {
    for (auto it = covers_.crbegin(); it != covers_.crend(); ++it)
      if (it->item && it->item->window() == window) return it->item;
    return nullptr;
  }

 Q_SIGNALS:
  void changed();

 private:
  struct Cover {
    MotionGate *gate;
    // The item may be gone while its entry is still listed; the pointer then reads null and top()
    // skips it.
    QPointer<QQuickItem> item;
  };
  qsizetype indexOf(const MotionGate *gate) const {
    for (qsizetype i = 0; i < covers_.size(); ++i)
      if (covers_[i].gate == gate) return i;
    return -1;
  }
  QList<Cover> covers_;
};

// Whether a window or the application in this state shows anything to anyone.
bool windowShown(QWindow::Visibility visibility) {
  return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}
// An inactive application still counts as shown, because its windows can be visible without focus.
bool applicationShown(Qt::ApplicationState state) {
  return state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
}

QQuickItem *itemOf(QObject *object) {
  // A non-visual object (a motion state inside an item) answers for the item that holds it.
  for (QObject *o = object; o; o = o->parent())
    if (auto *item = qobject_cast<QQuickItem *>(o)) return item;
  return nullptr;
}

}  // namespace

MotionGate::MotionGate(QObject *attachee) : QObject(attachee), item_(itemOf(attachee)) {
  connect(&CoverStack::instance(), &CoverStack::changed, this, &MotionGate::update);
  if (qGuiApp) connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &MotionGate::update);
  if (item_) {
    connect(item_, &QQuickItem::visibleChanged, this, &MotionGate::update);
    connect(item_, &QQuickItem::windowChanged, this, &MotionGate::watchWindow);
  }
  watchWindow();
}

MotionGate::~MotionGate() { CoverStack::instance().setActive(this, nullptr, false); }

MotionGate *MotionGate::qmlAttachedProperties(QObject *object) { return new MotionGate(object); }

void MotionGate::setCover(bool on) {
  if (on == cover_) return;
  cover_ = on;
  Q_EMIT coverChanged();
  update();
}

void MotionGate::watchWindow() {
  QWindow *window = item_ ? item_->window() : nullptr;
  if (window != window_) {
    // The item can move to another window; the old window's signal must be dropped or it would go
    // on driving this gate.
    disconnect(windowVisibility_);
    window_ = window;
    if (window_) windowVisibility_ = connect(window_, &QWindow::visibilityChanged, this, &MotionGate::update);
  }
  update();
}

bool MotionGate::covered() const {
  const QQuickItem *top = CoverStack::instance().top(window_);
  // isAncestorOf() is false for the item itself, so the cover is compared separately. With dialog
  // B opened over dialog A in one window, A is covered while B and its contents keep running.
  return top && top != item_ && !top->isAncestorOf(item_);
}

void MotionGate::update() {
  const bool visible = item_ && item_->isVisible();
  // This must come before covered(), which reads the stack. A nested update() may already have set
  // running_, and the comparison below then prevents a second signal.
  CoverStack::instance().setActive(this, item_, cover_ && visible && window_);
  const bool running = visible && window_ && windowShown(window_->visibility()) &&
                       (!qGuiApp || applicationShown(qGuiApp->applicationState())) && !covered();
  if (running == running_) return;
  running_ = running;
  Q_EMIT runningChanged();
}

void applyClockGate(QAbstractAnimation &animation, bool clockRunning) {
  // Pausing keeps the current time, so the animation later goes on from the same point.
  if (!clockRunning && animation.state() == QAbstractAnimation::Running) animation.pause();
  else if (clockRunning && animation.state() == QAbstractAnimation::Paused) animation.resume();
}

}  // namespace velloran

#include "motion_gate.moc"
