/*
 * Runs the transfer and withdrawal dialogs of the invite page. show() opens a view through the
 * presenter and waits for its answer, while the view edits this state and calls confirm().
 * confirmFlow() validates the input and hands a request to the shared submit(), which locks the
 * dialog, awaits the request and then either closes with true or shows the error. The state
 * deletes itself once the presenter has dropped the dialog, so code that resumes after a wait must
 * not assume it still exists.
 */
#include "screens/invite/invite_fund_dialogs.h"

#include <QVariantMap>

#include "l10n/localization_scope.h"
#include "screens/invite/invite_rules.h"
#include "services/backend/web_error_text.h"
#include "widgets/dialog_presenter.h"

namespace velloran {

namespace {
// A table text; the literal of the app's language when the table lacks it.
QString dialogCopy(const char *key, const char *english, const char *chinese) {
  const bool zh = LocalizationScope::instance().chinese();
  return LocalizationScope::instance().text(QString::fromLatin1(key),
                                            zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english));
}
}  // namespace

// ---- shared ------------------------------------------------------------------------------------

InviteFundDialogState::InviteFundDialogState(qint64 availableCents, DialogPresenter &presenter)
    : availableCents_(availableCents), presenter_(presenter) {}

bool InviteFundDialogState::chinese() const { return LocalizationScope::instance().chinese(); }

QCoro::Task<bool> InviteFundDialogState::show(QUrl view) {
  DialogPresenter &presenter = presenter_;
  const int id = presenter.open(view, {{QStringLiteral("form"), QVariant::fromValue<QObject *>(this)}});
  dialogId_ = id;
  auto answer = presenter.answer(id);
  // The view reads this state until its exit transition ends and the presenter lets it go.
  QPointer<InviteFundDialogState> self(this);
  // rowsRemoved fires for any dialog's row, so the missing answer for this id is what shows that
  // this one is gone. Since deleteLater() runs then, the state has to be created with new.
  connect(&presenter, &QAbstractItemModel::rowsRemoved, this, [self, id, &presenter] {
    if (self && !presenter.answer(id)) self->deleteLater();
  });
  // The answer is held in a local and no member is read after the wait, because the state may be
  // gone by then. A dialog closed without a value yields false.
  const std::optional<QVariant> result = co_await *answer;
  co_return result && result->toBool();
}

bool InviteFundDialogState::shown() const {
  const auto answer = presenter_.answer(dialogId_);
  return answer && !answer->isDone();
}

// Signals only when the error differs, so callers that change another field as well emit changed()
// themselves.
void InviteFundDialogState::setError(std::optional<QString> error) {
  if (error == error_) return;
  error_ = std::move(error);
  Q_EMIT changed();
}

void InviteFundDialogState::setSubmitting(bool on) {
  submitting_ = on;
  // While the request runs nothing closes the route: the page reacts to its end.
  presenter_.setDismissible(dialogId_, !on);
  Q_EMIT changed();
}

QCoro::Task<> InviteFundDialogState::submit(std::function<QCoro::Task<>()> request) {
  QPointer<InviteFundDialogState> self(this);
  error_.reset();
  setSubmitting(true);
  std::exception_ptr failure;
  try {
    co_await request();
  } catch (...) {
    failure = std::current_exception();
  }
  // The request may outlast the dialog. The self check comes first because shown() reads members.
  if (!self || !shown()) co_return;
  if (!failure) {
    // submitting_ stays true on success, so a second confirm during the exit transition is
    // refused.
    presenter_.close(dialogId_, true);
    co_return;
  }
  // Written directly because setSubmitting() emits changed() right after, covering both fields.
  error_ = webErrorText(failure, chinese(), WebErrorContext::quickAction);
  setSubmitting(false);
}

// ---- transfer ----------------------------------------------------------------------------------

