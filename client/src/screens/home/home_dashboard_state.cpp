/*
 * Turns the connection state, the proxy mode settings and the unread announcement into the texts,
 * colours and flags of the home page, and runs the mode-change and announcement flows behind them.
 * Setters and finished asynchronous steps update plain fields and emit changed(); the presentation
 * getters then recompute from those fields, the theme and the locale. start() loads the current
 * modes and arms the first announcement check, and its later calls do nothing. The flows are
 * coroutines that can outlive the object, so they hold a QPointer and test it after a wait before
 * touching members again.
 */
#include "screens/home/home_dashboard_state.h"

#include "services/connection/native_proxy_service.h"

#include <cmath>

#include <QJSEngine>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/qqml.h>

#include "l10n/localization_scope.h"
#include "theme/theme_controller.h"
#include "theme/web_theme_tokens.h"
#include "utils/async.h"
#include "utils/rich_content.h"
#include "widgets/notice_detail_dialog.h"
#include "widgets/js_thenable.h"

namespace velloran {

Q_LOGGING_CATEGORY(lcHome, "velloran.home")

namespace {
// Counts the first check plus two retries. An empty list uses up an attempt just as an exception
// does.
constexpr int kNoticeAttempts = 3;
using S = HomeConnectionUiState;

// Borrowed, not owned: whoever registers controls must keep them alive or register null before
// destroying them. Null selects the in-memory fallback.
HomeProxyControls *gProxy = nullptr;

// Keys are read as Latin-1 but fallbacks as UTF-8, because some fallbacks are Chinese literals.
QString text(const char *key, const char *fallback) {
  return LocalizationScope::instance().text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}
QString pick(bool zh, const char *en, const char *cn) { return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en); }
WebThemeTokens tokens() { return ThemeController::instance().tokens(); }
QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }
}  // namespace

// ---- engine access ----------------------------------------------------------------------------

HomeProxyControls &HomeProxyControls::instance() {
  // Built on first use and kept for the rest of the process, so modes set on the fallback survive
  // between calls. The choice below is made anew at each call, so a newly registered instance
  // takes effect at the next one.
  static MemoryProxyControls memory;
  return gProxy ? *gProxy : memory;
}
void HomeProxyControls::setInstance(HomeProxyControls *controls) { gProxy = controls; }

QString FacadeProxyControls::routingMode() const {
  return NativeProxyService::instance().routingMode() == ProxyRoutingMode::global ? QStringLiteral("global")
                                                                                 : QStringLiteral("rule");
}

bool FacadeProxyControls::tunEnabled() const { return NativeProxyService::instance().tunEnabled(); }

QCoro::Task<void> FacadeProxyControls::setRoutingMode(QString mode) {
  // Any string other than "global" selects the rule mode.
  NativeProxyService::instance().setRoutingMode(mode == QLatin1String("global") ? ProxyRoutingMode::global
                                                                                : ProxyRoutingMode::rule);
  // Nothing is awaited here; co_return is what makes the function a coroutine. The work is done by
  // the time the caller gets the task, and an exception from the service is delivered when the
  // task is awaited.
  co_return;
}

QCoro::Task<void> FacadeProxyControls::setTunEnabled(bool value) {
  NativeProxyService::instance().setTunEnabled(value);
  co_return;
}

QCoro::Task<void> MemoryProxyControls::setRoutingMode(QString mode) {
  // Stored as given, without mapping unknown names to "rule" as the service-backed variant does.
  mode_ = mode;
  co_return;
}
QCoro::Task<void> MemoryProxyControls::setTunEnabled(bool value) {
  tun_ = value;
  co_return;
}

// ---- pure rules -------------------------------------------------------------------------------

