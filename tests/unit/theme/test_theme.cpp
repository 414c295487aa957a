/*
 * Checks the light and dark colour tokens, the app themes built on them, the motion rules and the
 * controller that fades from one token set to the other. Expected colours are mostly written out
 * as ARGB numbers, so a changed palette value fails under the name of its row. Derived colours are
 * read by property name through the meta-object, which lets one table cover both sets. The UI
 * environment and the theme controller are shared instances, so the tests that use them first
 * bring them into a known state.
 */
#include <QSignalSpy>
#include <QtTest>

#include "theme/app_theme.h"
#include "theme/motion.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "theme/web_theme_tokens.h"

using namespace velloran;

namespace {
// Looks a getter up by its Qt property name; readOnGadget is used because the tokens are a value
// type and not a QObject. An unknown name gives an invalid colour, whose rgba() is opaque black,
// so a mistyped row shows up as 0xFF000000.
QColor read(const WebThemeTokens &t, const char *name) {
  const int idx = WebThemeTokens::staticMetaObject.indexOfProperty(name);
  if (idx < 0) return QColor();
  return WebThemeTokens::staticMetaObject.property(idx).readOnGadget(&t).value<QColor>();
}
// fromRgba keeps the alpha byte, whereas the QColor constructor taking a QRgb ignores it and makes
// the colour opaque.
QColor argb(QRgb v) { return QColor::fromRgba(v); }
}  // namespace

