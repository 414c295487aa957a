/*
 * Exercises the app update check from its start to the message or dialog it ends in, then the
 * download button's state and the timing of the loader and splash animations. The coordinator,
 * version cache, snack bar host and link opener are shared by the whole process, so init() points
 * them at fakes and cleanup() unhooks them. FakeCheck and FakeDialog suspend their callers on a
 * Completion that the test finishes by hand, which lets it look at the state in between. The
 * splash timing tests replace real time with a ManualClock, and main() runs both test classes.
 */
#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "services/desktop/app_update.h"
#include "services/desktop/external_links.h"
#include "services/desktop/snack_bar_host.h"
#include "widgets/motion_states.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// A check the test completes by hand.
struct FakeCheck {
  int calls = 0;
  QList<bool> automaticFlags;
  QString lastVersion;
  std::shared_ptr<Completion<std::optional<AppUpdateOffer>>> pending;

  AppUpdateCoordinator::Checker checker() {
    // The closure keeps this, so init() resets FakeCheck by assigning in place and the address
    // stays the same. Once suspended, the body needs the local wait alone, so a later call may
    // replace pending without disturbing an earlier one.
    return [this](QString version, bool automatic) -> QCoro::Task<std::optional<AppUpdateOffer>> {
      ++calls;
      automaticFlags << automatic;
      lastVersion = version;
      pending = std::make_shared<Completion<std::optional<AppUpdateOffer>>>();
      auto wait = pending;
      co_return co_await *wait;
    };
  }
};

struct FakeDialog {
  int shown = 0;
  AppUpdateOffer last;
  std::shared_ptr<Completion<void>> open;
  AppUpdateCoordinator::DialogShower shower() {
    return [this](AppUpdateOffer offer) -> QCoro::Task<> {
      // Counts dialogs as they open; the coordinator then stays suspended here until the test
      // completes open.
      ++shown;
      last = offer;
      open = std::make_shared<Completion<void>>();
      auto wait = open;
      co_await *wait;
    };
  }
};

// The service's bars as it hands them over.
class RecordingSnackBars final : public SnackBarHost {
 public:
  QStringList texts;
  void show(SnackBarMessage message) override { texts << message.text; }
};

}  // namespace

class TestAppUpdate : public QObject {
  Q_OBJECT

  FakeCheck check_;
  FakeDialog dialog_;
  RecordingSnackBars bars_;
  // Refers into bars_, so it has to be declared after it.
  QStringList &shownBars_ = bars_.texts;

 private Q_SLOTS:
  // QTest calls this before each test function and each data row, so nothing carries over between
  // rows. The version cache is emptied so that 1.0.0 is read afresh.
  void init() {
    check_ = FakeCheck{};
    dialog_ = FakeDialog{};
    shownBars_.clear();
    LocalizationScope::instance().setLocale("en");
    SnackBarHost::setInstance(&bars_);
    AppVersion::instance().reset();
    AppVersion::instance().setReader([]() -> QCoro::Task<QString> { co_return QStringLiteral("1.0.0"); });
    auto &c = AppUpdateCoordinator::instance();
    c.setChecker(check_.checker());
    c.setDialogShower(dialog_.shower());
  }
  void cleanup() {
    SnackBarHost::setInstance(nullptr);
    AppUpdateCoordinator::instance().setChecker({});
    AppUpdateCoordinator::instance().setDialogShower({});
    ExternalLinks::setOpener({});
    // A check left running would make the next test's call return at once, without reaching its
    // checker.
    QVERIFY(!AppUpdateCoordinator::instance().checking());
  }

  void doublePressStartsOneCheck() {
    auto &c = AppUpdateCoordinator::instance();
    // The mark is set before the first suspension: checking() is already true when the call
    // returns, which is what stops the second press.
    auto first = share(c.checkAppUpdate(false));
    QVERIFY(c.checking());
    auto second = share(c.checkAppUpdate(false));
    QVERIFY(second->isDone());  // returned at once
    // The checker is called after the version has been read, so the test waits for pending to
    // exist before completing it.
    QVERIFY(spinUntil([&] { return check_.calls == 1 && check_.pending; }));
    QCOMPARE(check_.lastVersion, QStringLiteral("1.0.0"));
    check_.pending->complete(std::nullopt);
    QVERIFY(spinUntil([&] { return first->isDone(); }));
    QCOMPARE(check_.calls, 1);
    // Only the first check reports, with the typographic apostrophe.
    QCOMPARE(shownBars_, QStringList{QString::fromUtf8("You\u2019re up to date")});
  }

