#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/wallet.h"
#include "screens/account/account_rules.h"
#include "services/backend/user_data_service.h"
#include "widgets/dialog_presenter.h"

namespace velloran {

class Clock;

// Collaborators of the profile page. Empty members get the production ones: the user-data
// cache behind a session refresh, a wallet client of the page's own (made on first use), the
// support chat, the credential store, the dialog, snack-bar and reminder services, the remote
// configuration's contact block and the navigator.
struct AccountScreenDeps {
  std::function<QCoro::Task<AccountPageData>(bool forceRefresh)> loadAccount;
  std::function<QCoro::Task<WalletOverview>()> loadWallet;
  std::function<QCoro::Task<bool>(bool enabled)> setAutoRenew;
  std::function<QCoro::Task<>()> resetChatPreload;
  std::function<QCoro::Task<>()> clearAuth;
  std::function<QCoro::Task<>()> openChat;
  std::function<void(std::exception_ptr)> showChatError;
  std::function<QCoro::Task<std::optional<QString>>(ActionDialogOptions)> confirm;
  std::function<QCoro::Task<>(QUrl source, QVariantMap properties)> showDialog;
  std::function<void(QString message)> showSnackBar;
  std::function<bool(QObject *context, qint64 expiredAt, qint64 total, qint64 used)> checkAlert;
  std::function<QString()> backupHost;
  // Pushes a page over the shell; completes with the value it was popped with.
  std::function<QCoro::Task<std::optional<QVariant>>(QUrl page, QVariantMap properties)> pushPage;
  // The top-up sheet for a shortfall in cents over the page's wallet client; the credited cents,
  // none when it closed otherwise.
  std::function<QCoro::Task<std::optional<std::int64_t>>(std::int64_t shortfall)> openDeposit;

  // The members a test or the gallery left empty, filled with the production ones.
  AccountScreenDeps withDefaults() const;
  // What pages made by views use (tests and the gallery replace it; nullopt restores).
  static AccountScreenDeps defaults();
  static void setDefaults(std::optional<AccountScreenDeps> deps);
};

// The profile page's state: the account and wallet loads and what they show, auto-renew,
// logout, and the pages and dialogs the page opens. The view passes the shell's parameters;
// isActive and refreshCounter arrive together through update().
class AccountScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Inputs from the shell.
  Q_PROPERTY(QString connectionStatusText READ connectionStatusText WRITE setConnectionStatusText NOTIFY changed)
  Q_PROPERTY(QString connectionStatusName READ connectionStatusName WRITE setConnectionStatusName NOTIFY changed)
  // A JS function returning a thenable: awaited before the announcement centre opens.
  Q_PROPERTY(QJSValue markAnnouncementsSeenHandler READ markAnnouncementsSeenHandler WRITE
                 setMarkAnnouncementsSeenHandler NOTIFY changed)
  // A JS function: handed to the pushed announcement centre, which calls it when an announcement
  // is read there (the shell's unread-dot refresh).
  Q_PROPERTY(QJSValue noticeReadHandler READ noticeReadHandler WRITE setNoticeReadHandler NOTIFY changed)
  // A JS function returning a thenable: the shell's after-payment handler, for the orders page.
  Q_PROPERTY(QJSValue paidHandler READ onPaidHandler WRITE setOnPaidHandler NOTIFY changed)
  // The item the usage reminders show over.
  Q_PROPERTY(QObject *alertContext READ alertContext WRITE setAlertContext NOTIFY changed)

  Q_PROPERTY(int view READ view NOTIFY changed)
  Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
  Q_PROPERTY(bool errorIsAuth READ errorIsAuth NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  // Connection card.
  Q_PROPERTY(QString connectionState READ connectionState NOTIFY changed)
  Q_PROPERTY(QString connectionDetail READ connectionDetail NOTIFY changed)
  // Subscription card (numbers as reals: 64-bit values reach views as doubles).
  Q_PROPERTY(QString planName READ planName NOTIFY changed)
  Q_PROPERTY(int visualKind READ visualKind NOTIFY changed)
  Q_PROPERTY(double expiredAt READ expiredAt NOTIFY changed)
  Q_PROPERTY(double resetDays READ resetDays NOTIFY changed)
  Q_PROPERTY(double usedBytes READ usedBytes NOTIFY changed)
  Q_PROPERTY(double totalBytes READ totalBytes NOTIFY changed)
  Q_PROPERTY(double trafficValue READ trafficValue NOTIFY changed)
  Q_PROPERTY(int replayToken READ replayToken NOTIFY changed)
  // Auto-renew row.
  Q_PROPERTY(bool autoRenewVisible READ autoRenewVisible NOTIFY changed)
  Q_PROPERTY(bool autoRenewChecked READ autoRenewChecked NOTIFY changed)
  Q_PROPERTY(QString autoRenewText READ autoRenewText NOTIFY changed)
  // The auto-renew text ends in a "Top up" for the shortfall.
  Q_PROPERTY(bool autoRenewTopUp READ autoRenewTopUp NOTIFY changed)
  Q_PROPERTY(bool autoRenewBusy READ autoRenewBusy NOTIFY changed)
  // Basic info.
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)

 public:
  enum View { Loading, Error, Content };
  Q_ENUM(View)

  explicit AccountScreenState(QObject *parent = nullptr);
  explicit AccountScreenState(AccountScreenDeps deps, QObject *parent = nullptr);
  ~AccountScreenState() override;

