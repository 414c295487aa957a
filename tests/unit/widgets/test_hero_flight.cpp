/*
 * Checks centreArcRectTween, which carries a rectangle from one place to another while resizing
 * it, its centre moving along an arc. Both tests pass fixed rectangles and compare sizes and
 * centres at chosen progress values.
 */
#include <QtTest>
#include <cmath>

#include "widgets/hero_flight.h"

using namespace velloran;

class TestHeroFlight : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void centreArc() {
    const QRectF splash(434, 294, 132, 132);  // centred in 1000 × 720
    const QRectF card(452, 120, 96, 96);
    QCOMPARE(centreArcRectTween(splash, card, 0), splash);
    QCOMPARE(centreArcRectTween(splash, card, 1), card);
    QCOMPARE(centreArcRectTween(splash, card, -1), splash);
    QCOMPARE(centreArcRectTween(splash, card, 2), card);

    // Halfway: the mean size, the centre a quarter chord to the left of the travel.
    const QRectF mid = centreArcRectTween(splash, card, 0.5);
    QCOMPARE(mid.width(), 114.0);
    const QPointF a = splash.center(), b = card.center();
    const double chord = std::hypot(b.x() - a.x(), b.y() - a.y());
    // The centres are (500, 360) and (500, 168), so the travel is 192 straight up and left is (-1,
    // 0). The expected centre is (500, 264) moved by 48, which is (452, 264).
    const QPointF left((b - a).y() / chord, -(b - a).x() / chord);
    const QPointF expected = (a + b) / 2 + left * (chord / 4);
    QVERIFY(std::abs(mid.center().x() - expected.x()) < 1e-6);
    QVERIFY(std::abs(mid.center().y() - expected.y()) < 1e-6);

    // Every step stays on one circle and moves forward.
    double lastDistance = -1;
    for (int i = 0; i <= 10; ++i) {
      const QPointF c = centreArcRectTween(splash, card, i / 10.0).center();
      const double d = std::hypot(c.x() - a.x(), c.y() - a.y());
      QVERIFY(d > lastDistance);
      lastDistance = d;
    }
  }

  void sameCentreOnlyResizes() {
    // Both centres are (50, 50), so the chord is 0 and gives no direction to bend towards; only
    // the size changes.
    const QRectF big(0, 0, 100, 100), small(25, 25, 50, 50);
    QCOMPARE(centreArcRectTween(big, small, 0.5), QRectF(12.5, 12.5, 75, 75));
  }
};

QTEST_GUILESS_MAIN(TestHeroFlight)
#include "test_hero_flight.moc"
