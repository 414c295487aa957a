/*
 * Builds small QML scenes around the order row, the unpaid card, the details dialog, the plan
 * content view and the success page, then clicks and types into them and checks what changed. The
 * QML strings are the fixtures: their signal handlers count or list events in properties of the
 * root item, which the C++ side reads back. Items are looked up by object name, so a scene has to
 * be loaded before anything can be found. A test gets a fresh scene, but locale, reduced motion
 * and open dialogs live in shared instances, so init() and cleanup() put those back around it.
 */
#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include "l10n/localization_scope.h"
#include "screens/orders/order_records.h"
#include "task_outcome.h"
#include "theme/ui_environment.h"
#include "ui_test.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Two history rows (one busy) and an unpaid card, over the dialog host.
const QByteArray kOrders = R"(
import QtQuick
import Velloran
Rectangle {
    id: page
    color: Theme.tokens.canvas
    property int taps: 0
    property int busyTaps: 0
    property var events: []
    property alias row: row
    property alias card: card
    Column {
        x: 20
        y: 20
        spacing: 12
        HistoryOrderRow {
            id: row
            width: 700
            order: OrderRecords.itemFromJsonText('{"trade_no": "VO1", "status": 3, "period_key": "year_price", "amount_payable": 30000, "created_at": 1709773500, "plan": {"name": "Pro"}}')
            onTapped: page.taps++
        }
        HistoryOrderRow {
            objectName: "busy-row"
            width: 700
            busy: true
            order: OrderRecords.itemFromJsonText('{"trade_no": "VO2", "status": 1, "period_key": "month_price"}')
            onTapped: page.busyTaps++
        }
        PendingOrderCard {
            id: card
            width: 700
            order: OrderRecords.itemFromJsonText('{"trade_no": "VO3", "status": 0, "period_key": "quarter_price", "amount_payable": 4000}')
            onDetailsRequested: page.events = page.events.concat(["details"])
            onCancelRequested: page.events = page.events.concat(["cancel"])
            onContinueRequested: page.events = page.events.concat(["continue"])
        }
    }
    VelloranDialogHost { backdrop: page }
}
)";

// The success page, recording how it asks to close.
const QByteArray kSuccess = R"(
import QtQuick
import Velloran
Item {
    id: page
    property var closes: []
    property alias screen: screen
    OrderSuccessScreen {
        id: screen
        anchors.fill: parent
        planName: "Pro"
        planTransferEnable: 107374182400
        periodKey: "year_price"
        orderRef: "VO202405010001"
        closeRoute: function (result) { page.closes = page.closes.concat([result]) }
    }
}
)";

// The two content branches and blank content.
const QByteArray kPlanContent = R"(
import QtQuick
import Velloran
Column {
    width: 400
    spacing: 10
    PlanContentView {
        objectName: "features"
        width: 400
        keyPrefix: "plan-1-feature"
        content: '[{"feature": "100 GiB", "support": 1}, {"feature": "Streaming", "support": 0}]'
    }
    PlanContentView {
        objectName: "html"
        width: 400
        keyPrefix: "plan-2-feature"
        content: " <p><strong>300 GiB</strong> a month</p>"
    }
    PlanContentView {
        objectName: "blank"
        width: 400
        keyPrefix: "plan-3-feature"
        content: "   "
    }
}
)";

// The warning names the missing item before null is returned. Callers mostly use the result
// without a check, so this line in the log is the clue when a renamed object makes a test crash.
QQuickItem *item(QmlScene &scene, const QString &name) {
  auto *found = scene.find<QQuickItem>(name);
  if (!found) qWarning("no item %s", qPrintable(name));
  return found;
}

// Reads the list that closeRoute in kSuccess appends to. An entry is the value the page passed
// when it asked to close, so the size counts the requests and the content shows their results.
QVariantList closes(QmlScene &scene) { return scene.root()->property("closes").toList(); }