HomePrimaryAction homePrimaryAction(HomeConnectionUiState state) {
  switch (state) {
    case S::Disconnected: return {text("homeConnect", "Connect"), QStringLiteral("power"), true};
    case S::Connecting: return {text("homeCancel", "Cancel"), QStringLiteral("close"), true};
    case S::Connected: return {text("homeDisconnect", "Disconnect"), QStringLiteral("power"), true};
    case S::Disconnecting: return {text("homeLoading", "Please wait"), QStringLiteral("hourglass"), false};
    case S::Error: return {text("homeRetry", "Retry"), QStringLiteral("refresh"), true};
  }
  // Reached only if the value lies outside the enum; the switch has no default, which lets
  // compilers warn when a new state is not handled.
  return {};
}

QString homeSanitizedStatusMessage(const QString &statusMessage) {
  const QString trimmed = statusMessage.trimmed();
  if (trimmed.isEmpty()) return text("homeLoading", "Loading...");
  // The first trim drops leading blank lines so that the first section has text; the second
  // removes what is left before the line break. "\n Timeout \r\ntrace" becomes "Timeout".
  return trimmed.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool homeIsNoSubscriptionMessage(const QString &statusMessage) {
  // Lower-casing makes the English phrase match in any case. The match depends on the wording of
  // the message, so a reworded message would fall back to the general error texts.
  const QString lower = statusMessage.toLower();
  return lower.contains(QString::fromUtf8("无订阅")) || lower.contains(QLatin1String("no active subscription"));
}

bool homeSecondaryActionsLocked(HomeConnectionUiState state, bool isBusy) {
  if (state == S::Connecting || state == S::Disconnecting) return true;
  // Busy does not lock a connected page: Connected with isBusy gives false, while Disconnected or
  // Error with isBusy gives true.
  return isBusy && state != S::Connected;
}

std::optional<QString> inviteCashbackBadge(std::optional<double> rate, bool chinese) {
  if (!rate || !std::isfinite(*rate) || *rate <= 0) return std::nullopt;
  QString number;
  // Whole rates print without decimals, so 10 gives "10". The size limit keeps the cast inside the
  // qint64 range.
  if (*rate == std::floor(*rate) && std::abs(*rate) < 1e15) {
    number = QString::number(static_cast<qint64>(*rate));
  } else {
    // Two decimals, then trailing zeros go: 12.5 becomes "12.50" and then "12.5". The decimal
    // point stops the loop, so zeros of the whole part survive.
    number = QString::number(*rate, 'f', 2);
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    // Needed when rounding reaches a whole number: 9.999 gives "10.00", the loop leaves "10.", and
    // this leaves "10".
    if (number.endsWith(QLatin1Char('.'))) number.chop(1);
  }
  return chinese ? QString::fromUtf8("返现") + number + QLatin1Char('%') : number + QStringLiteral("% cashback");
}

// 18 % of the window width: 1000 gives 180. The limits take over below about 889 and above about
// 1222.
double homeButtonDiameter(double windowWidth) { return std::clamp(windowWidth * 0.18, 160.0, 220.0); }

bool homeFeatureCardsSideBySide(double availableWidth, double textScale) {
  const double s = std::clamp(textScale, 1.0, 1.4);
  // The width needed grows with the text: 596 at scale 1, 711.2 at 1.2. Scales below 1 count as 1,
  // and above 1.3 the cards stack at any width.
  return textScale <= 1.3 && availableWidth >= s * 576 + 20;
}

bool homeModeControlsSideBySide(double availableWidth, double textScale) {
  // The row's maximum width is also its threshold, so the controls sit side by side only when they
  // can have their full width: 600 up to text scale 1.3, 720 above it.
  return availableWidth >= homeModeControlsMaxWidth(textScale);
}
double homeModeControlsMaxWidth(double textScale) { return textScale > 1.3 ? 720 : 600; }

QString homeNoticeSummary(const QString &content, bool chinese) {
  const QString plain = richContentPreview(content);
  if (!plain.isEmpty()) return plain;
  return pick(chinese, "Open to read the announcement.", "查看这条公告的详细内容。");
}

// ---- the state object -------------------------------------------------------------------------

HomeDashboardState::HomeDashboardState(QObject *parent) : QObject(parent), sources_(HomeNoticeSources::defaults()) {
  // Texts and colours are computed from the locale and the theme on each read, so both signals
  // must be passed on for bindings to read them again.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &HomeDashboardState::changed);
  connect(&ThemeController::instance(), &ThemeController::dataChanged, this, &HomeDashboardState::changed);
}

HomeDashboardState::~HomeDashboardState() {
  // Drops a pending check or retry. Coroutines already waiting are not cancelled; their QPointer
  // turns null instead.
  if (noticeTimer_) clock().cancel(*noticeTimer_);
}

void HomeDashboardState::setNoticeDelays(int checkMs, int retryMs) {
  // Delays are read when a timer is armed, so a timer that is already pending keeps its old one.
  // The check delay matters only before start().
  noticeCheckDelay_ = checkMs;
  noticeRetryDelay_ = retryMs;
  Q_EMIT changed();
}

void HomeDashboardState::setConnectionState(int state) {
  const S next = homeConnectionUiStateFromInt(state);
  if (next == state_) return;
  state_ = next;
  Q_EMIT changed();
  // A change of state is also the occasion to see whether the shown announcement has been read
  // elsewhere.
  scheduleRefresh();
}

bool HomeDashboardState::chinese() const { return LocalizationScope::instance().chinese(); }

void HomeDashboardState::start() {
  if (started_) return;
  started_ = true;
  routingMode_ = proxy().routingMode();
  tunEnabled_ = proxy().tunEnabled();
  QPointer<HomeDashboardState> self(this);
  noticeTimer_ = clock().schedule(noticeCheckDelay_, [self] {
    if (!self) return;
    // Must come before checkNotice(), which may arm a retry and store its handle in the same
    // field; clearing it afterwards could lose that handle.
    self->noticeTimer_.reset();
    self->checkNotice();
  });
  Q_EMIT changed();
}

// ---- mode change ----

void HomeDashboardState::chooseRoutingMode(const QString &mode) { setRoutingMode(mode); }
void HomeDashboardState::chooseTunMode(bool value) { setTunMode(value); }

QCoro::Task<void> HomeDashboardState::setRoutingMode(QString mode) {
  // A choice made during a running switch is dropped, not queued.
  if (modeSwitching_ || mode == routingMode_) co_return;
  // The new choice is stored before the engine accepts it, so the page shows it at once;
  // changeMode() emits the signal and replaces the value if the switch fails.
  routingMode_ = mode;
  co_await changeMode(true, mode, false);
}

QCoro::Task<void> HomeDashboardState::setTunMode(bool value) {
  if (modeSwitching_ || value == tunEnabled_) co_return;
  tunEnabled_ = value;
  co_await changeMode(false, QString(), value);
}

QCoro::Task<void> HomeDashboardState::changeMode(bool routing, QString mode, bool tun) {
  QPointer<HomeDashboardState> self(this);
  // Set before the first wait, which closes the guard in both setters until the switch has ended.
  modeSwitching_ = true;
  modeError_.clear();
  Q_EMIT changed();
  bool failed = false;
  try {
    if (routing) co_await proxy().setRoutingMode(mode);
    else co_await proxy().setTunEnabled(tun);
    if (!self) co_return;
    // Read after the engine call, so a connection that dropped in the meantime is not brought up
    // again. A failed reconnect counts as a failed mode change.
    if (isConnected_) co_await awaitReconnect();
  } catch (const std::exception &e) {
    qCWarning(lcHome) << "Mode change failed:" << errorText(e);
    failed = true;
  } catch (...) {
    failed = true;
  }
  // Covers a destruction during the reconnect and on the exception paths, which the check inside
  // the try block does not reach.
  if (!self) co_return;
  if (failed) {
    // The value is read back instead of restored from a copy. If the engine took "global" and only
    // the reconnect failed, the page shows whatever mode the controls now report, together with
    // the error.
    if (routing) routingMode_ = proxy().routingMode();
    else tunEnabled_ = proxy().tunEnabled();
    modeError_ = text("homeRequestFailed", "Request failed. Try again.");
  }
  modeSwitching_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> HomeDashboardState::awaitReconnect() {
  // A C++ reconnect function takes precedence; the QML handler is called only when none is set.
  // Exceptions pass through to changeMode().
  if (reconnect_) {
    co_await reconnect_();
    co_return;
  }
  co_await callJsAndAwait(reconnectHandler_, this);
}

void HomeDashboardState::clearModeError() {
  if (modeError_.isEmpty()) return;
  modeError_.clear();
  Q_EMIT changed();
}

// ---- unread check ----

QCoro::Task<void> HomeDashboardState::checkNotice() {
  // Once set, this ends the check for the object's lifetime: after a completed check, or when the
  // last attempt fails.
  if (noticeCheckDone_) co_return;
  QPointer<HomeDashboardState> self(this);
  ++noticeAttempts_;
  // False for the first attempt, true for both retries.
  const bool force = noticeAttempts_ > 1;
  Q_EMIT changed();
  try {
    const Json list = co_await sources_.fetchNotices(force);
    if (!self) co_return;
    std::vector<Notice> notices;
    if (list.is_array()) {
      for (const Json &item : list) {
        try {
          Notice n = Notice::fromJson(item);
          // Filtering comes before the empty test below, so a list holding nothing displayable is
          // retried like an empty one.
          if (n.hasDisplayContent()) notices.push_back(std::move(n));
        } catch (const std::exception &) {
          // one unreadable record does not hide the others
        }
      }
    }
    // Highest id first, so front() is the newest; records with equal ids keep the order of the
    // list.
    std::stable_sort(notices.begin(), notices.end(), [](const Notice &a, const Notice &b) { return a.id > b.id; });
    // Attempts one and two retry on an empty list. The third goes on, completes the check and
    // leaves no banner.
    if (notices.empty() && noticeAttempts_ < kNoticeAttempts) {
      scheduleNoticeRetry();
      co_return;
    }
    // If this throws, the attempt counts as failed and the retry fetches the list again too.
    const qint64 lastRead = co_await sources_.lastReadId();
    if (!self) co_return;
    noticeCheckDone_ = true;
    // Only the newest announcement is considered. With ids 12 and 9, a mark of 10 shows 12 and a
    // mark of 12 shows nothing.
    if (!notices.empty() && notices.front().id > lastRead) unread_ = notices.front();
    Q_EMIT changed();
  } catch (const std::exception &e) {
    if (!self) co_return;
    qCWarning(lcHome).noquote() << "Fetching notice failed: " + errorText(e);
    if (noticeAttempts_ < kNoticeAttempts) scheduleNoticeRetry();
    else noticeCheckDone_ = true;
    Q_EMIT changed();
  }
}

void HomeDashboardState::scheduleNoticeRetry() {
  if (noticeCheckDone_ || noticeAttempts_ >= kNoticeAttempts) return;
  // Keeps at most one timer pending, so attempts cannot overlap through two armed retries.
  if (noticeTimer_) clock().cancel(*noticeTimer_);
  QPointer<HomeDashboardState> self(this);
  noticeTimer_ = clock().schedule(noticeRetryDelay_, [self] {
    if (!self) return;
    self->noticeTimer_.reset();
    self->checkNotice();
  });
}

void HomeDashboardState::dismissUnreadNotice() { dismissNotice(); }

void HomeDashboardState::openUnreadNotice() {
  // The pointer is passed as a parameter, not captured: parameters are copied into the coroutine
  // frame, while captures would die with the temporary lambda at the end of this statement. Nobody
  // awaits the task, so exceptions rethrown by openNotice() are logged here.
  [](QPointer<HomeDashboardState> self) -> QCoro::Task<void> {
    try {
      co_await self->openNotice();
    } catch (const std::exception &e) {
      qCWarning(lcHome).noquote() << "Opening notice failed: " + errorText(e);
    }
  }(this);
}

QCoro::Task<void> HomeDashboardState::openNotice() {
  if (openingNotice_ || !unread_) co_return;
  QPointer<HomeDashboardState> self(this);
  // A copy, because unread_ can be reset while the dialog is still open, for instance by onRead.
  const Notice notice = *unread_;
  openingNotice_ = true;
  Q_EMIT changed();
  // A std::function and a task built before the wait: GCC 12 destroys temporaries of an awaited
  // call twice.
  const std::function<void()> onRead = [self, id = notice.id] {
    if (self) self->noticeReadInDialog(id);
  };
  // The exception is held back so that openingNotice_ is cleared first; if it stayed set, the
  // guard above would refuse each later opening.
  std::exception_ptr failure;
  try {
    // A dialog function set on this object replaces the standard dialog. Only the standard one is
    // handed markRead.
    auto shown = noticeDialog_ ? noticeDialog_(notice, onRead) : showNoticeDetailDialog(notice, onRead, sources_.markRead);
    co_await std::move(shown);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    self->openingNotice_ = false;
    Q_EMIT self->changed();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> HomeDashboardState::dismissNotice() {
  if (!unread_) co_return;
  const Notice notice = *unread_;
  // Cleared before the wait, so the banner goes at once and a second dismissal finds nothing to
  // do. It does not come back if marking fails.
  unread_.reset();
  Q_EMIT changed();
  QPointer<HomeDashboardState> self(this);
  try {
    co_await sources_.markRead(notice);
  } catch (const std::exception &e) {
    qCWarning(lcHome).noquote() << "Dismissing notice failed: " + errorText(e);
  }
  // Sent after a failed marking as well, so listeners reload in both cases.
  if (self) Q_EMIT self->refreshNoticesRequested();
}

void HomeDashboardState::noticeReadInDialog(qint64 id) {
  // The id test leaves a banner for a different announcement alone. The refresh request below goes
  // out either way.
  if (unread_ && unread_->id == id) {
    unread_.reset();
    Q_EMIT changed();
  }
  Q_EMIT refreshNoticesRequested();
}

void HomeDashboardState::refresh() {
  // Starts the coroutine without waiting for it; a failed read of the mark is logged there.
  if (unread_) hideBannerIfRead();
}

void HomeDashboardState::scheduleRefresh() {
  // Several state changes within one turn of the event loop lead to a single refresh.
  if (!unread_ || refreshQueued_) return;
  refreshQueued_ = true;
  // With this as the context object, Qt drops the call if the object is destroyed first, so the
  // raw capture is enough.
  QTimer::singleShot(0, this, [this] {
    refreshQueued_ = false;
    refresh();
  });
}

QCoro::Task<void> HomeDashboardState::hideBannerIfRead() {
  if (!unread_) co_return;
  // Remembered so that the answer is applied only to the banner it was asked for.
  const qint64 shown = unread_->id;
  QPointer<HomeDashboardState> self(this);
  qint64 lastRead = 0;
  try {
    lastRead = co_await sources_.lastReadId();
  } catch (const std::exception &e) {
    qCWarning(lcHome).noquote() << "Reading the notice mark failed: " + errorText(e);
    co_return;
  }
  // During the wait the object may have gone, or the banner may have been dismissed or replaced.
  // For banner 12, a mark of 12 or more hides it and 11 leaves it.
  if (!self || !unread_ || unread_->id != shown || lastRead < shown) co_return;
  unread_.reset();
  Q_EMIT changed();
}

// ---- presentation ----

QColor HomeDashboardState::stateColor() const {
  const WebThemeTokens t = tokens();
  switch (state_) {
    case S::Disconnected: return t.textSecondary();
    case S::Connecting: return t.warning();
    // The connected colour is the one choice here that depends on the theme's brightness.
    case S::Connected: return t.isDark() ? t.onSuccessContainer() : t.success();
    case S::Disconnecting: return t.disabledText();
    case S::Error: return t.danger();
  }
  return t.textSecondary();
}

// Differs from stateColor() in using the accent for Disconnected, the warning colour for
// Disconnecting and plain success in dark themes too.
QColor HomeDashboardState::toneColor() const {
  const WebThemeTokens t = tokens();
  switch (state_) {
    case S::Disconnected: return t.accent();
    case S::Connecting:
    case S::Disconnecting: return t.warning();
    case S::Connected: return t.success();
    case S::Error: return t.danger();
  }
  return t.accent();
}

QString HomeDashboardState::statusTitle() const {
  switch (state_) {
    case S::Disconnected: return text("homeStatusDisconnected", "Disconnected");
    case S::Connecting: return text("homeStatusConnecting", "Connecting...");
    case S::Connected: return text("homeStatusConnected", "Connected");
    case S::Disconnecting: return text("homeStatusDisconnecting", "Disconnecting...");
    case S::Error: return text("homeConnectionFailed", "Connection failed");
  }
  return {};
}

QString HomeDashboardState::statusDetail() const {
  const bool zh = chinese();
  switch (state_) {
    case S::Disconnected:
      return pick(zh, "Connect to protect this device's network traffic.", "连接后即可保护这台设备的网络流量。");
    // The only state whose detail comes from the status message; the others use fixed sentences.
    case S::Connecting: return sanitizedStatusMessage();
    case S::Connected: return pick(zh, "Network traffic is using the secure route.", "网络流量正在通过安全线路传输。");
    case S::Disconnecting: return pick(zh, "The secure route is closing.", "正在安全关闭当前线路。");
    case S::Error:
      if (noSubscription()) return text("homeNoSubscription", "No subscription");
      return pick(zh, "The connection did not complete. You can retry now.", "连接未完成，可以立即重试。");
  }
  return {};
}

QColor HomeDashboardState::statusColor() const {
  const WebThemeTokens t = tokens();
  switch (state_) {
    case S::Disconnected: return t.textSecondary();
    case S::Connecting:
    case S::Disconnecting: return t.warning();
    case S::Connected: return t.success();
    case S::Error: return t.danger();
  }
  return t.textSecondary();
}

QString HomeDashboardState::errorTitle() const {
  // Uses the same test as errorActionLabel(), so the title and the action offered always belong to
  // the same cause.
  return noSubscription() ? text("homeNoSubscription", "No subscription")
                          : text("homeConnectionFailed", "Connection failed");
}

QString HomeDashboardState::errorActionLabel() const {
  return noSubscription() ? text("homePlans", "Plans") : text("homeRetry", "Retry");
}

bool HomeDashboardState::showWarningBanner() const {
  // A warning left over from a connection stays hidden in the other states.
  return state_ == S::Connected && !warningMessage().isEmpty();
}

QString HomeDashboardState::unreadTitle() const {
  if (!unread_) return {};
  const QString title = unread_->title.trimmed();
  return title.isEmpty() ? text("homeAnnouncement", chinese() ? "公告" : "Announcement") : title;
}

QString HomeDashboardState::unreadSummary() const {
  return unread_ ? homeNoticeSummary(unread_->content, chinese()) : QString();
}

std::optional<QString> HomeDashboardState::trimmedNodeName() const {
  // A QML undefined or null and a blank name all mean that no node is chosen, so callers have one
  // case to test.
  if (!nodeName_.isValid() || nodeName_.isNull()) return std::nullopt;
  const QString name = nodeName_.toString().trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

std::optional<qint64> HomeDashboardState::latency() const {
  if (!latencyMs_.isValid() || latencyMs_.isNull()) return std::nullopt;
  bool ok = false;
  const qint64 v = latencyMs_.toLongLong(&ok);
  // Values that do not convert count as unknown. Zero is a real reading and shows as "0ms".
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

QString HomeDashboardState::nodeCardTitle() const {
  return state_ == S::Connected ? text("homeCurrentNode", "Current Node") : text("homeSelectNode", "Select node");
}

QString HomeDashboardState::nodeCardBadge() const {
  const bool zh = chinese();
  // Tested first, so a connected card keeps its latency even while the controls are locked.
  if (state_ == S::Connected) {
    const auto ms = latency();
    return ms ? QString::number(*ms) + QStringLiteral("ms") : QString::fromUtf8("—ms");
  }
  if (controlsLocked()) return pick(zh, "Busy", "连接中");
  if (trimmedNodeName()) return pick(zh, "Selected", "已选择");
  return pick(zh, "Automatic", "自动选择");
}

QString HomeDashboardState::nodeCardDescription() const {
  if (const auto name = trimmedNodeName()) return *name;
  return pick(chinese(), "Automatically picks a node in the recommended order", "连接时按推荐顺序自动选择节点");
}

bool HomeDashboardState::nodeCardEmphasized() const { return state_ == S::Connected && trimmedNodeName().has_value(); }

QString HomeDashboardState::nodeCardFooterValue() const {
  // A connected card already carries the latency in its badge, so the footer stays empty to avoid
  // showing it twice.
  if (state_ == S::Connected) return {};
  const auto ms = latency();
  return ms ? QString::number(*ms) + QStringLiteral("ms") : QString();
}

QString HomeDashboardState::nodeCardSpokenLabel() const {
  const bool zh = chinese();
  QStringList parts{nodeCardTitle()};
  // Replaces the "—ms" placeholder with words for screen readers. Connected to "Tokyo" at 42 reads
  // "Current Node, 42ms, Tokyo" with the English fallbacks.
  if (state_ == S::Connected && !latency()) parts << pick(zh, "Latency unavailable", "延迟暂不可用");
  else parts << nodeCardBadge();
  parts << nodeCardDescription();
  if (!nodeCardFooterValue().isEmpty()) parts << nodeCardFooterValue();
  return parts.join(zh ? QString::fromUtf8("，") : QStringLiteral(", "));
}

QString HomeDashboardState::nodeCardContentKey() const {
  const auto name = trimmedNodeName();
  const auto ms = latency();
  // Changes whenever the name, latency or state does: "Tokyo" at 42 while connected gives
  // "1|Tokyo|42|2", and no node or latency while disconnected gives "0||-|0".
  return QStringLiteral("%1|%2|%3|%4")
      .arg(name ? 1 : 0)
      .arg(name.value_or(QString()))
      .arg(ms ? QString::number(*ms) : QStringLiteral("-"))
      .arg(static_cast<int>(state_));
}

QString HomeDashboardState::inviteBadge() const {
  std::optional<double> rate;
  // A missing or non-numeric rate leaves the optional empty, which ends as an empty badge.
  if (inviteCashbackRate_.isValid() && !inviteCashbackRate_.isNull()) {
    bool ok = false;
    const double v = inviteCashbackRate_.toDouble(&ok);
    if (ok) rate = v;
  }
  return inviteCashbackBadge(rate, chinese()).value_or(QString());
}

QString HomeDashboardState::inviteSpokenLabel() const {
  const bool zh = chinese();
  QStringList parts{pick(zh, "Invite friends", "邀请好友")};
  // Skipped when empty, so the joined label has no doubled separator.
  if (!inviteBadge().isEmpty()) parts << inviteBadge();
  parts << text("homeInviteDescription", "Share invite code for rewards")
        << text("homeInviteManagement", "Invite management");
  return parts.join(zh ? QString::fromUtf8("，") : QStringLiteral(", "));
}

}  // namespace velloran
