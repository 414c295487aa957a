#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/backend/panel_api.h"
#include "task_outcome.h"
#include "test_backend.h"
#include "ui_test.h"
#include "widgets/dialog_presenter.h"
#include "widgets/wallet_deposit_sheet.h"

using namespace velloran;
using namespace velloran::test;

namespace {

const QByteArray kScene = R"(
import QtQuick
import Velloran
Rectangle {
    color: Theme.tokens.canvas
    Item { id: backdrop; anchors.fill: parent }
    VelloranDialogHost { backdrop: backdrop }
}
)";

QString scanned(const QString &png) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
  if (!zbar.waitForFinished(20000)) return QStringLiteral("<zbarimg hung>");
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// What a payment provider does with the link: one POST.
int post(const QString &link) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(link)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
  if (!spinUntil([&] { return reply->isFinished(); }, 10000)) return -1;
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

// The top-up sheet on the test back end: a custom amount paid through a QR code closes the
// sheet with what the deposit credited, and the method is kept for the next time.
class TestWalletSheetBackend : public QObject {
  Q_OBJECT

  TestBackend backend_;
  std::unique_ptr<DemoAccountSeams> seams_;

 private Q_SLOTS:
  void initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
      QFAIL("zbarimg is missing (Debian package zbar-tools; scripts/setup-deps installs it)");
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    seams_ = std::make_unique<DemoAccountSeams>(backend_);
  }
  void cleanupTestCase() { seams_.reset(); }
  void init() { resetInterfaceState(); }

  void qrPaymentCredits() {
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    auto result = startTask(showWalletDepositSheet(0, AppApi()));
    QTRY_VERIFY_WITH_TIMEOUT(scene.find("wallet-custom-card") && scene.find<QQuickItem>("wallet-custom-card")->isVisible(),
                             10000);
    // The sheet's fixtures: a shortfall of 0 preselects the 100-yuan tier.
    QCOMPARE(scene.find("wallet-pay-button")->property("text").toString(), QStringLiteral("Pay ¥100"));
    // A click while the sheet still slides in may meet no tile: click until the choice shows.
    auto *usdt = scene.find<QQuickItem>("wallet-method-2");
    QTRY_VERIFY_WITH_TIMEOUT((clickItem(usdt), usdt->property("selected").toBool()), 10000);
    clickItem(scene.find<QQuickItem>("wallet-custom-card"));
    QTRY_VERIFY(scene.find("wallet-custom-input"));
    auto *input = scene.find<QQuickItem>("wallet-custom-input");
    QTRY_VERIFY(input->hasActiveFocus());
    QVERIFY(input->height() > 20);  // the typed amount shows
    for (const char key : {'1', '5', '0'}) sendKey(scene.window(), Qt::Key_0 + (key - '0'));
    QTRY_COMPARE(scene.find("wallet-pay-button")->property("text").toString(), QStringLiteral("Pay ¥150"));
    sendKey(scene.window(), Qt::Key_Return);  // Enter in the amount field pays

    QTRY_VERIFY_WITH_TIMEOUT(scene.find("wallet-qr-code") && scene.find<QQuickItem>("wallet-qr-code")->isVisible(), 10000);
    // The code stands under Pay: scrolled into view, the layout settled.
    QTest::qWait(300);
    auto *scroll = scene.find<QQuickItem>("wallet-deposit-scroll");
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
    QTest::qWait(300);
    QTemporaryDir dir;
    const QString png = dir.filePath("sheet.png");
    QVERIFY(scene.savePng(png));
    const QString link = scanned(png);
    QVERIFY2(link.startsWith(backend_.origin() + "/pay/"), qPrintable(link));
    QVERIFY(!result->done);

    QCOMPARE(post(link), 200);
    QTRY_VERIFY_WITH_TIMEOUT(result->done, 15000);
    QVERIFY(!result->error);
    // ¥150 and the bonus of the ¥100 threshold (¥8).
    QCOMPARE(result->value->value_or(-1), std::int64_t(15800));
    const auto stored = seams_->prefs.values.find(QString::fromLatin1(WalletDepositSheetState::kMethodPreference));
    QVERIFY(stored != seams_->prefs.values.end());
    QCOMPARE(std::get<long long>(stored->second), 2LL);
    PanelApi panel;
    QCOMPARE(runTask(panel.getUserInfo())["data"]["balance"].get<qint64>(), qint64(2350 + 15800));
    QTRY_COMPARE(DialogPresenter::instance().openCount(), 0);
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }
};

QTEST_MAIN(TestWalletSheetBackend)
#include "test_wallet_sheet_backend.moc"
