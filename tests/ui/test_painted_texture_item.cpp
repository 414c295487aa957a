/*
 * Checks an item base class that shows what its paint() draws: that the right pixels reach the
 * window, that they equal those of QQuickPaintedItem, and that paint() runs only when the picture
 * has to change. Items are created in C++ under the root of a loaded scene, and grabWindow()
 * renders a frame before the pixels or the paint counter are read. A paint that is due therefore
 * shows up only after the next grab.
 */
#include <QPainter>
#include <QQuickPaintedItem>
#include <QtTest>

#include "theme/painted_texture_item.h"
#include "ui_test.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Left half one colour, right half another; counts its paints.
class Halves : public PaintedTextureItem {
 public:
  using PaintedTextureItem::PaintedTextureItem;
  // Plain fields that paint() reads. Changing one does not schedule a repaint, so the caller must
  // also call update().
  QColor left = Qt::red;
  QColor right = Qt::blue;
  int paints = 0;
  void paint(QPainter *painter) override {
    ++paints;
    painter->fillRect(QRectF(0, 0, width() / 2, height()), left);
    painter->fillRect(QRectF(width() / 2, 0, width() / 2, height()), right);
  }
};

// A translucent disc with a stroke: antialiased edges, alpha and the item's own size.
void drawDisc(QPainter *painter, QSizeF size) {
  // Both disc items draw through this one function, so a difference in pixels can only come from
  // the item classes. The inset of 2 leaves room for the 3 wide pen, which reaches 1.5 beyond the
  // ellipse: a 90 by 60 item gets an ellipse of 86 by 56.
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(QColor(20, 120, 200, 200), 3));
  painter->setBrush(QColor(240, 160, 40, 120));
  painter->drawEllipse(QRectF(QPointF(2, 2), size - QSizeF(4, 4)));
}

class DiscTexture : public PaintedTextureItem {
 public:
  using PaintedTextureItem::PaintedTextureItem;
  void paint(QPainter *painter) override { drawDisc(painter, size()); }
};

class DiscPainted : public QQuickPaintedItem {
 public:
  using QQuickPaintedItem::QQuickPaintedItem;
  void paint(QPainter *painter) override { drawDisc(painter, size()); }
};

}  // namespace

class TestPaintedTextureItem : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { resetInterfaceState(); }

  // What the window shows is what paint() drew, and a later picture replaces the first.
  void showsWhatItPainted() {
    QmlScene scene;
    QVERIFY2(scene.load("import QtQuick\nRectangle { color: \"white\" }", {200, 100}), qPrintable(scene.errors()));
    // A stack item whose parent belongs to the scene. It must be declared after the scene so that
    // it is destroyed first; otherwise the parent would try to delete it.
    Halves item(scene.root());
    item.setSize({200, 100});
    QImage shot = scene.window()->grabWindow();
    QCOMPARE(shot.pixelColor(50, 50), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(150, 50), QColor(Qt::blue));
    item.left = Qt::green;
    item.update();
    shot = scene.window()->grabWindow();
    QCOMPARE(shot.pixelColor(50, 50), QColor(Qt::green));
    QCOMPARE(shot.pixelColor(150, 50), QColor(Qt::blue));
  }

  // The same painting shows the same pixels as through QQuickPaintedItem, at whole and
  // fractional sizes and opaque.
  void looksLikeAPaintedItem_data() {
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<bool>("opaque");
    QTest::addRow("whole") << QSizeF(90, 60) << false;
    QTest::addRow("fractional") << QSizeF(106.2, 106.2) << false;
    QTest::addRow("opaque") << QSizeF(90, 60) << true;
  }
  void looksLikeAPaintedItem() {
    QFETCH(QSizeF, size);
    QFETCH(bool, opaque);
    QmlScene scene;
    QVERIFY2(scene.load("import QtQuick\nRectangle { color: \"#f7f8f3\" }", {300, 150}), qPrintable(scene.errors()));
    DiscTexture ours(scene.root());
    DiscPainted theirs(scene.root());
    ours.setPosition({10, 10});
    // The second item stands 150 to the right of the first. The largest size, 106.2, ends at
    // 116.2, so the two never overlap and both fit the 300 wide window.
    theirs.setPosition({160, 10});
    for (QQuickItem *item : {static_cast<QQuickItem *>(&ours), static_cast<QQuickItem *>(&theirs)}) {
      item->setSize(size);
      item->setAntialiasing(true);
    }
    ours.setOpaquePainting(opaque);
    theirs.setOpaquePainting(opaque);
    const QImage shot = scene.window()->grabWindow();
    // Takes in one pixel of background on each side, so paint spilling over an edge is seen. For
    // 106.2 the side is 107 + 2 = 109, covering pixels 9 to 117.
    const QRect area(0, 0, qCeil(size.width()) + 2, qCeil(size.height()) + 2);
    QCOMPARE(shot.copy(area.translated(9, 9)), shot.copy(area.translated(159, 9)));
  }

  // A new picture only for update(), a new size or antialiasing; moving or fading draws none.
  void repaintsOnlyForChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("paints");
    QTest::addRow("nothing") << "nothing" << 0;
    QTest::addRow("update") << "update" << 1;
    QTest::addRow("two updates, one frame") << "update twice" << 1;
    QTest::addRow("wider") << "wider" << 1;
    QTest::addRow("same size again") << "same size" << 0;
    QTest::addRow("moved") << "moved" << 0;
    QTest::addRow("faded") << "faded" << 0;
    QTest::addRow("antialiasing") << "antialiasing" << 1;
  }
  void repaintsOnlyForChange() {
    QFETCH(QString, change);
    QFETCH(int, paints);
    QmlScene scene;
    QVERIFY2(scene.load("import QtQuick\nItem {}", {200, 100}), qPrintable(scene.errors()));
    Halves item(scene.root());
    item.setSize({120, 80});
    (void)scene.window()->grabWindow();
    // The first frame always costs one paint. It is checked here and subtracted at the end, so the
    // data rows count only what the change caused.
    QCOMPARE(item.paints, 1);
    if (change == u"update") item.update();
    if (change == u"update twice") { item.update(); item.update(); }
    if (change == u"wider") item.setWidth(130);
    if (change == u"same size") item.setSize({120, 80});
    if (change == u"moved") item.setPosition({10, 10});
    if (change == u"faded") item.setOpacity(0.5);
    // Flips the current value instead of setting a fixed one, so it is a change whatever the
    // default is.
    if (change == u"antialiasing") item.setAntialiasing(!item.antialiasing());
    (void)scene.window()->grabWindow();
    QCOMPARE(item.paints - 1, paints);
  }

  // Without a size nothing is painted; once it has one, it is.
  void emptyPaintsNothing() {
    QmlScene scene;
    QVERIFY2(scene.load("import QtQuick\nItem {}", {200, 100}), qPrintable(scene.errors()));
    Halves item(scene.root());
    (void)scene.window()->grabWindow();
    // A frame has been rendered, yet an item of zero size must not have been asked to paint.
    // Giving it a size must be enough, without a call to update().
    QCOMPARE(item.paints, 0);
    item.setSize({40, 40});
    (void)scene.window()->grabWindow();
    QCOMPARE(item.paints, 1);
  }
};

QTEST_MAIN(TestPaintedTextureItem)
#include "test_painted_texture_item.moc"
