/*
 * Turns account and wallet loads, the shell's parameters and user clicks into the values a page
 * reads, announced through the shared changed() signal. Loads, dialogs and navigation go through
 * the replaceable functions in deps_, run as coroutines that the public methods start without
 * awaiting. Account results pass through apply(), which drops any older than the one shown, while
 * a wallet answer counts only if its ticket is still the newest. The object may be destroyed while
 * a coroutine is suspended, so coroutines copy the function they await and test a QPointer before
 * they use members again.
 */
#include "screens/account/account_screen_state.h"

#include <QDebug>

#include "l10n/localization_scope.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/error_reporter.h"
#include "services/backend/remote_config_service.h"
#include "services/backend/web_error_text.h"
#include "services/desktop/alert_service.h"
#include "services/desktop/support_chat.h"
#include "theme/theme_controller.h"
#include "utils/formatters.h"
#include "widgets/js_thenable.h"
#include "widgets/navigator.h"
#include "widgets/qml_url.h"
#include "widgets/snack_bar_service.h"
#include "widgets/wallet_deposit_sheet.h"

namespace velloran {
namespace {

// While this is unset, defaults() hands out a struct with empty members, which the state's
// constructor then completes through withDefaults().
std::optional<AccountScreenDeps> gDefaults;

// The key is read as Latin-1 but the fallback as UTF-8, so Chinese literals may be passed only as
// the fallback.
QString text(const char *key, const char *fallback) {
  return LocalizationScope::instance().text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}
bool chinese() { return LocalizationScope::instance().chinese(); }

void logLine(const QString &prefix, std::exception_ptr error) {
  qWarning().noquote() << prefix + ErrorReporter::describe(error);
}

// The page's own API client, made on first use and shared by its wallet calls. Free
// coroutines: they hold the client themselves, whatever happens to the page meanwhile.
using WalletApi = std::shared_ptr<std::shared_ptr<AppApi>>;
// The holder is a pointer to a pointer so that the closures copying it share one slot: whichever
// runs first fills it and the others find the same client there.
std::shared_ptr<AppApi> walletApi(const WalletApi &holder) {
  if (!*holder) *holder = std::make_shared<AppApi>();
  return *holder;
}
// Parsing happens inside the coroutine, so an exception from it reaches the awaiter in the same
// way as one from the request.
QCoro::Task<WalletOverview> loadWalletWith(std::shared_ptr<AppApi> api) {
  co_return WalletOverview::fromJson(co_await api->getWallet());
}
QCoro::Task<bool> setAutoRenewWith(std::shared_ptr<AppApi> api, bool enabled) {
  co_return co_await api->setWalletAutoRenew(enabled);
}

// The session cache comes first: if its refresh throws, the load ends there and the data service
// is not asked.
QCoro::Task<AccountPageData> loadAccountPage(bool forceRefresh) {
  co_await ApiConfig().refreshSessionCache();
  co_return co_await UserDataService::instance().getAccountPageData(forceRefresh);
}

// Whatever the awaited call yields is discarded, which gives this the plain Task<> shape that the
// showDialog member needs.
QCoro::Task<> showDialogAndWait(QUrl source, QVariantMap properties) {
  co_await DialogPresenter::instance().showDialog(std::move(source), std::move(properties));
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QUrl &aboutDialogUrl() {
  static const QUrl url = velloranQmlUrl(QStringLiteral("screens/account/AccountAboutDialog.qml"));
  return url;
}

}  // namespace

// Works on a copy and touches only empty members, so a caller can replace loadWallet alone and
// still get the production version of the rest.
AccountScreenDeps AccountScreenDeps::withDefaults() const {
  AccountScreenDeps d = *this;
  if (!d.loadAccount) d.loadAccount = loadAccountPage;
  // One holder per call: the wallet functions made here share a client, while the next
  // withDefaults() gets a separate one. If all three are replaced, no client is ever created from
  // it.
  const WalletApi holder = std::make_shared<std::shared_ptr<AppApi>>();
  if (!d.loadWallet) d.loadWallet = [holder] { return loadWalletWith(walletApi(holder)); };
  if (!d.setAutoRenew) d.setAutoRenew = [holder](bool enabled) { return setAutoRenewWith(walletApi(holder), enabled); };
  // The sheet receives the client itself and not a shared_ptr, so the captured holder is what
  // keeps it alive. runDeposit() holds a copy of this function for the length of its await.
  if (!d.openDeposit)
    d.openDeposit = [holder](std::int64_t shortfall) { return showWalletDepositSheet(shortfall, *walletApi(holder)); };
  if (!d.resetChatPreload) d.resetChatPreload = [] { return CustomerSupportService::resetPreload(); };
  if (!d.clearAuth) d.clearAuth = [] { return ApiConfig().clearAuth(); };
  if (!d.openChat) d.openChat = [] { return CustomerSupportService::openChat(); };
  if (!d.showChatError) {
    d.showChatError = [](std::exception_ptr error) {
      // The canvas value is read when the error occurs, so it follows the theme in force at that
      // moment.
      CustomerSupportService::showOpenChatError({ThemeController::instance().tokens().canvas(), nullptr}, error);
    };
  }
  if (!d.confirm) d.confirm = [](ActionDialogOptions o) { return DialogPresenter::instance().showActionDialog(o); };
  if (!d.showDialog) d.showDialog = showDialogAndWait;
  if (!d.showSnackBar) d.showSnackBar = [](QString message) { SnackBarService::instance().showMessage(message); };
  if (!d.checkAlert) {
    d.checkAlert = [](QObject *context, qint64 expiredAt, qint64 total, qint64 used) {
      return AlertService::instance().checkAndShowAlert(context, expiredAt, total, used);
    };
  }
  if (!d.backupHost) d.backupHost = [] { return RemoteConfigService::instance().contactInfo().backupHost(); };
  if (!d.pushPage) {
    d.pushPage = [](QUrl page, QVariantMap properties) {
      return Navigator::instance().push(std::move(page), std::move(properties));
    };
  }
  return d;
}

AccountScreenDeps AccountScreenDeps::defaults() { return gDefaults.value_or(AccountScreenDeps{}); }
// Affects states constructed afterwards; existing ones keep the deps_ they were built with.
void AccountScreenDeps::setDefaults(std::optional<AccountScreenDeps> deps) { gDefaults = std::move(deps); }

AccountScreenState::AccountScreenState(QObject *parent) : AccountScreenState(AccountScreenDeps::defaults(), parent) {}

// Completing deps here leaves no empty member in deps_, which is why the methods below call them
// without a check.
AccountScreenState::AccountScreenState(AccountScreenDeps deps, QObject *parent)
    : QObject(parent), deps_(deps.withDefaults()) {
  // Plan names and state words are localised when read.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &AccountScreenState::changed);
}

AccountScreenState::~AccountScreenState() = default;

// ---- life cycle -------------------------------------------------------------------------------

void AccountScreenState::start(bool isActive, int refreshCounter) {
  // A repeated call is ignored along with its arguments; later values have to come through
  // update().
  if (started_) return;
  started_ = true;
  // Stored before the loads start, because a finished load ends in checkAlerts(), which reads
  // isActive_.
  isActive_ = isActive;
  refreshCounter_ = refreshCounter;
  load(false);
  refreshWallet();
}

// Before start() this acts as start(). Afterwards, going inactive to active with the counter still
// at 3 reloads the wallet and takes an account snapshot; a counter going from 3 to 4 reloads the
// wallet and forces an account load. When both happen, the forced load replaces the snapshot.
void AccountScreenState::update(bool isActive, int refreshCounter) {
  if (!started_) {
    start(isActive, refreshCounter);
    return;
  }
  // Both comparisons need the old values, so they must stay ahead of the assignments.
  const bool counterChanged = refreshCounter != refreshCounter_;
  const bool becameActive = !isActive_ && isActive;
  isActive_ = isActive;
  refreshCounter_ = refreshCounter;
  if (counterChanged || becameActive) refreshWallet();
  if (becameActive) {
    // Gives the view a new value for each return to the tab; the changed() below publishes it.
    ++replayToken_;
    if (!counterChanged) refreshAccountSnapshot();
  }
  if (counterChanged) load(true);
  Q_EMIT changed();
  // Checks the data already in hand; a load started above checks again through apply() when its
  // result is accepted.
  if (becameActive) checkAlerts();
}

// The returned task is dropped on purpose: a QCoro coroutine starts at once and carries on without
// its task object. The ticket is taken here, so tickets follow the order in which loads start, not
// the order in which they finish.
void AccountScreenState::load(bool forceRefresh) { runLoad(++loadTicket_, forceRefresh); }

QCoro::Task<> AccountScreenState::runLoad(quint64 ticket, bool forceRefresh) {
  QPointer<AccountScreenState> self(this);
  // The local copy keeps the function and its captures alive during the await, even if this object
  // and its deps_ are destroyed.
  const auto loadAccount = deps_.loadAccount;
  try {
    AccountPageData data = co_await loadAccount(forceRefresh);
    if (self) apply(ticket, std::move(data), nullptr);
  } catch (...) {
    // A failure goes through apply() too, so it replaces content already on show with the error,
    // unless a newer result has been applied.
    if (self) apply(ticket, std::nullopt, std::current_exception());
  }
}

// The quiet variant of load(): a failure is only logged and leaves the page as it is. Its ticket
// still counts, so once this result is applied, an older load arriving later is dropped; if this
// one fails, that older load can still be applied.
QCoro::Task<> AccountScreenState::refreshAccountSnapshot() {
  QPointer<AccountScreenState> self(this);
  const quint64 ticket = ++loadTicket_;
  const auto loadAccount = deps_.loadAccount;
  try {
    AccountPageData data = co_await loadAccount(false);
    // Shown only while the tab is in view and no newer load was started meanwhile.
    if (!self || !isActive_ || ticket != loadTicket_) co_return;
    apply(ticket, std::move(data), nullptr);
  } catch (...) {
    logLine(QStringLiteral("Account cache refresh failed: "), std::current_exception());
  }
}

// With tickets 4 and 5 under way, 5 landing first sets appliedTicket_ to 5 and 4 is then refused;
// if 4 lands first, both are shown in turn. Data and error are replaced together, so a success
// clears an old error and a failure clears old data.
bool AccountScreenState::apply(quint64 ticket, std::optional<AccountPageData> data, std::exception_ptr error) {
  if (ticket <= appliedTicket_) return false;
  appliedTicket_ = ticket;
  data_ = std::move(data);
  error_ = error;
  Q_EMIT changed();
  if (data_) checkAlerts();
  return true;
}

void AccountScreenState::retry() {
  if (retrying_) return;
  runRetry();
}

QCoro::Task<> AccountScreenState::runRetry() {
  QPointer<AccountScreenState> self(this);
  // While this is set, view() reports Loading, which hides the previous error during the new
  // attempt.
  retrying_ = true;
  Q_EMIT changed();
  // runLoad() turns a load failure into an applied error instead of throwing, so the flag is reset
  // below after either outcome.
  co_await runLoad(++loadTicket_, true);
  if (!self) co_return;
  retrying_ = false;
  Q_EMIT changed();
}

QCoro::Task<> AccountScreenState::refreshWallet() {
  QPointer<AccountScreenState> self(this);
  const quint64 ticket = ++walletTicket_;
  const auto loadWallet = deps_.loadWallet;
  std::optional<WalletOverview> wallet;
  try {
    wallet = co_await loadWallet();
  } catch (...) {
    // A failed load counts as having no wallet. If it is still the newest, wallet_ is emptied,
    // which hides the auto-renew row and makes balanceText() fall back to the account's balance.
    wallet.reset();
  }
  // An answer overtaken by a newer load (one started after a toggle) changes nothing.
  if (!self || ticket != walletTicket_) co_return;
  wallet_ = std::move(wallet);
  // A fresh wallet takes over from the locally remembered switch position, but not during a
  // toggle, whose outcome the wallet may not reflect yet.
  if (wallet_ && !autoRenewBusy_) autoRenewOverride_.reset();
  Q_EMIT changed();
}

// Called both when data arrives and when the tab becomes active, since either can be the condition
// that was missing.
void AccountScreenState::checkAlerts() {
  if (!isActive_ || !data_) return;
  const AccountTrafficFigures figures = traffic();
  const std::int64_t expiry = subscribeInt("expired_at");
  // subscribeInt() yields 0 for a missing key, so a subscription without an expiry gets no
  // reminder, nor does one without a positive traffic total.
  if (figures.total <= 0 || expiry <= 0) return;
  // alertContext_ is a QPointer, so this passes null once the item has been destroyed.
  deps_.checkAlert(alertContext_.data(), expiry, figures.total, figures.used);
}

// ---- auto-renew -------------------------------------------------------------------------------

void AccountScreenState::toggleAutoRenew(bool value) { runToggle(value); }

// Shows the new position at once and corrects it later. Switching from off to on sets the override
// to true; the reply then replaces it with the value the server reports, while an exception puts
// it back to false and shows a message.
QCoro::Task<> AccountScreenState::runToggle(bool value) {
  QPointer<AccountScreenState> self(this);
  if (autoRenewBusy_ || !wallet_ || value == autoRenewChecked()) {
    // The view shows the state's value only: a refused click snaps back.
    Q_EMIT changed();
    co_return;
  }
  // Must be read before the override is set, because autoRenewChecked() prefers the override.
  const bool previous = autoRenewChecked();
  autoRenewBusy_ = true;
  autoRenewOverride_ = value;
  Q_EMIT changed();
  const auto setAutoRenew = deps_.setAutoRenew;
  const auto showSnackBar = deps_.showSnackBar;
  try {
    const bool enabled = co_await setAutoRenew(value);
    if (self) {
      autoRenewOverride_ = enabled;
      // The new ticket also overtakes a wallet load begun before the toggle, whose answer could
      // carry the old setting.
      refreshWallet();
    }
  } catch (...) {
    if (self) {
      autoRenewOverride_ = previous;
      showSnackBar(webErrorText(std::current_exception(), chinese(), WebErrorContext::general));
    }
  }
  if (!self) co_return;
  autoRenewBusy_ = false;
  Q_EMIT changed();
}

// ---- logout -----------------------------------------------------------------------------------

void AccountScreenState::logout() { runLogout(); }

QCoro::Task<> AccountScreenState::runLogout() {
  QPointer<AccountScreenState> self(this);
  ActionDialogOptions options;
  options.icon = QStringLiteral("logout");
  options.title = text("accountLogout", "退出登录");
  options.message = QStringLiteral("退出后需要重新登录，当前设备的本地登录状态会被清除。");
  options.primaryLabel = text("accountLogout", "退出登录");
  options.secondaryLabel = text("accountCancel", "取消");
  options.primaryTone = VelloranActionTone::Danger;
  const auto confirm = deps_.confirm;
  const std::optional<QString> answer = co_await confirm(options);
  // An empty optional compares unequal to "primary", so a dialog that ends without an answer
  // cancels the logout.
  if (!self || answer != QStringLiteral("primary")) co_return;
  co_await signOut();
}

// Shares the logout path but asks for no confirmation.
void AccountScreenState::reLogin() { signOut(); }

QCoro::Task<> AccountScreenState::signOut() {
  QPointer<AccountScreenState> self(this);
  // A second request during a running sign-out returns here, so loggedOut() is not emitted twice
  // for it.
  if (signingOut_) co_return;
  signingOut_ = true;
  const auto resetChatPreload = deps_.resetChatPreload;
  const auto clearAuth = deps_.clearAuth;
  // A failing chat reset must not keep the user signed in after a confirmed logout.
  try {
    co_await resetChatPreload();
  } catch (...) {
    logLine(QStringLiteral("Support chat reset before logout failed: "), std::current_exception());
  }
  // Runs even if the page vanished during the chat reset: clearAuth is a local copy, and self is
  // tested only afterwards.
  co_await clearAuth();
  if (!self) co_return;
  signingOut_ = false;
  // Emitted last, with the flag already reset, so a slot may destroy this object without anything
  // touching it afterwards.
  Q_EMIT loggedOut();
}

// ---- support, dialogs and pages ---------------------------------------------------------------

void AccountScreenState::openSupport() { runSupport(); }

QCoro::Task<> AccountScreenState::runSupport() {
  QPointer<AccountScreenState> self(this);
  const auto openChat = deps_.openChat;
  const auto showChatError = deps_.showChatError;
  try {
    co_await openChat();
  } catch (...) {
    if (self) showChatError(std::current_exception());
  }
}

void AccountScreenState::showAbout() {
  // The host is fetched at each opening, so the dialog gets the value current at that time.
  deps_.showDialog(aboutDialogUrl(), {{QStringLiteral("backupHost"), deps_.backupHost()}});
}

void AccountScreenState::openHelp() {
  push(velloranQmlUrl(QStringLiteral("screens/help/NativeHelpCenterScreen.qml")), {});
}
void AccountScreenState::openTerms() { push(velloranQmlUrl(QStringLiteral("screens/legal/TosScreen.qml")), {}); }
void AccountScreenState::openPrivacy() {
  push(velloranQmlUrl(QStringLiteral("screens/legal/PrivacyScreen.qml")), {});
}

QCoro::Task<> AccountScreenState::push(QUrl page, QVariantMap properties) {
  const auto pushPage = deps_.pushPage;
  co_await pushPage(std::move(page), std::move(properties));
}

void AccountScreenState::openNotices() {
  if (openingNotices_) return;
  runNotices();
}

QCoro::Task<> AccountScreenState::runNotices() {
  QPointer<AccountScreenState> self(this);
  openingNotices_ = true;
  try {
    // A handler set from C++ takes precedence over the JS one.
    if (markSeen_) {
      const auto markSeen = markSeen_;
      co_await markSeen();
    } else {
      co_await callJsAndAwait(markSeenHandler_, this);
    }
  } catch (...) {
    // Only logged: the notice centre opens whether or not the marking worked.
    logLine(QStringLiteral("Mark announcements seen failed: "), std::current_exception());
  }
  if (!self) co_return;
  // Reset before the push, so the guard covers the wait for the handler and not the time the page
  // is open.
  openingNotices_ = false;
  const auto pushPage = deps_.pushPage;
  QVariantMap properties;
  properties.insert(QStringLiteral("embedded"), false);
  properties.insert(QStringLiteral("readHandler"), QVariant::fromValue(noticeReadHandler_));
  co_await pushPage(velloranQmlUrl(QStringLiteral("screens/notices/NoticeCenterScreen.qml")), properties);
  if (self) Q_EMIT refreshNoticesRequested();
}

void AccountScreenState::openOrders() { runOrders(); }

QCoro::Task<> AccountScreenState::runOrders() {
  QPointer<AccountScreenState> self(this);
  const auto pushPage = deps_.pushPage;
  QVariantMap properties;
  properties.insert(QStringLiteral("onPaid"), QVariant::fromValue(onPaidHandler_));
  co_await pushPage(velloranQmlUrl(QStringLiteral("screens/orders/NativeOrderManagementScreen.qml")), properties);
  if (!self) co_return;
  // Passes forceRefresh as false, and the result is shown only if the tab is active when it
  // arrives.
  refreshAccountSnapshot();
  refreshWallet();
}

void AccountScreenState::openDeposit(double shortfall) {
  if (depositOpen_) return;
  // Fractions are cut off and negatives become zero: 1250.9 gives 1250 and -5 gives 0.
  runDeposit(std::max<std::int64_t>(0, static_cast<std::int64_t>(shortfall)));
}

void AccountScreenState::openAutoRenewTopUp() {
  if (wallet_) openDeposit(static_cast<double>(wallet_->autoRenew.shortfall));
}

QCoro::Task<> AccountScreenState::runDeposit(std::int64_t shortfall) {
  QPointer<AccountScreenState> self(this);
  depositOpen_ = true;
  const auto openDeposit = deps_.openDeposit;
  std::optional<std::int64_t> credited;
  try {
    credited = co_await openDeposit(shortfall);
  } catch (...) {
    logLine(QStringLiteral("Top-up sheet failed: "), std::current_exception());
  }
  if (!self) co_return;
  depositOpen_ = false;
  // Empty when the sheet closed without a credit or failed; then there is no message and no
  // account load, but the wallet below reloads all the same.
  if (credited) {
    const QString amount = walletAmount(*credited);
    deps_.showSnackBar(chinese() ? QString::fromUtf8("已到账 ¥") + amount : QStringLiteral("¥%1 credited").arg(amount));
    // Forced, because the account data carries a balance of its own that the credit may have
    // outdated.
    load(true);
  }
  co_await refreshWallet();
}

// ---- inputs and read-outs ---------------------------------------------------------------------

void AccountScreenState::setConnectionStatusText(const QString &v) {
  // changed() is the notifier of every property here, so a needless emit would make all bindings
  // read again.
  if (statusText_ == v) return;
  statusText_ = v;
  Q_EMIT changed();
}

void AccountScreenState::setConnectionStatusName(const QString &v) {
  if (statusName_ == v) return;
  statusName_ = v;
  Q_EMIT changed();
}

void AccountScreenState::setAlertContext(QObject *context) {
  if (alertContext_ == context) return;
  alertContext_ = context;
  Q_EMIT changed();
}

int AccountScreenState::view() const {
  // The order matters: a retry hides the last error. Ordinary reloads set no flag, so the current
  // content or error stays until a result is applied.
  if (retrying_) return Loading;
  if (error_) return Error;
  return data_ ? Content : Loading;
}

bool AccountScreenState::errorIsAuth() const {
  if (!error_) return false;
  try {
    // An exception_ptr cannot be inspected directly, so it is rethrown to reach its type.
    // Exceptions other than AppApiException end in the empty handler and count as non-auth.
    std::rethrow_exception(error_);
  } catch (const AppApiException &e) {
    return e.statusCode == 401 || e.statusCode == 403;
  } catch (...) {
  }
  return false;
}

QString AccountScreenState::errorMessage() const {
  if (!error_) return {};
  if (errorIsAuth()) return text("accountReLogin", "Please re-login");
  return webErrorText(error_, chinese(), WebErrorContext::pageLoad);
}

// Returns 0 without data or without the key, so callers cannot tell a missing value from a real
// zero.
std::int64_t AccountScreenState::subscribeInt(const char *key) const {
  if (!data_) return 0;
  const Json *value = findKey(data_->subscribe, key);
  return value ? toLenientInt(*value) : 0;
}

// Resolved on each read and not cached, so plan names follow a language change.
AccountPlanSummary AccountScreenState::planSummary() const {
  if (!data_) return {};
  return resolveAccountPlanSummary(data_->plans, data_->subscribe, data_->user.planId);
}

AccountTrafficFigures AccountScreenState::traffic() const {
  return data_ ? accountTrafficFigures(data_->subscribe) : AccountTrafficFigures{};
}

double AccountScreenState::expiredAt() const { return static_cast<double>(subscribeInt("expired_at")); }
double AccountScreenState::resetDays() const { return static_cast<double>(subscribeInt("reset_day")); }

bool AccountScreenState::autoRenewVisible() const {
  return wallet_ && wallet_->autoRenew.eligible && wallet_->autoRenewActive;
}

bool AccountScreenState::autoRenewChecked() const {
  // The override wins, so a click shows before the server replies and holds until refreshWallet()
  // drops it.
  if (autoRenewOverride_) return *autoRenewOverride_;
  return wallet_ && wallet_->autoRenew.enabled;
}

QString AccountScreenState::autoRenewText() const {
  if (!wallet_) return {};
  const WalletAutoRenew &renew = wallet_->autoRenew;
  if (autoRenewTopUp()) {
    // The amount goes in after the text lookup, so a translation can place {amount} anywhere. The
    // trailing separator sets the text off from the top-up action.
    return text("accountAutoRenewShortfall", "Auto-renew needs ¥{amount} more")
               .replace(QLatin1String("{amount}"), walletAmount(renew.shortfall)) +
           QStringLiteral(" · ");
  }
  return text("accountAutoRenewFromBalance", "Auto-renew · ¥{amount} from balance before expiry")
      .replace(QLatin1String("{amount}"), walletAmount(renew.amount));
}

bool AccountScreenState::autoRenewTopUp() const {
  // Uses the displayed switch position with the last loaded balance flag, so the hint can appear
  // as soon as the switch is turned on.
  return wallet_ && autoRenewChecked() && !wallet_->autoRenew.balanceSufficient;
}

QString AccountScreenState::email() const { return data_ ? data_->user.email : QString(); }

QString AccountScreenState::balanceText() const {
  // The wallet's balance is preferred; the account's stands in while the wallet is loading or has
  // failed.
  if (wallet_) return Formatters::formatCurrency(wallet_->balance);
  return data_ ? Formatters::formatCurrency(data_->user.balance) : QString();
}

}  // namespace velloran
