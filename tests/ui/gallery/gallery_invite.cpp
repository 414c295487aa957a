#include "gallery_invite.h"

#include <QCursor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "invite_fakes.h"
#include "screens/invite/invite_bank_card.h"
#include "screens/invite/invite_fund_dialogs.h"
#include "services/backend/app_api_exception.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;

namespace {

// The page's data as the demo account has it, with a history in every colour.
void demoData(test::FakeInviteBackend &backend) {
  auto record = [](double amount, const char *trade, std::optional<double> order, const char *status,
                   qint64 at) {
    InviteDetail d;
    d.amount = amount;
    if (trade) d.tradeNo = QString::fromLatin1(trade);
    d.orderAmount = order;
    if (status) d.statusText = QString::fromUtf8(status);
    d.createdAt = at;
    return d;
  };
  backend.details = {record(300, "VO202402020002", 1500, "settled", 1706832000),
                     record(450, "VO202403110007", 2250, "pending", 1710115200),
                     record(120, "VO202403200011", 600, "无效", 1710892800),
                     record(200, "VO202404010003", 1000, "processing", 1711929600),
                     record(80, nullptr, std::nullopt, nullptr, 1712534400)};
}

QObject *inviteState(QQuickItem *root) {
  auto *screen = root->property("screen").value<QQuickItem *>();
  return screen ? screen->property("state_").value<QObject *>() : nullptr;
}

template <typename T>
T *openForm() {
  auto &dialogs = DialogPresenter::instance();
  for (int row = 0; row < dialogs.rowCount(); ++row) {
    const QVariantMap properties = dialogs.data(dialogs.index(row), DialogPresenter::PropertiesRole).toMap();
    if (auto *form = qobject_cast<T *>(properties.value("form").value<QObject *>())) return form;
  }
  return nullptr;
}

// Shows a text in a field of the open dialog (the form's state is set beside it).
void typeInto(QQuickWindow &window, const char *name, const QString &text) {
  if (auto *field = window.contentItem()->findChild<QQuickItem *>(QString::fromLatin1(name)))
    field->setProperty("text", text);
}

void closeDialogs() {
  auto &dialogs = DialogPresenter::instance();
  while (dialogs.topDialogId() >= 0) dialogs.close(dialogs.topDialogId(), {});
  (void)QTest::qWaitFor([&] { return dialogs.rowCount() == 0; }, 2000);
}

}  // namespace