InviteTransferDialogState::InviteTransferDialogState(qint64 availableCents, Transfer transfer,
                                                     DialogPresenter &presenter)
    : InviteFundDialogState(availableCents, presenter), transfer_(std::move(transfer)) {}

// Rejected text leaves amount_ and the error as they were; false tells the caller so.
bool InviteTransferDialogState::editAmount(const QString &newText) {
  if (!invite::amountEditAccepted(newText)) return false;
  amount_ = newText;
  setError(std::nullopt);
  Q_EMIT changed();
  return true;
}

void InviteTransferDialogState::confirm() {
  // A QCoro task starts running at once, and dropping the handle does not cancel it.
  auto running = confirmFlow();
  Q_UNUSED(running);
}

QCoro::Task<> InviteTransferDialogState::confirmFlow() {
  if (submitting()) co_return;
  const std::optional<std::int64_t> cents = invite::yuanToCents(amount_);
  // With 5000 cents available, "0" fails here as less than one cent, while 5001 cents passes here
  // and fails the next check.
  if (!cents || *cents < 1) {
    setError(dialogCopy("inviteInvalidAmount", "Please enter a valid amount", "请输入有效的金额"));
    co_return;
  }
  if (*cents > availableCents()) {
    setError(dialogCopy("inviteInsufficientCommission", "Insufficient available commission", "可用佣金不足"));
    co_return;
  }
  // The lambda captures copies and not this, so the request can finish even if the state is
  // deleted meanwhile.
  auto transfer = transfer_;
  const qint64 amount = *cents;
  auto running = submit([transfer, amount]() { return transfer(amount); });
  co_await std::move(running);
}

QString InviteTransferDialogState::availableLine() const {
  return dialogCopy("inviteTransferAvailable", "Available Commission", "可用佣金") + QStringLiteral(": ") +
         invite::yuanText(availableCents());
}

// ---- withdrawal --------------------------------------------------------------------------------

InviteWithdrawDialogState::InviteWithdrawDialogState(qint64 availableCents, QStringList payoutMethods, Submit submit,
                                                     DialogPresenter &presenter)
    : InviteFundDialogState(availableCents, presenter),
      methods_(std::move(payoutMethods)),
      submit_(std::move(submit)),
      method_(methods_.isEmpty() ? QString() : methods_.first()) {}

void InviteWithdrawDialogState::chooseMethod(const QString &method) {
  // Ignores methods outside the offered list, so method_ is either empty or one of methods_.
  if (submitting() || method == method_ || !methods_.contains(method)) return;
  method_ = method;
  Q_EMIT changed();
}

void InviteWithdrawDialogState::editAccount(const QString &text) {
  account_ = text;
  setError(std::nullopt);
  Q_EMIT changed();
}

bool InviteWithdrawDialogState::canSubmit() const {
  return !submitting() && !method_.isEmpty() && availableCents() > 0 && !account_.trimmed().isEmpty();
}

int InviteWithdrawDialogState::banner() const {
  // Tested first, so a user with neither payout methods nor balance sees the missing platforms.
  if (methods_.isEmpty()) return InviteWithdrawBanner::NoPlatforms;
  if (availableCents() <= 0) return InviteWithdrawBanner::Insufficient;
  return InviteWithdrawBanner::None;
}

void InviteWithdrawDialogState::confirm() {
  auto running = confirmFlow();
  Q_UNUSED(running);
}

QCoro::Task<> InviteWithdrawDialogState::confirmFlow() {
  // canSubmit() also refuses while a request is running, which prevents a double withdrawal.
  if (!canSubmit()) co_return;
  auto request = submit_;
  const QString method = method_;
  const QString account = account_.trimmed();
  auto running = submit([request, method, account]() { return request(method, account); });
  co_await std::move(running);
}

QString InviteWithdrawDialogState::availableLine() const {
  return dialogCopy("inviteWithdrawAvailable", "Available Commission", "可提现佣金") + QStringLiteral(": ") +
         invite::yuanText(availableCents());
}

}  // namespace velloran
