#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/payment_method.h"
#include "models/plan.h"
#include "screens/checkout/checkout_pricing.h"
#include "services/backend/user_data_service.h"
#include "utils/json.h"

namespace velloran {

class OrderCheckoutController;
class PanelApi;

// The summary's expiry note of a plan change (none when there is nothing to say).
std::optional<QString> checkoutPlanChangeExpiryText(const std::optional<PlanChangePreview> &preview, bool chinese);

// What the checkout page uses beyond its plan. Empty members get the app's own: a PanelApi,
// the user-data cache and the Navigator for leaving the page. Times come from Clock::instance().
struct OrdersScreenDeps {
  std::shared_ptr<PanelApi> api;
  std::function<QCoro::Task<AccountPageData>()> accountData;
  std::function<QCoro::Task<>()> onPaid;   // the shell's after-payment handler
  std::function<void()> onOpenOrders;      // called after the page has popped itself
  std::function<void()> onReturnHome;      // likewise
  std::function<void(std::optional<bool>)> popRoute;  // closes the page's route
};

// The checkout page for one plan: payment methods, account values and plan-change previews,
// the period, promo code and method choices, the price split, the order attempt with its
// pending-order handling, and the rules for leaving. One object per page; the view binds to it
// and the shell disposes it when the page's route has gone.
class OrdersScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the shell for one plan")
  Q_PROPERTY(qint64 planId READ planId CONSTANT)
  Q_PROPERTY(QString planName READ planName CONSTANT)
  Q_PROPERTY(QString planTraffic READ planTraffic CONSTANT)
  Q_PROPERTY(QString planContent READ planContent CONSTANT)
  Q_PROPERTY(bool hasPlanContent READ hasPlanContent CONSTANT)
  // "loading", "failed" or "ready".
  Q_PROPERTY(QString methodsPhase READ methodsPhase NOTIFY changed)
  Q_PROPERTY(QString methodsError READ methodsError NOTIFY changed)
  Q_PROPERTY(QVariantList methods READ methodsView NOTIFY changed)
  Q_PROPERTY(QVariantList periods READ periodsView NOTIFY changed)
  // Views repeat over these (stable for their delegates) and read the entries above by index.
  Q_PROPERTY(int periodCount READ periodCount CONSTANT)
  Q_PROPERTY(int methodCount READ methodCount NOTIFY changed)
  Q_PROPERTY(QString selectedPeriod READ selectedPeriod NOTIFY changed)
  Q_PROPERTY(QVariant selectedMethodId READ selectedMethodIdValue NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool working READ working NOTIFY changed)
  Q_PROPERTY(bool validatingCoupon READ validatingCoupon NOTIFY changed)
  Q_PROPERTY(QString orderRef READ orderRefText NOTIFY changed)
  Q_PROPERTY(bool hasOrder READ hasOrder NOTIFY changed)
  Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY changed)
  Q_PROPERTY(int statusTone READ statusTone NOTIFY changed)
  Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
  // The promo-code section.
  Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY changed)
  Q_PROPERTY(bool couponFieldEnabled READ couponFieldEnabled NOTIFY changed)
  Q_PROPERTY(bool verifyEnabled READ verifyEnabled NOTIFY changed)
  Q_PROPERTY(bool hasAppliedCoupon READ hasAppliedCoupon NOTIFY changed)
  Q_PROPERTY(QString couponAppliedText READ couponAppliedText NOTIFY changed)
  Q_PROPERTY(QString couponMessage READ couponMessageText NOTIFY changed)
  // The summary panel.
  Q_PROPERTY(bool priceValid READ priceValid NOTIFY changed)
  Q_PROPERTY(QVariantList summaryRows READ summaryRows NOTIFY changed)
  Q_PROPERTY(QString blockedMessage READ blockedMessage NOTIFY changed)
  Q_PROPERTY(bool discountKnown READ discountKnown NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  // "lock", "progress" or "clock".
  Q_PROPERTY(QString primaryIcon READ primaryIcon NOTIFY changed)

 public:
  explicit OrdersScreenState(Plan plan, OrdersScreenDeps deps, QObject *parent = nullptr);
  ~OrdersScreenState() override;

  // The page is shown: the method load, the account values, the first period.
  void start();
  // The page's route has gone: running work stops at its next step.
  void dispose();
  bool mounted() const { return mounted_; }

  // The view's actions.
  Q_INVOKABLE void retryMethods();
  Q_INVOKABLE void selectPeriod(const QString &periodKey);
  Q_INVOKABLE void selectMethod(qint64 methodId);
  Q_INVOKABLE void submitCoupon();  // the Verify button and Enter in the field
  Q_INVOKABLE void removeCoupon();
  Q_INVOKABLE void createOrder();   // the primary button
  // The back control, Escape and the mouse's back button.
  Q_INVOKABLE void requestPop();
  // The two buttons of the saved-order panel.
  Q_INVOKABLE void leaveCheckout(bool toOrders);
  // The view: the page's exit transition has ended.
  Q_INVOKABLE void exited() { Q_EMIT routeExited(); }

  // The steps themselves, for tests to await.
  QCoro::Task<> loadMethods();
  QCoro::Task<> loadCheckoutPreview();
  QCoro::Task<> loadPlanChangeCredit();
  QCoro::Task<bool> validateCoupon(bool quiet = false);
  QCoro::Task<> runOrderAttempt();
  QCoro::Task<bool> confirmDowngrade();
  QCoro::Task<> performCheckout(QString orderRef, std::optional<qint64> methodId);
  QCoro::Task<> handlePendingOrderConflict(std::optional<QString> code, QString periodKey);
  QCoro::Task<std::optional<Json>> latestPendingOrder();
  QCoro::Task<std::optional<Json>> recoverablePendingOrder(Json order, std::optional<QString> code, QString periodKey);
  QCoro::Task<> showUnpaidOrderDialog(QString orderRef, bool continuable, std::optional<QString> message, bool reorder);
  QCoro::Task<bool> cancelOrder(QString orderRef);
  bool isRecentPendingOrder(const Json &order) const;
  // A pop attempt: whether it happened and with which result.
  void handlePopAttempt(bool didPop, std::optional<bool> result);
  // Pops the page's route unless the guard refuses (an attempt runs and no order exists).
  void popWith(std::optional<bool> result);

  // Read-outs (tests and the view).
  const Plan &plan() const { return plan_; }
  qint64 planId() const { return plan_.id; }
  QString planName() const { return plan_.name; }
  QString planTraffic() const;
  QString planContent() const { return plan_.content.value_or(QString()); }
  bool hasPlanContent() const { return !planContent().trimmed().isEmpty(); }
  QString methodsPhase() const;
  QString methodsError() const;
  const std::vector<PaymentMethod> &methods() const { return methods_; }
  QVariantList methodsView() const;
  QStringList availablePeriods() const;
  QVariantList periodsView() const;
  int periodCount() const { return int(availablePeriods().size()); }
  int methodCount() const { return int(methods_.size()); }
  QString selectedPeriod() const { return selectedPeriod_; }
  std::optional<std::int64_t> selectedPeriodPrice() const { return plan_.priceForPeriod(selectedPeriod_); }
  std::optional<qint64> selectedMethodId() const;
  QVariant selectedMethodIdValue() const;
  bool busy() const { return busy_; }
  bool working() const { return working_; }
  bool validatingCoupon() const { return validatingCoupon_; }
  bool leaving() const { return leaving_; }
  bool allowPop() const { return allowPop_; }
  bool downgradeConfirmed() const { return downgradeConfirmed_; }
  bool downgradeDialogOpen() const { return downgradeDialogOpen_; }
  bool reorderPending() const { return reorderPending_; }
  std::optional<QString> orderRef() const { return orderRef_; }
  QString orderRefText() const { return orderRef_.value_or(QString()); }
  bool hasOrder() const { return orderRef_.has_value(); }
  std::optional<QString> statusMessage() const { return statusMessage_; }
  QString statusMessageText() const { return statusMessage_.value_or(QString()); }
  int statusTone() const;
  int stepIndex() const { return busy_ || orderRef_ ? 2 : 1; }
  std::int64_t balance() const { return balance_; }
  std::int64_t currentPlanId() const { return currentPlanId_; }
  std::int64_t currentExpiredAt() const { return currentExpiredAt_; }
  std::optional<PlanChangePreview> planChangePreview() const { return planChangePreview_; }
  std::optional<PlanChangePreview> visiblePlanChange() const;
  bool canPreviewPlanChange() const;

  QString couponText() const { return couponText_; }
  void setCouponText(const QString &text);
  std::optional<QString> trimmedCouponCode() const;
  bool couponAlreadyValidated(const std::optional<QString> &code) const;
  bool hasAppliedCoupon() const { return couponAlreadyValidated(trimmedCouponCode()); }
  std::optional<QString> validatedCouponCode() const { return validatedCouponCode_; }
  std::optional<QString> couponMessage() const { return couponMessage_; }
  QString couponMessageText() const { return couponMessage_.value_or(QString()); }
  bool couponFieldEnabled() const { return !busy_ && !validatingCoupon_ && !hasAppliedCoupon(); }
  bool verifyEnabled() const;
  QString couponAppliedText() const;

  bool priceValid() const { return selectedPeriodPrice().value_or(0) >= 1; }
  QVariantList summaryRows() const;
  QString blockedMessage() const;
  bool discountKnown() const;
  bool primaryEnabled() const;
  QString primaryLabel() const;
  QString primaryIcon() const;

 Q_SIGNALS:
  void changed();
  void routeExited();

 private:
  bool chinese() const;
  QString copy(const char *zh, const char *en) const;
  QString money(std::int64_t cents) const;
  QString friendlyFailure(std::exception_ptr error, const char *english, const char *chinese) const;
  QString couponInvalidMessage() const;
  CheckoutPreviewAmounts previewAmounts() const;
  std::int64_t couponDiscountFor(std::int64_t price) const;
  void clearCouponValidationState();
  bool isCurrentCouponRequest(const QString &code, const QString &periodKey, qint64 planId, quint64 request) const;
  void notify() { Q_EMIT changed(); }
  void pop(std::optional<bool> result);

  Plan plan_;
  OrdersScreenDeps deps_;
  std::unique_ptr<OrderCheckoutController> checkoutController_;
  bool started_ = false;
  bool mounted_ = true;

  // Payment methods.
  quint64 methodsLoad_ = 0;
  bool methodsReady_ = false;
  std::exception_ptr methodsFailure_;
  std::vector<PaymentMethod> methods_;
  std::optional<PaymentMethod> selectedMethod_;

  QString selectedPeriod_ = QStringLiteral("month_price");
  bool working_ = false;
  bool busy_ = false;
  bool allowPop_ = false;
  bool leaving_ = false;
  bool validatingCoupon_ = false;
  std::optional<QString> statusMessage_;
  QString couponText_;
  std::optional<QString> couponMessage_;
  std::optional<QString> validatedCouponCode_;
  std::optional<Json> validatedCoupon_;
  quint64 couponRequestId_ = 0;
  std::optional<QString> orderRef_;
  std::int64_t balance_ = 0;
  bool reorderPending_ = false;
  std::map<std::pair<qint64, QString>, PlanChangePreview> planChangePreviews_;
  quint64 planChangeRequestId_ = 0;
  std::optional<PlanChangePreview> planChangePreview_;
  bool downgradeConfirmed_ = false;
  bool downgradeDialogOpen_ = false;
  quint64 selectionGeneration_ = 0;
  std::int64_t currentPlanId_ = 0;
  std::int64_t currentExpiredAt_ = 0;
};

}  // namespace velloran
