/*
 * Drives the invite page: it loads the overview and history, opens the transfer, withdrawal and
 * code dialogs, and turns the loaded data into texts and lists for the view. Each load is a shared
 * completion kept in data_, which actions await to get their figures, while a follower copies the
 * newest result into shown_ for the view. A successful fund request or code generation starts a
 * new load. Work runs in coroutines that can outlive the page, so they hold a QPointer to it and
 * test it after a wait before touching members. Back-end calls go through replaceable function
 * objects, chosen when the page starts.
 */
#include "screens/invite/invite_screen_state.h"

#include <QDebug>
#include <QVariantMap>

#include "l10n/localization_scope.h"
#include "screens/invite/invite_fund_dialogs.h"
#include "screens/invite/invite_rules.h"
#include "services/backend/app_api.h"
#include "services/backend/error_reporter.h"
#include "services/backend/panel_api.h"
#include "utils/clipboard.h"
#include "services/desktop/snack_bar_host.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "utils/invite_link.h"
#include "widgets/dialog_presenter.h"
#include "widgets/page_components.h"

namespace velloran {

namespace {
// Shared by the whole process; while it is empty, each call for the defaults builds new clients.
std::optional<InviteSources> g_sources;

QString tableText(const char *key, const char *english, const char *chinese, bool zh) {
  return LocalizationScope::instance().text(QString::fromLatin1(key),
                                            zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english));
}
QString pick(bool zh, const char *english, const char *chinese) {
  return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// One load of the page: the overview, then the history; either failure fails it. The sources
// are the caller's copy, so the load does not depend on the page staying.
QCoro::Task<InvitePageData> loadData(InviteSources sources) {
  InvitePageData out;
  // The history is requested only after the overview has arrived, and an exception from either
  // leaves through the task.
  out.data = co_await sources.fetchInviteData();
  out.details = co_await sources.fetchInviteDetails();
  co_return out;
}
}  // namespace

InviteSources InviteSources::ownClients() {
  auto panel = std::make_shared<PanelApi>();
  auto app = std::make_shared<AppApi>();
  InviteSources s;
  // Each function holds a share of its client, so the clients live as long as any copy of these
  // functions, even after the page that made them.
  s.fetchInviteData = [panel] { return panel->fetchInviteData(); };
  s.fetchInviteDetails = [panel] { return panel->fetchInviteDetails(); };
  s.generateInviteCode = [panel] { return panel->generateInviteCode(); };
  s.getUserConfig = [app] { return app->getUserConfig(); };
  s.transferReferralBalance = [app](qint64 cents) { return app->transferReferralBalance(cents); };
  s.requestReferralWithdrawal = [app](QString account, QString method) {
    return app->requestReferralWithdrawal(std::move(account), std::move(method));
  };
  return s;
}

InviteSources InviteSources::defaults() { return g_sources ? *g_sources : ownClients(); }
void InviteSources::setDefaults(std::optional<InviteSources> sources) { g_sources = std::move(sources); }

InviteScreenState::InviteScreenState(QObject *parent) : QObject(parent) {
  // The lists and labels are built in the current language when they are read, so a change of
  // language only has to tell the view to read them again.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &InviteScreenState::contentChanged);
}

InviteScreenState::~InviteScreenState() = default;

bool InviteScreenState::chinese() const { return LocalizationScope::instance().chinese(); }
DialogPresenter &InviteScreenState::presenter() const { return presenter_ ? *presenter_ : DialogPresenter::instance(); }
ErrorReporter &InviteScreenState::reporter() const { return reporter_ ? *reporter_ : ErrorReporter::instance(); }

void InviteScreenState::start() {
  if (started_) return;
  started_ = true;
  // This one member stands for the whole set: without it, all sources are replaced by the
  // defaults, including others that were already given.
  if (!sources_.fetchInviteData) sources_ = InviteSources::defaults();
  beginLoad();
  // Letting go of a QCoro task does not stop it; the coroutine runs on by itself. The same holds
  // for the other tasks kept in an unused local here.
  auto payout = loadPayoutConfig();
  Q_UNUSED(payout);
}

// ---- loading -----------------------------------------------------------------------------------

std::shared_ptr<Completion<InvitePageData>> InviteScreenState::beginLoad() {
  // The ticket is taken first, so every earlier load is outdated from here on, even if it finishes
  // later.
  const quint64 ticket = loads_.next();
  auto load = share(loadData(sources_));
  data_ = load;
  // Following starts here and not in the callers, so the view is updated whether or not anyone
  // awaits the returned load.
  auto followed = follow(load, ticket);
  Q_UNUSED(followed);
  return load;
}

QCoro::Task<> InviteScreenState::follow(std::shared_ptr<Completion<InvitePageData>> load, quint64 ticket) {
  QPointer<InviteScreenState> self(this);
  std::optional<InvitePageData> result;
  try {
    // A failure is swallowed here and shows as an empty result; those who await the same load
    // still get the exception themselves.
    result = co_await *load;
  } catch (...) {
  }
  // The view follows the newest load only; an older one keeps its result for its awaiters.
  if (!self || !loads_.isCurrent(ticket)) co_return;
  if (result) {
    // Only a success replaces shown_. After a failed reload the previous content is kept while the
    // view changes to the error state.
    shown_ = std::move(result);
    view_ = InviteView::Content;
    Q_EMIT contentChanged();
  } else {
    view_ = InviteView::Error;
  }
  Q_EMIT changed();
}

QCoro::Task<> InviteScreenState::reload() {
  auto load = beginLoad();
  // Waits for the load begun here, even if a newer one replaces it meanwhile, and passes its
  // exception on to the caller. No member is touched after the wait, so the page may be gone by
  // then.
  co_await *load;
}

void InviteScreenState::retry() {
  auto running = reloadReporting();
  Q_UNUSED(running);
}

QCoro::Task<> InviteScreenState::reloadReporting() {
  QPointer<InviteScreenState> self(this);
  // The reporter outlives the page; the failure still reaches it after the page has gone.
  ErrorReporter *reporter = &this->reporter();
  // A counter and not a flag, because retries can overlap: with two running, the first to finish
  // leaves 1 and the page still counts as refreshing.
  ++refreshing_;
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    co_await reload();
  } catch (...) {
    // Kept for later because C++ allows no co_await inside a catch block, and the report below
    // needs one.
    failure = std::current_exception();
  }
  if (self) {
    --refreshing_;
    Q_EMIT changed();
  }
  if (!failure) co_return;
  auto reported = reporter->reportCrash(failure);
  co_await std::move(reported);
}

