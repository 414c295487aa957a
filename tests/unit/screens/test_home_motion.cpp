/*
 * Checks the formulas behind the home screen's motion and the traffic bar against values worked
 * out by hand, then takes ConnectionButtonMotion through its states. The formula tests pass in a
 * phase or fraction and need no object. The stateful tests build their own motion object and seek
 * its animation to a chosen time, so nothing waits for real time. Their steps depend on order,
 * because a state change can take over the angle reached before it.
 */
#include <QtTest>
#include <cmath>

#include "screens/home/connection_motion.h"
#include "widgets/traffic_progress.h"

using namespace velloran;

class TestHomeMotion : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows sample the first quarter of the cycle closely: the icon turns 90 degrees in the first
  // half of that quarter and rests in the second. So 0.0625 gives 45 degrees, while 0.125, 0.2 and
  // 0.25 all give 90.
  void connectingIconAngle_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("angle");
    QTest::newRow("start") << 0.0 << 0.0;
    QTest::newRow("half a quarter: turned") << 0.125 << M_PI / 2;
    QTest::newRow("quarter") << 0.25 << M_PI / 2;
    QTest::newRow("held in the second half") << 0.2 << M_PI / 2;
    QTest::newRow("mid turn") << 0.0625 << M_PI / 4;
    QTest::newRow("cycle end: full turn") << 1.0 << 2 * M_PI;
    QTest::newRow("clamped above") << 3.0 << 2 * M_PI;
    QTest::newRow("clamped below") << -1.0 << 0.0;
  }
  void connectingIconAngle() {
    QFETCH(double, t);
    QFETCH(double, angle);
    QVERIFY2(std::abs(connectionConnectingIconAngle(t) - angle) < 1e-9,
             qPrintable(QString::number(connectionConnectingIconAngle(t))));
  }

  void glowOpacityFadesInAndOut() {
    QCOMPARE(connectionConnectedGlowOpacity(0), 0.0);
    // QCOMPARE's tolerance for doubles is relative, so against 0 it accepts just an exact zero. A
    // result with rounding error needs this absolute tolerance.
    QVERIFY(std::abs(connectionConnectedGlowOpacity(1)) < 1e-9);
    QVERIFY(connectionConnectedGlowOpacity(0.2) > 0.5);
    QCOMPARE(connectionConnectedGlowExpansion(0), 0.0);
    QVERIFY(std::abs(connectionConnectedGlowExpansion(1) - 1) < 1e-9);
  }

  void orbitsAndBreathing() {
    QCOMPARE(connectionIdleOrbitAngle(0.25), -M_PI / 2);
    // The particle runs against the orbit: the same quarter phase gives +90 degrees here and -90
    // above.
    QCOMPARE(connectionIdleParticleOrbitAngle(0.25), M_PI / 2);
    QCOMPARE(connectionConnectingOrbitAngle(1.0, 0.5), 1.0 + M_PI);
    QVERIFY(std::abs(connectionIdleBreathingValue(0)) < 1e-9);
    QVERIFY(std::abs(connectionIdleBreathingValue(0.5) - 1) < 1e-9);
  }

  void elasticScaleAndTween() {
    QVERIFY(std::abs(homeNodePickerElasticScale(0) - 1) < 1e-9);
    QVERIFY(std::abs(homeNodePickerElasticScale(0.82) - 1.008) < 1e-6);
    QVERIFY(std::abs(homeNodePickerElasticScale(1) - 1) < 1e-6);
    QVERIFY(homeNodePickerElasticScale(0.5) > 1 && homeNodePickerElasticScale(0.5) < 1.008);
    const QRectF a(0, 0, 100, 50), b(200, 100, 300, 250);
    QCOMPARE(homeNodePickerRectAt(a, b, 0), a);
    QCOMPARE(homeNodePickerRectAt(a, b, 1), b);
    // Position and size are blended separately: x goes from 0 to 200 and is 100 halfway, width
    // goes from 100 to 300 and is 200.
    QCOMPARE(homeNodePickerRectAt(a, b, 0.5), QRectF(100, 50, 200, 150));
  }

  // The comet starts where the idle particle had got to, and keeps its place when reduced
  // motion is switched while connecting.
  void loaderStartAngleCarriesOver() {
    ConnectionButtonMotion motion;
    QVERIFY(motion.motionRunning());
    motion.motionAnimation()->setCurrentTime(3200);  // a quarter of the 12.8 s orbit
    const double particle = connectionIdleParticleOrbitAngle(0.25);
    QVERIFY(std::abs(motion.motion() - 0.25) < 1e-3);
    motion.setState(int(HomeConnectionUiState::Connecting));
    QVERIFY(std::abs(motion.loaderBaseAngle() - particle) < 1e-2);
    QVERIFY(std::abs(motion.loaderDegrees() - 90) < 1);

    motion.motionAnimation()->setCurrentTime(500);  // half a second into the 1 s turn
    // Read before the switch, because setReduceMotion folds the angle reached so far into the
    // base. Here that is about π/2 plus half a turn, 270 degrees. Switching back must leave the
    // base alone, or the comet would jump.
    const double before = connectionConnectingOrbitAngle(motion.loaderBaseAngle(), motion.motion());
    motion.setReduceMotion(true);
    QVERIFY(!motion.motionRunning());
    QVERIFY(std::abs(motion.loaderBaseAngle() - before) < 1e-9);
    QVERIFY(std::abs(motion.loaderDegrees() - before * 180 / M_PI) < 1e-6);
    motion.setReduceMotion(false);
    QVERIFY(std::abs(motion.loaderBaseAngle() - before) < 1e-9);

    motion.setState(int(HomeConnectionUiState::Connected));
    QCOMPARE(motion.loaderBaseAngle(), 0.0);
    QVERIFY(motion.glowWaveShown());
  }

  void reducedMotionStandsStill() {
    ConnectionButtonMotion motion;
    motion.setReduceMotion(true);
    QVERIFY(!motion.motionRunning());
    motion.setState(int(HomeConnectionUiState::Connected));
    QVERIFY(!motion.glowWaveShown());
    QCOMPARE(motion.iconDegrees(), 0.0);
    // From idle under reduced motion the comet starts at the top.
    motion.setState(int(HomeConnectionUiState::Disconnected));
    motion.setState(int(HomeConnectionUiState::Connecting));
    QCOMPARE(motion.loaderBaseAngle(), 0.0);
  }

  void statePlans() {
    // loaderStartAngleCarriesOver relies on this length: its 3200 ms is a quarter of 12800.
    QCOMPARE(connectionMotionPlan(HomeConnectionUiState::Disconnected).motionMs, 12800);
    QCOMPARE(connectionMotionPlan(HomeConnectionUiState::Connecting).effectMs, 4000);
    QVERIFY(!connectionMotionPlan(HomeConnectionUiState::Connected).effectRepeats);
    QCOMPARE(connectionMotionPlan(HomeConnectionUiState::Error).motionMs, 0);
    const auto glow = connectionAmbientGlow(HomeConnectionUiState::Error, 0.3, 0.3, false, false);
    QCOMPARE(glow.scale, 1.02);
    QCOMPARE(glow.alpha, 0.18);
  }

  void trafficPercent_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("below 0") << -0.2 << "0%";
    QTest::newRow("above 1") << 1.3 << "100%";
    QTest::newRow("rounds") << 0.456 << "46%";
    // 0.125 is exact in binary, so 12.5 is a true tie and shows the rounding rule.
    QTest::newRow("half up") << 0.125 << "13%";
    QTest::newRow("NaN") << std::nan("") << "0%";
  }
  void trafficPercent() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(trafficPercentText(value), text);
  }

  void trafficFillAndSplit() {
    QCOMPARE(trafficFillFraction(-0.2, 1), 0.0);
    QCOMPARE(trafficFillFraction(1.3, 1), 1.0);
    QCOMPARE(trafficFillFraction(0.5, 0.6), 0.5);  // grown by 3 s of 5
    QVERIFY(trafficFillFraction(0.5, 0.3) < 0.5);
    // Track 200, text 40 centred at 80..120.
    QCOMPARE(trafficPercentSplit(200, 0.3, 40), 0.0);
    // The fill ends at 100 and covers 20 of the text's 40. At 0.3 it ends at 60, before the text;
    // at 0.9 it ends at 180, past it.
    QCOMPARE(trafficPercentSplit(200, 0.5, 40), 0.5);
    QCOMPARE(trafficPercentSplit(200, 0.9, 40), 1.0);
    QCOMPARE(trafficSparkleStrength(0.5), 1.0);
    QVERIFY(std::abs(trafficSparkleStrength(0.92) - 0.5) < 1e-9);
  }
};

QTEST_MAIN(TestHomeMotion)
#include "test_home_motion.moc"
