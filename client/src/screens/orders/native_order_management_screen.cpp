/*
 * Drives the order page: it fetches the orders, splits them into an unpaid and a history section,
 * and runs details, cancelling and payment on a chosen order. Each action puts a mark in
 * busyMarks_ under its own number, and the sections derive their busy flags from those marks.
 * Outcomes are shown through one message with a tone, and a finished cancel or payment loads the
 * list again. The page can be destroyed or disposed during a wait, so coroutines that use it
 * afterwards hold a QPointer and test it before touching members.
 */
#include "screens/orders/native_order_management_screen.h"

#include <QDebug>
#include <algorithm>

#include "l10n/localization_scope.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"
#include "widgets/dialog_presenter.h"
#include "widgets/js_thenable.h"
#include "widgets/page_components.h"
#include "widgets/qml_url.h"
#include "widgets/rich_content_document.h"

namespace velloran {
namespace {

QString pick(bool chinese, const char *english, const char *chineseText) {
  return chinese ? QString::fromUtf8(chineseText) : QString::fromUtf8(english);
}

// The checkout's failure texts begin so (both languages): never shown as a success, even when
// the error's own text holds "paid".
const char *const kFailurePrefixes[] = {"Payment exception", "Status query failed", "支付异常", "查询状态失败"};

// The chooser's answer is the picked method's id; closed otherwise, none.
QCoro::Task<std::optional<qint64>> choosePaymentMethod(QVariantList methods) {
  const QUrl source = velloranQmlUrl(QStringLiteral("screens/orders/OrderPaymentMethodDialog.qml"));
  QVariantMap properties;
  properties.insert(QStringLiteral("methods"), methods);
  const std::optional<QVariant> answer = co_await DialogPresenter::instance().showDialog(source, properties);
  // A dialog closed without an answer and an answer that is no number both count as no choice.
  if (!answer || !answer->canConvert<qint64>()) co_return std::nullopt;
  co_return answer->toLongLong();
}

}  // namespace

// --- OrderSectionModel

void OrderSectionModel::setOrders(std::vector<NativeOrderItem> orders, const std::function<bool(const QString &)> &busy) {
  const bool countChanges = orders.size() != orders_.size();
  beginResetModel();
  orders_ = std::move(orders);
  busy_.assign(orders_.size(), false);
  for (size_t i = 0; i < orders_.size(); ++i) busy_[i] = busy(orders_[i].tradeNo);
  endResetModel();
  if (countChanges) Q_EMIT countChanged();
}

// Runs the test again for each row and reports just the rows whose flag differs, so starting an
// action on one order leaves the other rows of the view alone.
void OrderSectionModel::refreshBusy(const std::function<bool(const QString &)> &busy) {
  for (size_t i = 0; i < orders_.size(); ++i) {
    const bool now = busy(orders_[i].tradeNo);
    if (now == busy_[i]) continue;
    busy_[i] = now;
    const QModelIndex idx = index(static_cast<int>(i));
    Q_EMIT dataChanged(idx, idx, {BusyRole});
  }
}

int OrderSectionModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant OrderSectionModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const NativeOrderItem &order = orders_[index.row()];
  switch (role) {
    // Stores just the NativeOrderBase part of the item in the variant.
    case OrderRole: return QVariant::fromValue<NativeOrderBase>(order);
    case TradeNoRole: return order.tradeNo;
    case BusyRole: return bool(busy_[index.row()]);
  }
  return {};
}

QHash<int, QByteArray> OrderSectionModel::roleNames() const {
  return {{OrderRole, "order"}, {TradeNoRole, "tradeNo"}, {BusyRole, "busy"}};
}

// --- texts and tones

QString orderFriendlyError(const std::exception_ptr &error, bool chinese, const QString &english,
                           const QString &chineseFallback) {
  try {
    std::rethrow_exception(error);
  } catch (const AppApiException &) {
    return webErrorText(error, chinese, WebErrorContext::quickAction);
  } catch (...) {
  }
  return chinese ? chineseFallback : english;
}

// The order of the tests decides the tone. Failure prefixes come first and are matched with their
// case, then success words, then failure words, both in lower case. "Status query failed: paid" is
// Danger through its prefix, "Payment failed" is Danger through "fail", and "Opening payment"
// matches nothing and is Info.
int orderToneForMessage(const QString &text) {
  for (const char *prefix : kFailurePrefixes)
    if (text.startsWith(QString::fromUtf8(prefix))) return VelloranFeedbackTone::Danger;
  const QString lower = text.toLower();
  auto holds = [&lower](std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&lower](const char *w) { return lower.contains(QString::fromUtf8(w)); });
  };
  if (holds({"成功", "已完成", "success", "paid"})) return VelloranFeedbackTone::Success;
  if (holds({"失败", "错误", "fail", "error", "exception"})) return VelloranFeedbackTone::Danger;
  return VelloranFeedbackTone::Info;
}

