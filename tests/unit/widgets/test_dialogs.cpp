/*
 * Checks dialog sizes, the stack of open dialogs, page navigation and the queue of short messages,
 * without loading QML. The size rules are plain functions tested by table. DialogPresenter and
 * Navigator are shared instances, so a test has to leave them without dialogs or routes for the
 * next one. Both hand back an awaitable answer that a later close, dismissal or pop completes. The
 * message queue is a local object on a ManualClock, so its timeout can be checked exactly.
 */
#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "task_outcome.h"
#include "utils/clock.h"
#include "widgets/dialog_geometry.h"
#include "widgets/dialog_presenter.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_service.h"

using namespace velloran;

class TestDialogs : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void shellWidth_data() {
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("expected");
    QTest::newRow("below the floor") << 200.0 << 1000.0 << 320.0;
    // 48 is kept free of the screen's width: 700 - 48 = 652, which is less than the 740 asked for.
    QTest::newRow("screen limit") << 740.0 << 700.0 << 652.0;
    QTest::newRow("fits") << 440.0 << 1000.0 << 440.0;
    // The floor of 320 gives way when the screen has less room: 360 - 48 = 312.
    QTest::newRow("narrow screen beats the floor") << 440.0 << 360.0 << 312.0;
    // 20 - 48 would be negative, so the width stops at 0.
    QTest::newRow("tiny screen") << 440.0 << 20.0 << 0.0;
  }
  void shellWidth() {
    QFETCH(double, maxWidth);
    QFETCH(double, screen);
    QFETCH(double, expected);
    QCOMPARE(dialog_geometry::shellWidth(maxWidth, screen), expected);
  }

  void shellHeight_data() {
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("expected");
    // 64 is kept free of the height: 600 - 64 = 536. On a screen of 1200 that would be 1136, so
    // the upper limit of 900 applies.
    QTest::newRow("main window minimum") << 600.0 << 536.0;
    QTest::newRow("tall") << 1200.0 << 900.0;
    QTest::newRow("exactly 384") << 384.0 << 320.0;
    // 300 - 64 = 236 is raised to 320, more than the screen itself. Here the floor wins, unlike in
    // shellWidth.
    QTest::newRow("below 384") << 300.0 << 320.0;
  }
  void shellHeight() {
    QFETCH(double, screen);
    QFETCH(double, expected);
    QCOMPARE(dialog_geometry::maxShellHeight(screen), expected);
  }

  void headerStacking_data() {
    QTest::addColumn<bool>("actions");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("title");  // one line of it, beside the room the actions leave
    QTest::addColumn<bool>("stacked");
    QTest::newRow("scale 1.5") << true << 1.5 << 600.0 << 100.0 << true;
    QTest::newRow("scale 1.4") << true << 1.4 << 600.0 << 100.0 << false;
    // Widths below 340 stack; 340 itself, in the next row, does not.
    QTest::newRow("narrow") << true << 1.0 << 339.0 << 100.0 << true;
    QTest::newRow("340 wide") << true << 1.0 << 340.0 << 100.0 << false;
    QTest::newRow("title wider than its room") << true << 1.0 << 700.0 << 160.5 << true;
    QTest::newRow("title just fits") << true << 1.0 << 700.0 << 160.0 << false;
    // Scale and width would each call for stacking, but with no actions there is nothing to stack.
    QTest::newRow("no actions") << false << 2.0 << 200.0 << 900.0 << false;
  }
  void headerStacking() {
    QFETCH(bool, actions);
    QFETCH(double, scale);
    QFETCH(double, width);
    QFETCH(double, title);
    QFETCH(bool, stacked);
    // The last argument is the room left for the title. A title of exactly 160 stays beside the
    // actions, one of 160.5 does not.
    QCOMPARE(dialog_geometry::headerStacked(actions, scale, width, title, 160.0), stacked);
  }

  void presenterAnswers() {
    auto &presenter = DialogPresenter::instance();
    // An answer, a dismissal, and a barrier that may not dismiss.
    auto answered = [&]() -> QCoro::Task<std::optional<QString>> {
      co_return co_await presenter.showActionDialog({"help", "Title", "Message", "OK", "Cancel"});
    }();
    QCOMPARE(presenter.openCount(), 1);
    const int first = presenter.topDialogId();
    presenter.close(first, QStringLiteral("primary"));
    presenter.close(first, QStringLiteral("secondary"));  // only the first answer counts
    QCOMPARE(test::runTask(std::move(answered)), std::optional<QString>("primary"));
    QCOMPARE(presenter.openCount(), 0);
    // Closing and releasing are two steps: openCount falls with the answer, but the row stays
    // until release().
    QCOMPARE(presenter.rowCount(), 1);  // still shown until its exit transition ends
    presenter.release(first);
    QCOMPARE(presenter.rowCount(), 0);

    // The third argument turns off dismissal by the barrier, so the tap below must leave the
    // dialog open.
    const int sticky = presenter.open(QUrl("qrc:/x.qml"), {}, false);
    presenter.barrierTapped(sticky);
    QCOMPARE(presenter.openCount(), 1);
    const int top = presenter.open(QUrl("qrc:/y.qml"));
    QCOMPARE(presenter.topDialogId(), top);
    // Only the newest dialog goes, and the sticky one under it becomes the top again.
    presenter.dismissTop();
    QVERIFY(presenter.answer(top)->isDone());
    QCOMPARE(presenter.topDialogId(), sticky);
    presenter.dismiss(sticky);
    // A dismissal completes the answer without a value. dismiss() works here although the barrier
    // tap did not. The answer is read before the row is released below.
    QCOMPARE(test::runTask([&]() -> QCoro::Task<std::optional<QVariant>> {
               co_return co_await *presenter.answer(sticky);
             }()),
             std::optional<QVariant>());
    presenter.release(top);
    presenter.release(sticky);
    QCOMPARE(presenter.rowCount(), 0);
  }

  // A dialog that refuses to go while it works: barrier, Escape (dismiss) and dismissTop do
  // nothing, close() still ends it; a barrier opened as not dismissible stays so.
  void switchedDismissible() {
    auto &presenter = DialogPresenter::instance();
    const int id = presenter.open(QUrl("qrc:/x.qml"));
    // The dialog just opened is in the last row.
    const QModelIndex row = presenter.index(presenter.rowCount() - 1);
    presenter.setDismissible(id, false);
    QCOMPARE(presenter.data(row, DialogPresenter::BarrierDismissibleRole).toBool(), false);
    presenter.barrierTapped(id);
    presenter.dismiss(id);
    presenter.dismissTop();
    // One check covers the three attempts above: had one of them gone through, the answer would be
    // done.
    QVERIFY(!presenter.answer(id)->isDone());
    presenter.setDismissible(id, true);
    presenter.barrierTapped(id);
    QVERIFY(presenter.answer(id)->isDone());
    presenter.release(id);

    const int marking = presenter.open(QUrl("qrc:/x.qml"));
    presenter.setDismissible(marking, false);
    // close() passes the lock, and its value arrives as given.
    presenter.close(marking, QStringLiteral("read"));
    QCOMPARE(test::runTask([&]() -> QCoro::Task<std::optional<QVariant>> {
               co_return co_await *presenter.answer(marking);
             }()),
             std::optional<QVariant>(QStringLiteral("read")));
    presenter.release(marking);

    const int sticky = presenter.open(QUrl("qrc:/x.qml"), {}, /*barrierDismissible=*/false);
    presenter.setDismissible(sticky, false);
    // Switching dismissal back on restores only what open() allowed. The barrier tap still does
    // nothing, while dismiss() ends the dialog.
    presenter.setDismissible(sticky, true);
    presenter.barrierTapped(sticky);
    QVERIFY(!presenter.answer(sticky)->isDone());
    presenter.dismiss(sticky);
    presenter.release(sticky);
    QCOMPARE(presenter.rowCount(), 0);
  }

  // Pushes complete with the value their page is popped with, newest first; without a value
  // when popped bare or when the host goes (sign-out).
  void navigatorRoutes() {
    auto &navigator = Navigator::instance();
    QSignalSpy pushed(&navigator, &Navigator::pushRequested);
    QSignalSpy popped(&navigator, &Navigator::popRequested);
    navigator.attachHost();
    QVERIFY(!navigator.canPop());
    // With no route open this must emit no popRequested, or the host would be told to remove a
    // page that is not there.
    navigator.pop(true);  // nothing to pop
    QCOMPARE(popped.count(), 0);

    // The task runs until it waits for its route to end, so the push has been requested by the
    // time startTask returns.
    auto first = test::startTask(navigator.push(QUrl("qrc:/Velloran/a.qml"), {{"embedded", false}}));
    auto second = test::startTask(navigator.push(QUrl("qrc:/Velloran/b.qml")));
    QVERIFY(navigator.canPop());
    QCOMPARE(navigator.depth(), 2);
    QCOMPARE(pushed.count(), 2);
    // The first argument of pushRequested is the route's id and the third its properties. The id
    // is added to the caller's own properties as "routeId".
    const QVariantMap properties = pushed.at(0).at(2).toMap();
    QCOMPARE(properties.value("embedded"), QVariant(false));
    QCOMPARE(properties.value("routeId").toInt(), pushed.at(0).at(0).toInt());

    navigator.pop(QStringLiteral("done"));
    // Only the newer push ends; the one beneath keeps waiting for its own pop.
    QVERIFY(second->done && !first->done);
    QCOMPARE(*second->value, std::optional<QVariant>(QStringLiteral("done")));
    QCOMPARE(popped.at(0).at(0), pushed.at(1).at(0));
    navigator.pop();
    QVERIFY(first->done);
    QCOMPARE(*first->value, std::optional<QVariant>());
    QVERIFY(!navigator.canPop());

    auto waiting = test::startTask(navigator.push(QUrl("qrc:/Velloran/c.qml")));
    // Losing the host must end the waiting push as well, or its caller would wait forever.
    navigator.detachHost();
    QVERIFY(waiting->done);
    QCOMPARE(*waiting->value, std::optional<QVariant>());
    QVERIFY(!navigator.hasHost() && !navigator.canPop());
  }

  // A route closed under another ends with its own value; the one over it stays on top and
  // keeps waiting. Closing it again, or an unknown id, changes nothing.
  void navigatorClosesARouteBeneath() {
    auto &navigator = Navigator::instance();
    // The test before this one detached the host, so it is attached again here.
    navigator.attachHost();
    QSignalSpy popped(&navigator, &Navigator::popRequested);
    auto under = test::startTask(navigator.push(QUrl("qrc:/Velloran/a.qml")));
    const int underId = navigator.topRouteId();
    auto over = test::startTask(navigator.push(QUrl("qrc:/Velloran/b.qml")));
    const int overId = navigator.topRouteId();

    navigator.close(underId, QStringLiteral("left"));
    QVERIFY(under->done && !over->done);
    QCOMPARE(*under->value, std::optional<QVariant>(QStringLiteral("left")));
    QCOMPARE(navigator.depth(), 1);
    QCOMPARE(navigator.topRouteId(), overId);
    QCOMPARE(popped.count(), 1);
    // The signal names the route that was closed, not the one on top, so the host can remove the
    // right page.
    QCOMPARE(popped.at(0).at(0).toInt(), underId);

    navigator.close(underId, QStringLiteral("again"));
    // An id that was not handed out here. Like the second close of underId, it must add no signal.
    navigator.close(overId + 100);
    QCOMPARE(popped.count(), 1);
    QVERIFY(!over->done);
    navigator.pop(true);
    QCOMPARE(*over->value, std::optional<QVariant>(true));
    QVERIFY(!navigator.canPop());
    navigator.detachHost();
  }

  void snackBarQueue() {
    ManualClock clock;
    SnackBarService service(clock);
    QSignalSpy hidden(&service, &SnackBarService::hidden);
    int actions = 0;
    SnackBarRequest withAction;
    withAction.message = "Chat unavailable";
    withAction.actionLabel = "TG";
    withAction.persistent = true;
    withAction.onAction = [&] { ++actions; };
    const int a = service.show(withAction);
    // The first message is still up, so this one waits in the queue and currentId stays with the
    // first.
    const int b = service.showMessage("You're up to date");
    QCOMPARE(service.currentId(), a);
    clock.advance(60'000);  // persistent: stays
    QCOMPARE(service.currentId(), a);
    // The action runs once and its message goes, persistent or not, which brings up the next in
    // the queue.
    service.triggerAction();
    QCOMPARE(actions, 1);
    QCOMPARE(service.currentId(), b);
    QVERIFY(!service.persistent());
    // The second message has its full 4000 from the moment it appears: 3999 leaves it up and one
    // more takes it down. The 60000 that passed while it was queued do not count.
    clock.advance(3999);
    QCOMPARE(service.currentId(), b);
    clock.advance(1);
    QVERIFY(!service.showing());
    QCOMPARE(hidden.count(), 2);
    // The first hidden signal came from the action. This second one must give the timeout as its
    // reason, in the second argument.
    QCOMPARE(hidden.at(1).at(1).value<SnackBarService::Reason>(), SnackBarService::Reason::Timeout);
    // No action to trigger: nothing happens.
    service.showMessage("plain");
    service.triggerAction();
    QVERIFY(service.showing());
    service.clear();
    QVERIFY(!service.showing());
    // clear() must also cancel the timeout of the message it removes, or a timer would still be
    // pending.
    QCOMPARE(clock.pendingTimers(), 0);
  }
};

// No display is needed: the QML addresses above are only handed over as values, and no engine is
// created here.
QTEST_GUILESS_MAIN(TestDialogs)
#include "test_dialogs.moc"