QCoro::Task<> InviteScreenState::reloadQuietly() {
  // Used after a fund request that succeeded: the failure is only logged, without a crash report,
  // though the follower still puts the view into its error state.
  try {
    co_await reload();
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Invite refresh failed: ") + ErrorReporter::describe(std::current_exception());
  }
}

QCoro::Task<std::optional<InviteStat>> InviteScreenState::currentStat() {
  // The local copy fixes which load is awaited and keeps it alive if a reload replaces data_
  // during the wait. None comes back both before the first load and after a failed one.
  auto load = data_;
  if (!load) co_return std::nullopt;
  try {
    const InvitePageData data = co_await *load;
    co_return data.data.stat;
  } catch (...) {
  }
  co_return std::nullopt;
}

QCoro::Task<> InviteScreenState::loadPayoutConfig() {
  QPointer<InviteScreenState> self(this);
  // A copy in the coroutine's own frame, so the callable stays alive during the wait even if the
  // page goes.
  auto getUserConfig = sources_.getUserConfig;
  try {
    const Json answer = co_await getUserConfig();
    WebWithdrawConfig config = WebWithdrawConfig::fromResponse(answer);
    // The answer is parsed before this test, so a malformed one is logged whether or not the page
    // is still there. On failure payout_ stays as it was.
    if (!self) co_return;
    payout_ = std::move(config);
    Q_EMIT changed();
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Payout settings unavailable: ") + ErrorReporter::describe(std::current_exception());
  }
}

// ---- fund actions ------------------------------------------------------------------------------

void InviteScreenState::openTransferDialog() {
  auto running = transferFlow();
  Q_UNUSED(running);
}

void InviteScreenState::openWithdrawDialog() {
  auto running = withdrawFlow();
  Q_UNUSED(running);
}

QCoro::Task<> InviteScreenState::transferFlow() { return fundFlow(false); }
QCoro::Task<> InviteScreenState::withdrawFlow() { return fundFlow(true); }

