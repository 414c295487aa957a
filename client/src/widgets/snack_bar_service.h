#pragma once

#include <deque>
#include <functional>

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "utils/clock.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

struct SnackBarRequest {
  QString message;
  QString actionLabel;              // no action when empty
  std::function<void()> onAction;   // runs when the action is tapped (then the bar hides)
  bool persistent = false;          // stays until dismissed (and shows a close icon)
  QColor background;                // invalid: the theme's snack-bar colours
  QColor foreground;                // text and action colour when set
  qint64 durationMs = 4000;         // how long a non-persistent bar stays
};

// The snack bars of the whole interface, one at a time in order; the QML AppSnackBarHost
// shows the current one. Timers run on the injectable Clock.
class SnackBarService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
  Q_PROPERTY(int currentId READ currentId NOTIFY currentChanged)
  Q_PROPERTY(QString message READ message NOTIFY currentChanged)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
  Q_PROPERTY(bool persistent READ persistent NOTIFY currentChanged)
  Q_PROPERTY(QColor background READ background NOTIFY currentChanged)
  Q_PROPERTY(QColor foreground READ foreground NOTIFY currentChanged)
  Q_PROPERTY(bool customBackground READ customBackground NOTIFY currentChanged)
  Q_PROPERTY(bool customForeground READ customForeground NOTIFY currentChanged)

 public:
  enum class Reason { Timeout, Action, Dismissed, Replaced };
  Q_ENUM(Reason)

  static SnackBarService &instance();
  static SnackBarService *create(QQmlEngine *, QJSEngine *);
  explicit SnackBarService(Clock &clock, QObject *parent = nullptr);
  ~SnackBarService() override;

  // Queues a snack bar; returns its id.
  int show(SnackBarRequest request);
  Q_INVOKABLE int showMessage(const QString &message);
  Q_INVOKABLE void triggerAction();
  Q_INVOKABLE void dismiss();
  // Hides the current bar and drops the queue (a page going away).
  Q_INVOKABLE void clear();
  void setClock(Clock &clock) { clock_ = &clock; }

  bool showing() const { return !queue_.empty(); }
  int currentId() const { return showing() ? queue_.front().id : -1; }
  QString message() const { return showing() ? queue_.front().request.message : QString(); }
  QString actionLabel() const { return showing() ? queue_.front().request.actionLabel : QString(); }
  bool persistent() const { return showing() && queue_.front().request.persistent; }
  QColor background() const { return showing() ? queue_.front().request.background : QColor(); }
  QColor foreground() const { return showing() ? queue_.front().request.foreground : QColor(); }
  bool customBackground() const { return background().isValid(); }
  bool customForeground() const { return foreground().isValid(); }

 Q_SIGNALS:
  void currentChanged();
  void hidden(int id, velloran::SnackBarService::Reason reason);

 private:
  struct Entry {
    int id;
    SnackBarRequest request;
  };
  void hideCurrent(Reason reason);
  void startCurrent();

  Clock *clock_;
  std::deque<Entry> queue_;
  Clock::TimerId timer_ = 0;
  int nextId_ = 1;
};

}  // namespace velloran
