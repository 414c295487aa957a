#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

namespace velloran {

class OrderCheckoutController;
class PanelApi;

// Test builds only (QML name `CheckoutProbe`, module VelloranTestDriver): pays one order the way
// a paying page does, so an end-to-end test can run the whole payment flow against the test
// back end before the shop pages exist. create() saves an order for the plan and period; pay()
// runs the checkout controller on it with the catalogue plan as the success plan, closing the
// probe's page after the success page and counting the success callbacks.
class CheckoutProbe : public QObject {
  Q_OBJECT
  Q_PROPERTY(int planId MEMBER planId_ NOTIFY changed)
  Q_PROPERTY(QString periodKey MEMBER periodKey_ NOTIFY changed)
  Q_PROPERTY(int methodId MEMBER methodId_ NOTIFY changed)
  Q_PROPERTY(QString orderRef READ orderRef NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(int successes READ successes NOTIFY changed)

 public:
  explicit CheckoutProbe(QObject *parent = nullptr);
  ~CheckoutProbe() override;

  QString orderRef() const { return orderRef_; }
  QString status() const { return status_; }
  bool busy() const { return busy_; }
  int successes() const { return successes_; }

  Q_INVOKABLE void create();
  Q_INVOKABLE void pay();

  static void registerQmlType();

 Q_SIGNALS:
  void changed();

 private:
  void setStatus(const QString &status);
  QCoro::Task<> payFlow();

  int planId_ = 2;
  QString periodKey_ = QStringLiteral("year_price");
  int methodId_ = 3;
  QString orderRef_;
  QString status_;
  bool busy_ = false;
  int successes_ = 0;
  std::shared_ptr<PanelApi> panel_;
  std::unique_ptr<OrderCheckoutController> controller_;
};

}  // namespace velloran