QCoro::Task<> InviteScreenState::fundFlow(bool withdrawal) {
  QPointer<InviteScreenState> self(this);
  // The flag covers the wait for the figures, so a second press during a slow load does not lead
  // to a second dialog.
  if (fundActionPending_) co_return;
  fundActionPending_ = true;
  const std::optional<InviteStat> stat = co_await currentStat();
  if (!self) co_return;
  // Cleared before the test of stat; otherwise one failed load would block both fund actions for
  // good.
  fundActionPending_ = false;
  if (!stat) co_return;
  const qint64 available = invite::wholeCents(stat->withdrawableAmount);
  const bool zh = chinese();
  // Never deleted here: the dialog state deletes itself once its view has let it go.
  InviteFundDialogState *dialog = nullptr;
  QString view, success;
  if (withdrawal) {
    // The request lambda captures this copy and not the page, so a dialog that is still open can
    // send its request after the page has gone.
    auto request = sources_.requestReferralWithdrawal;
    // The back end's call takes the account first.
    dialog = new InviteWithdrawDialogState(
        available, payout_ ? payout_->payoutMethods : QStringList(),
        [request](QString method, QString account) -> QCoro::Task<> {
          auto sent = request(std::move(account), std::move(method));
          co_await std::move(sent);
        },
        presenter());
    view = QString::fromLatin1(InviteWithdrawDialogState::kViewSource);
    success = tableText("inviteWithdrawSubmitted", "Withdrawal request submitted. A support ticket has been created.",
                        "提现申请已提交，已为你创建工单", zh);
  } else {
    auto transfer = sources_.transferReferralBalance;
    dialog = new InviteTransferDialogState(
        available, [transfer](qint64 cents) -> QCoro::Task<> { co_await transfer(cents); }, presenter());
    view = QString::fromLatin1(InviteTransferDialogState::kViewSource);
    success = tableText("inviteTransferSuccess", "Transfer successful", "划转成功", zh);
  }
  auto shown = dialog->show(QUrl(view));
  const bool done = co_await std::move(shown);
  // False means the dialog closed without a successful request, so there is neither a message nor
  // a reload.
  if (!self || !done) co_return;
  showMessage(success, VelloranFeedbackTone::Success);
  co_await reloadQuietly();
}

// ---- invite codes ------------------------------------------------------------------------------

void InviteScreenState::confirmGenerateCode() {
  auto running = confirmGenerateFlow();
  Q_UNUSED(running);
}

QCoro::Task<> InviteScreenState::confirmGenerateFlow() {
  QPointer<InviteScreenState> self(this);
  // One confirmation and one generation at a time.
  if (generating_ || confirming_) co_return;
  // Held through the wait for the load and the open dialog; each way out below clears it unless
  // the page is gone.
  confirming_ = true;
  auto load = data_;
  std::int64_t codeLimit = 0;
  bool loaded = false;
  if (load) {
    try {
      const InvitePageData data = co_await *load;
      codeLimit = data.data.codeLimit;
      loaded = true;
    } catch (...) {
    }
  }
  if (!self) co_return;
  // Without loaded data the code limit is unknown, so the question is not asked at all.
  if (!loaded) {
    confirming_ = false;
    co_return;
  }
  const bool zh = chinese();
  ActionDialogOptions options;
  options.icon = QStringLiteral("addLink");
  options.title = pick(zh, "Generate a new invite code?", "生成新的邀请码？");
  options.message = pick(zh, "Generate a new invite code?", "是否生成新的邀请码？");
  options.primaryLabel = pick(zh, "Generate", "确认生成");
  options.secondaryLabel = tableText("homeCancel", "Cancel", "取消", zh);
  options.primaryTone = VelloranActionTone::Primary;
  // The English sentence ends with a space because the limit sentence follows directly; the
  // Chinese one needs none.
  options.supportingMessage = pick(zh, "Invite codes cannot be deleted after generation. ", "邀请码生成后不可删除。") +
                              invite::limitSentence(codeLimit, zh);
  auto asked = presenter().showActionDialog(std::move(options));
  const std::optional<QString> answer = co_await std::move(asked);
  if (!self) co_return;
  // No suspension lies between this and generateCode setting generating_, so no second
  // confirmation can slip in between.
  confirming_ = false;
  // An empty optional also differs from "primary", so a dialog closed without an answer counts as
  // a refusal.
  if (answer != QStringLiteral("primary")) co_return;
  co_await generateCode();
}

QCoro::Task<> InviteScreenState::generateCode() {
  QPointer<InviteScreenState> self(this);
  if (generating_) co_return;
  // Stays set until the reload has ended too, so a further code cannot be requested before the
  // list has had its chance to show the new one.
  generating_ = true;
  Q_EMIT changed();
  auto generate = sources_.generateInviteCode;
  std::exception_ptr failure;
  try {
    co_await generate();
  } catch (...) {
    // Stored first, so that the page can be tested before any message is made; with the page gone
    // the failure is dropped.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    showMessage(invite::generateErrorMessage(failure, chinese()), VelloranFeedbackTone::Danger);
  } else {
    // The code exists now: a failed reload shows its error state, never a failed generation
    // (a second try would make a second code that cannot be deleted).
    auto load = beginLoad();
    try {
      // The wait only times the end of generating_; the follower started by beginLoad already
      // shows a failure in the view.
      co_await *load;
    } catch (...) {
    }
    if (!self) co_return;
  }
  generating_ = false;
  Q_EMIT changed();
}

