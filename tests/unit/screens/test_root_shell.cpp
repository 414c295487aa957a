#include <QtTest>
#include <map>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/shell/root_shell.h"
#include "services/connection/connection_planners.h"
#include "shop_fakes.h"
#include "task_outcome.h"
#include "widgets/navigator.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Port and credential are the same for each node, so two nodes differ just by name, server and
// type. That lets a test rename a line while its endpoint stays put, or move its server while the
// name stays.
ServerNode node(const QString &name, const QString &server, const QString &type = QStringLiteral("trojan")) {
  ServerNode::Fields f;
  f.name = name;
  f.server = server;
  f.port = 443;
  f.type = type;
  f.credential = QStringLiteral("secret");
  return ServerNode(f);
}

using Gate = std::shared_ptr<Completion<bool>>;
// The fake and the test share the gate: the fake awaits it, while the test keeps its own handle
// and completes it later with the value the waiting call is to see.
Gate gate() { return std::make_shared<Completion<bool>>(); }

// Each call is recorded before any wait, so a test can check an attempt that is still in flight.
// Results are set per server or handed over through a gate.
class FakeEngine final : public ShellEngine {
 public:
  std::map<QString, bool> connectResults;  // by server; absent = true
  Gate connectGate;                        // when set, the next connect waits for it
  Gate disconnectGate;
  bool disconnectResult = true;
  bool initiallyConnected = false;
  std::optional<QString> lastError;
  QStringList connects;  // "name@server"
  QList<QStringList> groups;
  int disconnects = 0;
  // Holds the latest subscriber alone. Tests call it directly to play an engine event, which needs
  // the shell to have subscribed already.
  std::function<void(bool)> listener;

  QCoro::Task<bool> connect(ServerNode n, QList<ServerNode> failover) override {
    connects << n.name() + QLatin1Char('@') + n.server();
    QStringList names;
    for (const auto &f : failover) names << f.name();
    groups << names;
    // Taking the gate out of the member means that one connect waits on it and the next goes
    // straight to the per-server result. The value the gate is completed with becomes the answer,
    // so connectResults is not consulted for that attempt.
    if (auto g = std::exchange(connectGate, nullptr)) co_return co_await *g;
    const auto it = connectResults.find(n.server());
    co_return it == connectResults.end() || it->second;
  }
  // Counted on entry, so a disconnect still held by its gate is already in the total. A gate's
  // value takes the place of disconnectResult for that one call.
  QCoro::Task<bool> disconnect() override {
    ++disconnects;
    if (auto g = std::exchange(disconnectGate, nullptr)) co_return co_await *g;
    co_return disconnectResult;
  }
  QCoro::Task<bool> isConnected() override { co_return initiallyConnected; }
  std::optional<QString> lastConnectionError() const override { return lastError; }
  std::optional<QString> diagnosticLogPath() const override { return std::nullopt; }
  int httpPort() const override { return 10809; }
  std::function<void()> subscribe(std::function<void(bool)> l) override {
    listener = std::move(l);
    // The returned function captures the bare pointer, so the engine has to outlive whoever holds
    // it. Harness meets this by declaring the engine ahead of the shell, which is therefore
    // destroyed first.
    return [this] { listener = {}; };
  }
};

// Left open to derivation because the node list timeout test overrides fetchNodes with one that
// hangs. By default there is an active subscription, an empty list, a fresh fetch that throws, and
// no answer from the stale check.
class FakeSubscriptions : public ShellSubscriptions {
 public:
  bool active = true;
  Gate activeGate;
  QList<ServerNode> nodes;
  std::optional<QList<ServerNode>> fresh;  // none: the fresh fetch fails
  std::optional<QList<ServerNode>> stale;  // refreshIfStale's answer
  int freshFetches = 0;
  int cacheClears = 0;

  QCoro::Task<bool> hasActiveSubscription() override {
    // The gate's value is ignored here: it only delays the answer, and active is read after the
    // wait.
    if (auto g = std::exchange(activeGate, nullptr)) co_await *g;
    co_return active;
  }
  QCoro::Task<QList<ServerNode>> fetchNodes() override { co_return QList<ServerNode>(nodes); }
  QCoro::Task<QList<ServerNode>> fetchFreshNodes() override {
    // Counted before the throw, so a failed fetch is included; the second pass test expects 1 even
    // where the fetch fails.
    ++freshFetches;
    if (!fresh) throw std::runtime_error("offline");
    co_return QList<ServerNode>(*fresh);
  }
  QCoro::Task<std::optional<QList<ServerNode>>> refreshIfStale() override {
    co_return std::optional<QList<ServerNode>>(stale);
  }
  QCoro::Task<void> clearCachedNodes() override {
    ++cacheClears;
    co_return;
  }
};

// Keeps the whole history of states, so a test can count updates as well as look at the last one.
// Of the four actions given to bind, the second and third are stored.
class FakeTray final : public ShellTray {
 public:
  QList<ShellTrayState> states;
  bool bound = false;
  Action connect, disconnect;
  void bind(Action, Action c, Action d, Action) override {
    bound = true;
    connect = c;
    disconnect = d;
  }
  void updateConnectionState(ShellTrayState s) override { states << s; }
  void unbind() override {
    bound = false;
    connect = disconnect = {};
    // Unbinding adds a disconnected entry of its own, so the last state after a dispose is
    // disconnected whatever was shown before.
    states << ShellTrayState::disconnected;
  }
};

class FakeWindow final : public ShellWindow {
 public:
  bool prevent = false, shown = false, hidden = false;
  void setPreventClose(bool p) override { prevent = p; }
  bool isPreventClose() const override { return prevent; }
  void show() override { shown = true; }
  void focus() override {}
  void hide() override { hidden = true; }
};