bool renderInvitePictures(QQmlEngine &engine, QQuickWindow &window, const QString &qmlDir,
                          const std::function<bool(const QString &name)> &save, const EachLook &eachLook) {
  QQmlComponent component(&engine, QUrl::fromLocalFile(qmlDir + "/Invite.qml"));
  auto *root = qobject_cast<QQuickItem *>(component.create());
  if (!root) {
    qCritical("%s", qPrintable(component.errorString()));
    return false;
  }
  root->setParentItem(window.contentItem());
  root->setSize(window.size());
  // The pointer rests on the sidebar, off the card and the buttons.
  QCursor::setPos(window.mapToGlobal(QPoint(112, 600)));

  bool ok = true;
  test::FakeInviteBackend backend;
  // Shows the page (or the panel) afresh over the backend's current answers; once it shows
  // what it loaded, lets its shadows and entrances settle.
  auto show = [&](bool dialogMode, int view = InviteView::Content) {
    root->setProperty("shown", false);
    root->setProperty("dialogMode", dialogMode);
    InviteSources::setDefaults(backend.sources());
    root->setProperty("shown", true);
    (void)QTest::qWaitFor(
        [&] { return inviteState(root) && inviteState(root)->property("view").toInt() == view; }, 3000);
    QTest::qWait(250);
  };
  auto &dialogs = DialogPresenter::instance();
  // A fund dialog over a form of its own (the banners need no page of their own).
  auto showForm = [&](InviteFundDialogState *form, const char *view) {
    auto shown = form->show(QUrl(QString::fromLatin1(view)));
    Q_UNUSED(shown);
    QTest::qWait(350);
  };
  auto noWithdrawal = [](QString, QString) -> QCoro::Task<> { co_return; };

  eachLook([&](const QString &tag, bool) {
    // The states beside the page and its dialogs: in one light and one dark language each.
    const bool states = tag == "light-en" || tag == "dark-zh";

    backend = test::FakeInviteBackend();
    demoData(backend);
    show(false);
    ok &= save("invite-page-" + tag);
    // The lower half: the codes and the history in its four colours.
    if (auto *scroll = root->findChild<QQuickItem *>("native-invite-scroll")) {
      scroll->setProperty("contentY",
                          std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
      QTest::qWait(100);
      ok &= save("invite-page-history-" + tag);
      scroll->setProperty("contentY", 0);
    }

    // The card tilted towards its top-left corner.
    auto *card = states ? root->findChild<QQuickItem *>("native-invite-bank-card") : nullptr;
    if (card) {
      auto *tilt = card->property("tilt").value<InviteBankCardTilt *>();
      tilt->update(4, 4, card->width(), card->height());
      QTest::qWait(450);
      ok &= save("invite-card-tilted-" + tag);
      tilt->reset();
    }

    // The fund dialogs from the page: idle, then with an error.
    QObject *state = inviteState(root);
    QMetaObject::invokeMethod(state, "openTransferDialog");
    QTest::qWait(350);
    ok &= save("invite-transfer-dialog-" + tag);
    if (auto *form = states ? openForm<InviteTransferDialogState>() : nullptr) {
      typeInto(window, "native-invite-transfer-amount", QStringLiteral("99"));
      form->editAmount(QStringLiteral("99"));
      form->confirm();
      QTest::qWait(100);
      ok &= save("invite-transfer-dialog-error-" + tag);
    }
    closeDialogs();

    backend.withdrawError = std::make_exception_ptr(
        AppApiException(422, "unsupported", QStringLiteral("referrals.withdrawal_method_unsupported")));
    QMetaObject::invokeMethod(state, "openWithdrawDialog");
    QTest::qWait(350);
    ok &= save("invite-withdraw-dialog-" + tag);
    if (auto *form = states ? openForm<InviteWithdrawDialogState>() : nullptr) {
      form->chooseMethod(QStringLiteral("usdt"));
      typeInto(window, "native-invite-withdraw-account", QStringLiteral("demo-acct"));
      form->editAccount(QStringLiteral("demo-acct"));
      form->confirm();
      QTest::qWait(100);
      ok &= save("invite-withdraw-dialog-error-" + tag);
    }
    closeDialogs();

    if (states) {
      // The withdrawal dialog's banners: no platforms, nothing to withdraw.
      showForm(new InviteWithdrawDialogState(1200, {}, noWithdrawal, dialogs),
               InviteWithdrawDialogState::kViewSource);
      ok &= save("invite-withdraw-no-platforms-" + tag);
      closeDialogs();
      showForm(new InviteWithdrawDialogState(0, {"alipay", "usdt"}, noWithdrawal, dialogs),
               InviteWithdrawDialogState::kViewSource);
      ok &= save("invite-withdraw-insufficient-" + tag);
      closeDialogs();

      // No codes (a reload of the same page).
      backend.data.codes.clear();
      QMetaObject::invokeMethod(state, "retry");
      (void)QTest::qWaitFor([&] { return state->property("codes").toList().isEmpty(); }, 3000);
      QTest::qWait(150);
      ok &= save("invite-page-no-codes-" + tag);

      // The first load still running, then failed.
      backend = test::FakeInviteBackend();
      backend.overviewGate = std::make_shared<Completion<void>>();
      show(false, InviteView::Loading);
      ok &= save("invite-page-loading-" + tag);
      backend.overviewError = test::FakeInviteBackend::failure();
      test::FakeInviteBackend::open(backend.overviewGate);
      (void)QTest::qWaitFor([&] { return inviteState(root)->property("view").toInt() == InviteView::Error; },
                            3000);
      QTest::qWait(100);
      ok &= save("invite-page-error-" + tag);
    }

    // The dialog panel of the home invite overlay.
    backend = test::FakeInviteBackend();
    demoData(backend);
    show(true);
    ok &= save("invite-dialog-panel-" + tag);
  });
  root->setProperty("shown", false);
  InviteSources::setDefaults(std::nullopt);
  delete root;
  return ok;
}