void InviteScreenState::copyText(const QString &text) {
  Clipboard::instance().setText(text);
  showMessage(tableText("copiedToClipboard", "Copied to clipboard", "已复制到剪贴板", chinese()),
              VelloranFeedbackTone::Success);
}

void InviteScreenState::shareLink(const QString &link) {
  // An empty link would share the bare prefix.
  if (link.isEmpty()) return;
  if (ShareSheet::instance().share(QStringLiteral("Velloran: ") + link))
    showMessage(tableText("copiedToClipboard", "Copied to clipboard", "已复制到剪贴板", chinese()),
                VelloranFeedbackTone::Success);
}

void InviteScreenState::showMessage(const QString &text, int tone) {
  const FeedbackPalette palette = feedbackPalette(ThemeController::instance().tokens(), tone);
  SnackBarMessage message;
  message.text = text;
  message.background = palette.fill;
  message.textColor = palette.text;
  SnackBarHost::instance().show(std::move(message));
}

// ---- what the view shows -----------------------------------------------------------------------

QString InviteScreenState::cardAmountText() const {
  // The card keeps two decimals in every case ("¥12.00" for 1200 cents), unlike the pending and
  // total amounts, which use the currency format.
  return QStringLiteral("¥") + invite::formatBankCardAmount(stat().withdrawableAmount);
}
QString InviteScreenState::pendingText() const { return QStringLiteral("¥") + invite::formatAmount(stat().pendingAmount); }
QString InviteScreenState::totalText() const { return QStringLiteral("¥") + invite::formatAmount(stat().settledAmount); }
QString InviteScreenState::registeredUsersText() const { return QString::number(stat().registeredUsers); }
QString InviteScreenState::rateText() const { return invite::rateText(stat().ratePercent); }
QString InviteScreenState::cardLabel() const { return invite::bankCardLabel(stat(), cardAmountText(), chinese()); }

QVariantList InviteScreenState::codes() const {
  QVariantList out;
  if (!shown_) return out;
  const bool zh = chinese();
  for (const InviteCode &code : shown_->data.codes) {
    // Blank codes are left out of the list, but a code that stays is passed on untrimmed.
    if (code.code.trimmed().isEmpty()) continue;
    // Only status 0 is active; any other value is shown as used.
    const bool active = code.status == 0;
    const QString status = active ? pick(zh, "Available", "可用") : pick(zh, "Used", "已使用");
    const QString date = invite::formatDate(code.createdAt);
    // The id goes out as text because a JavaScript number in QML holds whole numbers exactly only
    // up to 2^53.
    out.append(QVariantMap{
        {QStringLiteral("codeId"), QString::number(code.id)},
        {QStringLiteral("code"), code.code},
        {QStringLiteral("active"), active},
        {QStringLiteral("link"), buildNativeInviteLink(code.code)},
        {QStringLiteral("statusText"), status},
        {QStringLiteral("dateText"), date},
    });
  }
  return out;
}

QVariantList InviteScreenState::details() const {
  QVariantList out;
  if (!shown_) return out;
  const bool zh = chinese();
  for (const InviteDetail &d : shown_->details) {
    QString meta = invite::formatDate(d.createdAt);
    // With a trade number the line reads like "2024-03-05 · #123"; a missing or empty one leaves
    // the date alone.
    if (d.tradeNo && !d.tradeNo->isEmpty()) meta += QStringLiteral(" · #") + *d.tradeNo;
    // A record without a status reads "Recorded" and has the Success tone. hasOrder tells a
    // missing order amount from one of 0, which still gets its order text.
    out.append(QVariantMap{
        {QStringLiteral("statusText"), d.statusText ? *d.statusText : pick(zh, "Recorded", "已记录")},
        {QStringLiteral("tone"), static_cast<int>(invite::recordStatusTone(d.statusText))},
        {QStringLiteral("metaText"), meta},
        {QStringLiteral("amountText"), QStringLiteral("+") + invite::formatAmount(d.amount) + QString::fromUtf8("元")},
        {QStringLiteral("hasOrder"), d.orderAmount.has_value()},
        {QStringLiteral("orderText"), d.orderAmount ? QString::fromUtf8("订单 ") + invite::formatAmount(*d.orderAmount) +
                                                           QString::fromUtf8("元")
                                                     : QString()},
    });
  }
  return out;
}

}  // namespace velloran