class FakeAccount final : public ShellAccountData {
 public:
  Json notices = Json::array();
  qint64 watermark = 0;
  bool markFails = false;
  std::optional<qint64> marked;
  QCoro::Task<QString> getActiveDomain() override { co_return QStringLiteral("http://127.0.0.1"); }
  QCoro::Task<void> refreshRemoteConfig() override { co_return; }
  std::optional<Announcement> pendingAnnouncement() override { return std::nullopt; }
  void dismissAnnouncement(const Announcement &) override {}
  QCoro::Task<Json> getNotices() override { co_return Json(notices); }
  QCoro::Task<QString> userEmail() override { co_return QStringLiteral("a@example.test"); }
  QCoro::Task<void> refreshUserData() override { co_return; }
  QCoro::Task<void> setNoticeAccount(QString) override { co_return; }
  QCoro::Task<void> syncNoticesFromRemote() override { co_return; }
  QCoro::Task<qint64> noticeWatermark() override { co_return watermark; }
  QCoro::Task<void> markNoticesRead(qint64 id) override {
    // Throws before marked is set, so a failed marking leaves no id behind.
    if (markFails) throw std::runtime_error("offline");
    marked = id;
    co_return;
  }
  QCoro::Task<double> inviteRatePercent() override { co_return 12.5; }
};

// Latency by server; absent means no answer.
class FakeProbe final : public LatencyProbe {
 public:
  std::map<QString, int> ms;
  QStringList probed;
  QCoro::Task<std::optional<int>> tcpConnect(QString host, int) override { co_return answer(host); }
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString host, int) override { co_return answer(host); }
  // Both probe kinds end here, so probed lists hosts in the order they were tested without telling
  // TCP from QUIC. The host is noted before the lookup, which means servers that give no answer
  // are listed too.
  std::optional<int> answer(const QString &host) {
    probed << host;
    const auto it = ms.find(host);
    return it == ms.end() ? std::nullopt : std::optional<int>(it->second);
  }
};

// Member order matters: the shell gets plain pointers to clock and prefs and callbacks that
// capture this, so it is declared last and destroyed first. For the same reason a Harness must
// stay where it was built.
struct Harness {
  ManualClock clock;
  MemoryPreferenceStore prefs;
  ScopedPreferenceStore scopedPrefs{prefs};
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeSubscriptions> subs = std::make_shared<FakeSubscriptions>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
  std::shared_ptr<shop::FakeShop> shop = std::make_shared<shop::FakeShop>();
  // The recovery callback the shell gave to its newest watchdog, replaced each time one is made.
  // It stays empty until a connect has created a watchdog, and tests run it by hand rather than
  // waiting for probes to fail.
  std::function<QCoro::Task<>()> recover;
  int watchdogsMade = 0;
  std::unique_ptr<RootShellState> shell;

  Harness() {
    RootShellDeps deps;
    deps.engine = engine;
    deps.subscriptions = subs;
    deps.tray = tray;
    deps.window = window;
    deps.account = account;
    deps.latency.probe = probe;
    deps.latency.clock = &clock;
    deps.latency.store = &prefs;
    deps.clock = &clock;
    deps.checkoutDeps = [this] {
      OrdersScreenDeps d;
      d.api = shop;
      d.accountData = []() -> QCoro::Task<AccountPageData> { co_return shop::account(0, 0, 0); };
      return d;
    };
    // The picker reads the fake's fields at call time and goes round its methods, so activeGate
    // does not hold the picker up and later changes to nodes are seen.
    deps.pickerSource.hasActiveSubscription = [this](bool) -> QCoro::Task<bool> { co_return subs->active; };
    deps.pickerSource.fetchNodes = [this](bool) -> QCoro::Task<QList<ServerNode>> { co_return subs->nodes; };
    // A real watchdog on the manual clock, with both probes answering true. Recoveries in these
    // tests therefore come from calling recover directly, and watchdogsMade shows how often the
    // shell set up a new one.
    deps.makeWatchdog = [this](int port, std::function<void()> healthy, std::function<QCoro::Task<>()> rec) {
      ++watchdogsMade;
      recover = rec;
      ConnectionWatchdog::Options o;
      o.clock = &clock;
      o.proxyProbe = []() -> QCoro::Task<bool> { co_return true; };
      o.directProbe = []() -> QCoro::Task<bool> { co_return true; };
      return std::make_unique<ConnectionWatchdog>(port, healthy, rec, o);
    };
    shell = std::make_unique<RootShellState>(std::move(deps));
  }
  // Runs the toggle to its end, so it suits flows with nothing left to wait for. A test that holds
  // a gate or needs the clock moved calls toggleConnection itself and keeps the task.
  void connectOnce() { runTask(shell->toggleConnection()); }
  // A manual choice of this node, remembered by name and pinned by its endpoint.
  void pin(const ServerNode &n) {
    // All three keys are needed for a pinned line. With manual selection alone and no endpoint,
    // the shell uses the automatic flow, as the second half of failoverGroupAndLastNode shows.
    prefs.setString(planner_keys::kNodeSelection, "manual");
    prefs.setString(planner_keys::kLastNodeName, n.name());
    prefs.setString(planner_keys::kPinnedEndpoint, PinnedLine::endpointHash(n));
  }
};

QStringList names(const QList<ServerNode> &nodes) {
  QStringList out;
  for (const auto &n : nodes) out << n.name();
  return out;
}

}  // namespace

