/*
 * Connects the services' own interfaces for notices, dialogs and checkout pages to the QML side.
 * bindServicePresenters() installs the adapters; from then on a service's call is translated here
 * into a request, a property map or a QML object and passed to the snack-bar service, the dialog
 * presenter or the Navigator. The usage alert is the exception: it builds its dialog itself, in
 * the window of the given item. Answers, where there are any, come back through coroutines.
 */
#include "widgets/service_presenters.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include "models/plan.h"
#include "services/backend/order_checkout_controller.h"
#include "services/desktop/snack_bar_host.h"
#include "widgets/dialog_presenter.h"
#include "widgets/navigator.h"
#include "widgets/qml_url.h"
#include "widgets/snack_bar_service.h"

namespace velloran {
namespace {

// Hands the services' bars to the interface's snack-bar service.
class InterfaceSnackBarHost final : public SnackBarHost {
 public:
  void show(SnackBarMessage message) override {
    SnackBarRequest request;
    request.message = message.text;
    request.background = message.background;
    request.foreground = message.textColor;
    request.persistent = message.persistent;
    if (message.action) {
      request.actionLabel = message.action->label;
      request.onAction = message.action->onPressed;
    }
    SnackBarService::instance().show(std::move(request));
  }
};

// The checkout's success page goes over the whole shell on the Navigator; the paying page is
// the route under it.
class NavigatorCheckoutNavigation final : public CheckoutNavigation {
 public:
  // Arguments are taken by value because the coroutine outlives the call that started it. A page
  // closed without a boolean result gives nothing, which the caller can tell apart from an
  // explicit false.
  QCoro::Task<std::optional<bool>> showSuccess(Plan plan, QString periodKey, QString orderRef) override {
    const QUrl source = velloranQmlUrl(QStringLiteral("screens/orders/OrderSuccessScreen.qml"));
    QVariantMap properties;
    properties.insert(QStringLiteral("planName"), plan.name);
    properties.insert(QStringLiteral("planTransferEnable"), double(plan.transferEnable));
    properties.insert(QStringLiteral("periodKey"), periodKey);
    properties.insert(QStringLiteral("orderRef"), orderRef);
    const std::optional<QVariant> result = co_await Navigator::instance().push(source, properties);
    if (!result || result->typeId() != QMetaType::Bool) co_return std::nullopt;
    co_return result->toBool();
  }
  void closeCaller(bool result) override { Navigator::instance().pop(result); }
};

}  // namespace

// Without an item that sits in a window and belongs to a QML engine, the alert is silently not
// shown.
void QmlUsageAlertPresenter::show(QObject *context, const UsageAlert &alert) {
  auto *item = qobject_cast<QQuickItem *>(context);
  if (!item || !item->window()) return;
  QQmlEngine *engine = qmlEngine(item);
  if (!engine) return;
  QQmlComponent component(engine, velloranQmlUrl(QStringLiteral("widgets/UsageAlertDialog.qml")));
  QObject *dialog = component.createWithInitialProperties(
      {{QStringLiteral("parent"), QVariant::fromValue(item->window()->contentItem())},
       {QStringLiteral("icon"), alert.icon},
       {QStringLiteral("iconColor"), alert.iconColor},
       {QStringLiteral("title"), alert.title},
       {QStringLiteral("message"), alert.message}});
  if (!dialog) {
    qWarning().noquote() << "[AlertService] Cannot show the reminder: " + component.errorString();
    return;
  }
  // The "parent" property above is the visual parent; this sets the QObject parent, so a dialog
  // still open goes away with the window's content.
  dialog->setParent(item->window()->contentItem());
  // Connected before open() so that no closing is missed. The signal and method are named as text
  // because only a QObject pointer is known here.
  QObject::connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
  QMetaObject::invokeMethod(dialog, "open");
}

QCoro::Task<> showAppUpdateDialog(AppUpdateOffer offer) {
  const QVariantMap properties{
      {QStringLiteral("version"), offer.version},
      {QStringLiteral("url"), offer.url.value_or(QString())},
      {QStringLiteral("mandatory"), offer.mandatory},
      {QStringLiteral("changelog"), offer.changelog.value_or(QString())},
  };
  auto &presenter = DialogPresenter::instance();
  const int id = presenter.open(velloranQmlUrl(QStringLiteral("widgets/AppUpdateDialog.qml")), properties,
                                /*barrierDismissible=*/!offer.mandatory, /*dismissible=*/!offer.mandatory);
  auto answer = presenter.answer(id);
  co_await *answer;
}

// The two static hosts are registered by address, so they must live as long as services may use
// them; a second run registers the same two objects.
void bindServicePresenters() {
  static InterfaceSnackBarHost snackBars;
  SnackBarHost::bindInterfaceHost(&snackBars);
  AlertService::setDefaultPresenter(std::make_shared<QmlUsageAlertPresenter>());
  AppUpdateCoordinator::instance().setDefaultDialogShower(&showAppUpdateDialog);
  static NavigatorCheckoutNavigation checkoutNavigation;
  CheckoutNavigation::setInstance(&checkoutNavigation);
}

}  // namespace velloran