  void automaticCheckDuringOpenDialogDoesNothing() {
    auto &c = AppUpdateCoordinator::instance();
    auto manual = share(c.checkAppUpdate(false));
    QVERIFY(spinUntil([&] { return bool(check_.pending); }));
    check_.pending->complete(AppUpdateOffer{"2.0.0", QStringLiteral("https://dl.example/v2"), false, {}});
    QVERIFY(spinUntil([&] { return dialog_.shown == 1; }));
    QVERIFY(c.checking());  // the mark stays while the dialog is open
    // An automatic check meets the same mark as a second press: it ends at once and calls stays at
    // 1.
    auto automatic = share(c.checkAppUpdate(true));
    QVERIFY(automatic->isDone());
    QCOMPARE(check_.calls, 1);
    // Closing the dialog is what ends the manual check; an offer leaves no snack bar behind.
    dialog_.open->complete(std::monostate{});
    QVERIFY(spinUntil([&] { return manual->isDone(); }));
    QVERIFY(!c.checking());
    QVERIFY(shownBars_.isEmpty());
    QCOMPARE(dialog_.last.version, QStringLiteral("2.0.0"));
  }

  // An empty bar means that no snack bar is expected: automatic checks stay silent both when there
  // is nothing new and when the request fails, while manual ones report either outcome in the
  // current locale.
  void outcomesBySource_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("bar");
    QTest::newRow("manual, none") << false << false << "en" << QString::fromUtf8("You\u2019re up to date");
    QTest::newRow("manual, none, zh") << false << false << "zh" << QString::fromUtf8("已是最新版本");
    QTest::newRow("manual, failed") << false << true << "en" << "Request failed. Check your connection and try again.";
    QTest::newRow("manual, failed, zh") << false << true << "zh" << QString::fromUtf8("请求失败，请检查网络后重试。");
    QTest::newRow("automatic, none") << true << false << "en" << QString();
    QTest::newRow("automatic, failed") << true << true << "en" << QString();
  }
  void outcomesBySource() {
    QFETCH(bool, automatic);
    QFETCH(bool, fails);
    QFETCH(QString, locale);
    QFETCH(QString, bar);
    // Overrides the en set by init(), which puts it back before the next row.
    LocalizationScope::instance().setLocale(locale);
    auto done = share(AppUpdateCoordinator::instance().checkAppUpdate(automatic));
    QVERIFY(spinUntil([&] { return bool(check_.pending); }));
    QCOMPARE(check_.automaticFlags, QList<bool>{automatic});
    // The exception comes out of the awaited checker; the coordinator has to turn it into a bar or
    // into silence and still finish.
    if (fails) check_.pending->fail(std::make_exception_ptr(std::runtime_error("offline")));
    else check_.pending->complete(std::nullopt);
    QVERIFY(spinUntil([&] { return done->isDone(); }));
    QCOMPARE(shownBars_, bar.isEmpty() ? QStringList{} : QStringList{bar});
    QCOMPARE(dialog_.shown, 0);
  }

  void failedVersionReadIsAFailedCheck() {
    AppVersion::instance().reset();
    // The unreachable co_return makes the lambda a coroutine; without it the exception would leave
    // the call itself instead of arriving at co_await.
    AppVersion::instance().setReader([]() -> QCoro::Task<QString> {
      throw std::runtime_error("no package information");
      co_return QString();
    });
    runTask(AppUpdateCoordinator::instance().checkAppUpdate(false));
    // The checker takes the version as an argument, so a failed read ends the check before the
    // checker is called.
    QCOMPARE(check_.calls, 0);
    QCOMPARE(shownBars_, QStringList{"Request failed. Check your connection and try again."});
  }

  // The view is destroyed while the checker is suspended. An offer that arrives afterwards must
  // open no dialog and show no bar, yet the check still has to finish so that the mark is cleared.
  void viewGoneWhileWaitingShowsNothing() {
    auto view = std::make_unique<QObject>();
    auto done = share(AppUpdateCoordinator::instance().checkAppUpdate(false, view.get(), true));
    QVERIFY(spinUntil([&] { return bool(check_.pending); }));
    view.reset();
    check_.pending->complete(AppUpdateOffer{"2.0.0", {}, true, {}});
    QVERIFY(spinUntil([&] { return done->isDone(); }));
    QCOMPARE(dialog_.shown, 0);
    QVERIFY(shownBars_.isEmpty());
  }

  void versionIsReadOnce() {
    int reads = 0;
    AppVersion::instance().reset();
    AppVersion::instance().setReader([&]() -> QCoro::Task<QString> {
      ++reads;
      co_return QStringLiteral(" 3.1.4 ");
    });
    // version() answers from the cache without waiting, so it is empty until packageVersion() has
    // run.
    QCOMPARE(AppVersion::instance().version(), QString());
    QCOMPARE(runTask(AppVersion::instance().packageVersion()), QStringLiteral(" 3.1.4 "));
    QCOMPARE(runTask(AppVersion::instance().packageVersion()), QStringLiteral(" 3.1.4 "));
    AppVersion::instance().ensureLoaded();
    QCOMPARE(reads, 1);
    // The cache keeps the reader's text with its spaces; appVersionText() trims it, so " 3.1.4 "
    // ends up as v3.1.4.
    QCOMPARE(appVersionText("Velloran", AppVersion::instance().version(), false), QStringLiteral("Velloran v3.1.4"));
  }

  // opened says whether the launcher was asked, not whether it agreed. The plain http and empty
  // links fail before that point. closes needs both a successful launch and an optional update:
  // the mandatory https row opens the browser but keeps its dialog.
  void downloadLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<int>("launcher");  // 0 says no, 1 says yes, 2 throws
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("closes");
    QTest::newRow("https, optional") << "https://dl.example/v2.dmg" << false << 1 << true << false << true;
    QTest::newRow("https, mandatory stays") << "https://dl.example/v2.dmg" << true << 1 << true << false << false;
    QTest::newRow("plain http refused") << "http://dl.example/v2.dmg" << false << 1 << false << true << false;
    QTest::newRow("no link") << "" << false << 1 << false << true << false;
    QTest::newRow("launcher says no") << "https://dl.example/v2.dmg" << false << 0 << true << true << false;
    QTest::newRow("launcher throws") << "https://dl.example/v2.dmg" << true << 2 << true << true << false;
  }
  void downloadLinks() {
    QFETCH(QString, url);
    QFETCH(bool, mandatory);
    QFETCH(int, launcher);
    QFETCH(bool, opened);
    QFETCH(bool, failed);
    QFETCH(bool, closes);
    QList<QUrl> asked;
    ExternalLinks::setOpener([&](QUrl u) -> QCoro::Task<bool> {
      asked << u;
      if (launcher == 2) throw std::runtime_error("no browser");
      co_return launcher == 1;
    });
    AppUpdateDialogState state;
    state.setUrl(url);
    state.setMandatory(mandatory);
    QSignalSpy closed(&state, &AppUpdateDialogState::closeRequested);
    // opening is back to false once runTask() returns, so the changed signal is used to catch it
    // while the download runs.
    bool sawOpening = false;
    connect(&state, &AppUpdateDialogState::changed, this, [&] { sawOpening |= state.opening(); });
    runTask(state.runDownload());
    QVERIFY(sawOpening);
    QCOMPARE(asked.size(), opened ? 1 : 0);
    QVERIFY(!state.opening());  // the button is enabled again
    QCOMPARE(state.failed(), failed);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    // A second attempt clears the failure first and can succeed.
    if (failed && launcher != 2 && opened) {
      // One row gets here, "launcher says no": failed, opened, and launcher 0. The opener captured
      // launcher by reference, so this assignment makes the retry answer yes.
      launcher = 1;
      runTask(state.runDownload());
      QVERIFY(!state.failed());
    }
  }
};

