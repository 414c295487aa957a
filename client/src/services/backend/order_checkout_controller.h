#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/plan.h"
#include "utils/async.h"
#include "utils/json.h"

namespace velloran {

class AppLocalizations;
class Clock;
class PanelApi;

// Where an order stands for the status poll: the state code 2 cancels; a deposit is paid at 3,
// a plan order at 1, 3, 4 or true. Numbers count by value (3.0 is 3), texts only as the exact
// decimal ("3", not " 3"); anything else is still open.
enum class CheckoutOrderState { open, paid, cancelled };
CheckoutOrderState checkoutOrderState(const Json &state, const QString &periodKey);

// How the app shows the payment success page and closes the paying page. The pages sit above
// this layer, so the view layer binds it at start-up; unbound, no success page shows (no
// result) and nothing closes.
class CheckoutNavigation {
 public:
  virtual ~CheckoutNavigation() = default;
  // Pushes the success page over the whole window; completes with the route's result, none
  // when it closed without one.
  virtual QCoro::Task<std::optional<bool>> showSuccess(Plan plan, QString periodKey, QString orderRef) = 0;
  // Pops the paying page's route (the one under the success page) with the result.
  virtual void closeCaller(bool result) = 0;

  static CheckoutNavigation *instance();
  static void setInstance(CheckoutNavigation *navigation);
};

// The calling page as the checkout flow sees it: the text table in scope, whether the page is
// still shown, and its navigation. The defaults read the app's localisation scope, follow the
// page object's lifetime and go through the bound CheckoutNavigation.
class CheckoutContext {
 public:
  explicit CheckoutContext(QObject *page = nullptr);
  virtual ~CheckoutContext() = default;

  // The table in scope; null when there is none (the flow then uses its English fallbacks).
  virtual const AppLocalizations *localizations() const;
  virtual bool mounted() const;
  virtual QCoro::Task<std::optional<bool>> showSuccess(Plan plan, QString periodKey, QString orderRef);
  virtual void closeCaller(bool result);

 private:
  QPointer<QObject> page_;
  bool hasPage_;
};

// Re-checks an order when the user comes back to the app (the payment usually happens in
// another application) within a window after arming. Armed, it listens to the application's
// state; only a change to Qt::ApplicationActive counts.
class PaymentResumeWatcher : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kWindowMs = 1'800'000;

  // clock: null uses Clock::instance() at each reading.
  PaymentResumeWatcher(std::function<QCoro::Task<>()> onResume, std::function<bool()> isActive,
                       qint64 windowMs = kWindowMs, Clock *clock = nullptr);
  ~PaymentResumeWatcher() override;

  void arm();
  void disarm();
  bool isArmed() const { return armedAt_.has_value(); }
  bool inFlight() const { return inFlight_; }

  void didChangeAppLifecycleState(Qt::ApplicationState state);

 private:
  QCoro::Task<> runRecheck();
  qint64 now() const;

  std::function<QCoro::Task<>()> onResume_;
  std::function<bool()> isActive_;
  qint64 windowMs_;
  Clock *clock_;
  std::optional<qint64> armedAt_;
  bool inFlight_ = false;
  QMetaObject::Connection lifecycle_;
};

// The named arguments of a checkout.
struct CheckoutOptions {
  std::function<void(QString)> onQrCode;  // shows a QR-code payload itself
  bool popCheckoutOnSuccess = false;       // close the paying page after the success page
  std::optional<Plan> successPlan;         // show the success page for this plan
};

// Pays one existing order: asks the back end for the order's payment action, opens it (an
// external payment page or app, or a QR code the caller shows), polls the order once a second
// until it is paid or cancelled or the attempts run out, and reports every step through the
// caller's callbacks; it never throws. After running out it re-checks the order when the user
// returns to the app. One per paying page; the page may destroy it at any time, and running
// flows then end at their next step without touching anything.
class OrderCheckoutController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxRetries = 60;
  static constexpr int kResumeRetries = 8;
  static constexpr qint64 kPollPauseMs = 1000;

  using IsMounted = std::function<bool()>;
  using SetBusy = std::function<void(bool)>;
  using SetStatus = std::function<void(QString)>;
  using OnSuccess = std::function<QCoro::Task<>()>;

  explicit OrderCheckoutController(std::shared_ptr<PanelApi> panel, QObject *parent = nullptr);
  ~OrderCheckoutController() override;

  // paymentMethodId: none sends 0. Finishes when the flow has ended. A caller that awaits it
  // from a coroutine builds the callbacks as named locals first: GCC 12 destroys lambda
  // temporaries of an awaited call twice (seen here as a use-after-free under ASan).
  QCoro::Task<> checkoutAndPoll(std::shared_ptr<CheckoutContext> context, IsMounted isMounted,
                                std::optional<qint64> paymentMethodId, SetBusy setBusy, SetStatus setStatus,
                                OnSuccess onSuccess, QString periodKey, QString orderRef, CheckoutOptions options = {});

  // Re-check when the app returns: for the same order while armed nothing changes (its
  // window keeps counting from the first arming); otherwise a new watcher replaces the old.
  void armResumeRecheck(std::function<bool()> isActive, std::function<QCoro::Task<>()> onResume, QString orderRef);
  void dispose();

  bool polling() const { return polling_; }
  PaymentResumeWatcher *resumeWatcher() const { return resumeWatcher_.get(); }
  std::optional<QString> armedOrderRef() const { return armedOrderRef_; }

 private:
  enum class PollKind { checkout, resumeRecheck };
  QCoro::Task<> pollOrderStatus(std::shared_ptr<CheckoutContext> context, IsMounted isMounted, SetStatus setStatus,
                                OnSuccess onSuccess, QString periodKey, bool popCheckoutOnSuccess,
                                std::optional<Plan> successPlan, QString orderRef, int maxRetries, PollKind kind);
  void disarmWatcher();

  std::shared_ptr<PanelApi> panel_;
  bool polling_ = false;
  bool pollIsRecheck_ = false;
  OperationCounter poll_;  // a checkout's poll overtakes a running re-check
  std::unique_ptr<PaymentResumeWatcher> resumeWatcher_;
  std::optional<QString> armedOrderRef_;
};

}  // namespace velloran
