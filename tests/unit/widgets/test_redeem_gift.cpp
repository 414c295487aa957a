#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "services/desktop/snack_bar_host.h"
#include "shop_fakes.h"
#include "task_outcome.h"
#include "widgets/dialog_presenter.h"
#include "widgets/redeem_gift_dialog.h"

using namespace velloran;
using namespace velloran::test::shop;
using velloran::test::startTask;

namespace {

// The bars shown, with whether the gift dialog was still open at that moment.
class RecordingBars final : public SnackBarHost {
 public:
  QStringList *log = nullptr;
  void show(SnackBarMessage message) override {
    *log << QStringLiteral("bar %1, open dialogs %2").arg(message.text).arg(DialogPresenter::instance().openCount());
  }
};

}  // namespace

class TestRedeemGift : public QObject {
  Q_OBJECT

  QStringList log_;
  RecordingBars bars_;

 private Q_SLOTS:
  void initTestCase() {
    bars_.log = &log_;
    SnackBarHost::setInstance(&bars_);
  }
  void cleanupTestCase() { SnackBarHost::setInstance(nullptr); }
  void init() {
    LocalizationScope::instance().setLocale(QStringLiteral("en"));
    log_.clear();
  }

  // A blank code asks for one and sends nothing; a code is sent trimmed; a refusal or a
  // failure shows its text and keeps the dialog; each edit clears the text.
  void submissions_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << "" << true << QStringList() << "Enter your code";
    QTest::newRow("blanks") << " \t " << true << QStringList() << "Enter your code";
    QTest::newRow("refused") << "  AB-12  " << false << QStringList{"AB-12"} << "Invalid code";
    QTest::newRow("accepted") << "  AB-12  " << true << QStringList{"AB-12"} << "";
  }
  void submissions() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QStringList, sent);
    QFETCH(QString, error);
    auto shop = std::make_shared<FakeShop>();
    shop->redeemOk = ok;
    int redeemed = 0;
    RedeemGiftDialogState state([&] { ++redeemed; }, [shop] { return shop; });
    QSignalSpy focus(&state, &RedeemGiftDialogState::focusRequested);
    state.setCode(typed);
    test::runTask(state.redeem());
    QCOMPARE(shop->redeemCalls, sent);
    QCOMPARE(state.errorText(), error);
    QCOMPARE(redeemed, error.isEmpty() ? 1 : 0);
    QCOMPARE(focus.size(), error.isEmpty() ? 0 : 1);
    QVERIFY(!state.submitting());
    if (!error.isEmpty()) {
      state.setCode(typed + u'x');
      QVERIFY(state.errorText().isEmpty());
    }
  }

  // A failed request shows the back end's text; nothing counts as redeemed.
  void requestFails() {
    auto shop = std::make_shared<FakeShop>();
    shop->redeemError = apiError("rewards.code_used");
    int redeemed = 0;
    RedeemGiftDialogState state([&] { ++redeemed; }, [shop] { return shop; });
    state.setCode(QStringLiteral("USED-1"));
    test::runTask(state.redeem());
    QVERIFY(!state.errorText().isEmpty());
    QCOMPARE(redeemed, 0);
    QVERIFY(!shop->log.contains(QStringLiteral("profile")));
  }

  // A second submission while one runs sends nothing more, and nothing closes the dialog.
  void oneRequestWhileSubmitting() {
    auto shop = std::make_shared<FakeShop>();
    const Gate hold = gate();
    shop->redeemGate = hold;
    auto &presenter = DialogPresenter::instance();
    RedeemGiftDialogState state({}, [shop] { return shop; });
    const int id = presenter.open(QUrl(QStringLiteral("qrc:/none.qml")), {});
    state.setDialogId(id);
    state.setCode(QStringLiteral("AB-12"));
    state.submit();
    state.submit();
    QVERIFY(state.submitting());
    state.dismiss();
    presenter.barrierTapped(id);
    presenter.dismissTop();
    QCOMPARE(presenter.openCount(), 1);
    QCOMPARE(shop->redeemCalls, QStringList{"AB-12"});
    hold->complete(true);
    QVERIFY(test::spinUntil([&] { return presenter.openCount() == 0; }));
    presenter.release(id);
  }

  // Accepted: the caller's reload, then the dialog closes, then the bar; a failing profile
  // read after it changes nothing of that.
  void acceptedOrder_data() {
    QTest::addColumn<bool>("profileFails");
    QTest::newRow("profile read") << false;
    QTest::newRow("profile read fails") << true;
  }
  void acceptedOrder() {
    QFETCH(bool, profileFails);
    auto shop = std::make_shared<FakeShop>();
    if (profileFails) shop->profileError = apiError("server.unavailable", 503);
    auto &presenter = DialogPresenter::instance();
    auto shown = startTask(showRedeemGiftDialog(
        [&] { log_ << QStringLiteral("redeemed, open dialogs %1").arg(presenter.openCount()); }, [shop] { return shop; }));
    const int id = presenter.topDialogId();
    QVERIFY(id >= 0);
    const QVariantMap props =
        presenter.data(presenter.index(presenter.rowCount() - 1), DialogPresenter::PropertiesRole).toMap();
    QCOMPARE(props["routeStyle"].toString(), QStringLiteral("notice-reversible"));
    auto *state = qobject_cast<RedeemGiftDialogState *>(props["state"].value<QObject *>());
    QVERIFY(state);
    state->setCode(QStringLiteral("VELLORAN-GIFT-1000"));
    test::runTask(state->redeem());
    QCOMPARE(log_, (QStringList{"redeemed, open dialogs 1", "bar Redeem successful, open dialogs 0"}));
    QCOMPARE(shop->log, (QStringList{"redeem", "profile"}));
    QVERIFY(!shown->done);  // the view still shows the state while its exit plays
    presenter.release(id);
    QVERIFY(test::spinUntil([&] { return shown->done; }));
  }
};

QTEST_MAIN(TestRedeemGift)
#include "test_redeem_gift.moc"
