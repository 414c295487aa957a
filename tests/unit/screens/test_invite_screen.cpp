/*
 * Runs the referral page's state and its two money dialogs against a fake backend, from page load
 * through code generation to transfer and withdrawal. The flows are coroutines: a test starts one,
 * looks at the page or the shared dialog presenter while a gate holds the request, then opens the
 * gate and checks what followed. Recorders stand in for clipboard, share sheet, snack bars and
 * error reports. Tests about the dialogs alone leave the page out and pass a lambda as the
 * request. Dialogs live in one presenter for the whole process, so they are cleared after each
 * test.
 */
#include <QtTest>
#include <memory>

#include "coro_test.h"
#include "task_outcome.h"
#include "desktop_fakes.h"
#include "invite_fakes.h"
#include "l10n/localization_scope.h"
#include "screens/invite/invite_fund_dialogs.h"
#include "screens/invite/invite_screen_state.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/error_reporter.h"
#include "services/backend/web_error_text.h"
#include "utils/invite_link.h"
#include "theme/theme_controller.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// One presenter serves the whole process, so a dialog left over from one test would show up in the
// next one's openCount().
DialogPresenter &dialogs() { return DialogPresenter::instance(); }

// The presenter's open dialog of a view ("InviteTransferDialog.qml"), or -1.
int openDialog(const QString &view) {
  for (int row = 0; row < dialogs().rowCount(); ++row) {
    const QModelIndex i = dialogs().index(row);
    // A closed dialog keeps its row, marked as closing, until it is released. Without this check a
    // test could pick up a dialog that has already answered.
    if (!dialogs().data(i, DialogPresenter::ClosingRole).toBool() &&
        dialogs().data(i, DialogPresenter::SourceRole).toUrl().toString().endsWith(view))
      return dialogs().data(i, DialogPresenter::DialogIdRole).toInt();
  }
  return -1;
}

// Gives the state object behind a dialog, which the presenter holds as the property "form". The
// result is null for an unknown id, such as the -1 from openDialog, and for a form of another
// type, so callers check it before use.
template <typename T>
T *formOf(int dialogId) {
  for (int row = 0; row < dialogs().rowCount(); ++row) {
    const QModelIndex i = dialogs().index(row);
    if (dialogs().data(i, DialogPresenter::DialogIdRole).toInt() == dialogId)
      return qobject_cast<T *>(dialogs().data(i, DialogPresenter::PropertiesRole).toMap().value("form").value<QObject *>());
  }
  return nullptr;
}

// Lets every closed dialog go, as the host does after the exit transition.
void releaseAll() {
  // Goes from the last row to the first, so a row that disappears does not shift those still to be
  // visited.
  for (int row = dialogs().rowCount() - 1; row >= 0; --row) {
    const int id = dialogs().data(dialogs().index(row), DialogPresenter::DialogIdRole).toInt();
    dialogs().dismiss(id);
    // A form that is submitting refuses to be dismissed, so dismiss() alone could leave its dialog
    // open. Closing it with an empty result follows for that case.
    dialogs().close(id, {});
    dialogs().release(id);
  }
  // Objects passed to deleteLater() wait for an event loop that these tests do not return to
  // between steps. Sending the deferred deletes here destroys them before the next test starts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The backend is declared before the state, so it is destroyed after it and the state's sources
// stay valid to the end. The state sits in a unique_ptr so that a test can destroy the page while
// a request is still running.
struct Page {
  FakeInviteBackend backend;
  std::unique_ptr<InviteScreenState> state = std::make_unique<InviteScreenState>();
  void start() {
    // The sources must be in place first, because start() begins loading from them at once. Tests
    // set up the backend's data, errors and gates before this call for the same reason.
    state->setSources(backend.sources());
    state->start();
  }
  QStringList codes() const {
    QStringList out;
    for (const QVariant &row : state->codes()) out << row.toMap().value("code").toString();
    return out;
  }
};

class RecordingSender {
 public:
  std::vector<Json> reports;
  ErrorReporter::Sender sender() {
    // The lambda keeps a pointer to this object, so the recorder has to outlive the reporter it is
    // installed in. Tests declare it first.
    return [this](Json report) -> QCoro::Task<bool> {
      reports.push_back(report);
      co_return true;
    };
  }
};

}  // namespace