  // Creation: the first account load (cache allowed) and the first wallet load.
  Q_INVOKABLE void start(bool isActive, int refreshCounter);
  // New parameters from the shell, both in one step.
  Q_INVOKABLE void update(bool isActive, int refreshCounter);

  Q_INVOKABLE void retry();
  Q_INVOKABLE void reLogin();
  Q_INVOKABLE void logout();
  Q_INVOKABLE void toggleAutoRenew(bool value);
  Q_INVOKABLE void openSupport();
  Q_INVOKABLE void showAbout();
  Q_INVOKABLE void openHelp();
  Q_INVOKABLE void openTerms();
  Q_INVOKABLE void openPrivacy();
  Q_INVOKABLE void openNotices();
  // The orders page; when it has closed, the account and the wallet reload.
  Q_INVOKABLE void openOrders();
  // The top-up sheet: the balance row's (no shortfall) and auto-renew's (its shortfall).
  Q_INVOKABLE void openDeposit(double shortfall = 0);
  Q_INVOKABLE void openAutoRenewTopUp();

  // The wallet reload (the top-up sheet awaits it too).
  QCoro::Task<> refreshWallet();
  // Tests: the shell's handler without a QML engine.
  void setMarkAnnouncementsSeen(std::function<QCoro::Task<>()> handler) { markSeen_ = std::move(handler); }

  QString connectionStatusText() const { return statusText_; }
  void setConnectionStatusText(const QString &v);
  QString connectionStatusName() const { return statusName_; }
  void setConnectionStatusName(const QString &v);
  QJSValue markAnnouncementsSeenHandler() const { return markSeenHandler_; }
  void setMarkAnnouncementsSeenHandler(const QJSValue &v) { markSeenHandler_ = v; }
  QJSValue noticeReadHandler() const { return noticeReadHandler_; }
  void setNoticeReadHandler(const QJSValue &v) { noticeReadHandler_ = v; }
  QJSValue onPaidHandler() const { return onPaidHandler_; }
  void setOnPaidHandler(const QJSValue &v) { onPaidHandler_ = v; }
  QObject *alertContext() const { return alertContext_; }
  void setAlertContext(QObject *context);

  int view() const;
  bool retrying() const { return retrying_; }
  bool isActive() const { return isActive_; }
  bool errorIsAuth() const;
  QString errorMessage() const;
  QString connectionState() const { return accountNormalizedState(statusName_); }
  QString connectionDetail() const { return accountConnectionDetail(statusText_, statusName_); }
  AccountPlanSummary planSummary() const;
  QString planName() const { return planSummary().name; }
  int visualKind() const { return planSummary().visualKind; }
  AccountTrafficFigures traffic() const;
  double expiredAt() const;
  double resetDays() const;
  double usedBytes() const { return static_cast<double>(traffic().used); }
  double totalBytes() const { return static_cast<double>(traffic().total); }
  double trafficValue() const { return traffic().fraction; }
  int replayToken() const { return replayToken_; }
  const std::optional<WalletOverview> &wallet() const { return wallet_; }
  bool autoRenewVisible() const;
  bool autoRenewChecked() const;
  QString autoRenewText() const;
  bool autoRenewTopUp() const;
  bool autoRenewBusy() const { return autoRenewBusy_; }
  QString email() const;
  QString balanceText() const;
  const std::optional<AccountPageData> &accountData() const { return data_; }

 Q_SIGNALS:
  void changed();
  // Logout or re-login cleared the session: the shell shows the sign-in screen.
  void loggedOut();
  // The announcement centre closed: the shell recomputes its unread dot.
  void refreshNoticesRequested();

 private:
  void load(bool forceRefresh);
  QCoro::Task<> runLoad(quint64 ticket, bool forceRefresh);
  QCoro::Task<> refreshAccountSnapshot();
  QCoro::Task<> runRetry();
  QCoro::Task<> runToggle(bool value);
  QCoro::Task<> runLogout();
  QCoro::Task<> signOut();
  QCoro::Task<> runSupport();
  QCoro::Task<> runNotices();
  QCoro::Task<> runOrders();
  QCoro::Task<> runDeposit(std::int64_t shortfall);
  QCoro::Task<> push(QUrl page, QVariantMap properties);
  // Applies a load's outcome when nothing newer was applied; false when it was dropped.
  bool apply(quint64 ticket, std::optional<AccountPageData> data, std::exception_ptr error);
  void checkAlerts();
  std::int64_t subscribeInt(const char *key) const;

  AccountScreenDeps deps_;
  QString statusText_;
  QString statusName_;
  QJSValue markSeenHandler_;
  QJSValue noticeReadHandler_;
  QJSValue onPaidHandler_;
  std::function<QCoro::Task<>()> markSeen_;
  QPointer<QObject> alertContext_;

  bool started_ = false;
  bool isActive_ = false;
  int refreshCounter_ = 0;
  // Account loads take increasing tickets; a result older than the one shown is dropped.
  quint64 loadTicket_ = 0;
  quint64 appliedTicket_ = 0;
  std::optional<AccountPageData> data_;
  std::exception_ptr error_;
  bool retrying_ = false;
  // Wallet loads too; only the newest one's answer or failure applies.
  quint64 walletTicket_ = 0;
  std::optional<WalletOverview> wallet_;
  bool autoRenewBusy_ = false;
  std::optional<bool> autoRenewOverride_;
  int replayToken_ = 0;
  bool signingOut_ = false;
  bool openingNotices_ = false;
  bool depositOpen_ = false;
};

}  // namespace velloran