// The splash's and the loader's clocks.
class TestMotionStates : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void loaderStandsStillUnderReducedMotion() {
    VelloranLoaderState loader;
    // Called by hand, as no QML engine creates the object here; the animation is running after
    // this call.
    loader.componentComplete();
    QVERIFY(loader.running());
    loader.setReduceMotion(true);
    QVERIFY(!loader.running());
    // A fixed resting value replaces the animation, and lifting the setting starts it again.
    QCOMPARE(loader.value(), 0.12);
    loader.setReduceMotion(false);
    QVERIFY(loader.running());
  }

  // The background starts at once and the logo 180 ms later: after 179 ms it is still waiting, and
  // one more starts it. Until then it sits at opacity 0 and scale 0.96.
  void splashStartsTheLogoAfterTheDelay() {
    ManualClock clock;
    // Installed before the splash is built so that its delay lands on the manual clock; the
    // reverse order of destruction also removes the splash before the clock.
    ScopedClock scope(clock);
    VelloranSplashState splash;
    splash.componentComplete();
    QVERIFY(splash.backgroundRunning());
    QVERIFY(!splash.logoRunning());
    QCOMPARE(splash.logoOpacity(), 0.0);
    QCOMPARE(splash.logoScale(), 0.96);
    clock.advance(179);
    QVERIFY(!splash.logoRunning());
    clock.advance(1);
    QVERIFY(splash.logoRunning());
  }

  void splashUnderReducedMotionShowsTheLogoAtOnce() {
    ManualClock clock;
    ScopedClock scope(clock);
    VelloranSplashState splash;
    // Set before componentComplete(), so the logo goes straight to its end values, and 500 ms
    // later it still has not begun to run.
    splash.setReduceMotion(true);
    splash.componentComplete();
    QVERIFY(!splash.backgroundRunning());
    QCOMPARE(splash.backgroundValue(), 0.0);
    QCOMPARE(splash.logoOpacity(), 1.0);
    QCOMPARE(splash.logoScale(), 1.0);
    clock.advance(500);
    QVERIFY(!splash.logoRunning());
    // Motion allowed again: the loop restarts; the completed logo stays.
    splash.setReduceMotion(false);
    QVERIFY(splash.backgroundRunning());
    QVERIFY(!splash.logoRunning());
  }

  void splashGoneBeforeTheDelay() {
    ManualClock clock;
    ScopedClock scope(clock);
    {
      VelloranSplashState splash;
      splash.componentComplete();
      // The one timer is the logo delay. The splash must cancel it on destruction, or its callback
      // would reach a dead object.
      QCOMPARE(clock.pendingTimers(), 1);
    }
    QCOMPARE(clock.pendingTimers(), 0);
    clock.advance(1000);  // nothing runs on a destroyed splash
  }

  // fadeAt() stays at 0 up to 0.15 and spreads the fade over the remaining 0.85. Linear progress
  // at 0.5 would be 0.35 / 0.85, about 0.41, and the eased value has to lie above that.
  void fadeAndScaleCurves() {
    QCOMPARE(VelloranSplashState::fadeAt(0.15), 0.0);
    QCOMPARE(VelloranSplashState::fadeAt(0.1), 0.0);
    QCOMPARE(VelloranSplashState::fadeAt(1.0), 1.0);
    QVERIFY(VelloranSplashState::fadeAt(0.5) > (0.5 - 0.15) / 0.85);  // ease-out runs ahead
    QCOMPARE(VelloranSplashState::scaleAt(1.0), 1.0);
  }
};

// QTEST_MAIN would run a single class. The bitwise | evaluates both qExec() calls, where || would
// skip the second after a failure in the first, and the result is non-zero if either class fails.
int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  TestAppUpdate update;
  TestMotionStates motion;
  return QTest::qExec(&update, argc, argv) | QTest::qExec(&motion, argc, argv);
}
#include "test_app_update.moc"
