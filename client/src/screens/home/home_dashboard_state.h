/*
 * Turns the shell's inputs into the texts, colours, locks and layout flags that the home page
 * binds to. Most input setters go through assign(), which drops an unchanged value, emits
 * changed() and calls scheduleRefresh(). Derived getters read the stored fields, many through the
 * pure home* rules, and all properties share the one changed() signal, so a single emission
 * re-evaluates their bindings. Mode changes and notice checks are coroutines that work against
 * replaceable proxy controls, notice sources and a clock, which have to be set before start().
 */
#pragma once

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "models/notice.h"
#include "services/backend/notice_read_state_service.h"
#include "screens/home/connection_motion.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/json.h"

namespace velloran {

// What the home page changes on the connection engine: the routing mode ("rule" or "global")
// and the TUN flag. Both take effect at the next connect. The engine's facade binds itself with
// setInstance; until then a memory-only implementation stands in.
class HomeProxyControls {
 public:
  // Implementations are handled through base pointers and references, so the destructor has to be
  // virtual.
  virtual ~HomeProxyControls() = default;
  virtual QString routingMode() const = 0;
  virtual bool tunEnabled() const = 0;
  // Reads are immediate while both writes are coroutines, so a caller has to co_await a write
  // before it may count on the change being finished. The mode is taken by value because a
  // coroutine copies its parameters into its frame; a reference could dangle after the first
  // suspension.
  virtual QCoro::Task<void> setRoutingMode(QString mode) = 0;
  virtual QCoro::Task<void> setTunEnabled(bool value) = 0;

  static HomeProxyControls &instance();
  static void setInstance(HomeProxyControls *controls);  // nullptr restores the memory one
};

class MemoryProxyControls final : public HomeProxyControls {
 public:
  QString routingMode() const override { return mode_; }
  bool tunEnabled() const override { return tun_; }
  QCoro::Task<void> setRoutingMode(QString mode) override;
  QCoro::Task<void> setTunEnabled(bool value) override;

 private:
  // These start values equal those of routingMode_ and tunEnabled_ in HomeDashboardState, so with
  // this implementation the page shows the same modes before and after start() copies them. Change
  // both places together.
  QString mode_ = QStringLiteral("rule");
  bool tun_ = false;
};

// The connection facade's settings, as the running app binds them.
class FacadeProxyControls final : public HomeProxyControls {
 public:
  // This class keeps no fields, unlike MemoryProxyControls, so there is no second copy of the mode
  // or the flag here that could fall behind the engine.
  QString routingMode() const override;
  bool tunEnabled() const override;
  QCoro::Task<void> setRoutingMode(QString mode) override;
  QCoro::Task<void> setTunEnabled(bool value) override;
};

struct HomePrimaryAction {
  QString label;
  QString icon;
  // Starts as false, so an action whose field is left unset gives a disabled button. The flag
  // covers the connection state only; primaryEnabled() also requires that no mode change is
  // running.
  bool pressable = false;
};

// Pure rules of the page (tests call them directly).
HomePrimaryAction homePrimaryAction(HomeConnectionUiState state);
QString homeSanitizedStatusMessage(const QString &statusMessage);
// noSubscription() passes the raw statusMessage_ here, not the sanitized text, so changing the
// sanitizing rule does not affect this test.
bool homeIsNoSubscriptionMessage(const QString &statusMessage);
bool homeSecondaryActionsLocked(HomeConnectionUiState state, bool isBusy);
// None for an absent, non-finite or non-positive rate.
std::optional<QString> inviteCashbackBadge(std::optional<double> rate, bool chinese);
double homeButtonDiameter(double windowWidth);
// The two side-by-side rules get availableWidth_ together with the text scale, while
// homeButtonDiameter() gets the whole window's width. Mixing up the two widths would shift the
// layout breakpoints.
bool homeFeatureCardsSideBySide(double availableWidth, double textScale);
bool homeModeControlsSideBySide(double availableWidth, double textScale);
double homeModeControlsMaxWidth(double textScale);
QString homeNoticeSummary(const QString &content, bool chinese);

// The home page's state: the shell's inputs, the locks and texts derived from them, the mode
// change procedure and the once-per-page unread-announcement check.
class HomeDashboardState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Inputs from the shell.
  Q_PROPERTY(int connectionState READ connectionState WRITE setConnectionState NOTIFY changed)
  Q_PROPERTY(bool isBusy MEMBER isBusy_ WRITE setIsBusy NOTIFY changed)
  Q_PROPERTY(bool isConnected MEMBER isConnected_ WRITE setIsConnected NOTIFY changed)
  Q_PROPERTY(QString statusMessage MEMBER statusMessage_ WRITE setStatusMessage NOTIFY changed)
  Q_PROPERTY(QVariant connectionWarning MEMBER connectionWarning_ WRITE setConnectionWarning NOTIFY changed)
  Q_PROPERTY(QVariant nodeName MEMBER nodeName_ WRITE setNodeName NOTIFY changed)
  Q_PROPERTY(QVariant latencyMs MEMBER latencyMs_ WRITE setLatencyMs NOTIFY changed)
  Q_PROPERTY(QVariant inviteCashbackRate MEMBER inviteCashbackRate_ WRITE setInviteCashbackRate NOTIFY changed)
  Q_PROPERTY(bool nodePickerAvailable MEMBER nodePickerAvailable_ WRITE setNodePickerAvailable NOTIFY changed)
  Q_PROPERTY(int noticeCheckDelay MEMBER noticeCheckDelay_ NOTIFY changed)
  Q_PROPERTY(int noticeRetryDelay MEMBER noticeRetryDelay_ NOTIFY changed)
  Q_PROPERTY(double windowWidth MEMBER windowWidth_ WRITE setWindowWidth NOTIFY changed)
  Q_PROPERTY(double availableWidth MEMBER availableWidth_ WRITE setAvailableWidth NOTIFY changed)
  Q_PROPERTY(double textScale MEMBER textScale_ WRITE setTextScale NOTIFY changed)
  // A JS function returning a thenable (or nothing); awaited after a mode change while connected.
  Q_PROPERTY(QJSValue reconnectHandler READ reconnectHandler WRITE setReconnectHandler NOTIFY changed)

