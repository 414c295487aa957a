#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
#include <QQuickItem>

namespace velloran {

class Clock;
class PreferenceStore;

enum class UsageAlertKind { trafficExhausted, trafficWarning, expired, expiring };

// One reminder dialog: glyph ("error", "warning" or "clock"), its colour and the texts.
struct UsageAlert {
  UsageAlertKind kind;
  QString icon;
  QColor iconColor;
  QString title;
  QString message;
};

UsageAlert trafficAlert(double ratio);
UsageAlert expiryAlert(qint64 remainingDays);

// Shows a reminder over the window of the context item.
class UsageAlertPresenter {
 public:
  virtual ~UsageAlertPresenter() = default;
  virtual void show(QObject *context, const UsageAlert &alert) = 0;
};

// Reminds the user, at most once per 24 hours for each kind, that the plan's traffic is nearly
// used up or the plan is about to expire (QML name `AlertService`).
class AlertService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static inline const QString kTrafficKey = QStringLiteral("last_traffic_alert");
  static inline const QString kExpiryKey = QStringLiteral("last_expiry_alert");
  static constexpr double kTrafficThreshold = 0.8;
  static constexpr qint64 kExpiryDays = 3;

  // nullptr collaborators: the process-wide store and clock and the presenter bound at start-up.
  explicit AlertService(PreferenceStore *store = nullptr, Clock *clock = nullptr,
                        std::shared_ptr<UsageAlertPresenter> presenter = nullptr, QObject *parent = nullptr);

  static AlertService &instance();
  static AlertService *create(QQmlEngine *, QJSEngine *);

  // The interface's dialog, bound when the interface starts; services cannot reach it themselves.
  static void setDefaultPresenter(std::shared_ptr<UsageAlertPresenter> presenter);

  // expiredAt in epoch seconds, total and used in bytes. Shows at most one dialog and answers
  // whether it did. A context that is gone (nullptr, deleted, or an item out of any window)
  // shows nothing, but the reminder still counts as given.
  bool checkAndShowAlert(QObject *context, qint64 expiredAt, qint64 total, qint64 used);
  Q_INVOKABLE bool checkAndShowAlert(QQuickItem *context, double expiredAt, double total, double used);

 private:
  bool dueAndStamp(const QString &key, qint64 nowMs);
  static bool mounted(const QPointer<QObject> &context);

  PreferenceStore &store() const;
  Clock &clock() const;
  void present(QObject *context, const UsageAlert &alert);

  PreferenceStore *store_;
  Clock *clock_;
  std::shared_ptr<UsageAlertPresenter> presenter_;
};

}  // namespace velloran