// --- the page

NativeOrderManagementScreenState::NativeOrderManagementScreenState(QObject *parent)
    : NativeOrderManagementScreenState(nullptr, parent) {}

// Without a panel the page makes its own. The checkout controller is built from panel_, so panel_
// has to be declared before checkout_ in the class: members are initialised in declaration order.
NativeOrderManagementScreenState::NativeOrderManagementScreenState(std::shared_ptr<PanelApi> panel, QObject *parent)
    : QObject(parent),
      panel_(panel ? std::move(panel) : std::make_shared<PanelApi>()),
      checkout_(std::make_unique<OrderCheckoutController>(panel_)),
      context_(std::make_shared<CheckoutContext>(this)),
      unpaid_(new OrderSectionModel(this)),
      history_(new OrderSectionModel(this)) {}

NativeOrderManagementScreenState::~NativeOrderManagementScreenState() { dispose(); }

// Just the first call loads, and none does after dispose(); later loads go through reload() or
// follow an action.
void NativeOrderManagementScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  loadOrders();
}

// Can be called before the destructor, which calls it again; disposed_ makes the second call do
// nothing. Pending loads lose their ticket here, so their answers are dropped.
void NativeOrderManagementScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  loads_.invalidate();
  checkout_->dispose();
}

bool NativeOrderManagementScreenState::chinese() const {
  return orderTextsChinese(LocalizationScope::instance().locale());
}

