/*
 * Pays a single order against the back end on behalf of a test page and shows the progress in
 * properties. create() saves an order and keeps its reference; pay() then hands that reference to
 * the checkout controller, so create() has to have reported "created" first. Both run as
 * coroutines that outlive the call, so they reach the probe through a QPointer and do nothing to
 * it once its page is gone.
 */
#include "checkout_probe.h"

#include <QDebug>
#include <QPointer>
#include <QtQml/qqml.h>

#include "models/plan.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"

namespace velloran {
namespace {

// Turns a caught exception into a short text: the API's own code if it has one, else for example
// "status 503".
QString failureCode(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppApiException &e) {
    return e.code.value_or(QStringLiteral("status %1").arg(e.statusCode));
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
}

// Takes its arguments by value, so the coroutine holds them across the wait. done runs once, with
// either a reference or a failure, and not at all when the probe has gone.
QCoro::Task<> saveOrder(QPointer<CheckoutProbe> probe, std::shared_ptr<PanelApi> panel, int planId, QString periodKey,
                        std::function<void(QString, QString)> done) {
  QString ref, failure;
  try {
    const Json answer = co_await panel->saveOrder(planId, periodKey, std::nullopt);
    ref = QString::fromStdString(answer.value("data", Json("")).get<std::string>());
  } catch (...) {
    failure = failureCode(std::current_exception());
  }
  if (probe) done(ref, failure);
}

QCoro::Task<std::optional<Plan>> catalogPlan(std::shared_ptr<PanelApi> panel, int planId) {
  const Json plans = (co_await panel->getPlans()).value("data", Json::array());
  for (const Json &p : plans) {
    Plan plan = Plan::fromJson(p);
    if (plan.id == planId) co_return plan;
  }
  co_return std::nullopt;
}

}  // namespace

// panel_ is declared before controller_, so it already exists when the controller is given its
// share of it.
CheckoutProbe::CheckoutProbe(QObject *parent)
    : QObject(parent), panel_(std::make_shared<PanelApi>()),
      controller_(std::make_unique<OrderCheckoutController>(panel_)) {}

CheckoutProbe::~CheckoutProbe() = default;

void CheckoutProbe::registerQmlType() { qmlRegisterType<CheckoutProbe>("VelloranTestDriver", 1, 0, "CheckoutProbe"); }

void CheckoutProbe::setStatus(const QString &status) {
  status_ = status;
  Q_EMIT changed();
}

void CheckoutProbe::create() {
  QPointer<CheckoutProbe> self(this);
  setStatus(QStringLiteral("creating"));
  saveOrder(self, panel_, planId_, periodKey_, [self](QString ref, QString failure) {
    self->orderRef_ = ref;
    self->setStatus(failure.isEmpty() ? QStringLiteral("created") : QStringLiteral("create failed: ") + failure);
  });
}

void CheckoutProbe::pay() { payFlow(); }

QCoro::Task<> CheckoutProbe::payFlow() {
  QPointer<CheckoutProbe> self(this);
  auto panel = panel_;
  const int planId = planId_;
  CheckoutOptions options;
  options.popCheckoutOnSuccess = true;
  try {
    // A failed catalogue request is swallowed: the payment then goes on without a success plan.
    options.successPlan = co_await catalogPlan(panel, planId);
  } catch (...) {
  }
  if (!self) co_return;
  // Named, not temporaries of the awaited call: GCC 12 mishandles lambda temporaries there.
  auto context = std::make_shared<CheckoutContext>(this);
  OrderCheckoutController::IsMounted isMounted = [self] { return !self.isNull(); };
  OrderCheckoutController::SetBusy setBusy = [self](bool busy) {
    // The controller may call back after the page has closed, so each callback checks the probe
    // again.
    if (!self) return;
    self->busy_ = busy;
    Q_EMIT self->changed();
  };
  OrderCheckoutController::SetStatus setStatus = [self](QString status) {
    if (self) self->setStatus(status);
  };
  OrderCheckoutController::OnSuccess onSuccess = [self]() -> QCoro::Task<> {
    qInfo().noquote() << QStringLiteral("[CheckoutProbe] success");
    if (self) {
      ++self->successes_;
      Q_EMIT self->changed();
    }
    co_return;
  };
  QCoro::Task<> flow = controller_->checkoutAndPoll(context, isMounted, methodId_, setBusy, setStatus, onSuccess,
                                                    periodKey_, orderRef_, options);
  co_await std::move(flow);
}

}  // namespace velloran
