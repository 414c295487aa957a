/*
 * Runs the wallet deposit sheet, from loading the offers to the paid order. load() fetches the
 * wallet and the payment methods and preselects one of each; the select methods change that
 * choice, and payAmount() turns it into cents or nothing. pay() creates the order, reads what it
 * credits, then hands over to the checkout controller, whose callbacks report status, QR data and
 * success. Both coroutines can outlive the state object, so they check it again after each wait.
 * showWalletDepositSheet opens the sheet, waits for its answer and closes the state.
 */
#include "widgets/wallet_deposit_sheet.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

#include "l10n/localization_scope.h"
#include "models/record_error.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"
#include "utils/preference_store.h"
#include "widgets/dialog_presenter.h"
#include "widgets/rich_content_document.h"

namespace velloran {
namespace {

const char *kindName(WalletMethodKind kind) {
  switch (kind) {
    case WalletMethodKind::alipay: return "alipay";
    case WalletMethodKind::wechat: return "wechat";
    case WalletMethodKind::other: return "other";
  }
  // Reached only by a value outside the enumerators, for example one cast from an integer.
  return "other";
}

// The badge colour of the two payment brands; the others take the theme's muted surface.
QString brandColor(WalletMethodKind kind) {
  switch (kind) {
    case WalletMethodKind::alipay: return QStringLiteral("#1677FF");
    case WalletMethodKind::wechat: return QStringLiteral("#07C160");
    case WalletMethodKind::other: break;
  }
  return QStringLiteral("transparent");
}

// What a deposit credits: the order's total and its bonus (none counts 0), both numbers.
std::int64_t creditedOf(const Json &detail) {
  // A level that is missing or not an object becomes null, so any gap on the way ends in the one
  // amount_total error below.
  const Json data = detail.is_object() ? detail.value("data", Json()) : Json();
  const Json order = data.is_object() ? data.value("order", Json()) : Json();
  const Json total = order.is_object() ? order.value("amount_total", Json()) : Json();
  if (!total.is_number()) throw RecordTypeError("deposit order: amount_total is not a number");
  // Calling value() on order is valid here: total can only be a number if order was an object.
  const Json bonus = order.value("bonus", Json());
  if (!bonus.is_null() && !bonus.is_number()) throw RecordTypeError("deposit order: bonus is not a number");
  // A fractional number is cut toward zero, so 1999.9 counts as 1999.
  auto whole = [](const Json &n) { return n.is_number_integer() ? n.get<std::int64_t>() : std::int64_t(n.get<double>()); };
  return whole(total) + (bonus.is_null() ? 0 : whole(bonus));
}

}  // namespace

// Accepts one to six ASCII digits after trimming and returns cents: "12" gives 1200. Empty text,
// "12.5" and "-3" give 0, the same as a typed zero, so callers must range-check the result. Six
// digits at most also keep the product far from overflow.
std::int64_t walletCustomCents(const QString &text) {
  static const QRegularExpression wholeYuan(QStringLiteral("^[0-9]{1,6}$"));
  const QString trimmed = text.trimmed();
  if (!wholeYuan.match(trimmed).hasMatch()) return 0;
  return trimmed.toLongLong() * 100;
}

namespace wallet_sheet_layout {
// Up to three methods share one row, and four or more wrap in two columns. No methods gives 0
// columns, which methodTileWidth handles without dividing.
int methodColumns(int methodCount) { return methodCount <= 3 ? methodCount : 2; }
double methodTileWidth(double available, int columns) {
  if (columns <= 0) return available;
  return (available - (columns - 1) * kTileGap) / columns;
}
bool compactTile(double tileWidth) { return tileWidth < kCompactBelow; }
// Half the width after a gap of 10, at an aspect ratio of 2.1: 346 gives 168 wide and 80 high. The
// limits keep narrow and wide sheets between 64 and 96.
double customCardMinHeight(double available) { return std::clamp((available - 10) / 2 / 2.1, 64.0, 96.0); }
}  // namespace wallet_sheet_layout

// panel_ is built from the member api_ because the parameter has been moved from. Members
// initialise in declaration order, so api_ must be declared before panel_, and panel_ before
// checkout_.
WalletDepositSheetState::WalletDepositSheetState(std::int64_t shortfall, AppApi api, PreferenceStore *preferences,
                                                 QObject *parent)
    : QObject(parent),
      shortfall_(shortfall),
      api_(std::move(api)),
      panel_(std::make_shared<PanelApi>(api_)),
      checkout_(std::make_unique<OrderCheckoutController>(panel_)),
      context_(std::make_shared<CheckoutContext>(this)),
      preferences_(preferences) {}

WalletDepositSheetState::~WalletDepositSheetState() { close(); }

// Can be called more than once: both showWalletDepositSheet and the destructor do so, and the flag
// makes sure the controller is disposed once. After it, load() and pay() return at their start.
void WalletDepositSheetState::close() {
  if (closed_) return;
  closed_ = true;
  checkout_->dispose();
}

PreferenceStore &WalletDepositSheetState::preferences() const {
  return preferences_ ? *preferences_ : PreferenceStore::instance();
}

QString WalletDepositSheetState::errorText(const std::exception_ptr &error) const {
  return webErrorText(error, LocalizationScope::instance().chinese());
}

QCoro::Task<> WalletDepositSheetState::load() {
  // The state may be deleted during a wait. self turns null then, so it must be tested before any
  // member is touched after a co_await.
  QPointer<WalletDepositSheetState> self(this);
  if (closed_) co_return;
  loading_ = true;
  message_.reset();
  update();
  // Local copies live in the coroutine frame, so the calls in flight do not depend on members of a
  // state that may be gone.
  auto api = api_;
  auto panel = panel_;
  try {
    WalletOverview wallet = WalletOverview::fromJson(co_await api.getWallet());
    if (!self || !self->present()) co_return;
    const PanelResponse answer = co_await panel->getPaymentMethods();
    if (!self || !self->present()) co_return;
    // Both answers are parsed into locals before wallet_ and methods_ are assigned, so a failed
    // request or a malformed entry leaves the previous data in place.
    std::vector<PaymentMethod> methods;
    const Json list = answer.value("data", Json());
    if (!list.is_array()) throw RecordTypeError("payment methods: data is not a list");
    for (const Json &entry : list) methods.push_back(PaymentMethod::fromJson(entry));
    std::optional<qint64> stored;
    // A stored choice that cannot be read only costs the preselection, so it must not fail the
    // whole load.
    try {
      stored = preferences().getInt(QString::fromLatin1(kMethodPreference));
    } catch (...) {
    }

    wallet_ = std::move(wallet);
    selectedTier_ = -1;
    if (const std::optional<WalletTier> preferred = wallet_->preferredTier(shortfall_)) {
      // The preferred tier comes back as a value, while the selection is an index, so it is looked
      // up by equality. If there is none, selectedTier_ stays -1 and payAmount() has no tier to
      // use.
      const auto it = std::find(wallet_->tiers.begin(), wallet_->tiers.end(), *preferred);
      if (it != wallet_->tiers.end()) selectedTier_ = static_cast<int>(it - wallet_->tiers.begin());
    }
    methods_ = std::move(methods);
    selectedMethodId_.reset();
    // The remembered method counts only if it is still offered; otherwise the first one is taken,
    // and an empty list leaves nothing selected.
    const auto storedMethod = std::find_if(methods_.begin(), methods_.end(),
                                           [&](const PaymentMethod &m) { return stored && m.id == *stored; });
    if (storedMethod != methods_.end()) selectedMethodId_ = storedMethod->id;
    else if (!methods_.empty()) selectedMethodId_ = methods_.front().id;
  } catch (...) {
    if (self && self->present()) message_ = errorText(std::current_exception());
  }
  // Tested again because the catch block also leads here, possibly after a wait that the state did
  // not survive.
  if (!self || !self->present()) co_return;
  loading_ = false;
  update();
}

// An empty result means nothing can be paid: no wallet yet, a custom amount the wallet rejects, or
// no tier chosen. While customSelected_ is set, the tier index is ignored, even if it is still
// valid.
std::optional<std::int64_t> WalletDepositSheetState::payAmount() const {
  if (!wallet_) return std::nullopt;
  if (customSelected_) {
    const std::int64_t cents = walletCustomCents(customText_);
    if (!wallet_->isValidCustom(cents)) return std::nullopt;
    return cents;
  }
  if (selectedTier_ < 0 || selectedTier_ >= static_cast<int>(wallet_->tiers.size())) return std::nullopt;
  return wallet_->tiers[selectedTier_].amount;
}

QCoro::Task<> WalletDepositSheetState::pay() {
  QPointer<WalletDepositSheetState> self(this);
  const std::optional<std::int64_t> amount = payAmount();
  // paying_ is set before the first wait, so a second tap returns here instead of starting another
  // payment.
  if (closed_ || paying_ || !amount || !selectedMethodId_) co_return;
  const qint64 methodId = *selectedMethodId_;
  paying_ = true;
  message_.reset();
  update();
  auto api = api_;
  try {
    // The reference is kept when a later step fails, so another try goes on with the same order
    // instead of creating a second one.
    if (!orderRef_) {
      const QString ref = co_await api.createDeposit(*amount);
      if (!self || !self->present()) co_return;
      orderRef_ = ref;
      update();
    }
    // Fetched before checkout, so that onSuccess already has the result and needs no further
    // request.
    if (!creditedCents_) {
      const Json detail = co_await api.getOrderDetail(*orderRef_);
      if (!self || !self->present()) co_return;
      creditedCents_ = creditedOf(detail);
    }
    // Failing to remember the method must not stop the payment.
    try {
      preferences().setInt(QString::fromLatin1(kMethodPreference), methodId);
    } catch (...) {
    }

    // Named before the wait: an awaited call's lambda arguments would be destroyed twice.
    OrderCheckoutController::IsMounted isMounted = [self] { return self && self->present(); };
    // Does nothing because paying_ already marks the sheet busy for the whole of pay().
    OrderCheckoutController::SetBusy setBusy = [](bool) {};
    OrderCheckoutController::SetStatus setStatus = [self](QString text) {
      if (!self || !self->present()) return;
      self->message_ = text;
      self->update();
    };
    OrderCheckoutController::OnSuccess onSuccess = [self]() -> QCoro::Task<> {
      if (!self || !self->present()) co_return;
      // Set before closeRequested is emitted, so that a handler of that signal already finds the
      // result.
      self->result_ = self->creditedCents_;
      self->update();
      Q_EMIT self->closeRequested();
    };
    CheckoutOptions options;
    options.onQrCode = [self](QString payload) {
      if (!self || !self->present()) return;
      self->qrData_ = payload;
      self->update();
    };
    auto controller = checkout_.get();
    co_await controller->checkoutAndPoll(context_, isMounted, methodId, setBusy, setStatus, onSuccess,
                                         QStringLiteral("deposit"), *orderRef_, std::move(options));
  } catch (...) {
    if (self && self->present()) message_ = errorText(std::current_exception());
  }
  if (!self || !self->present()) co_return;
  paying_ = false;
  update();
}

// Leaves customText_ alone, so typed digits are still there when the custom card is chosen again.
void WalletDepositSheetState::selectTier(int index) {
  if (locked() || !wallet_ || index < 0 || index >= static_cast<int>(wallet_->tiers.size())) return;
  customSelected_ = false;
  selectedTier_ = index;
  update();
}

void WalletDepositSheetState::selectCustom() {
  if (locked() || customSelected_ || !customAvailable()) return;
  customSelected_ = true;
  update();
}

void WalletDepositSheetState::selectMethod(qint64 id) {
  if (locked()) return;
  // Only ids from the loaded list are accepted, so pay() is not given a method the sheet does not
  // offer.
  const bool known = std::any_of(methods_.begin(), methods_.end(), [id](const PaymentMethod &m) { return m.id == id; });
  if (!known || selectedMethodId_ == id) return;
  selectedMethodId_ = id;
  update();
}

void WalletDepositSheetState::setCustomText(const QString &text) {
  if (locked() || text == customText_) return;
  customText_ = text;
  update();
}

QString WalletDepositSheetState::balanceText() const { return wallet_ ? walletAmount(wallet_->balance) : QString(); }

QVariantList WalletDepositSheetState::tierList() const {
  QVariantList out;
  if (!wallet_) return out;
  for (const WalletTier &t : wallet_->tiers) {
    out.append(QVariantMap{{QStringLiteral("amountText"), walletAmount(t.amount)},
                           {QStringLiteral("bonusText"), t.bonus > 0 ? walletAmount(t.bonus) : QString()}});
  }
  return out;
}

// Needs a positive minimum and a range that is not reversed: limits of 0 and 0, or 500 and 100,
// turn the custom amount off.
bool WalletDepositSheetState::customAvailable() const {
  return wallet_ && wallet_->customMin > 0 && wallet_->customMax >= wallet_->customMin;
}
QString WalletDepositSheetState::customMinText() const { return wallet_ ? walletAmount(wallet_->customMin) : QString(); }
QString WalletDepositSheetState::customMaxText() const { return wallet_ ? walletAmount(wallet_->customMax) : QString(); }

bool WalletDepositSheetState::customInvalid() const {
  // Blank input is no error yet, although payAmount() is empty for it too.
  return customSelected_ && !customText_.trimmed().isEmpty() && !payAmount();
}

QString WalletDepositSheetState::customBonusText() const {
  const std::optional<std::int64_t> amount = payAmount();
  if (!customSelected_ || !amount || !wallet_) return {};
  // An empty string stands for no bonus, as in tierList().
  const std::int64_t bonus = wallet_->bonusFor(*amount);
  return bonus > 0 ? walletAmount(bonus) : QString();
}

QVariantList WalletDepositSheetState::methodList() const {
  QVariantList out;
  for (const PaymentMethod &m : methods_) {
    const WalletMethodKind kind = walletMethodKind(m.name, m.icon, m.payment);
    out.append(QVariantMap{{QStringLiteral("id"), qint64(m.id)},
                           {QStringLiteral("name"), m.name},
                           {QStringLiteral("kind"), QString::fromLatin1(kindName(kind))},
                           {QStringLiteral("brand"), brandColor(kind)},
                           {QStringLiteral("iconUrl"), richImageSource(m.icon.value_or(QString())).value_or(QString())}});
  }
  return out;
}

QVariant WalletDepositSheetState::selectedMethodValue() const {
  return selectedMethodId_ ? QVariant(*selectedMethodId_) : QVariant();
}

// Stays false until a wallet has loaded, so a load in progress or a failed first load does not
// count as having nothing to offer.
bool WalletDepositSheetState::unavailable() const { return wallet_ && (wallet_->tiers.empty() || methods_.empty()); }

QCoro::Task<std::optional<std::int64_t>> showWalletDepositSheet(std::int64_t shortfall, AppApi api) {
  auto *state = new WalletDepositSheetState(shortfall, std::move(api));
  QPointer<WalletDepositSheetState> guard(state);
  auto &presenter = DialogPresenter::instance();
  const int id = presenter.openSheet(QUrl(QString::fromLatin1(WalletDepositSheetState::kViewSource)),
                                     {{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(state)}});
  // The view holds the state until the host has let go of it after its exit.
  QObject::connect(&presenter, &QAbstractItemModel::rowsRemoved, state, [state, id] {
    if (!DialogPresenter::instance().answer(id)) state->deleteLater();
  });
  // Not awaited: the sheet is already open and shows its loading state while the requests run.
  state->load();
  auto answer = presenter.answer(id);
  const std::optional<QVariant> value = co_await *answer;
  // The state may have been deleted during the wait, hence the guard. Closing it disposes the
  // controller, and any load() or pay() still waiting gives up at its next check.
  if (guard) guard->close();
  // A sheet closed without an answer, or with one that cannot convert to a number, counts as no
  // deposit.
  if (!value || !value->canConvert<qint64>()) co_return std::nullopt;
  co_return value->toLongLong();
}

}  // namespace velloran
