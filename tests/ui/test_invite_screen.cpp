/*
 * Drives the invite page, its code rows, its reward card and its transfer dialog with real mouse
 * and key events, and reads the outcome from items found by object name. The page gets its data
 * from a fake backend whose sources are installed as defaults before a scene loads. Tests change
 * that fake while the page is up: a gate holds an answer back so that a state in between can be
 * looked at, and completing the gate lets the page go on. Dialogs live in a shared presenter that
 * outlasts a scene, so cleanup() empties it after each test.
 */
#include <QtTest>

#include "desktop_fakes.h"
#include "invite_fakes.h"
#include "l10n/localization_scope.h"
#include "screens/invite/invite_bank_card.h"
#include "screens/invite/invite_rules.h"
#include "screens/invite/invite_screen_state.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui_test.h"
#include "utils/invite_link.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;
using namespace velloran::test;

namespace {
// The dialog host stands beside the screen because the transfer tests open a dialog from the page;
// the other scenes open none and go without it.
const QByteArray kPage = R"(
import QtQuick
import Velloran
Item {
    id: page
    InviteScreen { objectName: "screen"; anchors.fill: parent; dialogMode: false; embedded: true }
    VelloranDialogHost { backdrop: page }
}
)";

const QByteArray kPanel = R"(
import QtQuick
import Velloran
Item {
    id: page
    InviteScreen { objectName: "screen"; anchors.centerIn: parent; dialogMode: true }
}
)";

// Three rows for three cases: an unused code with a blank link, a used code with a link, and an
// unused code in a row only 260 wide against 700 for the others.
const QByteArray kRows = R"(
import QtQuick
import Velloran
Column {
    width: 700
    InviteCodeRow { width: 700; height: implicitHeight; codeId: "1"; code: "BLANKLINK"; active: true; link: ""; statusText: "Available"; dateText: "2024-03-09" }
    InviteCodeRow { width: 700; height: implicitHeight; codeId: "2"; code: "USEDCODE"; active: false; link: "site.test/?invite_code=USEDCODE"; statusText: "Used"; dateText: "2024-03-09" }
    InviteCodeRow { width: 260; height: implicitHeight; codeId: "3"; code: "NARROWROW"; active: true; link: "site.test/?invite_code=NARROWROW"; statusText: "Available"; dateText: "2024-03-09" }
}
)";

// The card gets a position but no size, so tests read its width and height and map points through
// mapToScene instead of assuming numbers.
const QByteArray kCard = R"(
import QtQuick
import Velloran
Item {
    InviteRewardBankCard {
        objectName: "card"
        x: 40; y: 40
        amountText: "¥12.00"; registeredUsers: "4"; rate: "20"; isChinese: false
    }
}
)";

// Gives null both for an unknown name and for an item of another type. Callers that use the result
// at once rely on an earlier wait for the content.
template <typename T = QQuickItem>
T *named(QmlScene &scene, const QString &name) {
  return qobject_cast<T *>(scene.find(name));
}

// A null item counts as not shown. Only visibility is looked at, so an item with opacity 0 or one
// scrolled out of view still counts as shown.
bool shown(QQuickItem *item) {
  for (QQuickItem *at = item; at; at = at->parentItem())
    if (!at->isVisible()) return false;
  return item != nullptr;
}

// The shown item of that name, where several carry it.
QQuickItem *shownIn(QQuickItem *item, const QString &name) {
  // A hidden match does not end the search: it goes on through that item's children and then its
  // siblings. This matters where a row's button and its menu entry carry the same name.
  if (item->objectName() == name && shown(item)) return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = shownIn(child, name)) return found;
  return nullptr;
}
QQuickItem *shownNamed(QmlScene &scene, const QString &name) { return shownIn(scene.window()->contentItem(), name); }

void typeText(QQuickWindow *window, const QString &text) {
  // The keys go to the window and from there to whatever has focus, so wait for the field's focus
  // first. toLatin1() turns characters outside Latin-1 into 0, which limits the text to plain
  // characters.
  for (const QChar ch : text) QTest::keyClick(window, ch.toLatin1());
}