class TestTheme : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Darkness follows from the canvas: withCanvas copies the light set, and replacing that one
  // field is enough to turn the answer.
  void builtInSetsAndLuminance() {
    QVERIFY(!WebThemeTokens::light().isDark());
    QVERIFY(WebThemeTokens::dark().isDark());
    QVERIFY(qAbs(relativeLuminance(WebThemeTokens::light().canvas()) - 0.93) < 0.01);
    QVERIFY(relativeLuminance(WebThemeTokens::dark().canvas()) < 0.004);
    // The test is strictly below 0.3.
    QVERIFY(!WebThemeTokens::isDarkLuminance(0.3));
    QVERIFY(WebThemeTokens::isDarkLuminance(0.2999));
    // Mid greys on either side of the threshold (luminance 0.296 and 0.305).
    auto withCanvas = [](QRgb canvas) {
      auto fields = std::array<QRgb, WebThemeTokens::kFieldCount>{};
      // The cast from index to Field needs enum values that run from 0 to kFieldCount - 1 without
      // gaps.
      for (int i = 0; i < WebThemeTokens::kFieldCount; ++i) fields[i] = WebThemeTokens::light().field(WebThemeTokens::Field(i)).rgba();
      fields[WebThemeTokens::Canvas] = canvas;
      return WebThemeTokens::fromArgb(fields);
    };
    QVERIFY(withCanvas(0xFF939393).isDark());
    QVERIFY(!withCanvas(0xFF959595).isDark());
    QCOMPARE(WebThemeTokens::dark().field(WebThemeTokens::OnAccent), argb(0xFF17130A));
    QCOMPARE(WebThemeTokens::light().overlaySoft(), argb(0x14FFFFFF));
  }

  void derivedGetters_data() {
    QTest::addColumn<QString>("getter");
    // Dark comes before light in the rows. Both columns are QColor, so a swapped pair compiles and
    // shows only as a failing comparison.
    QTest::addColumn<QColor>("dark");
    QTest::addColumn<QColor>("light");
    const QColor accent = argb(0xFFF3B52B);
    // Takes the colour by value, so accent keeps its full alpha for the next row.
    auto alpha = [](QColor c, int a) { c.setAlpha(a); return c; };
    // Alphas are on the 0 to 255 scale: 36 is 0.14 * 255 = 35.7 rounded, and 87 and 82 further
    // down match 0.34 and 0.32 in the same way.
    QTest::newRow("iconSurface") << "iconSurface" << alpha(accent, 36) << argb(0xFFF6EFD9);
    QTest::newRow("danger") << "danger" << argb(0xFFFF7B6F) << argb(0xFFC83D36);
    QTest::newRow("dangerContainer") << "dangerContainer" << argb(0xFF421D1A) << argb(0xFFFFEFEB);
    QTest::newRow("onDangerContainer") << "onDangerContainer" << argb(0xFFFFC7C1) << argb(0xFF6C1614);
    QTest::newRow("warning") << "warning" << accent << argb(0xFF925B00);
    QTest::newRow("warningContainer") << "warningContainer" << argb(0xFF3F3112) << argb(0xFFFFF8E1);
    QTest::newRow("onWarningContainer") << "onWarningContainer" << argb(0xFFFFE29B) << argb(0xFF5C3B00);
    QTest::newRow("success") << "success" << argb(0xFF5FD39B) << argb(0xFF0D8F57);
    QTest::newRow("successContainer") << "successContainer" << argb(0xFF173A2B) << argb(0xFFE8F8EF);
    QTest::newRow("onSuccessContainer") << "onSuccessContainer" << argb(0xFFBCEFD6) << argb(0xFF063F2B);
    QTest::newRow("info") << "info" << argb(0xFF8BB8FF) << argb(0xFF3B73C7);
    QTest::newRow("infoContainer") << "infoContainer" << argb(0xFF182B48) << argb(0xFFEDF5FF);
    QTest::newRow("onInfoContainer") << "onInfoContainer" << argb(0xFFC8DDFF) << argb(0xFF173C72);
    QTest::newRow("subtleBorder") << "subtleBorder" << argb(0xFF2D2C29) << argb(0xFFDED9CC);
    QTest::newRow("canvasSoft") << "canvasSoft" << argb(0xFF111110) << argb(0xFFEDF2E7);
    QTest::newRow("panelSurface") << "panelSurface" << argb(0xFF20201E) << argb(0xFFEDF2E7);
    QTest::newRow("panelSurfaceStrong") << "panelSurfaceStrong" << argb(0xFF181817) << argb(0xFFFFFDF6);
    QTest::newRow("surfaceWarm") << "surfaceWarm" << argb(0xFF24221C) << argb(0xFFF6EFD9);
    QTest::newRow("selectedSurface") << "selectedSurface" << alpha(accent, 36) << argb(0xFFFFF0C8);
    QTest::newRow("selectedBorder") << "selectedBorder" << alpha(accent, 87) << argb(0xFFDDB458);
    // Both sides are translucent here; 0x59 is 89 of 255, about 0.35.
    QTest::newRow("outlineStrong") << "outlineStrong" << alpha(accent, 82) << argb(0x59A46F0C);
    // White at 20/255 over 0xFF181817.
    QTest::newRow("hoverSurface") << "hoverSurface" << argb(0xFF2A2A29) << argb(0xFFFFFAF0);
    // The dark disabled colours carry alpha, 0x7A = 122 here and 0x75 = 117 in the next row, so
    // they mix with what lies beneath. The light ones are opaque.
    QTest::newRow("disabledText") << "disabledText" << argb(0x7AAAA79C) << argb(0xFF918B7D);
    QTest::newRow("disabledSurface") << "disabledSurface" << argb(0x7520201E) << argb(0xFFECE9DF);
    QTest::newRow("progressTrack") << "progressTrack" << argb(0xFF20201E) << argb(0xFFE7E3D7);
    // The one getter without a light/dark branch: textPrimary at 0.42 on both sides.
    QTest::newRow("placeholder") << "placeholder" << argb(0x6BF1EFE7) << argb(0x6B242018);
  }
  void derivedGetters() {
    QFETCH(QString, getter);
    QFETCH(QColor, dark);
    QFETCH(QColor, light);
    const QByteArray name = getter.toLatin1();
    // Compared as 8-bit rgba() values, because QColor equality also looks at the colour spec and
    // at 16-bit channels.
    QCOMPARE(read(WebThemeTokens::dark(), name).rgba(), dark.rgba());
    QCOMPARE(read(WebThemeTokens::light(), name).rgba(), light.rgba());
  }

  void gradients() {
    const auto d = WebThemeTokens::dark();
    const auto l = WebThemeTokens::light();
    // The two colours are compared in order, so a swapped pair fails.
    QCOMPARE(d.planPriceGradient(), (WebGradient{argb(0xFFA8FBD3), argb(0xFF80DDF8)}));
    QCOMPARE(l.planPriceGradient(), (WebGradient{argb(0xFF0B7C72), argb(0xFF246E8F)}));
    QCOMPARE(d.oneTimePlanPriceGradient(), (WebGradient{argb(0xFFD4C2FF), argb(0xFFA78BFA)}));
    QCOMPARE(l.oneTimePlanPriceGradient(), (WebGradient{argb(0xFF6941C6), argb(0xFF4E5BA6)}));
    QCOMPARE(d.promotionalPlanPriceGradient(), (WebGradient{argb(0xFFFFC068), argb(0xFFFF6B5F)}));
    QCOMPARE(l.promotionalPlanPriceGradient(), (WebGradient{argb(0xFFB45309), argb(0xFFB42318)}));
  }

  void lerpAndOf() {
    const auto d = WebThemeTokens::dark();
    const auto l = WebThemeTokens::light();
    // Both ends must be exact: one channel off by a single step would make the result unequal to
    // the built-in set.
    QCOMPARE(l.lerp(d, 0.0), l);
    QCOMPARE(l.lerp(d, 1.0), d);
    // The QVariant overload unwraps its target and must agree with the typed one.
    QCOMPARE(l.lerp(QVariant::fromValue(d), 1.0), d);
    // Another kind of value leaves the receiver unchanged.
    QCOMPARE(l.lerp(QVariant::fromValue(QColor(Qt::red)), 0.5), l);
    QCOMPARE(l.lerp(QVariant(), 0.5), l);
    const auto mid = l.lerp(d, 0.5);
    // The set is blended field by field, so a field of the blend equals the blend of that field.
    QCOMPARE(mid.accentStrong(), lerpColor(l.accentStrong(), d.accentStrong(), 0.5));
    QVERIFY(mid != l && mid != d);

    // A theme without the extension gives the built-in set of its brightness; no theme: light.
    AppThemeData bare;
    // No token set is attached to this theme, so of() has only the dark flag to go by.
    bare.dark = false;
    QCOMPARE(WebThemeTokens::of(&bare), l);
    bare.dark = true;
    QCOMPARE(WebThemeTokens::of(&bare), d);
    QCOMPARE(WebThemeTokens::of(nullptr), l);
    // Each app theme carries its own set.
    const AppThemeData lightTheme = AppTheme::light();
    // Both themes are named variables because of() takes a pointer, and a temporary has no address
    // to pass.
    const AppThemeData darkTheme = AppTheme::dark();
    QCOMPARE(WebThemeTokens::of(&lightTheme), l);
    QCOMPARE(WebThemeTokens::of(&darkTheme), d);
  }

  void colourHelpers() {
    // The alpha is replaced and not scaled: 0x10 at 1.0 becomes 0xFF, where scaling would leave
    // 0x10.
    QCOMPARE(withAlpha(argb(0x10203040), 1.0), argb(0xFF203040));
    QCOMPARE(withAlpha(argb(0xFF203040), 0.0).rgba(), argb(0x00203040).rgba());
    // A fully clear foreground leaves the background as it was, and an opaque one covers it.
    QCOMPARE(alphaBlend(argb(0x00FFFFFF), argb(0xFF102030)), argb(0xFF102030));
    QCOMPARE(alphaBlend(argb(0xFFFFFFFF), argb(0xFF102030)), argb(0xFFFFFFFF));
    // Translucent over translucent: alpha 0x80 + 0x80 * (1 - 0x80/255).
    QCOMPARE(alphaBlend(argb(0x80FF0000), argb(0x800000FF)).alpha(), 0x80 + (0x80 * 0x7F) / 255);
  }

  void stateOverlayOrder_data() {
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("alpha");  // 0 = none
    QTest::newRow("none") << false << false << false << 0;
    QTest::newRow("focused") << false << false << true << qRound(0.12 * 255);
    QTest::newRow("hovered") << false << true << false << qRound(0.10 * 255);
    // Strengths neither add up nor compete by size: hover gives its 0.10 even though focus alone
    // is stronger at 0.12. The order is pressed, hovered, focused.
    QTest::newRow("hovered and focused") << false << true << true << qRound(0.10 * 255);
    QTest::newRow("pressed and focused") << true << false << true << qRound(0.18 * 255);
    // 0.18 * 255 = 45.9 rounds to 46, the pressed alpha alone and not a sum of the three.
    QTest::newRow("all") << true << true << true << qRound(0.18 * 255);
  }
  void stateOverlayOrder() {
    QFETCH(bool, pressed);
    QFETCH(bool, hovered);
    QFETCH(bool, focused);
    QFETCH(int, alpha);
    for (const AppThemeData &theme : {AppTheme::light(), AppTheme::dark()}) {
      const QColor overlay = theme.stateOverlay(pressed, hovered, focused);
      QCOMPARE(overlay.alpha(), alpha);
      // With alpha 0 there is no overlay and its colour does not matter. Otherwise rgb() leaves
      // the alpha out, so this checks only the tint.
      if (alpha) QCOMPARE(overlay.rgb(), theme.tokens().accent().rgb());
    }
  }

  void themeRoles() {
    const AppThemeData dark = AppTheme::dark();
    const AppThemeData light = AppTheme::light();
    QCOMPARE(dark.onError, argb(0xFF0B0B0B));
    QCOMPARE(light.onError, QColor(Qt::white));
    // The error colours repeat the danger row of the derived getters, and light secondary below
    // repeats the light warning.
    QCOMPARE(dark.error, argb(0xFFFF7B6F));
    QCOMPARE(light.error, argb(0xFFC83D36));
    QCOMPARE(light.secondary, argb(0xFF925B00));
    QCOMPARE(dark.outlineVariant, dark.tokens().border());
    QCOMPARE(light.focusColor.alpha(), qRound(0.16 * 255));
    QCOMPARE(dark.bodyMedium.color, dark.tokens().textSecondary());
    QCOMPARE(dark.bodyMedium.weight, 0);  // left to the surrounding text
    QCOMPARE(dark.titleMedium.lineHeight, 0.0);
    QCOMPARE(light.displayLarge.size, 32.0);
    QCOMPARE(light.bodySmall.color, light.tokens().textSecondary());
    QCOMPARE(light.headlineMedium.color, light.tokens().textPrimary());
    QVERIFY(AppTheme::textFamilies().contains("Noto Sans CJK SC"));
    // The platform face comes first, the fallback list after it, scaled with the text.
    const QFont f = light.bodyLarge.font(1.5);
    QCOMPARE(f.families().mid(1), AppTheme::textFamilies());
    // 15 * 1.5 = 22.5 rounds up to 23, since a pixel size is a whole number.
    QCOMPARE(f.pixelSize(), qRound(15 * 1.5));
    // Pure: every call builds the same theme again.
    QCOMPARE(AppTheme::light(), AppTheme::light());
  }

  void controlStates() {
    for (const AppThemeData &theme : {AppTheme::light(), AppTheme::dark()}) {
      const auto t = theme.tokens();
      // The disabled state wins: a true second argument does not lift the colour to accentBright
      // while the first is false.
      QCOMPARE(theme.filledButtonBackground(false, true), t.disabledSurface());
      QCOMPARE(theme.filledButtonBackground(true, true), t.accentBright());
      QCOMPARE(theme.filledButtonBackground(true, false), t.accent());
      QCOMPARE(theme.filledButtonForeground(false), t.disabledText());
      QCOMPARE(theme.elevatedButtonBackground(false), t.surfaceMuted());
      // The border's own alpha is scaled here and not replaced. For an opaque border that is 0.56
      // * 255 = 142.8, so 143.
      QCOMPARE(theme.outlinedButtonSide(false).alpha(), qRound(0.56 * t.border().alpha()));
      // With both flags set, the second decides the colour and the first the width, giving danger
      // at 1.5. The second flag alone keeps the width at 1.0.
      QCOMPARE(theme.textFieldBorder(true, true), t.danger());
      QCOMPARE(theme.textFieldBorderWidth(true, true), 1.5);
      QCOMPARE(theme.textFieldBorderWidth(false, true), 1.0);
      QCOMPARE(theme.textFieldBorder(true, false), t.accent());
      QCOMPARE(theme.segmentedForeground(false, true), t.disabledText());
      QCOMPARE(theme.segmentedForeground(true, true), t.textPrimary());
      QCOMPARE(theme.scrollbarThumb(true).alpha(), qRound(0.52 * 255));
    }
    QCOMPARE(AppTheme::dark().dangerButtonForeground(), argb(0xFF0B0B0B));
    QCOMPARE(AppTheme::light().dangerButtonForeground(), QColor(Qt::white));
    // The barrier is heavier over the dark theme: 0.58 * 255 = 147.9 gives 148, against 86.7 and
    // so 87 for the light one.
    QCOMPARE(AppTheme::dark().dialogBarrier().alpha(), qRound(0.58 * 255));
    QCOMPARE(AppTheme::light().dialogBarrier().alpha(), qRound(0.34 * 255));
  }

  void motionPolicy() {
    // A null environment counts as no wish for less motion, so the blur keeps its full 8.0.
    QCOMPARE(WebMotionPolicy::reduceMotion(nullptr), false);
    QCOMPARE(WebMotionPolicy::blurSigma(nullptr), 8.0);
    auto &env = UiEnvironment::instance();
    env.reset();
    env.setAccessibleNavigation(true);
    QVERIFY(WebMotionPolicy::reduceMotion(&env));
    QCOMPARE(WebMotionPolicy::blurSigma(&env), 0.0);
    // Cleared before the other flag is set, so that each flag is shown to be enough by itself.
    env.setAccessibleNavigation(false);
    env.setDisableAnimations(true);
    QVERIFY(WebMotionPolicy::reduceMotion(&env));
    // disableAnimations is still on here, so the check below proves that reset clears it. It also
    // leaves the shared object clean for later tests.
    env.reset();
    QVERIFY(!WebMotionPolicy::reduceMotion(&env));

    // The house curve rises fast: well past half-way at a quarter of the time.
    const QEasingCurve house = curves::house();
    QCOMPARE(house.type(), QEasingCurve::BezierSpline);
    QVERIFY(house.valueForProgress(0.25) > 0.7);
    QVERIFY(qAbs(house.valueForProgress(1.0) - 1.0) < 1e-6);
    // A plain t cubed would give 0.25 * 0.25 * 0.25, about 0.016; the bound of 0.1 leaves room for
    // a curve close to it.
    QVERIFY(curves::easeInCubic().valueForProgress(0.25) < 0.1);
  }

  void crossFade() {
    auto &theme = ThemeController::instance();
    theme.setCrossFadeDuration(ThemeController::kCrossFadeMs);
    theme.setMode("dark");
    // Changing the mode may start a fade, so it is ended here; otherwise the check for the dark
    // set would race the animation.
    theme.finishCrossFade();
    QVERIFY(theme.tokens() == WebThemeTokens::dark());
    // Attached after the move to dark, so it counts only the change to light.
    QSignalSpy modeSpy(&theme, &ThemeController::modeChanged);
    // Surrounding blanks and letter case must not matter: this has to be read as light.
    theme.setMode(" Light ");
    QCOMPARE(modeSpy.count(), 1);
    // The mode flips at once while the colours lag behind, so dark() is already false although the
    // fade still runs.
    QVERIFY(!theme.dark());
    QVERIFY(theme.crossFading());
    // QTRY macros run the event loop, without which the animation would not advance. One of their
    // polls has to fall inside the fade for this to pass.
    QTRY_VERIFY_WITH_TIMEOUT(theme.tokens() != WebThemeTokens::dark() && theme.crossFading(), 1000);
    QVERIFY(theme.tokens() != WebThemeTokens::light());  // a blend in between
    QTRY_VERIFY_WITH_TIMEOUT(!theme.crossFading(), 1000);
    QVERIFY(theme.tokens() == WebThemeTokens::light());
    theme.setMode("system");  // anything but light is dark
    QVERIFY(theme.dark());
    // Jumps to the end of the fade, so the shared controller is left without a running animation.
    theme.finishCrossFade();
    QVERIFY(theme.tokens() == WebThemeTokens::dark());
  }
};

// The fonts built in themeRoles need a GUI application object, which this macro creates when Qt
// Gui is linked.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