QCoro::Task<> NativeOrderManagementScreenState::loadOrders() {
  QPointer<NativeOrderManagementScreenState> self(this);
  if (disposed_) co_return;
  // Each load takes a new ticket, and an answer is applied only while its ticket is current. Of
  // two overlapping loads, the later one fills the page even if the earlier one answers last.
  const quint64 ticket = loads_.next();
  // The local copy shares ownership, so the PanelApi stays alive through the wait even if the page
  // does not.
  auto panel = panel_;
  std::vector<NativeOrderItem> orders;
  std::exception_ptr failure;
  try {
    const PanelResponse answer = co_await panel->fetchOrders();
    const Json list = answer.value("data", Json());
    if (list.is_array()) {
      for (const Json &entry : list) {
        // Entries that are no objects, or have no trade number, are left out: the trade number is
        // the key for busy marks and for listed(). An exception from fromJson, however, fails the
        // whole load.
        if (!entry.is_object()) continue;
        NativeOrderItem item = NativeOrderItem::fromJson(entry);
        if (!item.tradeNo.isEmpty()) orders.push_back(std::move(item));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // self is tested first because loads_ is a member too. The checks also cover a failed load, so
  // an outdated failure cannot clear a newer list.
  if (!self || !self->shown() || !loads_.isCurrent(ticket)) co_return;
  hasResult_ = true;
  if (failure) {
    loadFailed_ = true;
    loadError_ = orderFriendlyError(failure, chinese(), QStringLiteral("Check your connection and try again."),
                                    QString::fromUtf8("请检查网络连接后重试。"));
    // A failed load empties both sections and orders_, so requests by trade number find nothing
    // until a load succeeds.
    applyOrders({});
  } else {
    loadFailed_ = false;
    loadError_.clear();
    // Newest first; the stable sort keeps orders with the same createdAt in the order received.
    std::stable_sort(orders.begin(), orders.end(),
                     [](const NativeOrderItem &a, const NativeOrderItem &b) { return a.createdAt > b.createdAt; });
    applyOrders(std::move(orders));
  }
  Q_EMIT changed();
}

// Splits the orders by status, 0 going to the unpaid section and any other value to the history,
// each keeping the sorted order. The busy tests have to match those in busyChanged(), or flags
// would flip at the next refresh without an action having changed.
void NativeOrderManagementScreenState::applyOrders(std::vector<NativeOrderItem> orders) {
  orders_ = std::move(orders);
  std::vector<NativeOrderItem> unpaid, history;
  for (const NativeOrderItem &o : orders_) (o.status == 0 ? unpaid : history).push_back(o);
  const auto busyCard = [this](const QString &t) { return isBusy(t) || payingTradeNo_ == t; };
  const auto busyRow = [this](const QString &t) { return isBusy(t); };
  unpaid_->setOrders(std::move(unpaid), busyCard);
  history_->setOrders(std::move(history), busyRow);
}

QCoro::Task<> NativeOrderManagementScreenState::reload() {
  QPointer<NativeOrderManagementScreenState> self(this);
  if (disposed_) co_return;
  message_.reset();
  // A counter rather than a flag, since reloads may overlap: with two running it is 2, and the
  // first to end leaves 1. loadOrders() keeps a fetch failure in the page's state instead of
  // throwing it, so the decrement is still reached.
  ++reloads_;
  Q_EMIT changed();
  co_await loadOrders();
  if (!self) co_return;
  --reloads_;
  Q_EMIT changed();
}

bool NativeOrderManagementScreenState::isBusy(const QString &tradeNo) const {
  return std::any_of(busyMarks_.begin(), busyMarks_.end(), [&](const auto &m) { return m.second == tradeNo; });
}

// Marks are kept per action, not per order, because one order can have several at once. If its
// details are requested twice under actions 7 and 8, the end of 7 leaves the order busy until 8
// ends too. The caller keeps the returned number for unmark().
quint64 NativeOrderManagementScreenState::mark(const QString &tradeNo) {
  const quint64 action = nextAction_++;
  busyMarks_[action] = tradeNo;
  busyChanged();
  return action;
}

// Removes the mark of one action; a number already removed is ignored and sends no signal.
void NativeOrderManagementScreenState::unmark(quint64 action) {
  if (busyMarks_.erase(action) > 0) busyChanged();
}

// Has to run after any change to busyMarks_ or payingTradeNo_, as the sections hold stored flags
// and do not see the change themselves. An unpaid order is also busy while it is the one being
// paid.
void NativeOrderManagementScreenState::busyChanged() {
  unpaid_->refreshBusy([this](const QString &t) { return isBusy(t) || payingTradeNo_ == t; });
  history_->refreshBusy([this](const QString &t) { return isBusy(t); });
  Q_EMIT changed();
}

void NativeOrderManagementScreenState::setMessage(const QString &text, int tone) {
  message_ = text;
  messageTone_ = tone;
  Q_EMIT changed();
}

void NativeOrderManagementScreenState::dismissMessage() {
  if (!message_) return;
  message_.reset();
  Q_EMIT changed();
}

// Returns a copy, so an action keeps its order when a load replaces orders_. The three request
// methods below look the order up here and ignore a trade number that is no longer listed.
std::optional<NativeOrderItem> NativeOrderManagementScreenState::listed(const QString &tradeNo) const {
  for (const NativeOrderItem &o : orders_)
    if (o.tradeNo == tradeNo) return o;
  return std::nullopt;
}

void NativeOrderManagementScreenState::requestDetails(const QString &tradeNo) {
  if (auto order = listed(tradeNo)) openOrderDetail(*order);
}
void NativeOrderManagementScreenState::requestCancel(const QString &tradeNo) {
  if (auto order = listed(tradeNo)) confirmCancel(*order);
}
void NativeOrderManagementScreenState::requestContinue(const QString &tradeNo) {
  if (auto order = listed(tradeNo)) continuePayment(*order);
}

// Loads one order's details, shows them and carries out the button chosen there. A failed fetch
// sets a message and opens no dialog.
QCoro::Task<> NativeOrderManagementScreenState::openOrderDetail(NativeOrderBase order) {
  QPointer<NativeOrderManagementScreenState> self(this);
  if (disposed_) co_return;
  const quint64 action = mark(order.tradeNo);
  message_.reset();
  Q_EMIT changed();
  auto panel = panel_;
  // Gives the parser the fields already known from the list. If the answer holds no object, the
  // detail is built from an empty object and this item.
  NativeOrderItem item;
  static_cast<NativeOrderBase &>(item) = order;
  std::optional<NativeOrderDetail> detail;
  try {
    const PanelResponse answer = co_await panel->getOrderDetail(order.tradeNo);
    const Json data = answer.value("data", Json());
    detail = NativeOrderDetail::fromJson(data.is_object() ? data : Json::object(), item);
  } catch (...) {
    if (self && self->shown()) {
      const bool zh = chinese();
      setMessage(orderFriendlyError(std::current_exception(), zh,
                                    QStringLiteral("Order details are unavailable. Try again shortly."),
                                    QString::fromUtf8("暂时无法加载订单详情，请稍后重试。")),
                 VelloranFeedbackTone::Danger);
    }
  }
  if (!self || !self->shown()) co_return;
  // The mark goes before the dialog opens: "continue" and "cancel" lead to continuePayment() and
  // cancelOrder(), which both return at once while anyBusy() holds.
  unmark(action);
  if (!detail) co_return;
  const std::optional<QString> choice = co_await showOrderDetailDialog(*detail);
  if (!self || !self->shown() || !choice) co_return;
  if (*choice == QLatin1String("continue")) co_await continuePayment(*detail);
  else if (*choice == QLatin1String("cancel")) co_await confirmCancel(*detail);
}

QCoro::Task<> NativeOrderManagementScreenState::confirmCancel(NativeOrderBase order) {
  QPointer<NativeOrderManagementScreenState> self(this);
  if (disposed_) co_return;
  const bool zh = chinese();
  ActionDialogOptions options;
  options.icon = QStringLiteral("receipt");
  options.title = pick(zh, "Cancel this order?", "取消订单？");
  options.message = pick(zh, "This unpaid order cannot be paid after it is cancelled.", "取消后，这笔待支付订单将无法继续支付。");
  options.primaryLabel = pick(zh, "Cancel order", "确认取消");
  options.secondaryLabel = pick(zh, "Keep order", "再想想");
  options.primaryTone = VelloranActionTone::Danger;
  const std::optional<QString> answer = co_await DialogPresenter::instance().showActionDialog(options);
  // A closed dialog gives an empty optional, which also differs from "primary", so only the
  // explicit confirmation goes on to cancel.
  if (!self || !self->shown() || answer != QStringLiteral("primary")) co_return;
  co_await cancelOrder(order.tradeNo);
}

QCoro::Task<> NativeOrderManagementScreenState::cancelOrder(QString tradeNo) {
  QPointer<NativeOrderManagementScreenState> self(this);
  // Tested after the confirmation, because another action may have started while the dialog was
  // open; the cancel is then dropped without a message.
  if (disposed_ || anyBusy()) co_return;
  const quint64 action = mark(tradeNo);
  setMessage(pick(chinese(), "Cancelling order...", "正在取消订单..."), VelloranFeedbackTone::Info);
  auto panel = panel_;
  try {
    co_await panel->cancelOrder(tradeNo);
    if (!self || !self->shown()) co_return;
    setMessage(pick(chinese(), "Order cancelled.", "订单已取消。"), VelloranFeedbackTone::Success);
    // loadOrders() and not reload(), which would clear the success message just set. It is not
    // awaited, so the busy mark ends without waiting for the new list.
    loadOrders();
  } catch (...) {
    if (self && self->shown()) {
      const bool zh = chinese();
      setMessage(orderFriendlyError(std::current_exception(), zh,
                                    QStringLiteral("The order could not be cancelled. Try again shortly."),
                                    QString::fromUtf8("暂时无法取消订单，请稍后重试。")),
                 VelloranFeedbackTone::Danger);
    }
  }
  // Reached after success and failure alike, so a failed cancel does not leave the order busy.
  if (self && self->shown()) unmark(action);
}

// Entries that are no objects or have an id below 1 are left out. Failures are not caught here;
// they pass through selectPaymentMethod() to the catch in continuePayment(), which shows the
// message.
QCoro::Task<std::vector<PaymentMethod>> NativeOrderManagementScreenState::loadPaymentMethods() {
  auto panel = panel_;
  const PanelResponse answer = co_await panel->getPaymentMethods();
  const Json list = answer.value("data", Json());
  std::vector<PaymentMethod> methods;
  if (list.is_array()) {
    for (const Json &entry : list) {
      if (!entry.is_object()) continue;
      PaymentMethod method = PaymentMethod::fromJson(entry);
      if (method.id >= 1) methods.push_back(std::move(method));
    }
  }
  co_return methods;
}

// Finds the method to pay with: none gives a warning, a single one is taken without asking, and
// several open the chooser. The loaded list is kept in paymentMethods_ and used for later
// payments. An empty result tells continuePayment() to stop.
QCoro::Task<std::optional<PaymentMethod>> NativeOrderManagementScreenState::selectPaymentMethod() {
  QPointer<NativeOrderManagementScreenState> self(this);
  if (!paymentMethods_) {
    std::vector<PaymentMethod> loaded = co_await loadPaymentMethods();  // a failure is not kept
    if (!self) co_return std::nullopt;
    paymentMethods_ = std::move(loaded);
  }
  if (!self->shown()) co_return std::nullopt;
  // A copy, so the picked id is looked up in the same list the chooser showed.
  const std::vector<PaymentMethod> methods = *paymentMethods_;
  if (methods.empty()) {
    setMessage(pick(chinese(), "No payment methods available.", "暂无可用支付方式。"), VelloranFeedbackTone::Warning);
    co_return std::nullopt;
  }
  if (methods.size() == 1) co_return methods.front();
  QVariantList options;
  for (const PaymentMethod &m : methods) {
    options.append(QVariantMap{{QStringLiteral("id"), qint64(m.id)},
                               {QStringLiteral("name"), m.name},
                               {QStringLiteral("iconUrl"), richImageSource(m.icon.value_or(QString())).value_or(QString())}});
  }
  const std::optional<qint64> picked = co_await choosePaymentMethod(options);
  if (!self || !self->shown() || !picked) co_return std::nullopt;
  for (const PaymentMethod &m : methods)
    if (m.id == *picked) co_return m;
  co_return std::nullopt;
}

QCoro::Task<> NativeOrderManagementScreenState::awaitOnPaid() {
  if (onPaid_) {
    // The copy keeps the callable, and whatever it captured, alive until its task ends, even if
    // the page goes away meanwhile. An exception from it passes on to the caller, unlike one from
    // the view's handler below.
    auto onPaid = onPaid_;
    co_await onPaid();
    co_return;
  }
  // The view's function: a rejection is the handler's own failure, the list reloads anyway.
  try {
    co_await callJsAndAwait(onPaidHandler_, this);
  } catch (const std::exception &e) {
    qWarning().noquote() << "[Orders] after-payment handler failed:" << e.what();
  }
}

// Takes an unpaid order through method choice, checkout and polling. It does not start while
// another action or payment is running. The order is marked busy from the method choice on, but
// payingTradeNo_ is set only once a method is known.
QCoro::Task<> NativeOrderManagementScreenState::continuePayment(NativeOrderBase order) {
  QPointer<NativeOrderManagementScreenState> self(this);
  if (disposed_ || anyBusy() || payingTradeNo_) co_return;
  const QString tradeNo = order.tradeNo;
  const quint64 action = mark(tradeNo);
  message_.reset();
  Q_EMIT changed();
  auto endAction = [self, action, tradeNo] {
    if (!self || !self->shown()) return;
    // payingTradeNo_ is cleared before unmark(), whose busyChanged() reads it; the other way round
    // the unpaid card would keep its busy flag. The comparison leaves another order's payment
    // alone.
    if (self->payingTradeNo_ == tradeNo) self->payingTradeNo_.reset();
    self->unmark(action);
  };
  try {
    const std::optional<PaymentMethod> method = co_await selectPaymentMethod();
    if (!self || !self->shown() || !method) co_return endAction();
    payingTradeNo_ = tradeNo;
    setMessage(pick(chinese(), "Opening payment and waiting for confirmation...", "正在打开支付并等待结果..."),
               VelloranFeedbackTone::Info);
    busyChanged();

    // Named before the wait: an awaited call's lambda arguments would be destroyed twice.
    OrderCheckoutController::IsMounted isMounted = [self] { return self && self->shown(); };
    // The controller's flag is ignored. A call just restores this action's mark if it is absent,
    // and endAction takes it off once the whole checkout is over.
    OrderCheckoutController::SetBusy setBusy = [self, action, tradeNo](bool) {
      if (!self || !self->shown()) return;
      if (self->busyMarks_.count(action) && self->busyMarks_[action] == tradeNo) return;
      self->busyMarks_[action] = tradeNo;
      self->busyChanged();
    };
    // The controller reports plain text, so the tone is worked out from the wording.
    OrderCheckoutController::SetStatus setStatus = [self](QString text) {
      if (self && self->shown()) self->setMessage(text, orderToneForMessage(text));
    };
    OrderCheckoutController::OnSuccess onSuccess = [self]() -> QCoro::Task<> {
      if (!self) co_return;
      // The after-payment handler finishes before the list is loaded, so the new list can show
      // what it changed. loadOrders() leaves the last status message in place.
      co_await self->awaitOnPaid();
      if (self && self->shown()) self->loadOrders();
    };
    CheckoutOptions options;
    options.successPlan = order.plan;
    auto controller = checkout_.get();
    co_await controller->checkoutAndPoll(context_, isMounted, method->id, setBusy, setStatus, onSuccess,
                                         order.periodKey, tradeNo, std::move(options));
  } catch (...) {
    if (self && self->shown()) {
      const bool zh = chinese();
      setMessage(orderFriendlyError(std::current_exception(), zh,
                                    QStringLiteral("Payment could not be started. Try again shortly."),
                                    QString::fromUtf8("暂时无法发起支付，请稍后重试。")),
                 VelloranFeedbackTone::Danger);
    }
  }
  // Runs after a finished checkout and after a failure; the path without a method calls it before
  // returning.
  endAction();
}

}  // namespace velloran
