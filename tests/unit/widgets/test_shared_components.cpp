/*
 * Checks the shared widget helpers by passing them fixed inputs and comparing the colours,
 * numbers, strings and pixels they return. Qt Test calls the private slots one after another, and
 * a slot whose name ends in _data fills a table that the slot of the same base name then reads row
 * by row through QFETCH. The look functions take a token set plus state flags, so the expected
 * values are read from the same light or dark token set instead of being written out as colours.
 * Two tests go further and rasterise, one painting the loader into an image and one rendering the
 * backdrop, then inspect single pixels. The slots share no fields, so their order does not matter.
 */
#include <QPainter>
#include <QtTest>

#include "models/remote_config.h"
#include "services/desktop/app_update.h"
#include "theme/web_theme_tokens.h"
#include "widgets/page_components.h"
#include "widgets/painted_items.h"
#include "widgets/shared_components.h"
#include "widgets/shell_controls.h"
#include "widgets/surface_styles.h"

using namespace velloran;



// Has no init or cleanup slots and no members; each slot builds the tokens, images and paths it
// needs, so a new slot can be added anywhere in the class.
class TestSharedComponents : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Different fields are sampled for different tones, so a tone wired to another tone's containers
  // shows up without comparing the whole palette four times.
  void feedbackPaletteByTone() {
    const auto t = WebThemeTokens::light();
    const auto info = feedbackPalette(t, VelloranFeedbackTone::Info);
    QCOMPARE(info.fill, t.infoContainer());
    QCOMPARE(info.text, t.onInfoContainer());
    QCOMPARE(info.icon, t.info());
    QCOMPARE(feedbackPalette(t, VelloranFeedbackTone::Success).fill, t.successContainer());
    QCOMPARE(feedbackPalette(t, VelloranFeedbackTone::Warning).text, t.onWarningContainer());
    const auto danger = feedbackPalette(t, VelloranFeedbackTone::Danger);
    QCOMPARE(danger.icon, t.danger());
    QCOMPARE(danger.glyph, QStringLiteral("error"));
    // Blank means nothing is left after ignoring spaces: three spaces count as blank, while " a "
    // does not because of the letter inside.
    QVERIFY(isBlankText(QStringLiteral("   ")));
    QVERIFY(!isBlankText(QStringLiteral(" a ")));
  }

  // The last two rows go outside the range 0 to 2. The label is clamped to a real step, so 7 reads
  // "Done, 3 / 3" and -2 reads "Plan, 1 / 3". The step states are not clamped: with 7 all three
  // are completed, and with -2 none is current or completed.
  void stepStates_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("states");  // per step: c current, d done, - neither
    QTest::addColumn<QString>("label");
    QTest::newRow("first") << 0 << "c--" << "Plan, 1 / 3";
    QTest::newRow("middle") << 1 << "dc-" << "Pay, 2 / 3";
    QTest::newRow("past the end") << 7 << "ddd" << "Done, 3 / 3";
    QTest::newRow("negative") << -2 << "---" << "Plan, 1 / 3";
  }
  void stepStates() {
    QFETCH(int, current);
    QFETCH(QString, states);
    QFETCH(QString, label);
    const QStringList steps{"Plan", "Pay", "Done"};
    QString got;
    for (int i = 0; i < 3; ++i) {
      const auto s = stepState(i, current);
      // The two flags exclude each other; the line below tests current first and would otherwise
      // hide a step that is both.
      QVERIFY(!(s.current && s.completed));
      got += s.current ? 'c' : s.completed ? 'd' : '-';
    }
    QCOMPARE(got, states);
    QCOMPARE(stepIndicatorLabel(steps, current), label);
  }
  // An empty list gives an empty label instead of something like "1 / 0", and clamping must not
  // index into it.
  void stepLabelOfNoSteps() { QCOMPARE(stepIndicatorLabel({}, 0), QString()); }

  void pageLayout() {
    // The frame follows the window up to a cap of 1040, so 1400 is cut to 1040 while 900 passes
    // unchanged.
    QCOMPARE(page_layout::mainPageFrameWidth(1400), 1040.0);
    QCOMPARE(page_layout::mainPageFrameWidth(900), 900.0);
    QCOMPARE(page_layout::mainPageTopInset(12), 24.0);
    // With the flag off the result is the given 28 plus 12, which makes 40; with it on the 28 is
    // left out and 12 remains.
    QCOMPARE(page_layout::shellTabTopInset(28, false), 40.0);
    QCOMPARE(page_layout::shellTabTopInset(28, true), 12.0);
  }

  // Rows name tokens as text because the light or dark set is chosen per row; the test method
  // turns the name into a colour. Outline, blur and scale separate two effects: emphasis gives
  // outlineStrong and blur 22, whereas a press changes the scale and leaves the rest at its
  // resting values.
  void surfaceLook_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<bool>("hoverable");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QString>("fill");  // token name
    QTest::addColumn<QString>("outline");
    QTest::addColumn<double>("blur");
    QTest::addColumn<double>("scale");
    // dark interactive hoverable selected hovered focused pressed
    QTest::newRow("plain") << true << false << false << false << false << false << false << "surface" << "border" << 16.0 << 1.0;
    // Hover counts only together with hoverable; the next row has the same hovered flag without it
    // and keeps the plain look.
    QTest::newRow("hover tracked") << true << true << true << false << true << false << false << "hoverSurface" << "outlineStrong" << 22.0 << 1.0;
    QTest::newRow("hover not tracked") << true << true << false << false << true << false << false << "surface" << "border" << 16.0 << 1.0;
    // Selection outranks hover for the fill: both flags are on, yet the fill is selectedSurface
    // and not hoverSurface.
    QTest::newRow("selected and hovered") << false << true << true << true << true << false << false << "selectedSurface" << "outlineStrong" << 22.0 << 1.0;
    QTest::newRow("selected, not hoverable") << false << false << false << true << false << false << false << "selectedSurface" << "outlineStrong" << 22.0 << 1.0;
    QTest::newRow("focused interactive") << false << true << false << false << false << true << false << "surface" << "outlineStrong" << 22.0 << 1.0;
    // Focus and press are ignored on a surface that is not interactive, so both flags are set here
    // and the outline stays border and the scale 1.0.
    QTest::newRow("focus without tap") << false << false << false << false << false << true << true << "surface" << "border" << 16.0 << 1.0;
    QTest::newRow("pressed") << true << true << false << false << false << false << true << "surface" << "border" << 16.0 << 0.995;
  }
  void surfaceLook() {
    QFETCH(bool, dark);
    QFETCH(bool, interactive);
    QFETCH(bool, hoverable);
    QFETCH(bool, selected);
    QFETCH(bool, hovered);
    QFETCH(bool, focused);
    QFETCH(bool, pressed);
    QFETCH(QString, fill);
    QFETCH(QString, outline);
    QFETCH(double, blur);
    QFETCH(double, scale);
    const auto t = dark ? WebThemeTokens::dark() : WebThemeTokens::light();
    // Reads a colour from the token gadget by property name through its meta-object. A misspelt
    // name in a row yields an invalid property and thus an invalid colour, so the comparison fails
    // instead of passing unnoticed.
    const auto token = [&](const QString &name) {
      const auto &mo = WebThemeTokens::staticMetaObject;
      return mo.property(mo.indexOfProperty(name.toLatin1())).readOnGadget(&t).value<QColor>();
    };
    // The namespace is spelled out because the slot of the same name hides the free function
    // inside this class. The braces fill the aggregate by position, so the flags must keep the
    // order of the struct; the two empty braces at the end are unset override colours.
    const SurfaceLook look =
        velloran::surfaceLook(t, {interactive, hoverable, selected, hovered, focused, pressed, {}, {}});
    QCOMPARE(look.fill, token(fill));
    QCOMPARE(look.outline, token(outline));
    QCOMPARE(look.shadowBlur, blur);
    QCOMPARE(look.scale, scale);
    // The shadow colour depends on the theme alone: its opacity is 0.18 in dark and 0.07 in light
    // for all rows, whatever the state flags.
    QCOMPARE(look.shadow, withAlpha(t.shadow(), dark ? 0.18 : 0.07));
  }
  // Sets selected, hovered and focused together, a state that would pick its own fill and outline,
  // and expects the given colours to replace both. The emphasis flag is still computed from the
  // state, so overriding colours does not turn it off.
  void surfaceOverridesWin() {
    const auto t = WebThemeTokens::dark();
    const QColor fill(10, 20, 30), line(40, 50, 60);
    const auto look = velloran::surfaceLook(t, {true, true, true, true, true, false, fill, line});
    QCOMPARE(look.fill, fill);
    QCOMPARE(look.outline, line);
    QVERIFY(look.emphasised);
  }

  // The four flags after the tokens are selected, hovered, focused and pressed, in that order.
  // Selection wins over hover for the fill, and an idle item has a fully transparent fill, so the
  // test looks at alpha and not at a token.
  void navItemLooks() {
    const auto t = WebThemeTokens::dark();
    const auto selectedHovered = navItemLook(t, true, true, false, false);
    QCOMPARE(selectedHovered.fill, t.accent());
    QCOMPARE(selectedHovered.foreground, t.onAccent());
    QCOMPARE(selectedHovered.dotOutline, t.accent());
    QCOMPARE(selectedHovered.labelWeight, 700);
    const auto idle = navItemLook(t, false, false, false, false);
    QCOMPARE(idle.fill.alpha(), 0);
    QCOMPARE(idle.foreground, t.textSecondary());
    QCOMPARE(idle.dotOutline, t.surface());
    // A press without hover still uses the hover fill and adds a faint accent overlay and a slight
    // shrink on top.
    const auto pressed = navItemLook(t, false, false, false, true);
    QCOMPARE(pressed.fill, t.hoverSurface());
    QCOMPARE(pressed.pressedOverlay, withAlpha(t.accent(), 0.06));
    QCOMPARE(pressed.scale, 0.985);
    // The focus ring differs by theme: accentStrong in light, plain accent in dark.
    QCOMPARE(navItemLook(WebThemeTokens::light(), false, false, true, false).focusRing, WebThemeTokens::light().accentStrong());
    QCOMPARE(navItemLook(t, false, false, true, false).focusRing, t.accent());
  }

  // The position in the navigation is not the tab index. The last two are swapped: position 3
  // opens tab 4 and position 4 opens tab 3, so code that selects a tab has to go through tabIndex
  // and not through the position in the list.
  void navEntriesMapPositionsToTabs() {
    const auto &entries = desktopNavEntries();
    QCOMPARE(int(entries.size()), 5);
    QList<int> tabs;
    for (const auto &e : entries) tabs << e.tabIndex;
    QCOMPARE(tabs, (QList<int>{0, 1, 2, 4, 3}));
    QCOMPARE(entries[3].fallback, QStringLiteral("Announcements"));
    QCOMPARE(entries[1].fallback, QStringLiteral("Plans"));
  }

  // The light tone uses a fixed colour at 0.11 opacity even though dark tokens are passed, whereas
  // the dark tone takes its fill, outline and icon from the tokens.
  void windowControlTones() {
    const auto t = WebThemeTokens::dark();
    const auto light = windowControlLook(t, DesktopWindowControlTone::Light);
    QCOMPARE(light.fill, withAlpha(QColor::fromRgba(0xFF1C1C1C), 0.11));
    QCOMPARE(light.shadowBlur, 10.0);
    const auto dark = windowControlLook(t, DesktopWindowControlTone::Dark);
    QCOMPARE(dark.fill, withAlpha(t.surface(), 0.78));
    QCOMPARE(dark.outline, t.border());
    QCOMPARE(dark.icon, t.textSecondary());
  }

  // The stroke is 0.09 of the size but at least 2, and the radius is half of what the stroke
  // leaves. For 40 the stroke is 3.6 and the radius (40 - 3.6) / 2 = 18.2; for 20 the raw 1.8 is
  // raised to 2 and the radius is (20 - 2) / 2 = 9.
  void loaderGeometry_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("stroke");
    QTest::addColumn<double>("radius");
    QTest::newRow("20: raised to 2") << 20.0 << 2.0 << 9.0;
    QTest::newRow("40") << 40.0 << 3.6 << 18.2;
  }
  void loaderGeometry() {
    QFETCH(double, size);
    QFETCH(double, stroke);
    QFETCH(double, radius);
    const auto g = velloran::loaderGeometry(QSizeF(size, size), 0);
    QVERIFY(qFuzzyCompare(g.strokeWidth, stroke));
    QVERIFY(qFuzzyCompare(g.radius, radius));
    QVERIFY(qFuzzyCompare(g.startAngle, -M_PI / 2));  // the top
    // The sweep is in radians like the start angle; 4.3354 is about 248 degrees.
    QCOMPARE(g.sweep, 4.3354);
    // The still arc under reduced motion starts 0.12 of a turn past the top.
    QVERIFY(qFuzzyCompare(velloran::loaderGeometry(QSizeF(size, size), 0.12).startAngle, 0.12 * 2 * M_PI - M_PI / 2));
  }
  void loaderPaintsTheArcClockwise() {
    // At value 0 the arc starts at the top and sweeps 248° clockwise, so it covers 3 and 6
    // o'clock and stops short of 9 o'clock, where only the faint track shows.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared first; otherwise the alpha values read
    // below could come from leftover memory.
    image.fill(Qt::transparent);
    VelloranLoaderPainter painter;
    painter.setSize(QSizeF(40, 40));
    painter.setColor(QColor(255, 0, 0));
    QPainter p(&image);
    painter.paint(&p);
    // Painting must be finished before the pixels are read, hence the explicit end instead of
    // waiting for the destructor.
    p.end();
    // With size 40 the ring lies between 16.4 and 20 from the centre, so the pixels 2 and 38 on
    // the middle row and column fall inside the stroke.
    QVERIFY(qAlpha(image.pixel(38, 20)) > 200);      // 3 o'clock: on the arc
    QVERIFY(qAlpha(image.pixel(20, 38)) > 200);      // 6 o'clock: on the arc
    const int left = qAlpha(image.pixel(2, 20));      // 9 o'clock: beyond the sweep, track only
    QVERIFY2(left > 10 && left < 80, qPrintable(QString::number(left)));
  }

  // The rows fit a step of width / 120 with a floor of 8: 500 gives 4.2 and 959 gives 7.99, both
  // raised to 8, while 2400 gives 20.
  void rippleSampling_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("step");
    QTest::newRow("narrow") << 500.0 << 8.0;
    QTest::newRow("959") << 959.0 << 8.0;
    QTest::newRow("2400") << 2400.0 << 20.0;
  }
  void rippleSampling() {
    QFETCH(double, width);
    QFETCH(double, step);
    QCOMPARE(auth_backdrop::sampleStep(width), step);
    const auto paths = auth_backdrop::ripplePaths(width, 600, 0.3);
    // Samples run from −step while x ≤ w + step; the samples at −step and 0 each start a
    // sub-path, so the one at −step stays a lone point and the line starts at 0.
    const int samples = int(std::floor((width + step) / step)) + 2;
    // QPainterPath replaces a trailing move when another move follows, so the lone point at -step
    // leaves no element and the count is one less than the samples. For width 500 and step 8 there
    // are floor(508 / 8) + 2 = 65 samples and 64 elements, the last at x = 504.
    QCOMPARE(paths[0].elementCount(), samples - 1);
    QCOMPARE(paths[0].elementAt(0).x, 0.0);
    QCOMPARE(paths[0].elementAt(1).x, step);
    QVERIFY(paths[0].elementAt(samples - 2).x <= width + step);
  }
  void ripplesAtRest() {
    // Either dimension being zero must give empty paths, so both cases are tried separately.
    for (const auto &size : {QSizeF(0, 400), QSizeF(400, 0)}) {
      const auto empty = auth_backdrop::ripplePaths(size.width(), size.height(), 0);
      for (const auto &p : empty) QVERIFY(p.isEmpty());
    }
    const double h = 1000;
    const auto paths = auth_backdrop::ripplePaths(1200, h, 0);
    const double baselines[] = {0.18, 0.52, 0.82};
    // Each line has to stay within 2.5 % of the height around its baseline. At height 1000 the
    // first one must lie between 155 and 205.
    for (int i = 0; i < 3; ++i) {
      const QRectF box = paths[i].boundingRect();
      QVERIFY(box.top() > h * (baselines[i] - 0.025));
      QVERIFY(box.bottom() < h * (baselines[i] + 0.025));
    }
    QVERIFY(auth_backdrop::bandIsDark(0) && auth_backdrop::bandIsDark(1) && !auth_backdrop::bandIsDark(2));
  }
  void backdropPicture() {
    // The grain is overlay-blended: a row of the mid-tone gradient is not one colour.
    const QImage image = AuthBackdropCanvas::render(QSize(300, 200), 0);
    QSet<QRgb> row;
    // Column by column, the set keeps distinct colours only. A plain vertical gradient would leave
    // a single entry for the row, so more than two shows that the grain reached the picture.
    for (int x = 0; x < 300; ++x) row.insert(image.pixel(x, 145));
    QVERIFY2(row.size() > 2, qPrintable(QString::number(row.size())));
    const QColor top = image.pixelColor(150, 2), bottom = image.pixelColor(150, 197);
    QVERIFY(top.lightness() > 220);
    QVERIFY(bottom.lightness() < 60);
    // A zero-sized backdrop paints nothing and does not fail.
    QVERIFY(!AuthBackdropCanvas::render(QSize(0, 0), 0).isNull());
  }

  // Pairs each keyword with near misses. A negation before the phrase cancels it, keywords must be
  // whole words ("promo" counts, "promotions" does not), and "limited" needs "offer" close behind:
  // five characters lie between them in the accepted row and 28 in the refused one. Wide and
  // no-break spaces count as blanks, and case is ignored.
  void promotionalNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("promotional");
    QTest::newRow("negated English") << "Unlimited time Premium" << false;
    QTest::newRow("limited time") << "Limited time Premium" << true;
    QTest::newRow("negated Chinese") << QString::fromUtf8("不限时套餐") << false;
    QTest::newRow("Chinese") << QString::fromUtf8("限时套餐") << true;
    QTest::newRow("flash sale") << "Flash sale" << true;
    QTest::newRow("not limited time sale") << "not limited time sale" << false;
    QTest::newRow("ideographic space") << QString::fromUtf8("Limited\u3000time") << true;
    QTest::newRow("no-break space, upper case") << QString::fromUtf8("FLASH\u00A0SALE") << true;
    QTest::newRow("limited then offer") << "Limited Pro offer" << true;
    QTest::newRow("offer too far") << "Limited plan with very many extras offer" << false;
    QTest::newRow("limited alone") << "Limited" << false;
    QTest::newRow("promotions") << "promotions" << false;
    QTest::newRow("promo") << "Summer promo" << true;
    QTest::newRow("no stock limit") << "no stock limit" << false;
    QTest::newRow("negation with spaces") << QString::fromUtf8("无 限 量") << false;
    QTest::newRow("keyword") << QString::fromUtf8("年度特惠") << true;
    QTest::newRow("basic") << "Basic" << false;
  }
  void promotionalNames() {
    QFETCH(QString, name);
    QFETCH(bool, promotional);
    QCOMPARE(isPromotionalPlanName(name), promotional);
  }
  void priceVisual() {
    // The name is judged before the period: a promotional name wins even when the period is
    // onetime_price. Without one, onetime_price gives OneTime, and an empty period falls back to
    // Recurring.
    QCOMPARE(classifyPlanPriceVisual("Flash sale", "onetime_price"), PlanPriceVisualKind::Promotional);
    QCOMPARE(classifyPlanPriceVisual("Basic", "onetime_price"), PlanPriceVisualKind::OneTime);
    QCOMPARE(classifyPlanPriceVisual("Basic", "month_price"), PlanPriceVisualKind::Recurring);
    QCOMPARE(classifyPlanPriceVisual("Basic", QString()), PlanPriceVisualKind::Recurring);
    const auto t = WebThemeTokens::light();
    QCOMPARE(planPriceGradientFor(t, PlanPriceVisualKind::OneTime), t.oneTimePlanPriceGradient());
    QCOMPARE(planPriceGradientFor(t, PlanPriceVisualKind::Promotional), t.promotionalPlanPriceGradient());
    QCOMPARE(planPriceGradientFor(t, PlanPriceVisualKind::Recurring), t.planPriceGradient());
  }

  void emergencyBanner() {
    QCOMPARE(emergencyBannerTone("warning"), int(VelloranFeedbackTone::Warning));
    QCOMPARE(emergencyBannerTone("error"), int(VelloranFeedbackTone::Danger));
    // Types are matched with exact case, so "Warning" is unknown and ends up as Info, just like an
    // empty type.
    QCOMPARE(emergencyBannerTone("Warning"), int(VelloranFeedbackTone::Info));
    QCOMPARE(emergencyBannerTone(""), int(VelloranFeedbackTone::Info));
    QCOMPARE(emergencyBannerKey("abc"), QStringLiteral("emergency-abc"));
    // Two announcements with the same fingerprint give the banner the same key.
    Announcement a;
    a.enabled = true;
    a.title = QStringLiteral("Maintenance");
    a.type = QStringLiteral("warning");
    // The copy is taken after the fields are filled, so both announcements have equal content and
    // must produce equal fingerprints.
    Announcement b = a;
    const auto va = announcementViewData(a), vb = announcementViewData(b);
    QCOMPARE(va.value("fingerprint"), vb.value("fingerprint"));
    QCOMPARE(va.value("content").toString(), QString());  // absent content: an empty message
    QCOMPARE(va.value("enabled").toBool(), true);
  }

  void versionTextAndLinks() {
    // The version is trimmed first, and a blank one is shown as two dashes. The last argument puts
    // the whole text in upper case, including the v and a suffix such as -beta.
    QCOMPARE(appVersionText("Velloran", "", false), QStringLiteral("Velloran v--"));
    QCOMPARE(appVersionText("Velloran", "  ", true), QStringLiteral("VELLORAN V--"));
    QCOMPARE(appVersionText("Velloran", " 1.2.0-beta ", true), QStringLiteral("VELLORAN V1.2.0-BETA"));
    QCOMPARE(appVersionText("Velloran", "1.2.0", false), QStringLiteral("Velloran v1.2.0"));
    QVERIFY(isAcceptableDownloadUrl("https://download.example/velloran.dmg"));
    QVERIFY(isAcceptableDownloadUrl("HTTPS://download.example/"));
    QVERIFY(!isAcceptableDownloadUrl("http://download.example/velloran.dmg"));
    QVERIFY(!isAcceptableDownloadUrl("https:///no-host"));
    QVERIFY(!isAcceptableDownloadUrl(""));
    QVERIFY(!isAcceptableDownloadUrl("javascript:alert(1)"));
    QVERIFY(!isAcceptableDownloadUrl("file:///etc/passwd"));
  }
};

// Expands to main and runs the slots under an application object. The include after it brings in
// the meta-object code, which moc writes to a .moc file because the Q_OBJECT class is declared in
// a .cpp.
QTEST_MAIN(TestSharedComponents)
#include "test_shared_components.moc"