// Each test builds its own Harness, so connection state and preferences do not leak between tests.
// The locale and the Navigator are shared by the whole process, so init resets the first and the
// checkout tests compare the second with the depth they started from.
class TestRootShell : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Many expectations are literal English texts, so the language is set again before each test and
  // each data row.
  void init() { LocalizationScope::instance().setLocale("en"); }

  // The tray has no state for an error, so a failed connection is shown there as disconnected,
  // while disconnecting keeps a state of its own.
  void trayFollowsStatus() {
    QCOMPARE(trayStateFor(ShellStatus::error), ShellTrayState::disconnected);
    QCOMPARE(trayStateFor(ShellStatus::disconnecting), ShellTrayState::disconnecting);
    QCOMPARE(shellStatusName(ShellStatus::connecting), QStringLiteral("connecting"));
  }

  void startUpStatus_data() {
    QTest::addColumn<bool>("engineConnected");
    QTest::addColumn<QString>("engineError");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("nodeName");
    // A running engine outranks its stored error, so "ignored" must not appear. The name is saved
    // as " HK 01 " and shown trimmed, and it is restored in this row alone because the other two
    // have no live connection.
    QTest::newRow("connected") << true << "ignored" << int(ShellStatus::connected) << "Connected" << "HK 01";
    QTest::newRow("left-over error") << false << "  core failed  " << int(ShellStatus::error) << "core failed"
                                     << "";
    // An error made of blanks counts as no error, so start-up ends in plain disconnected and not
    // in the error state.
    QTest::newRow("clean") << false << "  " << int(ShellStatus::disconnected) << "Disconnected" << "";
  }
  void startUpStatus() {
    QFETCH(bool, engineConnected);
    QFETCH(QString, engineError);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, nodeName);
    Harness h;
    h.prefs.setString(planner_keys::kLastNodeName, " HK 01 ");
    h.engine->initiallyConnected = engineConnected;
    h.engine->lastError = engineError;
    h.shell->start();
    // start returns before its checks are done, so the assertions wait until the shell is no
    // longer initialising.
    QVERIFY(spinUntil([&] { return !h.shell->initialising(); }));
    QCOMPARE(int(h.shell->status()), status);
    QCOMPARE(h.shell->statusMessage(), message);
    QCOMPARE(h.shell->nodeName().value_or(QString()), nodeName);
    // Even when start-up finds a running connection, no latency is known and no watchdog runs; in
    // these tests both come from a connect the shell made itself.
    QVERIFY(!h.shell->latencyMs());
    QVERIFY(!h.shell->watchdogRunning());
    QVERIFY(h.tray->bound);
    QVERIFY(h.window->prevent);
    // With prevent set at start, a request to close the window hides it and the app stays in the
    // tray.
    h.shell->windowCloseRequested();
    QVERIFY(h.window->hidden);
  }

  // Engine events against each shown state.
  void statusEventTable_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("event");
    QTest::addColumn<QString>("engineError");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("true while connected") << "connected" << true << "" << "connected" << "Connected HK 01";
    // This error state was reached with an empty node list, so there is no name to add and the
    // text is just "Connected".
    QTest::newRow("true while error") << "error" << true << "" << "connected" << "Connected";
    QTest::newRow("false while connected") << "connected" << false << "" << "disconnected" << "Disconnected";
    QTest::newRow("false while connected, engine error")
        << "connected" << false << "core died" << "error" << "Connection Failed";
    // A stop that was asked for ends as disconnected even if the engine reports an error. The same
    // event while connected is an unexpected loss and gives the error state.
    QTest::newRow("false while disconnecting, engine error")
        << "disconnecting" << false << "core died" << "disconnected" << "Disconnected";
    // A false event during a connect changes neither status nor text, because the running flow
    // decides the outcome. The expected text belongs to the step before any node is tried, where
    // the gate on the subscription check holds the flow.
    QTest::newRow("false while connecting") << "connecting" << false << "x" << "connecting" << "Loading config...";
    QTest::newRow("false while error") << "error" << false << "" << "error" << "No nodes";
  }
  void statusEventTable() {
    QFETCH(QString, before);
    QFETCH(bool, event);
    QFETCH(QString, engineError);
    QFETCH(QString, after);
    QFETCH(QString, message);
    Harness h;
    h.shell->start();
    QVERIFY(spinUntil([&] { return !h.shell->initialising(); }));
    h.subs->nodes = {node("HK 01", "10.0.0.1")};
    auto hold = gate();
    // Each state is reached through the shell's own flow. An empty node list gives error, a held
    // subscription check gives connecting, and a held engine stop gives disconnecting.
    if (before == "connected") {
      h.connectOnce();
    } else if (before == "error") {
      h.subs->nodes.clear();
      h.connectOnce();
    } else if (before == "connecting") {
      h.subs->activeGate = hold;
      h.shell->toggleConnection();
    } else if (before == "disconnecting") {
      h.connectOnce();
      h.engine->disconnectGate = hold;
      h.shell->disconnectConnection();
    }
    QCOMPARE(h.shell->statusName(), before);
    const bool hadNode = h.shell->nodeName().has_value();
    h.engine->lastError = engineError;
    // Taken just before the event, so the later check proves exactly one tray update per event,
    // including events that leave the status as it was.
    const int traySyncs = h.tray->states.size();
    h.engine->listener(event);
    QCOMPARE(h.shell->statusName(), after);
    QCOMPARE(h.shell->statusMessage(), message);
    QCOMPARE(h.tray->states.size(), traySyncs + 1);
    QCOMPARE(h.tray->states.last(), trayStateFor(h.shell->status()));
    // Losing or ending a live connection drops the node and the watchdog. In the other rows the
    // event must leave the node as it was, be it set or absent.
    if (!event && (before == "connected" || before == "disconnecting")) {
      QVERIFY(!h.shell->nodeName());
      QVERIFY(!h.shell->currentNode());
      QVERIFY(!h.shell->watchdogRunning());
    } else {
      QCOMPARE(h.shell->nodeName().has_value(), hadNode);
    }
    // Lets a held flow run on, so that it is not left suspended on the gate when the harness goes.
    hold->complete(true);
    h.shell->dispose();
  }

  // Candidates in order HK 01.., with per-server latency and connect results.
  void candidateTable_data() {
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("latencyOk");   // servers that answer the probe
    QTest::addColumn<QStringList>("connectFails");
    QTest::addColumn<QStringList>("probed");
    QTest::addColumn<QStringList>("connected");   // connect attempts, by server
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    const QString t = "trojan";
    // A lone candidate is connected without a latency test, since there is nothing else to choose;
    // probed stays empty.
    QTest::newRow("one, no test") << QStringList{t} << QStringList{} << QStringList{} << QStringList{}
                                  << QStringList{"s1"} << "connected" << "Connected HK 1";
    QTest::newRow("one, fails") << QStringList{t} << QStringList{} << QStringList{"s1"} << QStringList{}
                                << QStringList{"s1"} << "error" << "Connection Failed";
    // s1 gives no answer and is skipped without a connect. s2 is then the last candidate and no
    // connect has failed, so it is tried untested, which is why probed holds s1 alone.
    QTest::newRow("two, first fails its test")
        << QStringList{t, t} << QStringList{} << QStringList{} << QStringList{"s1"} << QStringList{"s2"}
        << "connected" << "Connected HK 2";
    // s1 passes its test but its connect fails, and s2 fails its test. After a failed connect the
    // last candidate loses its exemption, so s3 is probed too; it answers and connects.
    QTest::newRow("three, connect fails then test fails: last is tested")
        << QStringList{t, t, t} << QStringList{"s1", "s3"} << QStringList{"s1"} << QStringList{"s1", "s2", "s3"}
        << QStringList{"s1", "s3"} << "connected" << "Connected HK 3";
    // Same path as the row above, but s3 gives no answer. It is then not tried at all, so s1 stays
    // the single connect attempt and the run ends in an error.
    QTest::newRow("three, all fail their tests after a failed connect")
        << QStringList{t, t, t} << QStringList{"s1"} << QStringList{"s1"} << QStringList{"s1", "s2", "s3"}
        << QStringList{"s1"} << "error" << "Connection Failed";
    // Silence rules out the trojan node s1 but not the hysteria2 node s2, which is connected
    // although its probe gave nothing. s3 is never reached.
    QTest::newRow("UDP node without result passes, TCP skipped")
        << QStringList{t, "hysteria2", t} << QStringList{} << QStringList{} << QStringList{"s1", "s2"}
        << QStringList{"s2"} << "connected" << "Connected HK 2";
  }
  void candidateTable() {
    QFETCH(QStringList, types);
    QFETCH(QStringList, latencyOk);
    QFETCH(QStringList, connectFails);
    QFETCH(QStringList, probed);
    QFETCH(QStringList, connected);
    QFETCH(QString, status);
    QFETCH(QString, message);
    Harness h;
    for (int i = 0; i < types.size(); ++i)
      h.subs->nodes << node(QStringLiteral("HK %1").arg(i + 1), QStringLiteral("s%1").arg(i + 1), types[i]);
    h.subs->fresh = h.subs->nodes;  // same endpoints: no second pass
    for (const auto &s : latencyOk) h.probe->ms[s] = 40;
    for (const auto &s : connectFails) h.engine->connectResults[s] = false;
    h.connectOnce();
    QCOMPARE(h.probe->probed, probed);
    QStringList servers;
    // Entries have the form name@server, so the part after the first @ is the server.
    for (const auto &c : h.engine->connects) servers << c.section('@', 1);
    QCOMPARE(servers, connected);
    QCOMPARE(h.shell->statusName(), status);
    QCOMPARE(h.shell->statusMessage(), message);
    QVERIFY(!h.shell->busy());
    QCOMPARE(h.shell->watchdogRunning(), status == "connected");
    QCOMPARE(h.tray->states.last(), trayStateFor(h.shell->status()));
    // A failed attempt is disconnected before the next one.
    QCOMPARE(h.engine->disconnects, connectFails.size());
  }

  void failoverGroupAndLastNode() {
    Harness h;
    h.subs->nodes = {node("HK 1", "s1"), node("HK 2", "s2"), node("HK 3", "s3")};
    // Only s1 needs an answer: it is tested first, passes at 30 ms and connects, so the other two
    // are never probed. The group handed to the engine still holds all three, with the chosen node
    // first.
    h.probe->ms = {{"s1", 30}};
    h.connectOnce();
    QCOMPARE(h.engine->groups.value(0), (QStringList{"HK 1", "HK 2", "HK 3"}));
    QCOMPARE(names(h.shell->failoverNodes()), (QStringList{"HK 1", "HK 2", "HK 3"}));
    QCOMPARE(h.shell->latencyMs().value_or(-1), 30);
    QCOMPARE(h.prefs.getString(planner_keys::kLastNodeName).value_or(""), QStringLiteral("HK 1"));
    // In manual selection without a pinned line, the automatic flow does not remember its node.
    Harness manual;
    manual.prefs.setString(planner_keys::kNodeSelection, "manual");
    manual.subs->nodes = {node("HK 1", "s1")};
    manual.subs->fresh = manual.subs->nodes;
    manual.connectOnce();
    QVERIFY(!manual.prefs.getString(planner_keys::kLastNodeName));
  }

  // After a pass with no success the shell fetches a fresh list once, and tries again if the
  // endpoints differ. In the changed row s1 fails, the fresh list moves HK 1 to n1, and n1
  // connects because it has no entry in connectResults.
  void secondPass_data() {
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("status");
    QTest::newRow("same endpoints: no second pass") << "same" << QStringList{"s1"} << "error";
    QTest::newRow("changed endpoints: one more pass") << "changed" << QStringList{"s1", "n1"} << "connected";
    QTest::newRow("fresh fetch fails") << "fails" << QStringList{"s1"} << "error";
  }
  void secondPass() {
    QFETCH(QString, fresh);
    QFETCH(QStringList, servers);
    QFETCH(QString, status);
    Harness h;
    h.subs->nodes = {node("HK 1", "s1")};
    h.engine->connectResults["s1"] = false;
    if (fresh == "same") h.subs->fresh = QList<ServerNode>{node("HK 1", "s1")};
    if (fresh == "changed") h.subs->fresh = QList<ServerNode>{node("HK 1", "n1")};
    h.connectOnce();
    QStringList got;
    for (const auto &c : h.engine->connects) got << c.section('@', 1);
    QCOMPARE(got, servers);
    // One fetch in each row: the second pass does not ask for yet another list, and a failed fetch
    // is not repeated.
    QCOMPARE(h.subs->freshFetches, 1);
    QCOMPARE(h.shell->statusName(), status);
    // The fetch's own "offline" text is not shown; the user sees the connection failure that led
    // to the fetch.
    if (status == "error") QCOMPARE(h.shell->statusMessage(), QStringLiteral("Connection Failed"));
  }

  void failureTexts_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tab");
    QTest::newRow("no nodes") << "empty" << "No nodes" << 0;
    QTest::newRow("no subscription: plans tab") << "inactive" << "No active subscription. Please buy a plan first."
                                                 << 1;
  }
  void failureTexts() {
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(int, tab);
    Harness h;
    h.subs->active = setup != "inactive";
    // Without a subscription the flow also moves to the plans tab, and that move waits on the
    // manual clock. The task is therefore kept, the clock advanced, and the task run afterwards;
    // waiting for it first would never end. In the empty row the advance has no effect.
    auto running = h.shell->toggleConnection();
    h.clock.advance(RootShellState::kTabFadeGapMs);
    runTask(std::move(running));
    QCOMPARE(h.shell->statusName(), QStringLiteral("error"));
    QCOMPARE(h.shell->statusMessage(), message);
    QCOMPARE(h.shell->selectedTab(), tab);
    QVERIFY(!h.shell->busy());
    QVERIFY(h.engine->connects.isEmpty());
  }

  // A timeout maps to a fixed text, a logic_error shows its own message trimmed, and a message of
  // blanks falls back to the general request text so the user never gets an empty line.
  void friendlyErrors() {
    QCOMPARE(ShellTexts::friendlyConnectionError(std::make_exception_ptr(TimeoutError())),
             QStringLiteral("Fetch nodes timeout"));
    QCOMPARE(ShellTexts::friendlyConnectionError(
                 std::make_exception_ptr(std::logic_error(" Subscription returned no usable nodes "))),
             QStringLiteral("Subscription returned no usable nodes"));
    QCOMPARE(ShellTexts::friendlyConnectionError(std::make_exception_ptr(std::logic_error("  "))),
             QStringLiteral("Request failed. Check your connection and try again."));
  }

  void nodeListTimeout() {
    Harness h;
    // The Harness shell already has its subscriptions, so this test builds a second shell around a
    // fetch that hangs on its gate. The flow ends at the fetch, which is why the watchdog,
    // checkout and picker dependencies can be left out.
    struct SlowSubs : FakeSubscriptions {
      Gate never = gate();
      QCoro::Task<QList<ServerNode>> fetchNodes() override {
        co_await *never;
        co_return {};
      }
    };
    auto slow = std::make_shared<SlowSubs>();
    RootShellDeps deps;
    deps.engine = h.engine;
    deps.subscriptions = slow;
    deps.tray = h.tray;
    deps.window = h.window;
    deps.account = h.account;
    deps.latency.probe = h.probe;
    deps.latency.clock = &h.clock;
    deps.clock = &h.clock;
    RootShellState shell(std::move(deps));
    auto running = shell.toggleConnection();
    // Moves the clock by exactly the limit while the fetch is still open, so the timeout, and not
    // the fetch, ends the flow.
    h.clock.advance(RootShellState::kNodesLimitMs);
    runTask(std::move(running));
    QCOMPARE(shell.statusName(), QStringLiteral("error"));
    QCOMPARE(shell.statusMessage(), QStringLiteral("Fetch nodes timeout"));
    QVERIFY(!shell.busy());
    // The timed-out fetch is still waiting on its gate; completing it lets that coroutine finish.
    slow->never->complete(false);
  }

  // A pin is matched by endpoint and not by name: the line saved as HK old is found as HK new on
  // s1, and JP 1 is passed over although it comes first. The new name is saved for the next start.
  void pinnedLineRenamedSameEndpoint() {
    Harness h;
    const auto old = node("HK old", "s1");
    h.pin(old);
    h.subs->nodes = {node("JP 1", "s9"), node("HK new", "s1")};
    h.probe->ms = {{"s1", 25}};
    h.connectOnce();
    QCOMPARE(h.engine->connects, QStringList{"HK new@s1"});
    // A pinned line goes to the engine without a failover group. Since value(0) also gives an
    // empty list when there was no connect, this check relies on the one before it.
    QCOMPARE(h.engine->groups.value(0), QStringList{});
    QCOMPARE(h.shell->statusMessage(), QStringLiteral("Connected HK new"));
    QCOMPARE(h.prefs.getString(planner_keys::kLastNodeName).value_or(""), QStringLiteral("HK new"));
    QVERIFY(!h.shell->pinWarning());
  }

  // The probe has no entry for s1, so the pinned line fails its test, and the fresh list brings
  // the same endpoint. The shell keeps to the user's choice and connects anyway, with the warning
  // in place of the usual connected text.
  void pinnedLineNotRespondingStillConnects() {
    Harness h;
    const auto pinned = node("HK 1", "s1");
    h.pin(pinned);
    h.subs->nodes = {pinned};
    h.subs->fresh = h.subs->nodes;
    h.connectOnce();
    QCOMPARE(h.shell->statusName(), QStringLiteral("connected"));
    QCOMPARE(h.shell->statusMessage(), ShellTexts::pinnedNotResponding());
    QCOMPARE(h.shell->connectionWarning().toString(), ShellTexts::pinnedNotResponding());
    QCOMPARE(h.subs->freshFetches, 1);  // one refresh after the failed test
  }

  // The home button while connecting: the disconnect wins and the connect undoes itself.
  void homeButtonWhileConnecting() {
    Harness h;
    h.subs->nodes = {node("HK 1", "s1")};
    auto hold = gate();
    // Holds the engine's connect open, so the flow has chosen its node and named it in the status
    // text but has no result yet.
    h.engine->connectGate = hold;
    auto connecting = h.shell->toggleConnection();
    QCOMPARE(h.shell->statusName(), QStringLiteral("connecting"));
    QCOMPARE(h.shell->statusMessage(), QStringLiteral("Connecting... HK 1..."));
    runTask(h.shell->toggleConnection());  // disconnect flow
    QCOMPARE(h.shell->statusName(), QStringLiteral("disconnected"));
    QCOMPARE(h.shell->statusMessage(), QStringLiteral("Disconnected"));
    QVERIFY(!h.shell->busy());
    hold->complete(true);  // the engine connected after all
    runTask(std::move(connecting));
    QCOMPARE(h.engine->disconnects, 2);  // the disconnect flow's, then the stale connect's
    QCOMPARE(h.shell->statusName(), QStringLiteral("disconnected"));
    QVERIFY(!h.shell->watchdogRunning());
    QVERIFY(!h.shell->busy());
  }

  // Dispose unbinds the tray and stops the engine at once, without waiting for the connect in
  // flight. When that connect then succeeds, its flow finds itself out of date and disconnects
  // again; otherwise the engine would stay up after sign-out.
  void rapidTogglesAndDispose() {
    Harness h;
    h.subs->nodes = {node("HK 1", "s1")};
    auto hold = gate();
    h.engine->connectGate = hold;
    auto connecting = h.shell->toggleConnection();
    const int before = h.engine->disconnects;
    h.shell->dispose();
    QVERIFY(!h.tray->bound);
    QCOMPARE(h.tray->states.last(), ShellTrayState::disconnected);
    QCOMPARE(h.engine->disconnects, before + 1);
    hold->complete(true);
    runTask(std::move(connecting));
    QCOMPARE(h.engine->disconnects, before + 2);  // the stale flow undoes its connect
  }

  // Changing nodes while connected needs a disconnect first. If the engine refuses, the old
  // connection is still live, so the shell goes on showing HK 1 as connected, puts the engine's
  // error in the message and does not try the new node.
  void pickerChoiceWhileConnectedFailedDisconnect() {
    Harness h;
    h.subs->nodes = {node("HK 1", "s1")};
    h.connectOnce();
    h.engine->disconnectResult = false;
    h.engine->lastError = "cannot stop";
    runTask(h.shell->connectNode(node("JP 1", "s2")));
    QCOMPARE(h.shell->statusName(), QStringLiteral("connected"));
    QCOMPARE(h.shell->statusMessage(), QStringLiteral("cannot stop"));
    QCOMPARE(h.shell->nodeName().value_or(""), QStringLiteral("HK 1"));
    QCOMPARE(h.engine->connects.size(), 1);
  }

  // The message is the same as for the home button, but a connect from the tray must not move the
  // user to the plans tab. With no tab change there is no fade to wait for, so the clock is not
  // advanced.
  void trayConnectWithoutSubscriptionStaysOnTab() {
    Harness h;
    h.shell->start();
    QVERIFY(spinUntil([&] { return !h.shell->initialising(); }));
    h.subs->active = false;
    runTask(h.shell->connectFromTray());
    QCOMPARE(h.shell->statusMessage(), ShellTexts::noSubscription());
    QCOMPARE(h.shell->selectedTab(), 0);
  }

  void watchdogRecovery_data() {
    QTest::addColumn<bool>("withGroup");
    QTest::newRow("no failover group") << false;
    QTest::newRow("failover group") << true;
  }
  void watchdogRecovery() {
    QFETCH(bool, withGroup);
    Harness h;
    if (withGroup) {
      h.subs->nodes = {node("HK 1", "s1"), node("HK 2", "s2"), node("HK 3", "s3")};
      h.probe->ms = {{"s1", 10}, {"s2", 10}, {"s3", 10}};
    } else {
      // The first connect to s1 succeeds, so the moved endpoint is not seen until recovery. With
      // no group to fall back on, recovery has to fetch the fresh list and so reaches HK 1 on its
      // new server.
      h.subs->nodes = {node("HK 1", "s1")};
      h.subs->fresh = QList<ServerNode>{node("HK 1", "moved")};
    }
    h.connectOnce();
    QVERIFY(h.recover);
    const int fetchesBefore = h.subs->freshFetches;
    runTask(h.recover());
    const auto message = ShellTexts::watchdogRecovered();
    QCOMPARE(h.shell->statusName(), QStringLiteral("connected"));
    QVERIFY(!h.shell->busy());
    if (withGroup) {
      QCOMPARE(h.subs->freshFetches, fetchesBefore);  // no fresh fetch
      // The current node goes last and stays out of the group.
      QCOMPARE(h.engine->connects.last(), QStringLiteral("HK 2@s2"));
      // The group passed on recovery leaves out HK 1, the node that just failed, so the engine
      // cannot fall back to it.
      QCOMPARE(h.engine->groups.last(), (QStringList{"HK 2", "HK 3"}));
      QCOMPARE(h.shell->statusMessage(), message + " · HK 2");
    } else {
      QCOMPARE(h.engine->connects.last(), QStringLiteral("HK 1@moved"));
      QCOMPARE(h.shell->statusMessage(), message + " · HK 1");
    }
    // One watchdog for the first connect and one for the reconnect, so the recovered connection is
    // watched as well.
    QCOMPARE(h.watchdogsMade, 2);
  }

  // A spell lasts from the first failure until a healthy check. Within it the same pinned endpoint
  // is reconnected once, and further recoveries just show the warning, which prevents an endless
  // reconnect loop. Clearing the warning ends the spell, so the next recovery may reconnect.
  void pinnedRecoveryOncePerSpell() {
    Harness h;
    const auto pinned = node("HK 1", "s1");
    h.pin(pinned);
    h.subs->nodes = {pinned};
    h.subs->fresh = h.subs->nodes;
    h.probe->ms = {{"s1", 10}};
    h.connectOnce();
    const int connects = h.engine->connects.size();
    runTask(h.recover());
    QCOMPARE(h.engine->connects.size(), connects + 1);
    runTask(h.recover());  // same endpoint, already tried: only the warning
    QCOMPARE(h.engine->connects.size(), connects + 1);
    QCOMPARE(h.shell->statusMessage(), ShellTexts::pinnedNotResponding());
    h.shell->clearPinWarning();  // a healthy check
    QVERIFY(!h.shell->pinWarning());
    runTask(h.recover());
    QCOMPARE(h.engine->connects.size(), connects + 2);
    // Missing from the fresh list: the no-longer-listed warning stays, nothing reconnects.
    h.subs->fresh = QList<ServerNode>{node("JP 1", "s7")};
    runTask(h.recover());
    QCOMPARE(h.engine->connects.size(), connects + 2);
    QCOMPARE(h.shell->statusMessage(), ShellTexts::pinnedNotListed());
    h.shell->clearPinWarning();
    // A healthy check clears the not-responding warning but not this one, because good traffic
    // does not put the line back on the list.
    QCOMPARE(h.shell->pinWarning().value_or(""), ShellTexts::pinnedNotListed());
  }

  void backgroundRefresh_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("lastConnect");
    QTest::addColumn<QString>("message");
    const QString updated = "Nodes were updated; reconnected automatically";
    QTest::newRow("current endpoint moved") << "moved" << "HK 1@moved" << updated + " · HK 1";
    QTest::newRow("nothing changed") << "none" << "HK 1@s1" << "Connected HK 1";
    // The current node keeps s1, but HK 2 moved from s2 to s2b, so the engine holds an outdated
    // failover group. The shell reconnects to the same node to hand over the new one.
    QTest::newRow("group member changed") << "group" << "HK 1@s1" << updated + " · HK 1";
  }
  void backgroundRefresh() {
    QFETCH(QString, change);
    QFETCH(QString, lastConnect);
    QFETCH(QString, message);
    Harness h;
    h.subs->nodes = {node("HK 1", "s1"), node("HK 2", "s2")};
    h.probe->ms = {{"s1", 10}, {"s2", 10}};
    // Starts this row with a single node, so the one thing that changes is the endpoint in use.
    if (change == "moved") h.subs->nodes = {node("HK 1", "s1")};
    h.connectOnce();
    const int connects = h.engine->connects.size();
    if (change == "moved") h.subs->stale = QList<ServerNode>{node("HK 1", "moved")};
    if (change == "none") h.subs->stale = h.subs->nodes;
    if (change == "group") {
      h.subs->stale = QList<ServerNode>{node("HK 1", "s1"), node("HK 2", "s2b")};
      // Keeps the ordinary fetch in step with the refreshed list, so both give the new endpoint of
      // HK 2.
      h.subs->nodes = *h.subs->stale;
    }
    runTask(h.shell->backgroundRefreshSubscription());
    QCOMPARE(h.engine->connects.last(), lastConnect);
    // In the group row the last connect looks the same before and after, so the number of attempts
    // is what proves a reconnect took place.
    QCOMPARE(h.engine->connects.size() > connects, change != "none");
    QCOMPARE(h.shell->statusMessage(), message);
    QCOMPARE(h.shell->statusName(), QStringLiteral("connected"));
  }

  // The endpoint is unchanged, so the live connection is left alone, and the new name is taken
  // over in the display and in the saved preference.
  void backgroundRefreshPinnedRename() {
    Harness h;
    const auto pinned = node("HK 1", "s1");
    h.pin(pinned);
    h.subs->nodes = {pinned};
    h.probe->ms = {{"s1", 10}};
    h.connectOnce();
    const int connects = h.engine->connects.size();
    h.subs->stale = QList<ServerNode>{node("HK renamed", "s1")};
    runTask(h.shell->backgroundRefreshSubscription());
    QCOMPARE(h.engine->connects.size(), connects);
    QCOMPARE(h.shell->nodeName().value_or(""), QStringLiteral("HK renamed"));
    QCOMPARE(h.prefs.getString(planner_keys::kLastNodeName).value_or(""), QStringLiteral("HK renamed"));
  }

  void switchTabClamps_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("tab");
    QTest::newRow("7 -> announcements") << 0 << 7 << 4;
    // Starts from tab 2 because home is already the first tab; from there the clamp to 0 would
    // show no change.
    QTest::newRow("-1 -> home") << 2 << -1 << 0;
  }
  void switchTabClamps() {
    QFETCH(int, from);
    QFETCH(int, request);
    QFETCH(int, tab);
    Harness h;
    // The switch waits for the fade gap on the manual clock, hence start, advance, run. A failed
    // QVERIFY in here returns from the lambda and not from the test, so the steps after it still
    // run.
    auto go = [&](int index) {
      auto t = h.shell->switchTab(index);
      QVERIFY(h.shell->tabSwitching() || index == h.shell->selectedTab());
      h.clock.advance(RootShellState::kTabFadeGapMs);
      runTask(std::move(t));
    };
    if (from) go(from);
    go(request);
    QCOMPARE(h.shell->selectedTab(), tab);
    QVERIFY(!h.shell->tabSwitching());
    QVERIFY(h.shell->visitedTabs().contains(tab));
  }

  void announcementsEntryNewKeyAndDot() {
    Harness h;
    // The highest id is 7, read from text with blanks, which is above the fake's watermark of 0,
    // so the dot appears. The entry without an id adds nothing.
    h.account->notices = Json::parse(R"([{"id": " 7 "}, {"notice_id": 3.9}, {"title": "x"}])");
    h.account->markFails = true;
    runTask(h.shell->refreshNoticeDot());
    QVERIFY(h.shell->hasUnreadNotices());
    auto t = h.shell->switchTab(4);
    h.clock.advance(RootShellState::kTabFadeGapMs);
    runTask(std::move(t));
    // Entering the announcements tab raises the generation, which gives the page a new key.
    QCOMPARE(h.shell->noticesGeneration(), 1);
    QVERIFY(!h.shell->hasUnreadNotices());  // cleared even though marking failed
    QCOMPARE(h.shell->visitedTabs(), (QSet<int>{0, 4}));
  }

  // The rule takes the highest id in the list. An id may be a number or text, a null id gives way
  // to notice_id, and what cannot be read counts as 0. In the mixed row 4.8 is cut to 4 while "x"
  // and [1] give 0, so the result is 4.
  void noticeIdRule_data() {
    QTest::addColumn<QString>("notices");
    QTest::addColumn<qint64>("highest");
    QTest::newRow("empty") << "[]" << qint64(0);
    QTest::newRow("text with blanks") << R"([{"id":" 12 "}])" << qint64(12);
    QTest::newRow("null id falls back") << R"([{"id":null,"notice_id":5}])" << qint64(5);
    QTest::newRow("float truncated, junk 0") << R"([{"id":4.8},{"id":"x"},{"id":[1]}])" << qint64(4);
    QTest::newRow("neither key") << R"([{"title":"t"}])" << qint64(0);
  }
  void noticeIdRule() {
    QFETCH(QString, notices);
    QFETCH(qint64, highest);
    QCOMPARE(highestNoticeId(Json::parse(notices.toStdString())), highest);
  }

  // A payment ends the running connection through the engine and clears the cached nodes, so the
  // next connect does not use a list from before the purchase. It also moves the operation number
  // on, asks for an account reload and leaves the user on the home tab.
  void paymentDisconnectsThroughEngine() {
    Harness h;
    h.subs->nodes = {node("HK 1", "s1")};
    h.connectOnce();
    const auto op = h.shell->operation();
    const int disconnects = h.engine->disconnects;
    runTask(h.shell->handlePaid());
    QCOMPARE(h.engine->disconnects, disconnects + 1);
    QVERIFY(h.shell->operation() > op);
    QVERIFY(!h.shell->watchdogRunning());
    QCOMPARE(h.subs->cacheClears, 1);
    QCOMPARE(h.shell->statusName(), QStringLiteral("disconnected"));
    QCOMPARE(h.shell->accountRefreshCounter(), 1);
    QCOMPARE(h.shell->selectedTab(), 0);
    QCOMPARE(h.tray->states.last(), ShellTrayState::disconnected);
  }

  // Buy Now opens one checkout however often it is pressed; the page leaves through the
  // Navigator and, once its exit has played, the account reloads and the page goes.
  void checkoutRoute() {
    Harness h;
    auto &navigator = Navigator::instance();
    // The Navigator is one object for the whole process, so depths are compared with the starting
    // value and not with fixed numbers.
    const int depth = navigator.depth();
    auto first = startTask(h.shell->openCheckout(shop::plan(2)));
    auto second = startTask(h.shell->openCheckout(shop::plan(1)));
    // The second press returns at once without a page of its own, and the open page keeps plan 2.
    QVERIFY(second->done);
    // A QPointer turns null when its object is deleted, which lets the end of the test prove that
    // the page has really gone.
    QPointer<OrdersScreenState> page = h.shell->checkoutPage();
    QVERIFY(page);
    QCOMPARE(page->planId(), 2);
    QVERIFY(h.shell->checkoutOpen());
    QCOMPARE(navigator.depth(), depth + 1);
    QVERIFY(spinUntil([&] { return page->methodsPhase() == QLatin1String("ready"); }));
    QCOMPARE(h.shop->methodsCalls, 1);

    const int counter = h.shell->accountRefreshCounter();
    page->requestPop();  // no order yet: the page leaves at once
    QCOMPARE(navigator.depth(), depth);
    QVERIFY(!first->done);  // until the view reports the end of its exit
    page->exited();
    QVERIFY(first->done);
    QCOMPARE(h.shell->accountRefreshCounter(), counter + 1);
    QVERIFY(!h.shell->checkoutOpen());
    // A deferred delete waits for the event loop, which is not running at this point, so the
    // pending deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page.isNull());

    // Closed, it opens again.
    auto again = startTask(h.shell->openCheckout(shop::plan(1)));
    QVERIFY(h.shell->checkoutOpen());
    QCOMPARE(h.shell->checkoutPage()->planId(), 1);
    h.shell->checkoutPage()->requestPop();
    h.shell->checkoutPage()->exited();
    QVERIFY(again->done);
  }

  // Signing out with a checkout open stops its page and ends its route without a reload.
  void signOutEndsCheckout() {
    Harness h;
    auto &navigator = Navigator::instance();
    const int depth = navigator.depth();
    auto open = startTask(h.shell->openCheckout(shop::plan()));
    QPointer<OrdersScreenState> page = h.shell->checkoutPage();
    QVERIFY(page && page->mounted());
    const int counter = h.shell->accountRefreshCounter();
    h.shell->dispose();
    QVERIFY(open->done);
    // The page may be deleted at once or later; either is fine as long as it is no longer mounted.
    QVERIFY(!page || !page->mounted());
    QCOMPARE(h.shell->accountRefreshCounter(), counter);
    while (navigator.depth() > depth) navigator.pop();  // the shell's view would have gone too
  }

  void pickerRouteThenConnect() {
    Harness h;
    h.subs->nodes = {node("HK 1", "s1"), node("JP 1", "s2")};
    auto picker = h.shell->showNodePicker();
    QVERIFY(h.shell->pickerOpen());
    QVERIFY(!h.shell->homeAnimationsRunning());
    // This call has to return by itself: the picker is still open, so a second one that waited for
    // a choice would block the test here.
    runTask(h.shell->showNodePicker());  // ignored while open
    NodePickerSheet *sheet = h.shell->pickerSheet();
    QVERIFY(sheet);
    // The sheet loads its nodes asynchronously, and choosing by index needs them to be there.
    QVERIFY(spinUntil([&] { return sheet->nodeCount() == 2; }));
    int closeRequests = 0;
    connect(h.shell.get(), &RootShellState::pickerCloseRequested, [&] { ++closeRequests; });
    // Index 1 is JP 1, the second node, so the connect below cannot be mistaken for a default to
    // the first.
    sheet->chooseNode(1);
    QCOMPARE(closeRequests, 1);  // the picker asks its route to close first
    QVERIFY(h.engine->connects.isEmpty());  // nothing until the route has closed
    h.shell->nodePickerClosed();  // the overlay's exit has ended
    runTask(std::move(picker));
    QVERIFY(!h.shell->pickerOpen());
    QVERIFY(!h.shell->pickerSheet());
    QCOMPARE(h.engine->connects, QStringList{"JP 1@s2"});
    // Choosing a node by hand switches the selection to manual and drops the automatic region, so
    // later connects keep to this choice.
    QCOMPARE(h.prefs.getString(planner_keys::kNodeSelection).value_or(""), QStringLiteral("manual"));
    QVERIFY(!h.shell->autoRegion());
  }

  // Closed by the barrier, or the shell signed out while the picker was up: nothing connects.
  void pickerClosedWithoutChoice_data() {
    QTest::addColumn<bool>("signOut");
    QTest::newRow("barrier") << false;
    QTest::newRow("sign-out") << true;
  }
  void pickerClosedWithoutChoice() {
    QFETCH(bool, signOut);
    Harness h;
    h.subs->nodes = {node("HK 1", "s1")};
    auto picker = h.shell->showNodePicker();
    QVERIFY(h.shell->pickerSheet());
    // Nobody reports the overlay as closed on sign-out, so dispose has to end the picker's wait
    // itself; if it did not, the task run below would never finish.
    if (signOut) h.shell->dispose();
    else h.shell->nodePickerClosed();
    runTask(std::move(picker));
    QVERIFY(h.engine->connects.isEmpty());
    QVERIFY(!h.shell->pickerSheet());
  }

};

// Runs on QCoreApplication without a GUI, so the tests need no display and work on state objects,
// not on rendered views.
QTEST_GUILESS_MAIN(TestRootShell)
#include "test_root_shell.moc"
