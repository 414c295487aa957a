#pragma once

#include <QAbstractListModel>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/payment_method.h"
#include "screens/orders/order_records.h"
#include "utils/async.h"

namespace velloran {

class CheckoutContext;
class OrderCheckoutController;
class PanelApi;

// One section of the orders page: its orders, newest first, each with its busy flag.
class OrderSectionModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { OrderRole = Qt::UserRole + 1, TradeNoRole, BusyRole };

  explicit OrderSectionModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

  void setOrders(std::vector<NativeOrderItem> orders, const std::function<bool(const QString &)> &busy);
  // Re-reads every row's busy flag.
  void refreshBusy(const std::function<bool(const QString &)> &busy);

  int count() const { return static_cast<int>(orders_.size()); }
  const std::vector<NativeOrderItem> &orders() const { return orders_; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<NativeOrderItem> orders_;
  std::vector<bool> busy_;
};

// A failure's text for the page: an API failure by its code (quick-action context), anything
// else the page's own sentence.
QString orderFriendlyError(const std::exception_ptr &error, bool chinese, const QString &english,
                           const QString &chineseFallback);
// The banner tone of a checkout status text (VelloranFeedbackTone). A text that begins with a
// checkout failure prefix is danger whatever else it holds; then the first matching rule.
int orderToneForMessage(const QString &text);

// The orders page (NativeOrderManagementScreen.qml) as its state: the order list and its
// two sections, details, cancel and continue-payment per order, the feedback banner.
//
// The page is shown from construction until dispose() (or destruction); a load, an action or a
// dialog that ends after that changes nothing. Actions mark their own order busy (several
// orders may be busy at once): continue is refused while any order is busy or paying, cancel
// while any is busy, details always runs.
class NativeOrderManagementScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
  Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool reloading READ reloading NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(int messageTone READ messageTone NOTIFY changed)
  Q_PROPERTY(QObject *unpaid READ unpaidModel CONSTANT)
  Q_PROPERTY(QObject *history READ historyModel CONSTANT)
  // What the page awaits after a confirmed payment when no C++ handler is set: a function that
  // may return a promise.
  Q_PROPERTY(QJSValue onPaid READ onPaidHandler WRITE setOnPaidHandler NOTIFY changed)

 public:
  using OnPaid = std::function<QCoro::Task<>()>;

  explicit NativeOrderManagementScreenState(QObject *parent = nullptr);
  // panel: the page's own PanelApi when null.
  explicit NativeOrderManagementScreenState(std::shared_ptr<PanelApi> panel, QObject *parent = nullptr);
  ~NativeOrderManagementScreenState() override;

  // The first load (once; the view calls it when it appears).
  Q_INVOKABLE void start();
  // The page went away: nothing it started changes anything any more.
  Q_INVOKABLE void dispose();
  // The view's exit has played (the shell's route ends then).
  Q_INVOKABLE void reportClosed() { Q_EMIT closed(); }

  // Starts a new load; completes when that load has ended (a newer one may have replaced it).
  QCoro::Task<> reload();
  QCoro::Task<> loadOrders();
  QCoro::Task<> openOrderDetail(NativeOrderBase order);
  QCoro::Task<> confirmCancel(NativeOrderBase order);
  QCoro::Task<> cancelOrder(QString tradeNo);
  QCoro::Task<> continuePayment(NativeOrderBase order);

  // The view's entry points, by trade number of a listed order.
  Q_INVOKABLE void requestReload() { reload(); }
  Q_INVOKABLE void requestDetails(const QString &tradeNo);
  Q_INVOKABLE void requestCancel(const QString &tradeNo);
  Q_INVOKABLE void requestContinue(const QString &tradeNo);
  Q_INVOKABLE void dismissMessage();

  void setOnPaid(OnPaid onPaid) { onPaid_ = std::move(onPaid); }
  QJSValue onPaidHandler() const { return onPaidHandler_; }
  void setOnPaidHandler(const QJSValue &handler) { onPaidHandler_ = handler; }

  bool shown() const { return !disposed_; }
  bool hasResult() const { return hasResult_; }
  bool loadFailed() const { return loadFailed_; }
  QString loadError() const { return loadError_; }
  bool empty() const { return hasResult_ && !loadFailed_ && unpaid_->count() + history_->count() == 0; }
  bool reloading() const { return reloads_ > 0; }
  QString message() const { return message_.value_or(QString()); }
  bool hasMessage() const { return message_.has_value(); }
  int messageTone() const { return messageTone_; }
  OrderSectionModel *unpaidModel() const { return unpaid_; }
  OrderSectionModel *historyModel() const { return history_; }
  std::vector<NativeOrderItem> orders() const { return orders_; }
  bool isBusy(const QString &tradeNo) const;
  bool anyBusy() const { return !busyMarks_.empty(); }
  std::optional<QString> payingTradeNo() const { return payingTradeNo_; }
  OrderCheckoutController *checkoutController() const { return checkout_.get(); }

 Q_SIGNALS:
  void changed();
  void closed();

 private:
  // One action's mark on its order; several actions may mark orders at once.
  quint64 mark(const QString &tradeNo);
  void unmark(quint64 action);
  void setMessage(const QString &text, int tone);
  void applyOrders(std::vector<NativeOrderItem> orders);
  void busyChanged();
  std::optional<NativeOrderItem> listed(const QString &tradeNo) const;
  QCoro::Task<std::optional<PaymentMethod>> selectPaymentMethod();
  QCoro::Task<std::vector<PaymentMethod>> loadPaymentMethods();
  QCoro::Task<> awaitOnPaid();
  bool chinese() const;

  std::shared_ptr<PanelApi> panel_;
  std::unique_ptr<OrderCheckoutController> checkout_;
  std::shared_ptr<CheckoutContext> context_;
  OnPaid onPaid_;
  QJSValue onPaidHandler_;
  bool started_ = false;
  bool disposed_ = false;

  OperationCounter loads_;
  int reloads_ = 0;
  bool hasResult_ = false;
  bool loadFailed_ = false;
  QString loadError_;
  std::vector<NativeOrderItem> orders_;
  OrderSectionModel *unpaid_;
  OrderSectionModel *history_;

  std::optional<std::vector<PaymentMethod>> paymentMethods_;  // kept once loaded
  std::optional<QString> message_;
  int messageTone_ = 0;
  std::map<quint64, QString> busyMarks_;  // action → its order
  quint64 nextAction_ = 1;
  std::optional<QString> payingTradeNo_;
};

}  // namespace velloran