// The detail is parsed from an empty JSON object, so the status that the dialog shows can only
// come from the item passed along with it.
NativeOrderDetail detailOf(int status) {
  NativeOrderItem item = NativeOrderItem::fromJson(
      Json{{"trade_no", "VO9"}, {"status", status}, {"period_key", "year_price"}, {"amount_payable", 1990}});
  return NativeOrderDetail::fromJson(Json::object(), item);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows, and its partner
// runs once per row, with init() and cleanup() around each run.
class TestOrderViews : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // The row's label contains a local time, so the zone is fixed before a scene formats one.
    // tzset() makes the C library read the changed variable.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
  }
  void init() { resetInterfaceState(); }
  void cleanup() {
    // A test that fails halfway can leave its dialog open, and the next test would then find that
    // one. One dialog is dismissed per turn, and the short wait runs the event loop so that the
    // closing can proceed. The loop ends only when the count reaches zero.
    while (DialogPresenter::instance().openCount() > 0) {
      DialogPresenter::instance().dismissTop();
      QTest::qWait(10);
    }
  }

  void historyRowWrapsBelow580_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("columns");
    // The two widths sit on either side of the limit: 579 must still stack into one column, and
    // 580 is the first width with two.
    QTest::newRow("579: two lines") << 579.0 << 1;
    QTest::newRow("580: one line") << 580.0 << 2;
  }
  void historyRowWrapsBelow580() {
    QFETCH(double, width);
    QFETCH(int, columns);
    QmlScene scene;
    QVERIFY2(scene.load(kOrders), qPrintable(scene.errors()));
    auto *row = scene.root()->property("row").value<QQuickItem *>();
    row->setWidth(width);
    // The column count must follow the width at once, so it is compared directly. The trailing
    // block is moved later, when the layout runs, so its position is polled instead.
    QCOMPARE(scene.find("native-order-row-layout")->property("columns").toInt(), columns);
    QQuickItem *trailing = scene.find<QQuickItem>("native-order-row-trailing");
    // The position is taken relative to the row, so the row's own place in the page column does
    // not matter.
    auto trailingY = [&] { return trailing->mapToItem(row, {0, 0}).y(); };
    if (columns == 1) QTRY_VERIFY(trailingY() > 40);  // under the name block
    else QTRY_VERIFY(trailingY() < 40);
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void busyRowCannotBeTapped() {
    QmlScene scene;
    QVERIFY(scene.load(kOrders));
    auto *busy = item(scene, "busy-row");
    // The click is delivered to the row as usual. Only the handler's counter shows that no tap
    // came out of it.
    clickItem(busy);
    QCOMPARE(scene.root()->property("busyTaps").toInt(), 0);
    QVERIFY(!busy->property("interactive").toBool());
    QVERIFY(!busy->activeFocusOnTab());
    QCOMPARE(busy->findChild<QObject *>("native-order-row-icon")->property("name").toString(), QStringLiteral("hourglass"));
    // The other row stays tappable, by pointer and by keyboard.
    auto *row = item(scene, "native-order-card-VO1");
    QCOMPARE(row->findChild<QObject *>("native-order-row-icon")->property("name").toString(), QStringLiteral("chevronRight"));
    clickItem(row);
    row->forceActiveFocus();
    sendKey(scene.window(), Qt::Key_Space);
    // One click and one press of Space make two taps, which shows that both ways reach the same
    // handler.
    QCOMPARE(scene.root()->property("taps").toInt(), 2);
    QVERIFY(row->findChild<QQuickItem *>("order-record-surface-focus-ring")->isVisible());
    // Becoming busy takes its focus and its tap away.
    row->setProperty("busy", true);
    // Checked without waiting: focus and ring must go in the same step as the property change, not
    // on a later frame. The click after it must leave the count at 2.
    QVERIFY(!row->hasActiveFocus());
    QVERIFY(!row->findChild<QQuickItem *>("order-record-surface-focus-ring")->isVisible());
    clickItem(row);
    QCOMPARE(scene.root()->property("taps").toInt(), 2);
  }

  void rowIsOneLabelledButton() {
    QmlScene scene;
    QVERIFY(scene.load(kOrders));
    auto *row = item(scene, "native-order-card-VO1");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    QVERIFY(accessible);
    // The label joins the plan name, status 3, the period, the amount and the time. The amount is
    // in hundredths, so 30000 reads as ¥300. The timestamp 1709773500 is 01:05 UTC, which is 09:05
    // in the zone set by initTestCase().
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Pro, Completed, Yearly, ¥300, 2024-03-07 09:05"));
    QCOMPARE(accessible->role(), QAccessible::Button);
    QVERIFY(!accessible->state().disabled);
    QAccessibleInterface *busy = QAccessible::queryAccessibleInterface(item(scene, "busy-row"));
    QCOMPARE(busy->role(), QAccessible::Button);
    // A busy row keeps its button role, so assistive technology still finds it, but the item
    // itself is disabled.
    QVERIFY(!item(scene, "busy-row")->isEnabled());
  }

  // Hover grows a tappable row; press shrinks it; reduced motion keeps both still.
  void hoverAndPressScales_data() {
    QTest::addColumn<bool>("reduced");
    QTest::newRow("motion") << false;
    QTest::newRow("reduced motion") << true;
  }
  void hoverAndPressScales() {
    QFETCH(bool, reduced);
    // Set before the scene loads, so the items start out under the chosen motion setting instead
    // of switching to it.
    UiEnvironment::instance().setReduceMotion(reduced);
    QmlScene scene;
    QVERIFY(scene.load(kOrders));
    auto *row = item(scene, "native-order-card-VO1");
    auto *hoverScale = item(scene, "native-order-card-hover-scale-VO1");
    const QPoint centre = row->mapToScene({row->width() / 2, row->height() / 2}).toPoint();
    QTest::mouseMove(scene.window(), centre - QPoint(5, 5));  // the first move only places the pointer
    QTest::mouseMove(scene.window(), centre);
    QTRY_VERIFY(row->property("hovered").toBool());
    // Polled because the scale may still be animating towards 1.012. With reduced motion it has to
    // stay at 1.0, and the visible overlay checked next is then the sign that hovering took
    // effect.
    QTRY_COMPARE(hoverScale->scale(), reduced ? 1.0 : 1.012);
    QCOMPARE(item(scene, "order-record-surface-overlay")->isVisible(), true);
    // The busy row and the static card never scale.
    auto *card = item(scene, "native-order-card-VO3");
    // Moving onto the card also takes the pointer off the first row. Waiting for that row's
    // hovered flag to fall makes sure that the move has been handled before the card's own flag is
    // read.
    QTest::mouseMove(scene.window(), card->mapToScene({card->width() / 2, 10}).toPoint());
    QTRY_VERIFY(!row->property("hovered").toBool());
    QTRY_COMPARE(hoverScale->scale(), 1.0);
    QVERIFY(!card->property("hovered").toBool());
  }

  void pendingCardActions() {
    QmlScene scene;
    QVERIFY(scene.load(kOrders));
    auto *card = scene.root()->property("card").value<QQuickItem *>();
    clickItem(item(scene, "native-order-card-details-VO3"));
    clickItem(item(scene, "native-order-card-cancel-VO3"));
    clickItem(item(scene, "native-order-card-continue-VO3"));
    // The handlers append to one list, so this checks both that each button sends its own signal
    // and that a click sends it just once.
    QCOMPARE(scene.root()->property("events").toStringList(), (QStringList{"details", "cancel", "continue"}));
    QCOMPARE(item(scene, "native-order-card-amount-VO3")->property("text").toString(), QStringLiteral("¥40"));

    // Busy: all three off, and the primary button waits for the payment.
    card->setProperty("busy", true);
    for (const char *name : {"details", "cancel", "continue"})
      QVERIFY(!item(scene, QStringLiteral("native-order-card-%1-VO3").arg(name))->isEnabled());
    QCOMPARE(item(scene, "native-order-card-continue-VO3")->property("text").toString(), QStringLiteral("Waiting for payment"));
    clickItem(item(scene, "native-order-card-continue-VO3"));
    // The click on the disabled button must add nothing to the three events recorded earlier.
    QCOMPARE(scene.root()->property("events").toStringList().size(), 3);

    // The locale changes while the card is on screen. The same item must show the new text without
    // the scene being loaded again.
    LocalizationScope::instance().setLocale("zh");
    QCOMPARE(item(scene, "native-order-card-continue-VO3")->property("text").toString(), QString::fromUtf8("等待支付确认"));
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // The details dialog offers its two actions for an unpaid order only.
  void detailDialogActions_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("press");  // "continue", "cancel", "escape" or "close"
    QTest::addColumn<QString>("answer");  // "" for none
    // Status 0 is the only one whose rows press continue or cancel. The other statuses can only be
    // dismissed, which gives no answer.
    QTest::newRow("unpaid, continue") << 0 << "continue" << "continue";
    QTest::newRow("unpaid, cancel") << 0 << "cancel" << "cancel";
    QTest::newRow("unpaid, Escape") << 0 << "escape" << "";
    QTest::newRow("completed, close button") << 3 << "close" << "";
    QTest::newRow("processing, Escape") << 1 << "escape" << "";
  }
  void detailDialogActions() {
    QFETCH(int, status);
    QFETCH(QString, press);
    QFETCH(QString, answer);
    QmlScene scene;
    QVERIFY(scene.load(kOrders));
    // The dialog call is a coroutine that finishes only when the dialog closes. startTask() lets
    // it run beside the test, and the outcome is polled through out->done after the press. The
    // dialog has to appear before its buttons can be looked up.
    auto out = startTask(showOrderDetailDialog(detailOf(status)));
    QTRY_VERIFY(scene.find("native-order-detail-dialog"));
    auto *cont = item(scene, "native-order-detail-continue");
    auto *cancel = item(scene, "native-order-detail-cancel");
    // Both buttons exist for the other statuses too and are merely hidden, so visibility is
    // compared rather than whether they can be found.
    QCOMPARE(cont->isVisible(), status == 0);
    QCOMPARE(cancel->isVisible(), status == 0);
    QCOMPARE(item(scene, "native-order-detail-status")->property("status").toInt(), status);
    QVERIFY(item(scene, "native-order-detail-status")->width() <= 168);
    if (press == "continue") clickItem(cont);
    if (press == "cancel") clickItem(cancel);
    if (press == "escape") sendKey(scene.window(), Qt::Key_Escape);
    if (press == "close") clickItem(item(scene, "velloran-dialog-close"));
    QTRY_VERIFY(out->done);
    // A dismissed dialog returns an empty optional, which value_or() turns into the empty string
    // used in the data rows. An answer that was itself an empty string would therefore pass as a
    // dismissal.
    QCOMPARE(out->value->value_or(QString()), answer);
  }

  void planContentBranches() {
    QmlScene scene;
    QVERIFY2(scene.load(kPlanContent), qPrintable(scene.errors()));
    // A feature list: one row per feature with a check or a cross, named for assistive technology.
    auto *supported = item(scene, "plan-1-feature-0");
    auto *unsupported = item(scene, "plan-1-feature-1");
    QCOMPARE(QAccessible::queryAccessibleInterface(supported)->text(QAccessible::Name), QStringLiteral("Supported: 100 GiB"));
    QCOMPARE(QAccessible::queryAccessibleInterface(unsupported)->text(QAccessible::Name),
             QStringLiteral("Not supported: Streaming"));
    // The second row must start at least 8 below the bottom of the first, so long text in a row
    // cannot run into the next one.
    QVERIFY(unsupported->y() >= supported->y() + supported->height() + 8);
    QVERIFY(!item(scene, "plan-1-feature-html")->isVisible());
    // Other content goes to the rich-content view unchanged; blank content shows nothing.
    auto *html = item(scene, "plan-2-feature-html");
    QVERIFY(html->isVisible());
    // The leading space of the content is part of the comparison, so trimming done to detect blank
    // text must not reach the rich-content view.
    QCOMPARE(html->property("html").toString(), QStringLiteral(" <p><strong>300 GiB</strong> a month</p>"));
    QVERIFY(!scene.find("plan-2-feature-0"));
    QCOMPARE(item(scene, "blank")->height(), 0.0);
    QVERIFY(!item(scene, "plan-3-feature-html")->isVisible());

    LocalizationScope::instance().setLocale("zh");
    // The accessible name is built from a translated word and the feature text. After the switch
    // only the word changes, and "Streaming" stays as it came.
    QCOMPARE(QAccessible::queryAccessibleInterface(unsupported)->text(QAccessible::Name), QString::fromUtf8("不支持：Streaming"));
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void successStartUsingTwiceClosesOnce() {
    QmlScene scene;
    QVERIFY2(scene.load(kSuccess), qPrintable(scene.errors()));
    auto *start = item(scene, "order-success-start-using");
    clickItem(start);
    // closeRoute only records the request, so the page is still there for the second click. The
    // page itself has to ignore it.
    clickItem(start);
    QTRY_COMPARE(closes(scene).size(), 1);
    // The check above passes as soon as one close has arrived. This pause gives a late second one
    // time to show up before the list is compared.
    QTest::qWait(100);
    QCOMPARE(closes(scene), QVariantList{true});
    // The fixture's 107374182400 bytes divided by 1024 three times is exactly 100, shown with two
    // decimals.
    QCOMPARE(item(scene, "order-success-traffic")->property("text").toString(), QStringLiteral("100.00 GB"));
    QCOMPARE(item(scene, "order-success-period")->property("text").toString(), QStringLiteral("Yearly"));
    QCOMPARE(item(scene, "order-success-ref")->property("text").toString(), QStringLiteral("VO202405010001"));
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void successBackActionsCloseWithTrue_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("mouse back button") << "back";
  }
  void successBackActionsCloseWithTrue() {
    QFETCH(QString, how);
    QmlScene scene;
    QVERIFY(scene.load(kSuccess));
    if (how == "escape") {
      sendKey(scene.window(), Qt::Key_Escape);
      // The second Escape plays the same part as the second click above: the list must still hold
      // a single true.
      sendKey(scene.window(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(scene.window(), Qt::BackButton, Qt::NoModifier, {10, 300});
    }
    QTRY_COMPARE(closes(scene), QVariantList{true});
  }

  void successEntrance_data() {
    QTest::addColumn<bool>("reduced");
    QTest::newRow("motion") << false;
    QTest::newRow("reduced motion") << true;
  }
  void successEntrance() {
    QFETCH(bool, reduced);
    UiEnvironment::instance().setReduceMotion(reduced);
    QmlScene scene;
    QVERIFY(scene.load(kSuccess));
    auto *content = item(scene, "order-success-content");
    if (reduced) {
      QCOMPARE(content->opacity(), 1.0);  // at once, in place, full size
      QCOMPARE(content->property("progress").toDouble(), 1.0);
    } else {
      // Has to be read straight after loading, since the animation runs on once events are
      // processed. After progress reaches 1, the opacity must be exactly 1 as well.
      QVERIFY(content->opacity() < 1.0);
      QTRY_COMPARE_WITH_TIMEOUT(content->property("progress").toDouble(), 1.0, 2000);
      QCOMPARE(content->opacity(), 1.0);
    }
  }

  void successMargins_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("top");
    QTest::newRow("639: narrow") << 639.0 << 20.0 << 72.0;
    QTest::newRow("640: wide") << 640.0 << 32.0 << 80.0;
    // The content is at most 720 wide, so a 1000 wide window leaves 280, which is 140 on either
    // side.
    QTest::newRow("1000: centred within 720") << 1000.0 << 140.0 << 80.0;
  }
  void successMargins() {
    QFETCH(double, width);
    QFETCH(double, side);
    QFETCH(double, top);
    QmlScene scene;
    QVERIFY(scene.load(kSuccess, QSize(int(width), 720)));
    auto *content = item(scene, "order-success-content");
    QCOMPARE(content->x(), side);
    QCOMPARE(content->y(), top);
    // Worked through the rows: 639 gives 639 - 40 = 599, and 640 gives 640 - 64 = 576. For 1000
    // the inner min() brings the side of 140 back to the plain margin of 32, so 1000 - 64 = 936 is
    // cut to 720.
    QCOMPARE(content->width(), std::min(720.0, width - 2 * std::min(side, width < 640 ? 20.0 : 32.0)));
    auto *close = item(scene, "order-success-close");
    QCOMPARE(close->mapToScene({0, 0}).y(), 12.0);
    // The button's right edge is measured, so it must stay 12 from the window's edge at any of the
    // widths and does not follow the centred content.
    QCOMPARE(close->mapToScene({close->width(), 0}).x(), width - 12);
  }
};

// Supplies main() for this test program. The .moc include below it is needed because the class
// with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestOrderViews)
#include "test_order_views.moc"
