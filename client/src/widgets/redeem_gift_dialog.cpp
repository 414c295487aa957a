/*
 * Runs a gift-card redemption behind a dialog. showRedeemGiftDialog creates the state, opens the
 * view on it and waits for the dialog's row to go before deleting the state. Meanwhile submit
 * starts redeem, a coroutine that suspends on the back end and then either shows an error or
 * closes the dialog. Since the state can vanish during a wait, redeem checks a guarded pointer
 * before it touches members again.
 */
#include "widgets/redeem_gift_dialog.h"

#include <QDebug>
#include <QPointer>

#include "l10n/generated/app_localizations.h"
#include "l10n/localization_scope.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"
#include "services/desktop/snack_bar_host.h"
#include "theme/theme_controller.h"
#include "widgets/dialog_presenter.h"
#include "utils/async.h"
#include "widgets/qml_url.h"

namespace velloran {
namespace {

const AppLocalizations &texts() { return LocalizationScope::instance().tables(); }

}  // namespace

RedeemGiftDialogState::RedeemGiftDialogState(std::function<void()> onRedeemed, ApiFactory makeApi, QObject *parent)
    : QObject(parent), onRedeemed_(std::move(onRedeemed)), makeApi_(std::move(makeApi)) {
  // An empty factory falls back to the real client, so redeem can call makeApi_ unchecked.
  if (!makeApi_) makeApi_ = [] { return std::make_shared<PanelApi>(); };
}

void RedeemGiftDialogState::setCode(const QString &code) {
  if (code == code_) return;
  code_ = code;
  if (!errorText_.isEmpty()) errorText_.clear();
  Q_EMIT changed();
}

void RedeemGiftDialogState::setSubmitting(bool value) {
  submitting_ = value;
  // Barrier and Escape follow the close button.
  if (dialogId_ >= 0) DialogPresenter::instance().setDismissible(dialogId_, !value);
  Q_EMIT changed();
}

void RedeemGiftDialogState::fail(const QString &text) {
  errorText_ = text;
  Q_EMIT changed();
  Q_EMIT focusRequested();
}

void RedeemGiftDialogState::submit() {
  if (submitting_) return;
  redeem();  // runs on; ends with the dialog closed or an error shown
}

void RedeemGiftDialogState::dismiss() {
  if (submitting_ || dialogId_ < 0) return;
  DialogPresenter::instance().dismiss(dialogId_);
}

QCoro::Task<> RedeemGiftDialogState::redeem() {
  QPointer<RedeemGiftDialogState> self(this);
  if (submitting_) co_return;
  const QString code = code_.trimmed();
  if (code.isEmpty()) {
    fail(texts().redeemEnterCode());
    co_return;
  }
  errorText_.clear();
  setSubmitting(true);
  // The local shared_ptr and the copied code keep both alive across the waits, even if the state
  // is deleted.
  std::shared_ptr<PanelApi> api = makeApi_();
  std::exception_ptr failure;
  bool redeemed = false;
  try {
    redeemed = co_await api->redeemGiftCard(code);
  } catch (...) {
    failure = std::current_exception();
  }
  // The wait may have outlived the state; no member may be read before this check.
  if (!self) co_return;
  if (!redeemed) {
    setSubmitting(false);
    // A stored exception means the call failed; without one the back end answered false, hence the
    // invalid-code text.
    fail(failure ? webErrorText(failure, LocalizationScope::instance().chinese(), WebErrorContext::quickAction)
                 : texts().redeemInvalidCode());
    co_return;
  }
  try {
    co_await api->getUserInfo();
  } catch (...) {
    // The code is spent either way, so the redemption stands (the code itself is never logged).
    qWarning().noquote() << QStringLiteral("[RedeemGiftDialog] Profile read after a redemption failed: ") +
                                webErrorText(std::current_exception(), false);
  }
  if (!self) co_return;
  SnackBarHost &bars = SnackBarHost::instance();
  if (onRedeemed_) onRedeemed_();
  // The callback is the caller's code and may have destroyed the state.
  if (!self) co_return;
  // The lock is lifted while the dialog still exists, before close.
  setSubmitting(false);
  if (dialogId_ >= 0) DialogPresenter::instance().close(dialogId_, QVariant());
  const WebThemeTokens tokens = ThemeController::instance().tokens();
  bars.show({.text = texts().redeemSuccess(), .background = tokens.successContainer(),
             .textColor = tokens.onSuccessContainer()});
}

QCoro::Task<> showRedeemGiftDialog(std::function<void()> onRedeemed, RedeemGiftDialogState::ApiFactory makeApi) {
  auto &presenter = DialogPresenter::instance();
  auto *state = new RedeemGiftDialogState(std::move(onRedeemed), std::move(makeApi));
  const int id = presenter.open(velloranQmlUrl(QStringLiteral("widgets/RedeemGiftDialog.qml")),
                                {{QStringLiteral("state"), QVariant::fromValue<QObject *>(state)},
                                 {QStringLiteral("routeStyle"), QStringLiteral("notice-reversible")}});
  state->setDialogId(id);
  auto answer = presenter.answer(id);
  if (answer) co_await *answer;
  // The view still shows the state while its exit plays: it goes once the row has.
  if (presenter.answer(id)) {
    auto released = std::make_shared<Completion<void>>();
    const QMetaObject::Connection watch =
        QObject::connect(&presenter, &QAbstractItemModel::rowsRemoved, state, [&presenter, id, released] {
          // The signal fires for other dialogs' rows too, so this one's id is looked up again.
          if (!presenter.answer(id)) released->complete(std::monostate{});
        });
    co_await *released;
    QObject::disconnect(watch);
  }
  state->deleteLater();
}

}  // namespace velloran