  // Connect button.
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(QString primaryIcon READ primaryIcon NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QColor stateColor READ stateColor NOTIFY changed)
  Q_PROPERTY(QColor toneColor READ toneColor NOTIFY changed)
  Q_PROPERTY(double buttonDiameter READ buttonDiameter NOTIFY changed)
  // Status line.
  Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
  Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY changed)
  Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
  // Error and warning banners.
  Q_PROPERTY(bool showErrorBanner READ showErrorBanner NOTIFY changed)
  Q_PROPERTY(bool noSubscription READ noSubscription NOTIFY changed)
  Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
  Q_PROPERTY(QString sanitizedStatusMessage READ sanitizedStatusMessage NOTIFY changed)
  Q_PROPERTY(QString errorActionLabel READ errorActionLabel NOTIFY changed)
  Q_PROPERTY(bool showWarningBanner READ showWarningBanner NOTIFY changed)
  Q_PROPERTY(QString warningMessage READ warningMessage NOTIFY changed)
  // Locks and mode controls.
  Q_PROPERTY(bool secondaryLocked READ secondaryLocked NOTIFY changed)
  Q_PROPERTY(bool controlsLocked READ controlsLocked NOTIFY changed)
  Q_PROPERTY(QString routingMode READ routingMode NOTIFY changed)
  Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY changed)
  Q_PROPERTY(bool modeSwitching READ modeSwitching NOTIFY changed)
  Q_PROPERTY(QString modeError READ modeError NOTIFY changed)
  Q_PROPERTY(bool modeControlsSideBySide READ modeControlsSideBySide NOTIFY changed)
  Q_PROPERTY(double modeControlsMaxWidth READ modeControlsMaxWidth NOTIFY changed)
  // Unread banner.
  Q_PROPERTY(bool hasUnreadNotice READ hasUnreadNotice NOTIFY changed)
  Q_PROPERTY(qint64 unreadNoticeId READ unreadNoticeId NOTIFY changed)
  Q_PROPERTY(QString unreadTitle READ unreadTitle NOTIFY changed)
  Q_PROPERTY(QString unreadSummary READ unreadSummary NOTIFY changed)
  Q_PROPERTY(int noticeAttempts READ noticeAttempts NOTIFY changed)
  Q_PROPERTY(bool noticeCheckDone READ noticeCheckDone NOTIFY changed)
  Q_PROPERTY(bool openingNotice READ openingNotice NOTIFY changed)
  // Feature cards.
  Q_PROPERTY(bool featureCardsSideBySide READ featureCardsSideBySide NOTIFY changed)
  Q_PROPERTY(QString nodeCardTitle READ nodeCardTitle NOTIFY changed)
  Q_PROPERTY(QString nodeCardBadge READ nodeCardBadge NOTIFY changed)
  Q_PROPERTY(bool nodeCardBadgeBolt READ nodeCardBadgeBolt NOTIFY changed)
  Q_PROPERTY(QString nodeCardDescription READ nodeCardDescription NOTIFY changed)
  Q_PROPERTY(bool nodeCardEmphasized READ nodeCardEmphasized NOTIFY changed)
  Q_PROPERTY(QString nodeCardFooterValue READ nodeCardFooterValue NOTIFY changed)
  Q_PROPERTY(QString nodeCardSpokenLabel READ nodeCardSpokenLabel NOTIFY changed)
  Q_PROPERTY(QString nodeCardContentKey READ nodeCardContentKey NOTIFY changed)
  Q_PROPERTY(QString inviteBadge READ inviteBadge NOTIFY changed)
  Q_PROPERTY(QString inviteSpokenLabel READ inviteSpokenLabel NOTIFY changed)

 public:
  explicit HomeDashboardState(QObject *parent = nullptr);
  ~HomeDashboardState() override;

  // Tests: other sources, another engine, another clock. Call before start().
  void setNoticeSources(HomeNoticeSources sources) { sources_ = std::move(sources); }
  // Null is accepted: proxy() then asks HomeProxyControls::instance() on each call and so follows
  // a later setInstance(). Only a raw pointer is kept, so the object passed in must outlive its
  // use here.
  void setProxyControls(HomeProxyControls *controls) { proxy_ = controls; }
  // Null selects the shared clock. A pending timer's id belongs to the clock that issued it, which
  // is why the clock must not be swapped once start() has run.
  void setClock(Clock *clock) { clock_ = clock; }
  void setReconnect(std::function<QCoro::Task<void>()> reconnect) { reconnect_ = std::move(reconnect); }
  void setNoticeDelays(int checkMs, int retryMs);
  // Opens a notice in its dialog and completes when the dialog has closed (tests replace it).
  using NoticeDialog = std::function<QCoro::Task<void>(Notice notice, std::function<void()> onRead)>;
  // The dialog reports two separate events: onRead says that the notice was read, and the end of
  // the task says that the dialog has closed. A replacement has to keep them apart, since a dialog
  // can close without the notice being read.
  void setNoticeDialog(NoticeDialog dialog) { noticeDialog_ = std::move(dialog); }

  // Copies the engine's values and starts the first unread-check timer (once).
  Q_INVOKABLE void start();
  // The invokable choose methods return void, so QML gets no result from the call itself. The page
  // follows the change through modeSwitching, modeError and changed(); C++ callers that need the
  // end of the operation await setRoutingMode() or setTunMode().
  Q_INVOKABLE void chooseRoutingMode(const QString &mode);
  Q_INVOKABLE void chooseTunMode(bool value);
  Q_INVOKABLE void clearModeError();
  Q_INVOKABLE void dismissUnreadNotice();
  // "View": the banner's notice in the detail dialog; the dialog's "Got it" hides the banner.
  Q_INVOKABLE void openUnreadNotice();
  // The shell rebuilt the page: drop the banner when its notice was read elsewhere.
  Q_INVOKABLE void refresh();
  // Hides the banner when it still shows that notice (the detail dialog marked it read).
  Q_INVOKABLE void noticeReadInDialog(qint64 id);

  // The running operations, for tests to await.
  QCoro::Task<void> setRoutingMode(QString mode);
  QCoro::Task<void> setTunMode(bool value);
  QCoro::Task<void> checkNotice();
  QCoro::Task<void> dismissNotice();
  QCoro::Task<void> openNotice();  // a failure of the dialog is passed on
  QCoro::Task<void> hideBannerIfRead();
  // Returns a copy, so a caller may hold it across a co_await even if unread_ is reset or replaced
  // in the meantime.
  std::optional<Notice> unreadNotice() const { return unread_; }

  HomeConnectionUiState uiState() const { return state_; }
  // The property crosses into QML as a plain int, so the numeric values of HomeConnectionUiState
  // are part of the contract with the shell; reordering the enum changes what a given number
  // means.
  int connectionState() const { return static_cast<int>(state_); }
  // Takes an int while the field is an enum, so assign() cannot be called with the argument as it
  // stands: its template needs one type for both parameters.
  void setConnectionState(int state);
  // Repeating a value costs nothing. Starting from false, setIsBusy(true) emits changed() once,
  // and a second setIsBusy(true) returns early in assign().
  void setIsBusy(bool v) { assign(isBusy_, v); }
  void setIsConnected(bool v) { assign(isConnected_, v); }
  void setStatusMessage(const QString &v) { assign(statusMessage_, v); }
  void setConnectionWarning(const QVariant &v) { assign(connectionWarning_, v); }
  void setNodeName(const QVariant &v) { assign(nodeName_, v); }
  void setLatencyMs(const QVariant &v) { assign(latencyMs_, v); }
  void setInviteCashbackRate(const QVariant &v) { assign(inviteCashbackRate_, v); }
  void setNodePickerAvailable(bool v) { assign(nodePickerAvailable_, v); }
  void setWindowWidth(double v) { assign(windowWidth_, v); }
  void setAvailableWidth(double v) { assign(availableWidth_, v); }
  void setTextScale(double v) { assign(textScale_, v); }
  QJSValue reconnectHandler() const { return reconnectHandler_; }
  // QJSValue has equals() and strictlyEquals() but no operator==, so this setter cannot go through
  // assign().
  void setReconnectHandler(const QJSValue &v) { reconnectHandler_ = v; }

  QString primaryLabel() const { return homePrimaryAction(state_).label; }
  QString primaryIcon() const { return homePrimaryAction(state_).icon; }
  // Label, icon and pressable all come from homePrimaryAction() with the same state_, so they
  // cannot disagree. A running mode change disables the button on top of that without altering its
  // label or icon.
  bool primaryEnabled() const { return homePrimaryAction(state_).pressable && !modeSwitching_; }
  QColor stateColor() const;
  QColor toneColor() const;
  double buttonDiameter() const { return homeButtonDiameter(windowWidth_); }
  QString statusTitle() const;
  QString statusDetail() const;
  QColor statusColor() const;
  bool showErrorBanner() const { return state_ == HomeConnectionUiState::Error; }
  // Looks at the message alone and not at state_, so it may be true outside the Error state.
  // Whether the error banner appears is decided by showErrorBanner().
  bool noSubscription() const { return homeIsNoSubscriptionMessage(statusMessage_); }
  QString errorTitle() const;
  QString sanitizedStatusMessage() const { return homeSanitizedStatusMessage(statusMessage_); }
  QString errorActionLabel() const;
  bool showWarningBanner() const;
  // An invalid QVariant converts to an empty string, so an absent warning reads as empty text. A
  // warning of "  slow  " is returned as "slow".
  QString warningMessage() const { return connectionWarning_.toString().trimmed(); }
  bool secondaryLocked() const { return homeSecondaryActionsLocked(state_, isBusy_); }
  // Wider than secondaryLocked(): during a mode change the mode controls are locked even when the
  // connection state and isBusy_ would leave them free.
  bool controlsLocked() const { return secondaryLocked() || modeSwitching_; }
  QString routingMode() const { return routingMode_; }
  bool tunEnabled() const { return tunEnabled_; }
  bool modeSwitching() const { return modeSwitching_; }
  QString modeError() const { return modeError_; }
  bool modeControlsSideBySide() const { return homeModeControlsSideBySide(availableWidth_, textScale_); }
  double modeControlsMaxWidth() const { return homeModeControlsMaxWidth(textScale_); }
  bool hasUnreadNotice() const { return unread_.has_value(); }
  // Returns 0 when there is no unread notice, so check hasUnreadNotice() before using the id.
  qint64 unreadNoticeId() const { return unread_ ? unread_->id : 0; }
  QString unreadTitle() const;
  QString unreadSummary() const;
  int noticeAttempts() const { return noticeAttempts_; }
  bool noticeCheckDone() const { return noticeCheckDone_; }
  bool openingNotice() const { return openingNotice_; }
  bool featureCardsSideBySide() const { return homeFeatureCardsSideBySide(availableWidth_, textScale_); }
  QString nodeCardTitle() const;
  QString nodeCardBadge() const;
  bool nodeCardBadgeBolt() const { return state_ == HomeConnectionUiState::Connected; }
  QString nodeCardDescription() const;
  bool nodeCardEmphasized() const;
  QString nodeCardFooterValue() const;
  QString nodeCardSpokenLabel() const;
  QString nodeCardContentKey() const;
  QString inviteBadge() const;
  QString inviteSpokenLabel() const;

 Q_SIGNALS:
  // One signal serves every property, so a burst of input changes re-evaluates the page's bindings
  // once per changed field. Getters should therefore stay cheap and free of side effects.
  void changed();
  // The shell's unread dot needs recomputing (a notice was read or dismissed here).
  void refreshNoticesRequested();

 private:
  // The common path of the input setters. The field is written before changed() is emitted,
  // because directly connected bindings read the getters during the emission and would otherwise
  // see the old value. With the initial windowWidth_ of 1000, setWindowWidth(1000) does nothing,
  // while setWindowWidth(800) stores, signals and then calls scheduleRefresh().
  template <typename T>
  void assign(T &field, const T &value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
    scheduleRefresh();
  }
  // One signature covers both kinds of mode change. The arguments are taken by value so that they
  // live in the coroutine frame across suspensions.
  QCoro::Task<void> changeMode(bool routing, QString mode, bool tun);
  QCoro::Task<void> awaitReconnect();
  void scheduleNoticeRetry();
  void scheduleRefresh();
  // The fallback is resolved on each call and not cached, so this object never stores a pointer to
  // the shared clock. proxy() works the same way.
  Clock &clock() const { return clock_ ? *clock_ : Clock::instance(); }
  HomeProxyControls &proxy() const { return proxy_ ? *proxy_ : HomeProxyControls::instance(); }
  bool chinese() const;
  QString tr2(const char *key, const char *fallback) const;
  std::optional<QString> trimmedNodeName() const;
  // An optional keeps a missing latency apart from a measured 0, which a plain number could not
  // do.
  std::optional<qint64> latency() const;

  HomeConnectionUiState state_ = HomeConnectionUiState::Disconnected;
  bool isBusy_ = false;
  bool isConnected_ = false;
  QString statusMessage_;
  // The QVariant inputs can be invalid, so the shell can say "no value" for the warning, node
  // name, latency and cashback rate, as distinct from empty text or zero.
  QVariant connectionWarning_;
  QVariant nodeName_;
  QVariant latencyMs_;
  QVariant inviteCashbackRate_;
  bool nodePickerAvailable_ = true;
  // Both delays are in milliseconds. QML writes them through MEMBER properties without a setter,
  // so the generated code stores the value and emits changed(), but assign() and its
  // scheduleRefresh() are not involved.
  int noticeCheckDelay_ = 1000;
  int noticeRetryDelay_ = 3000;
  // Nonzero start values give the layout rules a plausible width and scale until the view writes
  // its real ones.
  double windowWidth_ = 1000;
  double availableWidth_ = 952;
  double textScale_ = 1;
  QJSValue reconnectHandler_;
  std::function<QCoro::Task<void>()> reconnect_;

  QString routingMode_ = QStringLiteral("rule");
  bool tunEnabled_ = false;
  bool modeSwitching_ = false;
  QString modeError_;
  int noticeAttempts_ = 0;
  bool noticeCheckDone_ = false;
  bool openingNotice_ = false;
  NoticeDialog noticeDialog_;
  // The only record of the banner's notice: hasUnreadNotice() and unreadNoticeId() both read it,
  // so resetting it clears the flag and the id together.
  std::optional<Notice> unread_;
  std::optional<Clock::TimerId> noticeTimer_;
  bool started_ = false;
  bool refreshQueued_ = false;

  HomeNoticeSources sources_;
  // Null here and in clock_ means that the shared instance is used.
  HomeProxyControls *proxy_ = nullptr;
  Clock *clock_ = nullptr;
};

}  // namespace velloran
