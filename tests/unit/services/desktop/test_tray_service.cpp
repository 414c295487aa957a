/*
 * Drives the tray service through a recording backend in place of the platform's tray, then reads
 * back the icon, tooltip and menu it was given. A test builds a Tray, calls init so that the
 * service hands over its click callback, and plays clicks by passing item keys to that callback.
 * The functions for the menu, the tooltip text and the icon search are also checked directly,
 * without a service. Quit clicks need a turn of the event loop, because the quit action starts
 * later than the click.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/desktop/tray_service.h"

using namespace velloran;

namespace {

// Records what the service sets on the platform's tray.
class RecordingTrayBackend final : public TrayBackend {
 public:
  // The count rises before the throw, so a failed attempt is counted while clicked stays empty.
  // Calling clicked before a successful listen would throw std::bad_function_call.
  void listen(std::function<void(const QString &)> onItemClicked) override {
    ++listenCalls;
    if (unavailable) throw TrayUnavailableError("no tray host");
    clicked = std::move(onItemClicked);
  }
  void setIcon(const QString &path) override { icon = path; }
  void setToolTip(const QString &text) override { toolTip = text; }
  void setContextMenu(const QList<TrayMenuItem> &items) override { menu = items; }

  // Set before init to make listen throw.
  bool unavailable = false;
  int listenCalls = 0;
  std::function<void(const QString &)> clicked;
  QString icon;
  QString toolTip;
  QList<TrayMenuItem> menu;
};

// Returns the first item with this key. A missing key gives a default item instead of a failure,
// so a check on one field cannot by itself tell an absent item from a present one.
TrayMenuItem itemOf(const QList<TrayMenuItem> &menu, const QString &key) {
  for (const TrayMenuItem &item : menu) {
    if (item.key == key) return item;
  }
  return {};
}

// Members are destroyed in reverse order, so the service goes before the folder is removed. The
// backend pointer is borrowed and is valid only while the service lives.
struct Tray {
  Tray() {
    auto owned = std::make_unique<RecordingTrayBackend>();
    // Taken before the move below, which leaves owned null.
    backend = owned.get();
    // An empty folder: no icon file anywhere, so the search falls back without touching the tree.
    service = std::make_unique<TrayService>(std::move(owned), dir.path(), dir.path());
  }
  QTemporaryDir dir;
  RecordingTrayBackend *backend;
  std::unique_ptr<TrayService> service;
};

}  // namespace

class TestTrayService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this once, before the first test. The rule mutes warnings of the default category
  // only, and holds for the whole process.
  void initTestCase() {
    // Every tray here has no icon file; the search says so each time.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
  }

  void menuTable_data() {
    QTest::addColumn<TrayConnectionState>("state");
    QTest::addColumn<bool>("quitting");
    // Enabled flags of show, connect, disconnect, proxy_settings, quit.
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QString>("quitLabel");
    using S = TrayConnectionState;
    // The flags line up with the keys in menuTable. Disconnected offers connect and not
    // disconnect; the next three rows swap those two.
    QTest::newRow("disconnected") << S::disconnected << false << QList<bool>{true, true, false, true, true} << "退出";
    QTest::newRow("connecting") << S::connecting << false << QList<bool>{true, false, true, true, true} << "退出";
    QTest::newRow("connected") << S::connected << false << QList<bool>{true, false, true, true, true} << "退出";
    QTest::newRow("disconnecting") << S::disconnecting << false << QList<bool>{true, false, true, true, true}
                                   << "退出";
    QTest::newRow("quitting") << S::quitting << true << QList<bool>{true, false, false, false, false} << "退出中...";
    // The quitting flag wins over the state: connected alone would leave disconnect,
    // proxy_settings and quit enabled, yet here only show stays on.
    QTest::newRow("quitting over connected") << S::connected << true << QList<bool>{true, false, false, false, false}
                                             << "退出中...";
  }
  void menuTable() {
    QFETCH(TrayConnectionState, state);
    QFETCH(bool, quitting);
    QFETCH(QList<bool>, enabled);
    QFETCH(QString, quitLabel);
    const QList<TrayMenuItem> menu = trayMenuItems(state, quitting);
    QStringList layout;
    for (const TrayMenuItem &item : menu) layout << (item.isSeparator() ? QStringLiteral("-") : item.key);
    // Separators take part in the comparison, so a moved or extra one fails too. The outer
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(layout, (QStringList{"show", "-", "connect", "disconnect", "proxy_settings", "-", "quit"}));
    const QStringList keys{"show", "connect", "disconnect", "proxy_settings", "quit"};
    // A row needs five flags, one for each key; a shorter list would be read out of range.
    for (int i = 0; i < keys.size(); ++i) QCOMPARE(itemOf(menu, keys[i]).enabled, enabled[i]);
    QCOMPARE(itemOf(menu, "show").label, QStringLiteral("显示主窗口"));
    QCOMPARE(itemOf(menu, "connect").label, QStringLiteral("连接"));
    QCOMPARE(itemOf(menu, "disconnect").label, QStringLiteral("断开连接"));
    QCOMPARE(itemOf(menu, "proxy_settings").label, QStringLiteral("代理设置"));
    QCOMPARE(itemOf(menu, "quit").label, quitLabel);
  }

  void toolTip_data() {
    QTest::addColumn<TrayConnectionState>("state");
    QTest::addColumn<QString>("text");
    using S = TrayConnectionState;
    QTest::newRow("connected") << S::connected << "Velloran - Connected";
    // Connected is the one state with its own text. Being on the way in or out still reads as
    // Disconnected.
    QTest::newRow("connecting") << S::connecting << "Velloran - Disconnected";
    QTest::newRow("disconnecting") << S::disconnecting << "Velloran - Disconnected";
    QTest::newRow("quitting") << S::quitting << "Velloran - Disconnected";
    QTest::newRow("disconnected") << S::disconnected << "Velloran - Disconnected";
  }
  void toolTip() {
    QFETCH(TrayConnectionState, state);
    QFETCH(QString, text);
    QCOMPARE(trayToolTip(state), text);
  }

  void unboundActionsDoNothingUntilTheShellBinds() {
    Tray tray;
    int shown = 0;
    // Only the show action is given, so the next three clicks must pass without effect and shown
    // ends at 1.
    tray.service->init([&] { ++shown; });
    tray.backend->clicked(QStringLiteral("connect"));
    tray.backend->clicked(QStringLiteral("disconnect"));
    tray.backend->clicked(QStringLiteral("proxy_settings"));
    tray.backend->clicked(QStringLiteral("show"));
    QCOMPARE(shown, 1);

    int connects = 0, disconnects = 0, settings = 0;
    // The second init swaps the actions behind the callback the backend already holds, so the
    // clicks below reach the new ones.
    tray.service->init([&] { ++shown; }, [&] { ++connects; }, [&] { ++disconnects; }, [&] { ++settings; });
    QCOMPARE(tray.backend->listenCalls, 1);  // registered once, actions replaced
    tray.backend->clicked(QStringLiteral("connect"));
    tray.backend->clicked(QStringLiteral("disconnect"));
    tray.backend->clicked(QStringLiteral("proxy_settings"));
    tray.backend->clicked(QStringLiteral("unknown"));
    // Three bound keys clicked once make 3; a fourth count would mean that the unknown key had
    // reached an action.
    QCOMPARE(connects + disconnects + settings, 3);
  }

  void stateReportsAndQuitting() {
    Tray tray;
    tray.service->init([] {});
    // Connecting keeps the Disconnected tooltip but already enables disconnect, so an attempt can
    // be broken off from the menu.
    tray.service->updateConnectionState(TrayConnectionState::connecting);
    QCOMPARE(tray.backend->toolTip, QStringLiteral("Velloran - Disconnected"));
    QVERIFY(!itemOf(tray.backend->menu, "connect").enabled);
    QVERIFY(itemOf(tray.backend->menu, "disconnect").enabled);

    tray.service->updateConnectionState(TrayConnectionState::connected);
    QCOMPARE(tray.backend->toolTip, QStringLiteral("Velloran - Connected"));
    tray.service->markQuitting();
    tray.service->markQuitting();  // a second mark keeps the first remembered state
    QCOMPARE(itemOf(tray.backend->menu, "quit").label, QStringLiteral("退出中..."));
    // While quitting the shell's reports are recorded as quitting.
    tray.service->updateConnectionState(TrayConnectionState::disconnected);
    // The disconnected report changes neither the visible state nor the remembered one, which is
    // why the cancel below returns to connected.
    QCOMPARE(tray.service->state(), TrayConnectionState::quitting);
    QVERIFY(!itemOf(tray.backend->menu, "connect").enabled);

    tray.service->cancelQuitting();
    QCOMPARE(tray.service->state(), TrayConnectionState::connected);
    // Comparing the whole menu also proves that the quit label and the enabled flags are back.
    QCOMPARE(tray.backend->menu, trayMenuItems(TrayConnectionState::connected, false));

    // Cancelled with nothing remembered: disconnected.
    Tray fresh;
    fresh.service->init([] {});
    fresh.service->cancelQuitting();
    QCOMPARE(fresh.service->state(), TrayConnectionState::disconnected);
  }

  void quitClicksAreDeferredAndJoined() {
    Tray tray;
    tray.service->init([] {});
    int quits = 0;
    // The co_return makes this lambda a coroutine. It awaits nothing, so a run ends in the same
    // turn in which it starts.
    tray.service->setQuitAction([&]() -> QCoro::Task<> {
      ++quits;
      co_return;
    });
    tray.backend->clicked(QStringLiteral("quit"));
    tray.backend->clicked(QStringLiteral("quit"));
    QCOMPARE(quits, 0);  // waits for the next turn of the loop
    QVERIFY(tray.service->quitPending());
    // Once the pending flag drops, one more pass over the events gives a wrongly queued second run
    // the chance to show up before the count is checked.
    QVERIFY(test::spinUntil([&] { return !tray.service->quitPending(); }));
    QCoreApplication::processEvents();
    QCOMPARE(quits, 1);

    // While quitting, "show" still works and "quit" does nothing.
    int shown = 0;
    tray.service->init([&] { ++shown; });
    tray.service->setQuitAction([&]() -> QCoro::Task<> {
      ++quits;
      co_return;
    });
    tray.service->markQuitting();
    tray.backend->clicked(QStringLiteral("quit"));
    tray.backend->clicked(QStringLiteral("show"));
    QCoreApplication::processEvents();
    // The 1 comes from the first half of the test; a run started by the click while quitting would
    // make it 2.
    QCOMPARE(quits, 1);
    QCOMPARE(shown, 1);
  }

  void withoutATrayHostInitRaises() {
    Tray tray;
    tray.backend->unavailable = true;
    // The backend's exception must reach the caller of init, and the service must not count itself
    // as listening afterwards.
    QVERIFY_THROWS_EXCEPTION(TrayUnavailableError, tray.service->init([] {}));
    QVERIFY(!tray.service->isListening());
  }

  void iconSearch() {
    QTemporaryDir dir;
    const QString exe = dir.filePath("MacOS");
    const QString cwd = dir.filePath("work");
    const QStringList candidates = trayIconCandidates(exe, cwd);
    // The second name starts at index 5, which fits five places per name and three names in
    // fifteen paths.
    QCOMPARE(candidates.size(), 15);
    QCOMPARE(candidates[0], exe + "/data/qt_assets/assets/icons/velloran_splash_logo.png");
    QCOMPARE(candidates[1], exe + "/../Frameworks/App.framework/Resources/qt_assets/assets/icons/velloran_splash_logo.png");
    QCOMPARE(candidates[3], cwd + "/assets/icons/velloran_splash_logo.png");
    // This place is relative, so it resolves against the working directory of the process and not
    // against the cwd passed in.
    QCOMPARE(candidates[4], QStringLiteral("assets/icons/velloran_splash_logo.png"));
    QCOMPARE(candidates[5], exe + "/data/qt_assets/assets/icons/app_icon.png");

    // Every place of the first name is tried before the second name.
    auto touch = [](const QString &path) {
      // Opening for writing creates the file but not its parent folders, so they are made first.
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile file(path);
      return file.open(QIODevice::WriteOnly);
    };
    QVERIFY(touch(cwd + "/assets/icons/app_icon.png"));
    QVERIFY(touch(cwd + "/assets/icons/velloran_splash_logo.png"));
    auto exists = [](const QString &path) { return QFileInfo::exists(path); };
    // Both files exist, so the lower index has to win. The hit comes back as an absolute path.
    QCOMPARE(resolveTrayIconPath(candidates, exists), QFileInfo(cwd + "/assets/icons/velloran_splash_logo.png").absoluteFilePath());

    // Nothing found: the first candidate, unchanged.
    QCOMPARE(resolveTrayIconPath(candidates, [](const QString &) { return false; }), candidates[0]);

    // Resolved once per service, however often it refreshes.
    Tray tray;
    tray.service->init([] {});
    const auto first = tray.service->iconPath();
    tray.service->updateConnectionState(TrayConnectionState::connected);
    QCOMPARE(tray.service->iconPath(), first);
    // The dereference needs init to have stored a path by now, and the backend must have received
    // that same path.
    QCOMPARE(tray.backend->icon, *first);
  }
};

// The macro creates the application object that the deferred quit needs to process events. The moc
// include supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestTrayService)
#include "test_tray_service.moc"
