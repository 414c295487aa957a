/*
 * Takes an existing order from the checkout request to a settled payment and reports progress
 * through the caller's callbacks. checkoutAndPoll obtains the payment action, shows or opens it,
 * then hands its callbacks on to pollOrderStatus, which asks for the order's state until it is
 * settled or the attempts run out. A poll that runs out arms a PaymentResumeWatcher, whose
 * re-check enters pollOrderStatus again when the application becomes active. The flows are
 * coroutines that can outlive the page and the controller, so after a wait they test a QPointer
 * and the mounted checks before going on. Polls share polling_, pollIsRecheck_ and the ticket
 * counter, which decide who may run and who has been overtaken.
 */
#include "services/backend/order_checkout_controller.h"

#include <QGuiApplication>
#include <QUrl>
#include <stdexcept>

#include "l10n/localization_scope.h"
#include "services/backend/panel_api.h"
#include "utils/clock.h"
#include "utils/url_launcher.h"

namespace velloran {
namespace {

// Not owned: whoever binds an object must keep it alive, or bind null, before it goes away.
CheckoutNavigation *g_navigation = nullptr;

// Compares by value as double, so 3 and 3.0 both match 3. A JSON boolean is not a number here,
// which is why true gets its own test where it is accepted.
bool isNumber(const Json &value, double wanted) { return value.is_number() && value.get<double>() == wanted; }
bool isText(const Json &value, const char *wanted) { return value.is_string() && value.get<std::string>() == wanted; }
bool isCode(const Json &value, int code, const char *text) { return isNumber(value, code) || isText(value, text); }

// The status texts of one flow, in the language of the table in scope.
struct FlowTexts {
  QString submitted, polling, paid, cancelled, timeout, checkoutFailure, pollingFailure, cannotOpenLink, requestFailed;