class TestInviteScreen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    ThemeController::instance().setMode("dark");
    // Ends the theme change at once, so colours compared later are the final ones and not a blend.
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }
  // QTest calls this after a failed test as well, so one failure does not leave dialogs behind for
  // the tests that follow.
  void cleanup() { releaseAll(); }

  // ---- page data ----

  void loadShowsContentAndKeepsItDuringAReload() {
    Page page;
    // The gate holds the backend's answer. Without it the load could finish inside start(), and
    // the loading view would never be seen.
    page.backend.overviewGate = std::make_shared<Completion<void>>();
    page.start();
    QCOMPARE(page.state->view(), int(InviteView::Loading));
    FakeInviteBackend::open(page.backend.overviewGate);
    QCOMPARE(page.state->view(), int(InviteView::Content));
    QCOMPARE(page.state->cardAmountText(), QStringLiteral("¥12.00"));
    // The same kind of amount has two forms here: the card keeps two decimals, the statistics drop
    // a fraction of zero.
    QCOMPARE(page.state->pendingText(), QStringLiteral("¥3"));
    QCOMPARE(page.state->totalText(), QStringLiteral("¥12"));
    QCOMPARE(page.state->registeredUsersText(), QStringLiteral("4"));
    QCOMPARE(page.state->rateText(), QStringLiteral("20"));

    // A reload: the old content stays until it ends; a failure then shows the error state.
    page.backend.overviewGate = std::make_shared<Completion<void>>();
    page.backend.overviewError = FakeInviteBackend::failure();
    auto reload = startTask(page.state->reload());
    QCOMPARE(page.state->view(), int(InviteView::Content));
    FakeInviteBackend::open(page.backend.overviewGate);
    // A failed reload is reported twice over: the awaiter gets the exception, and the view turns
    // to the error state.
    QVERIFY(reload->done && reload->error);
    QCOMPARE(page.state->view(), int(InviteView::Error));
  }

  // The view follows the newest load; whoever awaits an older one gets that one's result.
  void newestLoadWinsOlderAwaitersKeepTheirs() {
    Page page;
    page.start();
    page.backend.overviewGate = std::make_shared<Completion<void>>();
    // Both reloads below wait on this one gate, so completing it once lets the older and the newer
    // load finish together.
    auto olderGate = page.backend.overviewGate;
    auto older = page.state->pageData();
    auto first = startTask(page.state->reload());
    auto firstLoad = page.state->pageData();
    page.backend.data.stat.registeredUsers = 9;
    auto second = startTask(page.state->reload());
    // A reload replaces the page's load object at once, not when the answer arrives. That is how a
    // late answer to the first can be told from the current one.
    QVERIFY(firstLoad != page.state->pageData());
    olderGate->complete(std::monostate{});  // both held loads go on
    QVERIFY(first->done && second->done);
    QCOMPARE(page.state->registeredUsersText(), QStringLiteral("9"));
    QVERIFY(older->isDone());
  }

  void retryFailureShowsErrorAndReportsOnce() {
    Page page;
    RecordingSender sent;
    ErrorReporter reporter;
    reporter.install(sent.sender());
    page.state->setErrorReporter(&reporter);
    page.start();
    page.backend.overviewError = std::make_exception_ptr(std::runtime_error("overview exploded"));
    // The failure goes to the error view and the reporter. The report's kind is "crash" because a
    // plain runtime_error is not a known API failure.
    runTask(page.state->reloadReporting());
    QCOMPARE(page.state->view(), int(InviteView::Error));
    QCOMPARE(sent.reports.size(), size_t(1));
    QCOMPARE(sent.reports[0].value("kind", ""), std::string("crash"));
    QVERIFY(QString::fromStdString(sent.reports[0].value("message", "")).contains("overview exploded"));

    // A failure the API already reported as a network failure is not reported again.
    AppApiException network = AppApiException::networkUnavailable();
    // make_exception_ptr copies the exception, so the mark has to be set before the copy is made.
    network.markReportedAsNetwork();
    page.backend.overviewError = std::make_exception_ptr(network);
    runTask(page.state->reloadReporting());
    QCOMPARE(sent.reports.size(), size_t(1));
    // A quiet reload only logs.
    page.backend.overviewError = std::make_exception_ptr(std::runtime_error("quiet failure"));
    runTask(page.state->reloadQuietly());
    QCOMPARE(sent.reports.size(), size_t(1));
  }

  void payoutSettingsLoadOncePerPage() {
    Page page;
    page.start();
    QVERIFY(page.state->withdrawShown());
    QCOMPARE(page.state->payoutConfig()->payoutMethods, (QStringList{"alipay", "usdt"}));
    runTask(page.state->reload());
    runTask(page.state->reloadQuietly());
    QCOMPARE(page.backend.configCalls, 1);
    // Three loads of the overview (start, reload, quiet reload) against a single load of the
    // settings.
    QCOMPARE(page.backend.overviewCalls, 3);
  }

  void withdrawalButtonNeedsOpenPayouts_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("shown");
    QTest::newRow("open") << false << false << true;
    QTest::newRow("closed") << false << true << false;
    // Settings that could not be loaded count as closed: the button is hidden and not offered on a
    // guess.
    QTest::newRow("settings failed") << true << false << false;
  }
  void withdrawalButtonNeedsOpenPayouts() {
    QFETCH(bool, fails);
    QFETCH(bool, closed);
    QFETCH(bool, shown);
    Page page;
    // Changed before start(), since the page asks for the settings once and would not notice a
    // later change.
    page.backend.config["data"]["config"]["payout_closed"] = closed;
    if (fails) page.backend.configError = FakeInviteBackend::failure();
    page.start();
    QCOMPARE(page.state->withdrawShown(), shown);
  }

  // ---- codes ----

  void codeRows() {
    Page page;
    // The first code is nothing but blanks and must not become a row. Of the other two, the one
    // with 0 in the third place shows as available and the one with 2 as used.
    page.backend.data.codes = {{1, QStringLiteral("  "), 0, 0}, {2, QStringLiteral("ACTIVE1"), 0, 1710000000},
                               {3, QStringLiteral("USED1"), 2, 1710000000}};
    page.start();
    const QVariantList rows = page.state->codes();
    QCOMPARE(page.codes(), (QStringList{"ACTIVE1", "USED1"}));
    const QVariantMap active = rows[0].toMap(), used = rows[1].toMap();
    QCOMPARE(active.value("active").toBool(), true);
    QCOMPARE(active.value("statusText").toString(), QStringLiteral("Available"));
    QCOMPARE(active.value("link").toString(), buildNativeInviteLink(QStringLiteral("ACTIVE1")));
    QVERIFY(active.value("link").toString().endsWith("/?invite_code=ACTIVE1"));
    QCOMPARE(used.value("active").toBool(), false);
    QCOMPARE(used.value("statusText").toString(), QStringLiteral("Used"));
    // The view gets the id as text. As a JavaScript number an id above 2^53 would lose digits.
    QCOMPARE(active.value("codeId").toString(), QStringLiteral("2"));

    page.backend.data.codes = {{1, QStringLiteral(" "), 0, 0}};
    runTask(page.state->reload());
    QVERIFY(page.state->codes().isEmpty());
  }

  void copyAndShare() {
    Page page;
    // The recorders are not handed to the page. While they exist, the page's calls to the
    // clipboard, the share sheet and the snack bars end up in them.
    RecordingClipboard clipboard;
    RecordingShareSheet sheet;
    RecordingSnackBars bars;
    page.start();
    page.state->copyText(QStringLiteral("DEMO2024"));
    QCOMPARE(clipboard.texts, QStringList{"DEMO2024"});
    QCOMPARE(bars.texts(), QStringList{"Copied to clipboard"});
    const auto tokens = ThemeController::instance().tokens();
    QCOMPARE(bars.shown[0].background, tokens.successContainer());
    QCOMPARE(bars.shown[0].textColor, tokens.onSuccessContainer());
    page.state->shareLink(QStringLiteral("http://site.test/?invite_code=DEMO2024"));
    // The app's name is put before the link in the shared text, whereas copyText passes its text
    // on unchanged.
    QCOMPARE(sheet.shared, QStringList{"Velloran: http://site.test/?invite_code=DEMO2024"});
    page.state->shareLink(QString());  // a blank link shares nothing
    QCOMPARE(sheet.shared.size(), 1);
  }

  // Linux: sharing puts the text on the clipboard and says it was copied.
  void shareSheetFallsBackToTheClipboard() {
    Page page;
    // No share sheet recorder is created in this test, so the share goes the way it does on a
    // desktop without one.
    RecordingClipboard clipboard;
    RecordingSnackBars bars;
    page.start();
    page.state->shareLink(QStringLiteral("http://site.test/?invite_code=A"));
    QCOMPARE(clipboard.texts, QStringList{"Velloran: http://site.test/?invite_code=A"});
    QCOMPARE(bars.texts(), QStringList{"Copied to clipboard"});
  }

  void generationAfterConfirmation() {
    Page page;
    page.backend.data.codeLimit = 3;
    page.start();
    // The flow stops at the question and goes on when the dialog closes. Its result names the
    // button pressed, and "primary" is the one that generates.
    auto flow = startTask(page.state->confirmGenerateFlow());
    const int id = dialogs().topDialogId();
    QVERIFY(id > 0);
    QVariantMap shown;
    for (int row = 0; row < dialogs().rowCount(); ++row)
      if (dialogs().data(dialogs().index(row), DialogPresenter::DialogIdRole).toInt() == id)
        shown = dialogs().data(dialogs().index(row), DialogPresenter::PropertiesRole).toMap();
    QCOMPARE(shown.value("title").toString(), QStringLiteral("Generate a new invite code?"));
    QCOMPARE(shown.value("supportingMessage").toString(),
             QStringLiteral("Invite codes cannot be deleted after generation. Each account can generate up to 3 codes."));
    QCOMPARE(shown.value("secondaryLabel").toString(), QStringLiteral("Cancel"));
    dialogs().close(id, QStringLiteral("primary"));
    QVERIFY(flow->done);
    QCOMPARE(page.backend.generateCalls, 1);
    // The new code is in the list because the flow reloads the page after the backend accepts the
    // request.
    QCOMPARE(page.codes(), (QStringList{"DEMO2024", "USED2023", "NEW1"}));
    QVERIFY(!page.state->generating());

    // Cancel or a dismissal generates nothing.
    flow = startTask(page.state->confirmGenerateFlow());
    dialogs().close(dialogs().topDialogId(), QStringLiteral("secondary"));
    // This flow can start because the one before ended with "secondary". If a refusal did not free
    // the flow, no second question would open.
    flow = startTask(page.state->confirmGenerateFlow());
    dialogs().dismissTop();
    QCOMPARE(page.backend.generateCalls, 1);
  }

  void failedPageDataAsksNothing() {
    Page page;
    page.backend.overviewError = FakeInviteBackend::failure();
    page.start();
    RecordingSnackBars bars;
    // The question quotes the code limit from the page data. Without that data there is nothing to
    // ask, and the flow ends in silence because the error view already tells the user.
    runTask(page.state->confirmGenerateFlow());
    QCOMPARE(dialogs().openCount(), 0);
    QVERIFY(bars.shown.empty());
  }

  void generationFailureSaysWhy_data() {
    QTest::addColumn<bool>("limitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("limit") << true << "You have reached the invite-code limit.";
    // The expected text comes from the function the page uses, so the row holds when the wording
    // changes. What is tested is the choice between the two messages.
    QTest::newRow("other") << false << webErrorText(std::make_exception_ptr(AppApiException(500, "x")), false,
                                                    WebErrorContext::quickAction);
  }
  void generationFailureSaysWhy() {
    QFETCH(bool, limitCode);
    QFETCH(QString, message);
    Page page;
    RecordingSnackBars bars;
    page.start();
    page.backend.generateError = std::make_exception_ptr(
        limitCode ? AppApiException(422, "limit", QStringLiteral("referrals.invite_code_limit_reached"))
                  : AppApiException(500, "x"));
    runTask(page.state->generateCode());
    QCOMPARE(bars.texts(), QStringList{message});
    const auto tokens = ThemeController::instance().tokens();
    QCOMPARE(bars.shown[0].background, tokens.dangerContainer());
    // The flag must be cleared on failure too, or the button would stay blocked until the page is
    // opened again.
    QVERIFY(!page.state->generating());
  }

  // An accepted generation is never reported as failed: only the reload's error state shows.
  void acceptedGenerationWithFailedReloadIsNoFailure() {
    Page page;
    RecordingSnackBars bars;
    page.start();
    // Set after start(), so the first load succeeds and the failure hits the reload that follows
    // the generation.
    page.backend.overviewError = FakeInviteBackend::failure();
    runTask(page.state->generateCode());
    QCOMPARE(page.backend.generateCalls, 1);
    QVERIFY(bars.shown.empty());
    QCOMPARE(page.state->view(), int(InviteView::Error));
    QVERIFY(!page.state->generating());
  }

  // One confirmation and one generation at a time.
  void pressesWhileConfirmingOrGeneratingDoNothing() {
    Page page;
    page.start();
    auto first = startTask(page.state->confirmGenerateFlow());
    QCOMPARE(dialogs().openCount(), 1);
    auto second = startTask(page.state->confirmGenerateFlow());
    QVERIFY(second->done);
    QCOMPARE(dialogs().openCount(), 1);

    // The gate is set before the answer, because closing the dialog with "primary" starts the
    // request at once.
    page.backend.generateGate = std::make_shared<Completion<void>>();
    dialogs().close(dialogs().topDialogId(), QStringLiteral("primary"));
    QVERIFY(page.state->generating());
    auto third = startTask(page.state->confirmGenerateFlow());
    QVERIFY(third->done);
    // The third press opened no second question. The guard has to cover both stages, the open
    // dialog and the running request, since the dialog is gone while the request runs.
    QCOMPARE(dialogs().openCount(), 0);
    FakeInviteBackend::open(page.backend.generateGate);
    QVERIFY(first->done);
    QCOMPARE(page.backend.generateCalls, 1);
  }

  void pageGoneDuringGenerationTouchesNothing() {
    Page page;
    RecordingSnackBars bars;
    page.start();
    page.backend.generateGate = std::make_shared<Completion<void>>();
    page.backend.generateError = FakeInviteBackend::failure();
    auto flow = startTask(page.state->generateCode());
    // The page goes while its request is held. When the coroutine resumes it has to notice this
    // before using any member, and the failure it brings must not raise a message on whatever
    // screen is shown by then.
    page.state.reset();
    FakeInviteBackend::open(page.backend.generateGate);
    QVERIFY(flow->done);
    QVERIFY(bars.shown.empty());
  }

  // ---- fund actions ----

  void transferFromThePage() {
    Page page;
    RecordingSnackBars bars;
    page.start();
    auto flow = startTask(page.state->transferFlow());
    const int id = openDialog("InviteTransferDialog.qml");
    auto *form = formOf<InviteTransferDialogState>(id);
    QVERIFY(form);
    QCOMPARE(form->availableCents(), qint64(1200));
    QCOMPARE(form->availableLine(), QStringLiteral("Available Commission: ¥12.00"));
    // editAmount reports whether the text was taken. Typed yuan become cents in the request:
    // "5.50" is sent as 550, and 1200 - 550 leaves the 650 that the reloaded card shows.
    QVERIFY(form->editAmount(QStringLiteral("5.50")));
    runTask(form->confirmFlow());
    QVERIFY(flow->done);
    QCOMPARE(page.backend.transfers, std::vector<qint64>{550});
    QCOMPARE(bars.texts(), QStringList{"Transfer successful"});
    QCOMPARE(page.backend.overviewCalls, 2);  // the quiet reload
    QCOMPARE(page.state->cardAmountText(), QStringLiteral("¥6.50"));
  }

  void withdrawalFromThePageSendsAccountFirst() {
    Page page;
    RecordingSnackBars bars;
    page.start();
    auto flow = startTask(page.state->withdrawFlow());
    auto *form = formOf<InviteWithdrawDialogState>(openDialog("InviteWithdrawDialog.qml"));
    QVERIFY(form);
    QCOMPARE(form->payoutMethods(), (QStringList{"alipay", "usdt"}));
    form->chooseMethod(QStringLiteral("usdt"));
    form->editAccount(QStringLiteral(" demo-acct "));
    runTask(form->confirmFlow());
    QVERIFY(flow->done);
    QCOMPARE(page.backend.withdrawals.size(), size_t(1));
    // The backend takes the account first, while the dialog hands over the method first, as
    // withdrawalSendsTheChosenPlatform shows. Both are strings, so the compiler would not notice a
    // swap; this check does. The blanks around the account are gone as well.
    QCOMPARE(page.backend.withdrawals[0], std::make_pair(QStringLiteral("demo-acct"), QStringLiteral("usdt")));
    QCOMPARE(bars.texts(), QStringList{"Withdrawal request submitted. A support ticket has been created."});
    QCOMPARE(page.state->cardAmountText(), QStringLiteral("¥0.00"));
  }

  void fundActionWaitsForTheCurrentStat() {
    Page page;
    page.backend.overviewGate = std::make_shared<Completion<void>>();
    page.start();
    auto flow = startTask(page.state->transferFlow());
    // Transfer and withdrawal share one guard. With separate ones, both presses would wait for the
    // statistics and then open two dialogs.
    auto again = startTask(page.state->withdrawFlow());  // a second press while the stat is awaited
    QVERIFY(again->done);
    QCOMPARE(dialogs().openCount(), 0);
    FakeInviteBackend::open(page.backend.overviewGate);
    QCOMPARE(dialogs().openCount(), 1);
    QVERIFY(openDialog("InviteTransferDialog.qml") > 0);
    dialogs().dismissTop();
    QVERIFY(flow->done);

    // Failed page data: no stat, no dialog.
    page.backend.overviewError = FakeInviteBackend::failure();
    // startTask keeps the reload's error in its record, which is not looked at here. The failed
    // load is needed just as the state the next flow starts from.
    startTask(page.state->reload());
    runTask(page.state->transferFlow());
    QCOMPARE(dialogs().openCount(), 0);
  }

  // ---- the transfer dialog ----

  void transferAmounts_data() {
    QTest::addColumn<QString>("amount");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("error");  // empty: sent
    QTest::addColumn<qint64>("sent");
    const QString invalid = QStringLiteral("Please enter a valid amount");
    const QString insufficient = QStringLiteral("Insufficient available commission");
    QTest::newRow("empty") << "" << qint64(1200) << invalid << qint64(0);
    QTest::newRow("zero") << "0" << qint64(1200) << invalid << qint64(0);
    QTest::newRow("0.00") << "0.00" << qint64(1200) << invalid << qint64(0);
    QTest::newRow("lone point") << "." << qint64(1200) << invalid << qint64(0);
    QTest::newRow("one cent") << "0.01" << qint64(1200) << QString() << qint64(1);
    QTest::newRow("all of it") << "12" << qint64(1200) << QString() << qint64(1200);
    // The amount is first checked for being a sum above 0, then against what is available. 12.01
    // is 1201 cents against 1200, while exactly 1200 may still be sent.
    QTest::newRow("one cent more") << "12.01" << qint64(1200) << insufficient << qint64(0);
    QTest::newRow("nothing available") << "0.01" << qint64(0) << insufficient << qint64(0);
  }
  void transferAmounts() {
    QFETCH(QString, amount);
    QFETCH(qint64, available);
    QFETCH(QString, error);
    QFETCH(qint64, sent);
    std::vector<qint64> transfers;
    auto *form = new InviteTransferDialogState(
        available, [&](qint64 cents) -> QCoro::Task<> { transfers.push_back(cents); co_return; }, dialogs());
    // The form has to be shown before it is confirmed. The task started here ends when the dialog
    // closes, and its value says whether the transfer was made.
    auto shown = startTask(form->show(QUrl(QString::fromLatin1(InviteTransferDialogState::kViewSource))));
    QVERIFY(form->editAmount(amount));
    runTask(form->confirmFlow());
    QCOMPARE(form->error(), error);
    if (error.isEmpty()) {
      QCOMPARE(transfers, std::vector<qint64>{sent});
      QVERIFY(shown->done && *shown->value);
    } else {
      QVERIFY(transfers.empty());
      // A refused amount keeps the dialog open, so the user can correct it, and the request is not
      // made.
      QVERIFY(!shown->done);
      // The next edit clears the error.
      QVERIFY(form->editAmount(QString()));
      QVERIFY(!form->hasError());
    }
  }

  void transferSubmitsOnceAndKeepsTheRouteOpen() {
    auto gate = std::make_shared<Completion<void>>();
    int calls = 0;
    bool fail = true;
    auto *form = new InviteTransferDialogState(
        1200,
        [&](qint64) -> QCoro::Task<> {
          ++calls;
          // The local copy lives in the coroutine's frame and keeps the gate alive while the
          // request waits on it.
          auto g = gate;
          co_await *g;
          if (fail) throw AppApiException(500, "server");
        },
        dialogs());
    auto shown = startTask(form->show(QUrl(QString::fromLatin1(InviteTransferDialogState::kViewSource))));
    form->editAmount(QStringLiteral("3"));
    auto first = startTask(form->confirmFlow());
    // The first confirmation is still waiting at the gate. The second has to see this and end, or
    // the money would be sent twice.
    auto second = startTask(form->confirmFlow());  // a double press
    QVERIFY(form->submitting());
    QVERIFY(second->done);
    QCOMPARE(calls, 1);
    // While submitting nothing dismisses the dialog.
    dialogs().dismissTop();
    // A dismissal can come from the back action, a tap beside the dialog or a call with its id.
    // All three must be refused while the outcome of the transfer is unknown.
    dialogs().barrierTapped(form->dialogId());
    dialogs().dismiss(form->dialogId());
    QVERIFY(!shown->done);
    // A failure keeps the amount and shows the error under the form.
    gate->complete(std::monostate{});
    QVERIFY(first->done);
    QVERIFY(!form->submitting());
    QCOMPARE(form->amountText(), QStringLiteral("3"));
    QCOMPARE(form->error(), webErrorText(std::make_exception_ptr(AppApiException(500, "server")), false,
                                         WebErrorContext::quickAction));
    QVERIFY(!shown->done);
    // Idle again: it closes without a result.
    dialogs().dismissTop();
    // The user's dismissal ends the waiting flow with false, so the caller does not announce a
    // transfer.
    QVERIFY(shown->done && !*shown->value);
  }

  // A request that ends after the dialog has gone changes nothing.
  void lateTransferAnswerChangesNothing() {
    auto gate = std::make_shared<Completion<void>>();
    QPointer<InviteTransferDialogState> form = new InviteTransferDialogState(
        1200, [&](qint64) -> QCoro::Task<> { auto g = gate; co_await *g; }, dialogs());
    auto shown = startTask(form->show(QUrl(QString::fromLatin1(InviteTransferDialogState::kViewSource))));
    form->editAmount(QStringLiteral("1"));
    auto confirm = startTask(form->confirmFlow());
    // The id is read now because the form is deleted on the next line, and the dialog must still
    // be closed at the end.
    const int id = form->dialogId();
    // Deletes the form in the middle of its own confirmFlow(). The resumed coroutine must find out
    // that the form is gone before it clears the submitting state or closes the dialog.
    delete form.data();
    gate->complete(std::monostate{});
    QVERIFY(confirm->done);
    QVERIFY(!shown->done);  // not closed with true by a request the dialog no longer shows
    dialogs().close(id, {});
  }

  // ---- the withdrawal dialog ----

  void withdrawalReadinessAndBanners_data() {
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("banner");
    QTest::addColumn<bool>("ready");
    const QStringList two{"alipay", "usdt"};
    QTest::newRow("ready") << two << qint64(100) << "acct" << int(InviteWithdrawBanner::None) << true;
    QTest::newRow("blank account") << two << qint64(100) << "   " << int(InviteWithdrawBanner::None) << false;
    QTest::newRow("nothing to withdraw") << two << qint64(0) << "acct" << int(InviteWithdrawBanner::Insufficient) << false;
    QTest::newRow("no platforms") << QStringList() << qint64(100) << "acct" << int(InviteWithdrawBanner::NoPlatforms)
                                  << false;
    // Both reasons apply, and the missing platforms win: more commission would not help while
    // there is no way to pay it out.
    QTest::newRow("no platforms, nothing") << QStringList() << qint64(0) << "acct"
                                           << int(InviteWithdrawBanner::NoPlatforms) << false;
  }
  void withdrawalReadinessAndBanners() {
    QFETCH(QStringList, methods);
    QFETCH(qint64, available);
    QFETCH(QString, account);
    QFETCH(int, banner);
    QFETCH(bool, ready);
    int calls = 0;
    // This form is never shown, so it can live on the stack and be tested through its properties.
    InviteWithdrawDialogState form(available, methods,
                                   [&](QString, QString) -> QCoro::Task<> { ++calls; co_return; }, dialogs());
    form.editAccount(account);
    QCOMPARE(form.banner(), banner);
    QCOMPARE(form.canSubmit(), ready);
    // value(0) gives an empty string for an empty list where indexing would assert. The first
    // method offered is the one chosen at the start.
    QCOMPARE(form.method(), methods.value(0));
    if (!ready) {
      // confirmFlow() has to check readiness itself. A disabled button is no guard against other
      // ways to call it.
      runTask(form.confirmFlow());
      QCOMPARE(calls, 0);
    }
  }

  void withdrawalSendsTheChosenPlatform() {
    QStringList sent;
    auto *form = new InviteWithdrawDialogState(
        500, {"alipay", "usdt", "bank"},
        [&](QString method, QString account) -> QCoro::Task<> { sent << method << account; co_return; }, dialogs());
    auto shown = startTask(form->show(QUrl(QString::fromLatin1(InviteWithdrawDialogState::kViewSource))));
    QCOMPARE(form->method(), QStringLiteral("alipay"));
    // A method that is not in the list leaves the choice as it was, so a request cannot name one
    // the settings do not offer.
    form->chooseMethod(QStringLiteral("paypal"));  // not offered
    QCOMPARE(form->method(), QStringLiteral("alipay"));
    form->chooseMethod(QStringLiteral("bank"));
    form->editAccount(QStringLiteral("  6222 0000  "));
    runTask(form->confirmFlow());
    // Just the blanks at the ends are removed; the one inside the account number stays.
    QCOMPARE(sent, (QStringList{"bank", "6222 0000"}));
    QVERIFY(shown->done && *shown->value);
  }

  void withdrawalFailureStaysOpenWithTheError() {
    auto *form = new InviteWithdrawDialogState(
        500, {"usdt"}, [](QString, QString) -> QCoro::Task<> {
          throw AppApiException(422, "nope", QStringLiteral("referrals.withdraw_account_invalid"));
          // Never reached, yet needed: the co_return makes this lambda a coroutine. The exception
          // then travels in the task and comes out where it is awaited, as with a real request.
          co_return;
        }, dialogs());
    auto shown = startTask(form->show(QUrl(QString::fromLatin1(InviteWithdrawDialogState::kViewSource))));
    form->editAccount(QStringLiteral("acct"));
    runTask(form->confirmFlow());
    QVERIFY(form->hasError());
    QVERIFY(!form->submitting());
    // The typed account survives the failure, so the user can correct it. The next edit clears the
    // error, as in the transfer dialog.
    QCOMPARE(form->accountText(), QStringLiteral("acct"));
    QVERIFY(!shown->done);
    form->editAccount(QStringLiteral("acct2"));
    QVERIFY(!form->hasError());
  }
};

QTEST_MAIN(TestInviteScreen)
#include "test_invite_screen.moc"