// Closes the open dialogs and waits until their views have gone (before the window goes).
void closeDialogs() {
  auto &dialogs = DialogPresenter::instance();
  while (dialogs.topDialogId() >= 0) dialogs.close(dialogs.topDialogId(), {});
  // A closed dialog keeps its row until its view has finished leaving, so an empty model is the
  // sign that the views are gone.
  QTRY_COMPARE(dialogs.rowCount(), 0);
}

// A missing item gives -1, which matches no expected count, so the comparison fails instead of
// crashing.
int paints(QQuickItem *item) { return item ? item->property("paintCount").toInt() : -1; }
}  // namespace

class TestInviteScreenView : public QObject {
  Q_OBJECT

  FakeInviteBackend backend_;

 private Q_SLOTS:
  void init() {
    // The fresh fake comes first and its sources after it, so gates, errors and counters set by an
    // earlier test do not reach this one.
    backend_ = FakeInviteBackend();
    InviteSources::setDefaults(backend_.sources());
    UiEnvironment::instance().reset();
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }
  void cleanup() {
    InviteSources::setDefaults(std::nullopt);
    // Runs from the last row to the first, so removing a row does not shift those still to come.
    // The test's scene is a local and already destroyed here, so no view is left to end the exit;
    // release() is called directly after close(). This also covers tests that stopped early at a
    // failed check.
    for (int row = DialogPresenter::instance().rowCount() - 1; row >= 0; --row) {
      const int id = DialogPresenter::instance().data(DialogPresenter::instance().index(row),
                                                      DialogPresenter::DialogIdRole).toInt();
      DialogPresenter::instance().close(id, {});
      DialogPresenter::instance().release(id);
    }
  }