  static FlowTexts of(const AppLocalizations *table) {
    // Without a table the flow falls back to English.
    const bool zh = table && table->localeName() == QLatin1String("zh");
    auto pick = [zh](const char *english, const char *chinese) {
      return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
    };
    FlowTexts t;
    t.submitted = pick("Submitting order...", "正在提交订单...");
    t.polling = pick("Checking payment result...", "正在确认支付结果...");
    // The one text with three forms: without a table it reads differently from the English used
    // with one.
    t.paid = table ? pick("Payment Successful", "下单成功！") : QStringLiteral("Order Successful!");
    t.cancelled = pick("Order cancelled", "订单已取消");
    t.timeout = pick("Payment timeout, check history later", "支付超时，请稍后查看记录");
    t.checkoutFailure = pick("Payment exception", "支付异常");
    t.pollingFailure = pick("Status query failed", "查询状态失败");
    t.cannotOpenLink = pick("Cannot open payment link", "无法打开支付链接");
    t.requestFailed = pick("Payment request failed", "支付请求失败");
    return t;
  }
};

// A failure the flow raises itself; the user sees "Exception: " and the message.
class CheckoutMessage : public std::runtime_error {
 public:
  explicit CheckoutMessage(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

// A payment link that is no URI at all. The link itself stays out of the text: it may carry
// the payment's token.
class PaymentLinkFormatError : public std::runtime_error {
 public:
  PaymentLinkFormatError() : std::runtime_error("FormatException: Invalid payment link") {}
};

// The failure's own text form: an API failure names its type only, never its message.
QString failureText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

bool startsWithPaymentPrefix(const QString &text) {
  return text.startsWith(QLatin1String("http")) || text.startsWith(QLatin1String("alipays://")) ||
         text.startsWith(QLatin1String("weixin://"));
}

// Only web pages with a host and the two payment apps are opened; "httpx:" and the like
// share the prefix but are no payment page.
bool isOpenablePaymentLink(const QUrl &url) {
  // QUrl gives the scheme in lower case, so plain comparisons are enough.
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
  return scheme == QLatin1String("alipays") || scheme == QLatin1String("weixin");
}

QUrl parsePaymentLink(const QString &text) {
  // Strict mode rejects malformed text instead of repairing it, so the address opened is the one
  // the back end sent.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) throw PaymentLinkFormatError();
  return url;
}

}  // namespace

// Cancellation is tested first and applies to both kinds of order. State 1 shows the difference
// between them: with the period key "deposit" it is still open, with any other key it is paid.
CheckoutOrderState checkoutOrderState(const Json &state, const QString &periodKey) {
  if (isCode(state, 2, "2")) return CheckoutOrderState::cancelled;
  if (periodKey == QLatin1String("deposit")) return isCode(state, 3, "3") ? CheckoutOrderState::paid : CheckoutOrderState::open;
  if ((state.is_boolean() && state.get<bool>()) || isCode(state, 1, "1") || isCode(state, 3, "3") || isCode(state, 4, "4"))
    return CheckoutOrderState::paid;
  return CheckoutOrderState::open;
}

CheckoutNavigation *CheckoutNavigation::instance() { return g_navigation; }
void CheckoutNavigation::setInstance(CheckoutNavigation *navigation) { g_navigation = navigation; }

CheckoutContext::CheckoutContext(QObject *page) : page_(page), hasPage_(page != nullptr) {}

// Never null here, because it is the address of a reference; an override may return null.
const AppLocalizations *CheckoutContext::localizations() const { return &LocalizationScope::instance().tables(); }

// hasPage_ tells "no page was given", which counts as mounted for good, from "the page was
// destroyed", where the QPointer has become null by itself.
bool CheckoutContext::mounted() const { return !hasPage_ || !page_.isNull(); }

QCoro::Task<std::optional<bool>> CheckoutContext::showSuccess(Plan plan, QString periodKey, QString orderRef) {
  // No result is not a confirmation: pollOrderStatus then stops before onSuccess and before
  // closing the caller.
  if (!g_navigation) co_return std::nullopt;
  co_return co_await g_navigation->showSuccess(std::move(plan), std::move(periodKey), std::move(orderRef));
}

void CheckoutContext::closeCaller(bool result) {
  if (g_navigation) g_navigation->closeCaller(result);
}

// --- PaymentResumeWatcher

PaymentResumeWatcher::PaymentResumeWatcher(std::function<QCoro::Task<>()> onResume, std::function<bool()> isActive,
                                           qint64 windowMs, Clock *clock)
    : onResume_(std::move(onResume)), isActive_(std::move(isActive)), windowMs_(windowMs), clock_(clock) {}

PaymentResumeWatcher::~PaymentResumeWatcher() { disarm(); }

qint64 PaymentResumeWatcher::now() const { return (clock_ ? *clock_ : Clock::instance()).nowMs(); }

void PaymentResumeWatcher::arm() {
  // Arming again keeps the first time stamp, so repeated calls cannot stretch the window or
  // connect the signal twice.
  if (armedAt_) return;
  armedAt_ = now();
  // Under a plain QCoreApplication there is no such signal; the watcher still counts as armed and
  // reacts to direct calls of didChangeAppLifecycleState.
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    lifecycle_ = connect(app, &QGuiApplication::applicationStateChanged, this,
                         &PaymentResumeWatcher::didChangeAppLifecycleState);
}

void PaymentResumeWatcher::disarm() {
  if (!armedAt_) return;
  armedAt_.reset();
  disconnect(lifecycle_);
}

// Tests run in a fixed order: an inactive caller or an expired window disarms for good, while a
// re-check still in flight merely drops this change and leaves the watcher armed for the next one.
void PaymentResumeWatcher::didChangeAppLifecycleState(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive || !armedAt_) return;
  if (!isActive_()) {
    disarm();
    return;
  }
  // The limit itself still counts: with the default window a return after 1,800,000 ms is
  // re-checked, one after 1,800,001 ms disarms.
  if (now() - *armedAt_ > windowMs_) {
    disarm();
    return;
  }
  if (inFlight_) return;
  // Set before the call, because the coroutine may finish without ever suspending; setting it
  // afterwards would overwrite the cleared flag and block later re-checks.
  inFlight_ = true;
  runRecheck();  // runs on; clears inFlight_ when it ends
}

QCoro::Task<> PaymentResumeWatcher::runRecheck() {
  // The watcher can be destroyed during the wait, so its flag is touched only through this guarded
  // pointer.
  QPointer<PaymentResumeWatcher> self(this);
  auto onResume = onResume_;  // the watcher may be replaced while the re-check runs
  // Failures are swallowed so that inFlight_ is cleared on this path too and the next return can
  // try again.
  try {
    co_await onResume();
  } catch (...) {
  }
  if (self) self->inFlight_ = false;
}

// --- OrderCheckoutController

OrderCheckoutController::OrderCheckoutController(std::shared_ptr<PanelApi> panel, QObject *parent)
    : QObject(parent), panel_(std::move(panel)) {}

OrderCheckoutController::~OrderCheckoutController() { dispose(); }

void OrderCheckoutController::disarmWatcher() {
  if (resumeWatcher_) resumeWatcher_->disarm();
}

// Does not stop a running flow; flows notice the controller's destruction through their own
// QPointer. Repeating the call is harmless, so the destructor may follow an explicit dispose().
void OrderCheckoutController::dispose() {
  disarmWatcher();
  resumeWatcher_.reset();
  armedOrderRef_.reset();
}

void OrderCheckoutController::armResumeRecheck(std::function<bool()> isActive, std::function<QCoro::Task<>()> onResume,
                                               QString orderRef) {
  // A watcher that has disarmed itself does not count, so the same order gets a fresh window after
  // the old one has expired.
  if (armedOrderRef_ == orderRef && resumeWatcher_ && resumeWatcher_->isArmed()) return;
  disarmWatcher();
  armedOrderRef_ = orderRef;
  resumeWatcher_ = std::make_unique<PaymentResumeWatcher>(std::move(onResume), std::move(isActive));
  resumeWatcher_->arm();
}

QCoro::Task<> OrderCheckoutController::checkoutAndPoll(std::shared_ptr<CheckoutContext> context, IsMounted isMounted,
                                                       std::optional<qint64> paymentMethodId, SetBusy setBusy,
                                                       SetStatus setStatus, OnSuccess onSuccess, QString periodKey,
                                                       QString orderRef, CheckoutOptions options) {
  // Taken before the first wait; after a wait, members may be used only once this pointer has been
  // found non-null.
  QPointer<OrderCheckoutController> self(this);
  // A missing callback does nothing (the wallet sheet keeps no busy state); a missing page
  // context is the app's.
  if (!context) context = std::make_shared<CheckoutContext>();
  if (!isMounted) isMounted = [] { return true; };
  if (!setBusy) setBusy = [](bool) {};
  if (!setStatus) setStatus = [](QString) {};
  // Must be asked again after each wait, since the page or the controller may have gone in the
  // meantime. self comes first, so the callbacks are not called for a destroyed controller.
  auto shown = [&] { return self && isMounted() && context->mounted(); };
  if (!shown()) co_return;
  auto texts = [&] { return FlowTexts::of(context->localizations()); };  // looked up at each use
  auto panel = panel_;  // outlives the controller while a request runs
  setBusy(true);
  setStatus(texts().submitted);

  std::exception_ptr failure;
  try {
    // A deposit that is already paid is not sent to checkout again. This path calls onSuccess
    // alone, with no success page and no closing of the caller.
    if (periodKey == QLatin1String("deposit")) {
      const Json state = (co_await panel->checkOrder(orderRef)).value("data", Json());
      if (!shown()) co_return;
      if (checkoutOrderState(state, periodKey) == CheckoutOrderState::paid) {
        setBusy(false);
        if (onSuccess) co_await onSuccess();
        co_return;
      }
    }

    const CheckoutAction action = co_await panel->checkoutOrder(orderRef, paymentMethodId.value_or(0));
    if (!shown()) co_return;
    // Busy covers the back-end request, not the opening of the link or the polling that follows.
    setBusy(false);

    const Json type = action.value("type", Json());
    const Json payload = action.value("data", Json());
    // The order of the branches matters: a code-0 text goes to the QR callback if there is one,
    // and otherwise falls through to be opened like any other link. Code -1 goes straight to
    // polling, and a payload of true or 1 does so as well.
    if (isNumber(type, 0) && payload.is_string() && options.onQrCode) {
      options.onQrCode(QString::fromStdString(payload.get<std::string>()));
    } else if (isNumber(type, -1)) {
      // nothing to open
    } else if (payload.is_string() && startsWithPaymentPrefix(QString::fromStdString(payload.get<std::string>()))) {
      const QUrl url = parsePaymentLink(QString::fromStdString(payload.get<std::string>()));
      // Thrown inside the try, so it reaches the user through the common path below as "Payment
      // exception: Exception: Cannot open payment link".
      if (!isOpenablePaymentLink(url)) throw CheckoutMessage(texts().cannotOpenLink);
      UrlLauncher &launcher = UrlLauncher::instance();
      const bool canOpen = co_await launcher.canOpen(url);
      if (!shown()) co_return;
      if (!canOpen) throw CheckoutMessage(texts().cannotOpenLink);
      co_await launcher.openExternal(url);  // whether the launch reports success is not looked at
    } else if ((payload.is_boolean() && payload.get<bool>()) || isNumber(payload, 1)) {
      // already accepted
    } else {
      throw CheckoutMessage(texts().requestFailed);
    }
    // The poll below is started through this, so the controller must be known to be alive at this
    // point.
    if (!shown()) co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed checkout ends here: the order is not polled and no re-check is armed.
  if (failure) {
    if (!shown()) co_return;
    setBusy(false);
    setStatus(texts().checkoutFailure + QStringLiteral(": ") + failureText(failure));
    co_return;
  }
  co_await pollOrderStatus(std::move(context), std::move(isMounted), std::move(setStatus), std::move(onSuccess),
                           std::move(periodKey), options.popCheckoutOnSuccess, std::move(options.successPlan),
                           std::move(orderRef), kMaxRetries, PollKind::checkout);
}

QCoro::Task<> OrderCheckoutController::pollOrderStatus(std::shared_ptr<CheckoutContext> context, IsMounted isMounted,
                                                       SetStatus setStatus, OnSuccess onSuccess, QString periodKey,
                                                       bool popCheckoutOnSuccess, std::optional<Plan> successPlan,
                                                       QString orderRef, int maxRetries, PollKind kind) {
  QPointer<OrderCheckoutController> self(this);
  auto shown = [&] { return isMounted() && context->mounted(); };
  // A checkout's own poll takes over from a running re-check, which would otherwise leave the
  // new order unpolled; anything else joins nothing and returns.
  const bool takesOver = kind == PollKind::checkout && polling_ && pollIsRecheck_;
  // A refused poll leaves the status text alone, because the poll already running owns it.
  if ((polling_ && !takesOver) || !shown()) co_return;
  // Drawing a new ticket makes the older poll's ticket stale, which is how a re-check learns that
  // it has been overtaken.
  const quint64 ticket = poll_.next();
  polling_ = true;
  pollIsRecheck_ = kind == PollKind::resumeRecheck;
  // Still this poll's controller and turn; an overtaken or orphaned poll ends without a word.
  auto current = [&] { return self && self->poll_.isCurrent(ticket); };
  // An overtaken poll must not clear polling_, which by then belongs to its successor.
  auto release = [&] {
    if (current()) self->polling_ = false;
  };

  auto texts = [&] { return FlowTexts::of(context->localizations()); };
  auto panel = panel_;
  setStatus(texts().polling);

  std::exception_ptr failure;
  try {
    bool paid = false;
    // The state is asked before the first pause, so an order already paid is noticed at once. A
    // pause follows every open answer, the last one included: 60 attempts take about 60 seconds
    // plus request time, the 8 of a re-check about 8.
    for (int attempt = 0; attempt < maxRetries && !paid; ++attempt) {
      if (!current() || !shown()) co_return release();
      const Json state = (co_await panel->checkOrder(orderRef)).value("data", Json());
      if (!current() || !shown()) co_return release();
      switch (checkoutOrderState(state, periodKey)) {
        case CheckoutOrderState::cancelled:
          // The order is settled, so coming back to the app must not start another poll.
          self->disarmWatcher();
          setStatus(texts().cancelled);
          co_return release();
        case CheckoutOrderState::paid:
          paid = true;
          break;
        case CheckoutOrderState::open:
          co_await Clock::instance().sleep(kPollPauseMs);
          break;
      }
    }
    if (!current() || !shown()) co_return release();

    // Timing out is not final: the payment may still complete in the other application. If this
    // poll is itself a re-check of the armed order, arming again changes nothing and the original
    // window runs on.
    if (!paid) {
      setStatus(texts().timeout);
      auto active = [isMounted, context] { return isMounted() && context->mounted(); };
      // Everything is captured by value because the closure outlives this coroutine's frame. The
      // controller is held weakly, so a waiting re-check does not depend on it staying alive.
      auto recheck = [self, context, isMounted, setStatus, onSuccess, periodKey, popCheckoutOnSuccess, successPlan,
                      orderRef]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->pollOrderStatus(context, isMounted, setStatus, onSuccess, periodKey, popCheckoutOnSuccess,
                                       successPlan, orderRef, kResumeRetries, PollKind::resumeRecheck);
      };
      self->armResumeRecheck(std::move(active), std::move(recheck), orderRef);
      co_return release();
    }

    self->disarmWatcher();
    setStatus(texts().paid);
    if (successPlan && context->mounted()) {
      const std::optional<bool> result = co_await context->showSuccess(*successPlan, periodKey, orderRef);
      // Both false and no result end the flow here; only an explicit true leads on to onSuccess
      // and the closing of the caller.
      if (!current() || !shown() || result != true) co_return release();
    }
    if (onSuccess) {
      co_await onSuccess();
      // onSuccess is the caller's code and may take long enough for the controller to go away, so
      // its turn is tested again before the page is closed.
      if (!current()) co_return release();
    }
    if (popCheckoutOnSuccess && context->mounted()) context->closeCaller(true);
  } catch (...) {
    failure = std::current_exception();
  }
  // One failed status request ends the poll rather than using up an attempt. A watcher that was
  // already armed stays armed, so the next return to the app polls again.
  if (failure && current() && shown()) setStatus(texts().pollingFailure + QStringLiteral(": ") + failureText(failure));
  release();
}

}  // namespace velloran
