/*
 * Draws QR codes in a QML scene, saves the window as a picture and has the external program
 * zbarimg read it back, so the check covers the pixels and not just the encoder. Further tests
 * look at the colours inside the code's box, count paints through paintCount(), and give a payload
 * that is too long. The fixture puts a 220 wide item at 30, 30 in a 280 wide window, and the pixel
 * checks rely on those numbers.
 */
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "theme/theme_controller.h"
#include "ui_test.h"
#include "widgets/qr_code_item.h"

using namespace velloran;
using namespace velloran::test;

namespace {

const QByteArray kScene = R"(
import QtQuick
import Velloran
Rectangle {
    color: Theme.tokens.canvas
    QrCodeItem { objectName: "qr"; x: 30; y: 30 }
}
)";

// What zbarimg reads in the picture (its raw text, without the line end); empty when nothing.
QString scanned(const QString &png) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
  // Gives up after 20 seconds and returns a text that matches no payload, so the comparison fails
  // with a readable reason.
  if (!zbar.waitForFinished(20000)) return QStringLiteral("<zbarimg hung>");
  QString out = QString::fromUtf8(zbar.readAllStandardOutput());
  if (out.endsWith(u'\n')) out.chop(1);
  return out;
}

}  // namespace

class TestQrCodeItem : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // A drawn code must scan: without the scanner this test cannot say so.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
      QFAIL("zbarimg is missing (Debian package zbar-tools; scripts/setup-deps installs it)");
  }
  void init() { resetInterfaceState(); }

  void scansBack_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("theme");
    const QString shortText = QStringLiteral("VO20240501");
    const QString weixin = QStringLiteral("weixin://wxpay/bizpayurl?pr=Ab3dE9f");
    QString longText = QStringLiteral("http://127.0.0.1:18080/pay/VO202405010007?");
    while (longText.size() < 300) longText += QStringLiteral("k%1=v%1&").arg(longText.size());
    longText.truncate(300);
    for (const char *theme : {"light", "dark"}) {
      QTest::addRow("short %s", theme) << shortText << theme;
      QTest::addRow("weixin %s", theme) << weixin << theme;
      QTest::addRow("300 characters %s", theme) << longText << theme;
    }
  }
  void scansBack() {
    QFETCH(QString, payload);
    QFETCH(QString, theme);
    ThemeController::instance().setMode(theme);
    // Ends the colour transition at once, so the picture is not taken halfway between two themes.
    ThemeController::instance().finishCrossFade();
    QmlScene scene;
    QVERIFY2(scene.load(kScene, {280, 280}), qPrintable(scene.errors()));
    auto *qr = scene.find<QrCodeItem>("qr");
    QCOMPARE(qr->size(), QSizeF(220, 220));
    qr->setPayload(payload);
    QVERIFY(qr->encoded());
    QTemporaryDir dir;
    const QString png = dir.filePath("qr.png");
    QVERIFY(scene.savePng(png));
    QCOMPARE(scanned(png), payload);

    // Square black modules on white, never a grey edge: only two colours inside the box.
    const QImage shot(png);
    // The saved picture may have more pixels than the window has units. At a ratio of 2 it is 560
    // wide, and the box starts at 60 and is 440 wide.
    const qreal dpr = shot.width() / 280.0;
    const QRect box(QPoint(int(30 * dpr), int(30 * dpr)), QSize(int(220 * dpr), int(220 * dpr)));
    // Alpha is forced to opaque on insertion, so only red, green and blue decide whether a pixel
    // counts as a new colour.
    QSet<QRgb> colours;
    for (int y = box.top(); y <= box.bottom(); y += 1)
      for (int x = box.left(); x <= box.right(); x += 1) colours.insert(shot.pixel(x, y) | 0xFF000000);
    QCOMPARE(colours, (QSet<QRgb>{0xFFFFFFFF, 0xFF000000}));
    // The 10-pixel margin is white all round.
    for (int i = 0; i < box.width(); ++i) {
      QCOMPARE(shot.pixel(box.left() + i, box.top() + 2) | 0xFF000000, 0xFFFFFFFFu);
      QCOMPARE(shot.pixel(box.left() + 2, box.top() + i) | 0xFF000000, 0xFFFFFFFFu);
    }
  }

  // Paints only for a new payload or a new size; a theme change leaves it alone.
  void repaintsOnlyForItsInputs() {
    QmlScene scene;
    QVERIFY(scene.load(kScene, {280, 280}));
    auto *qr = scene.find<QrCodeItem>("qr");
    qr->setPayload(QStringLiteral("first"));
    QVERIFY(scene.savePng(QDir::temp().filePath("qr-count.png")));
    // The baseline is read after the first picture. The same payload and a theme change must leave
    // it there; the new payload and then the new size add one each, hence the final + 2.
    const int painted = qr->paintCount();
    QVERIFY(painted >= 1);
    qr->setPayload(QStringLiteral("first"));
    ThemeController::instance().setMode(QStringLiteral("light"));
    ThemeController::instance().finishCrossFade();
    scene.window()->grabWindow();
    QCOMPARE(qr->paintCount(), painted);
    qr->setPayload(QStringLiteral("second"));
    scene.window()->grabWindow();
    QCOMPARE(qr->paintCount(), painted + 1);
    qr->setSize({200, 200});
    scene.window()->grabWindow();
    QCOMPARE(qr->paintCount(), painted + 2);
  }

  // Too long for any QR code: the white box alone, and a log line.
  void unencodablePayloadDrawsTheBox() {
    QmlScene scene;
    QVERIFY(scene.load(kScene, {280, 280}));
    auto *qr = scene.find<QrCodeItem>("qr");
    // Has to be registered before setPayload(), which logs the warning while it runs. Qt Test
    // fails the test if the expected message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit a QR code")));
    // The lower-case letter needs byte mode, where the largest QR code holds 2953 characters, so
    // 5000 cannot fit.
    qr->setPayload(QString(5000, u'x'));
    QVERIFY(!qr->encoded());
    const QImage shot = scene.window()->grabWindow();
    const qreal dpr = shot.width() / 280.0;
    // Samples every seventh unit in both directions, 32 by 32 points, which is dense enough to hit
    // modules if a code had been drawn.
    for (int y = 0; y < 220; y += 7)
      for (int x = 0; x < 220; x += 7) QCOMPARE(shot.pixel(int((30 + x) * dpr), int((30 + y) * dpr)) | 0xFF000000, 0xFFFFFFFFu);
  }
};

QTEST_MAIN(TestQrCodeItem)
#include "test_qr_code_item.moc"