  void pageShowsTheOverviewCodesAndHistory() {
    QmlScene scene;
    QVERIFY2(scene.load(kPage), qPrintable(scene.errors()));
    QTRY_VERIFY(shownNamed(scene, "native-invite-data"));
    QCOMPARE(named(scene, "native-invite-available-commission-text")->property("text").toString(), QStringLiteral("¥12.00"));
    QCOMPARE(named(scene, "native-invite-pending-commission-value")->property("text").toString(), QStringLiteral("¥3"));
    QCOMPARE(named(scene, "native-invite-total-commission-value")->property("text").toString(), QStringLiteral("¥12"));
    QCOMPARE(named(scene, "native-invite-registered-users-value")->property("text").toString(), QStringLiteral("4"));
    QCOMPARE(named(scene, "native-invite-commission-rate-value")->property("text").toString(), QStringLiteral("20%"));
    // The card's name joins the code's id and its text, here 5 and DEMO2024.
    QVERIFY(shownNamed(scene, "native-invite-code-card-5-DEMO2024"));
    QVERIFY(shownNamed(scene, "native-invite-copy-link-DEMO2024"));
    QVERIFY(!shownNamed(scene, "native-invite-copy-link-USED2023"));  // used: no button
    QVERIFY(named(scene, "native-invite-code-value-USED2023")->property("font").value<QFont>().strikeOut());
    QVERIFY(shownNamed(scene, "native-invite-withdraw-button"));
    QVERIFY(shownNamed(scene, "native-invite-record-0"));
    QCOMPARE(named(scene, "native-invite-record-amount")->property("text").toString(), QString::fromUtf8("+3元"));
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void pageStates() {
    // The gate is set before the scene loads, so the very first request stays pending and the
    // loading view can be checked without polling.
    backend_.overviewGate = std::make_shared<Completion<void>>();
    InviteSources::setDefaults(backend_.sources());
    QmlScene scene;
    QVERIFY2(scene.load(kPage), qPrintable(scene.errors()));
    QVERIFY(shownNamed(scene, "native-invite-loading"));
    // Set while the first request still waits at the gate, so that same request ends in the error.
    backend_.overviewError = FakeInviteBackend::failure();
    FakeInviteBackend::open(backend_.overviewGate);
    QTRY_VERIFY(shownNamed(scene, "native-invite-error"));
    // The retry has to succeed but bring nothing: the error is cleared, and codes and details are
    // both emptied, since the code list and the history each have an empty state of their own.
    backend_.overviewError = nullptr;
    backend_.data.codes.clear();
    backend_.details.clear();
    clickItem(named(scene, "native-invite-retry"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-data"));
    QVERIFY(shownNamed(scene, "native-invite-code-empty-state"));
    QCOMPARE(named(scene, "native-invite-code-empty-title")->property("text").toString(), QStringLiteral("No invite data"));
    QVERIFY(shownNamed(scene, "native-invite-history-empty"));
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // The copy button and the menu's entries reach the clipboard and the share sheet.
  void codeActions() {
    RecordingClipboard clipboard;
    RecordingShareSheet sheet;
    RecordingSnackBars bars;
    // Declared after the recorders, so the scene is destroyed first and the recorders outlive the
    // page that reports to them.
    QmlScene scene;
    QVERIFY2(scene.load(kPage, {1000, 900}), qPrintable(scene.errors()));
    QTRY_VERIFY(shownNamed(scene, "native-invite-copy-link-DEMO2024"));
    clickItem(shownNamed(scene, "native-invite-copy-link-DEMO2024"));
    clickItem(named(scene, "native-invite-code-tap-DEMO2024"));
    clickItem(named(scene, "native-invite-more-USED2023"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-share-link-USED2023"));
    QVERIFY(shownNamed(scene, "native-invite-copy-code-USED2023"));
    clickItem(named(scene, "native-invite-share-link-USED2023"));
    QTRY_COMPARE(sheet.shared.size(), 1);
    // The expected link comes from the same builder the app uses, so this test pins which code is
    // copied or shared and in what order, not the format of the link.
    const QString demoLink = buildNativeInviteLink(QStringLiteral("DEMO2024"));
    QCOMPARE(clipboard.texts, (QStringList{demoLink, "DEMO2024"}));
    QCOMPARE(sheet.shared, QStringList{"Velloran: " + buildNativeInviteLink(QStringLiteral("USED2023"))});
  }

  // A blank link turns off "Copy link" and "Share link", never "Copy invite code"; only a used
  // code lists "Copy link" in its menu; a narrow row puts its actions under the code.
  void codeRowMenusAndLayout() {
    QmlScene scene;
    QVERIFY2(scene.load(kRows, {800, 500}), qPrintable(scene.errors()));
    QVERIFY(!named(scene, "native-invite-copy-link-BLANKLINK")->isEnabled());
    clickItem(named(scene, "native-invite-more-BLANKLINK"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-copy-code-BLANKLINK"));
    QVERIFY(named(scene, "native-invite-copy-code-BLANKLINK")->isEnabled());
    QVERIFY(!named(scene, "native-invite-share-link-BLANKLINK")->isEnabled());
    // The menu has to be gone before the next row is clicked, or the click could land on the open
    // menu instead.
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(!shownNamed(scene, "native-invite-copy-code-BLANKLINK"));

    clickItem(named(scene, "native-invite-more-USEDCODE"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-copy-code-USEDCODE"));
    // The button and the menu entry share the key; only one of them ever shows.
    QVERIFY(shownNamed(scene, "native-invite-copy-link-USEDCODE"));
    QVERIFY(shownNamed(scene, "native-invite-copy-link-USEDCODE")->isEnabled());
    QTest::keyClick(scene.window(), Qt::Key_Escape);

    auto *wide = named(scene, "native-invite-code-card-1-BLANKLINK");
    auto *narrow = named(scene, "native-invite-code-card-3-NARROWROW");
    QVERIFY(!wide->property("stacked").toBool());
    QVERIFY(narrow->property("stacked").toBool());
    // The two items may have different parents, so their corners are mapped into scene coordinates
    // before the tops are compared.
    const QRectF code = named(scene, "native-invite-code-value-NARROWROW")->mapRectToScene(QRectF(0, 0, 1, 1));
    const QRectF actions = named(scene, "native-invite-actions-NARROWROW")->mapRectToScene(QRectF(0, 0, 1, 1));
    QVERIFY(actions.top() > code.top());
  }

  void dialogPanelHeight_data() {
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<double>("height");
    // The panel takes no fixed share of the screen: 360 of 440 is about 0.82, 504 of 600 is 0.84
    // and 580 of 1000 is 0.58. The three rows therefore check separate cases, not one factor.
    QTest::newRow("short screen") << 440 << 360.0;
    QTest::newRow("middle") << 600 << 504.0;
    QTest::newRow("tall screen") << 1000 << 580.0;
  }
  void dialogPanelHeight() {
    QFETCH(int, screenHeight);
    QFETCH(double, height);
    QmlScene scene;
    QVERIFY2(scene.load(kPanel, {1000, screenHeight}), qPrintable(scene.errors()));
    auto *panel = named(scene, "native-invite-dialog");
    QVERIFY(panel);
    // Compared right after loading, without waiting for the data, so the panel's size must not
    // hang on its content.
    QCOMPARE(panel->height(), height);
    QCOMPARE(panel->width(), 740.0);
    QTRY_VERIFY(shownNamed(scene, "native-invite-data"));
    QVERIFY(shownNamed(scene, "native-invite-transfer-button"));
    // At the main window's width the title keeps one line: the fund actions go above it.
    QCOMPARE(named(scene, "velloran-dialog-title")->property("lineCount").toInt(), 1);
    QVERIFY(panel->property("stackedHeader").toBool());
  }

  // 200 pointer moves over the card: the tilt changes once per new cell, the painters paint
  // once for their size.
  void hoverChangesTheTiltOncePerCell() {
    QmlScene scene;
    QVERIFY2(scene.load(kCard), qPrintable(scene.errors()));
    auto *card = named(scene, "card");
    auto *tilt = card->property("tilt").value<InviteBankCardTilt *>();
    QVERIFY(tilt);
    // An item is painted only once its window is exposed, so the paint counts mean nothing before
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
    QTest::qWait(50);
    auto *chip = named(scene, "native-invite-bank-chip-painter");
    auto *grain = named(scene, "native-invite-bank-card-grain");
    auto *glow = named(scene, "native-invite-bank-card-glow");
    QTRY_COMPARE(paints(chip), 1);
    QCOMPARE(paints(grain), 1);
    QCOMPARE(paints(glow), 1);

    // Left to right along the middle row, then down the right edge.
    const QPointF origin = card->mapToScene(QPointF(0, 0));
    const double w = card->width(), h = card->height();
    // Starts in the centre, whose cell is the (0, 0) that last begins with, so this move adds no
    // change and is not counted in moves.
    QTest::mouseMove(scene.window(), (origin + QPointF(w / 2, h / 2)).toPoint());
    int expectedChanges = 0;
    QPoint last(0, 0);
    int moves = 0;
    for (int i = 0; i < 100; ++i, ++moves) {
      // x runs from 1 (i = 0) to w - 1 (i = 99), which keeps the pointer one pixel inside the
      // card's edges.
      const QPointF at(1 + (w - 2) * i / 99.0, h / 2);
      QTest::mouseMove(scene.window(), (origin + at).toPoint());
      // The expected cell uses the exact point, while the mouse event got a rounded one. A border
      // may thus be crossed a step earlier or later, which does no harm because only the number of
      // changes is compared. The result is dereferenced unchecked, so the point has to lie on the
      // card.
      const QPoint cell = *invite::tiltCell(at, QSizeF(w, h));
      if (cell != last) ++expectedChanges;
      last = cell;
    }
    // The first step jumps from the middle of the right edge to its top; last carries over from
    // the first sweep, so this jump counts as a change if the cell differs.
    for (int i = 0; i < 100; ++i, ++moves) {
      const QPointF at(w - 1, 1 + (h - 2) * i / 99.0);
      QTest::mouseMove(scene.window(), (origin + at).toPoint());
      const QPoint cell = *invite::tiltCell(at, QSizeF(w, h));
      if (cell != last) ++expectedChanges;
      last = cell;
    }
    QCOMPARE(moves, 200);
    QCOMPARE(tilt->changes(), expectedChanges);
    // The second sweep ends in the bottom right corner, which is cell (1, 1).
    QCOMPARE(QPoint(tilt->dx(), tilt->dy()), QPoint(1, 1));
    QVERIFY(tilt->corner());
    // Once the tilt animation has run its course, still no repaint.
    QTRY_COMPARE(named(scene, "native-invite-bank-card-sheen")->opacity(), 0.86);
    QCOMPARE(paints(chip), 1);
    QCOMPARE(paints(grain), 1);
    QCOMPARE(paints(glow), 1);

    // A new size paints once more.
    UiEnvironment::instance().setTextScale(1.5);
    QTRY_COMPARE(paints(grain), 2);
    QTest::qWait(100);
    QCOMPARE(paints(grain), 2);
  }

  void reducedMotionKeepsTheCardFlat() {
    // Set before the scene loads, so the card is built with reduced motion; the reset in init()
    // takes it back for the next test.
    UiEnvironment::instance().setReduceMotion(true);
    QmlScene scene;
    QVERIFY2(scene.load(kCard), qPrintable(scene.errors()));
    auto *card = named(scene, "card");
    auto *tilt = card->property("tilt").value<InviteBankCardTilt *>();
    QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
    const QPointF origin = card->mapToScene(QPointF(0, 0));
    // Two opposite corners, which would count as separate tilt changes if the card followed the
    // pointer.
    for (const QPointF at : {QPointF(5, 5), QPointF(card->width() - 5, card->height() - 5)})
      QTest::mouseMove(scene.window(), (origin + at).toPoint());
    QCOMPARE(tilt->changes(), 0);
    QCOMPARE(named(scene, "native-invite-bank-card-sheen")->opacity(), 0.0);
    QCOMPARE(named(scene, "native-invite-bank-card-shadow")->property("verticalOffset").toDouble(), 24.0);
  }

  // A long amount shrinks to fit on one line.
  void longAmountShrinks() {
    QmlScene scene;
    QVERIFY2(scene.load(kCard), qPrintable(scene.errors()));
    auto *card = named(scene, "card");
    card->setProperty("amountText", QStringLiteral("¥123456789012.00"));
    auto *box = named(scene, "native-invite-available-commission");
    auto *text = named(scene, "native-invite-available-commission-text");
    QTRY_VERIFY(box->property("fitScale").toDouble() < 1);
    // implicitWidth() is the unscaled width, so the scale has to be applied by hand. A text 400
    // wide in a box of 300 needs a scale of about 0.75; the extra 0.5 allows for rounding.
    QVERIFY(text->implicitWidth() * box->property("fitScale").toDouble() <= box->width() + 0.5);
    QCOMPARE(text->property("lineCount").toInt(), 1);
    card->setProperty("amountText", QStringLiteral("¥1.00"));
    QTRY_COMPARE(box->property("fitScale").toDouble(), 1.0);  // never enlarged
  }

  // While a transfer submits, the barrier, Escape and the close button leave it open; after
  // the answer the page says so and reloads.
  void submittingTransferCannotBeClosed() {
    RecordingSnackBars bars;
    QmlScene scene;
    QVERIFY2(scene.load(kPage), qPrintable(scene.errors()));
    QTRY_VERIFY(shownNamed(scene, "native-invite-transfer-button"));
    clickItem(named(scene, "native-invite-transfer-button"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-transfer-amount"));
    // typeText() sends keys to the window, so the digit would be lost if the field did not have
    // focus yet.
    QTRY_VERIFY(named(scene, "native-invite-transfer-amount")->hasActiveFocus());
    typeText(scene.window(), QStringLiteral("2"));
    // Set before the confirm click, so the transfer stays pending. The local copy of the pointer
    // lets the test complete this very gate later.
    backend_.transferGate = std::make_shared<Completion<void>>();
    auto gate = backend_.transferGate;
    clickItem(named(scene, "native-invite-transfer-confirm"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-transfer-confirm-spinner"));
    // The amount reaches the backend in hundredths: the typed 2 becomes 200.
    QCOMPARE(backend_.transfers, std::vector<qint64>{200});

    clickAt(scene.window(), QPointF(12, 12));  // the barrier
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    clickItem(named(scene, "velloran-dialog-close"));
    QTest::qWait(350);  // longer than a dialog's exit
    QCOMPARE(DialogPresenter::instance().openCount(), 1);
    QVERIFY(shownNamed(scene, "native-invite-transfer-dialog"));
    QVERIFY(bars.shown.empty());

    // Only now does the transfer finish; the dialog closes by itself, without another click.
    gate->complete(std::monostate{});
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
    QCOMPARE(bars.texts(), QStringList{"Transfer successful"});
    // 12.00 less the 2.00 transferred. The new figure on the page shows that it has loaded its
    // data again.
    QTRY_COMPARE(named(scene, "native-invite-available-commission-text")->property("text").toString(),
                 QStringLiteral("¥10.00"));
  }

  // Pulled down past 40 and let go: one reload; the spinner rests at 40 until it ends.
  void pullToRefreshReloads() {
    QmlScene scene;
    QVERIFY2(scene.load(kPage), qPrintable(scene.errors()));
    QTRY_VERIFY(shownNamed(scene, "native-invite-data"));
    QCOMPARE(backend_.overviewCalls, 1);
    // Set after the first load is done, so it holds back only the refresh and the spinner can be
    // checked at rest.
    backend_.overviewGate = std::make_shared<Completion<void>>();
    auto gate = backend_.overviewGate;
    QTest::mousePress(scene.window(), Qt::LeftButton, {}, QPoint(600, 300));
    // 23 moves of 10 pixels, 16 ms apart, make a drag of 220 pixels. Small timed steps let the
    // page follow it like a real pull instead of seeing one jump.
    for (int y = 300; y <= 520; y += 10) QTest::mouseMove(scene.window(), QPoint(600, y), 16);
    QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, QPoint(600, 520), 16);
    QTRY_COMPARE(backend_.overviewCalls, 2);
    auto *indicator = named(scene, "pull-to-refresh-indicator");
    QVERIFY(indicator->isVisible());
    // The 40 is measured at the spinner's centre, hence half its height is added to y.
    QCOMPARE(indicator->y() + indicator->height() / 2, 40.0);
    QVERIFY(shownNamed(scene, "native-invite-data"));  // the old content stays meanwhile
    gate->complete(std::monostate{});
    // The pointer from above is used again, so the spinner must be hidden at the end, not
    // destroyed.
    QTRY_VERIFY(!indicator->isVisible());
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // The field refuses an edit whose result is no amount: text and cursor stay as they were.
  void amountFieldFilter() {
    QmlScene scene;
    QVERIFY2(scene.load(kPage), qPrintable(scene.errors()));
    QTRY_VERIFY(shownNamed(scene, "native-invite-transfer-button"));
    clickItem(named(scene, "native-invite-transfer-button"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-transfer-amount"));
    auto *field = named(scene, "native-invite-transfer-amount");
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(scene.window(), QStringLiteral("5.505"));
    // The last 5 would make a third decimal and is refused; the cursor stays at 4, behind the four
    // accepted characters.
    QCOMPARE(field->property("text").toString(), QStringLiteral("5.50"));
    QCOMPARE(field->property("cursorPosition").toInt(), 4);
    typeText(scene.window(), QStringLiteral("a "));
    QCOMPARE(field->property("text").toString(), QStringLiteral("5.50"));
    // A refused edit leaves a shown error alone.
    for (int i = 0; i < 4; ++i) QTest::keyClick(scene.window(), Qt::Key_Backspace);
    QCOMPARE(field->property("text").toString(), QString());
    // A lone 0 passes the field's filter, since it may be the start of a longer amount, but
    // confirming it brings up the error the next steps need.
    QTest::keyClick(scene.window(), Qt::Key_0);
    clickItem(named(scene, "native-invite-transfer-confirm"));
    QTRY_VERIFY(shownNamed(scene, "native-invite-transfer-error"));
    clickItem(field);
    // End puts the cursor behind the 0, so the accepted 1 below gives 01 and not 10. The refused
    // letter keeps the error, the accepted digit removes it.
    QTest::keyClick(scene.window(), Qt::Key_End);
    QTest::keyClick(scene.window(), Qt::Key_A);
    QVERIFY(shownNamed(scene, "native-invite-transfer-error"));
    QTest::keyClick(scene.window(), Qt::Key_1);
    QVERIFY(!shownNamed(scene, "native-invite-transfer-error"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("01"));
    // Called while the scene is still alive, because the dialog's view has to play its exit before
    // the row goes away.
    closeDialogs();
  }
};

// The test class with Q_OBJECT is declared in this .cpp, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TestInviteScreenView)
#include "test_invite_screen.moc"
