/*
 * Drives a node picker sheet through a scripted subscription source, a hand-moved clock, an
 * in-memory store and a probe that answers at once, so the tests need no network. A test fills a
 * Harness, calls make() to build the sheet from it, runs one or more loads and compares the
 * sheet's models, labels and recorded events. The region and node name must be set before make(),
 * which copies them into the options, while the source is read through a pointer and can be
 * rescripted between loads. The Harness has to outlive its sheet because the callbacks point back
 * into it.
 */
#include <QtTest>
#include <deque>
#include <map>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/node_picker/node_picker_sheet.h"
#include "services/connection/latency_test_service.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

using namespace velloran;
using velloran::test::spinUntil;

namespace {

// Without an explicit server the address comes from the name: "Tokyo 1" becomes "tokyo-1.test".
// Nodes with equal names would thus share an address, so keep names distinct within a list. An
// empty country leaves country_code out of extra altogether rather than storing an empty string.
ServerNode makeNode(const QString &name, const QString &country, const QString &server = {}) {
  ServerNode::Fields fields;
  fields.name = name;
  fields.server = server.isEmpty() ? name.toLower().replace(' ', '-') + ".test" : server;
  fields.port = 443;
  fields.type = QStringLiteral("vless");
  if (!country.isEmpty()) fields.extra = Json{{"country_code", country.toStdString()}};
  return ServerNode(std::move(fields));
}

// "JP:Tokyo 1" → a node in JP; ":Relay" → a node without a country.
QList<ServerNode> makeNodes(const QStringList &specs) {
  QList<ServerNode> nodes;
  for (const QString &spec : specs) {
    const auto parts = spec.split(':');
    // value() yields an empty string for a missing part instead of asserting. ":Relay" splits into
    // "" and "Relay", which gives the node no country. Text after a second colon would be dropped.
    nodes << makeNode(parts.value(1), parts.value(0));
  }
  return nodes;
}

// Answers every probe at once with 42 ms and counts the probes.
class InstantProbe final : public LatencyProbe {
 public:
  // Shared by both probe kinds, so a test can count measurements without caring which protocol was
  // used.
  int calls = 0;
  QCoro::Task<std::optional<int>> tcpConnect(QString, int) override {
    ++calls;
    co_return 42;
  }
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString, int) override {
    ++calls;
    co_return 42;
  }
};

// Scripted subscription: each load takes the next step; a held step waits for release().
struct FakeSource {
  enum class Check { Active, None, Fails };
  // One step scripts a whole load: the result of the subscription check and of the fetch that may
  // follow it.
  struct Step {
    Check check = Check::Active;
    std::optional<QList<ServerNode>> nodes;  // none: the fetch fails
  };
  std::deque<Step> steps;
  // The step in force. It stays when the queue runs dry, so a test can set it directly and leave
  // steps empty to give every load the same answer.
  Step last;
  int checks = 0;
  int fetches = 0;
  int clears = 0;
  // The force argument of each check, in call order.
  std::vector<bool> forced;
  // Stays on after release(), so a later check waits again on the new gate.
  bool hold = false;
  std::shared_ptr<Completion<void>> gate = std::make_shared<Completion<void>>();
  std::optional<QDateTime> updatedAt;

  void release() {
    // The fresh gate is put in place before the old one completes, so a check that begins as a
    // result of the completion waits on the new gate instead of passing through the finished one.
    // The local pointer keeps the old gate alive meanwhile.
    auto g = gate;
    gate = std::make_shared<Completion<void>>();
    g->complete(std::monostate{});
  }

  // The closures capture this, so the FakeSource must stay at its address for as long as the
  // returned source is used. A coroutine lambda reads its captures from the closure, not from its
  // own frame, so the closure must also outlive a suspended check.
  NodePickerSource source() {
    NodePickerSource s;
    s.hasActiveSubscription = [this](bool force) -> QCoro::Task<bool> {
      ++checks;
      forced.push_back(force);
      // The step is taken here and not in fetchNodes, so the check and the fetch of one load see
      // the same step. Taking it before the wait fixes the answer when the load starts, not when
      // it is released.
      if (!steps.empty()) {
        last = steps.front();
        steps.pop_front();
      }
      if (hold) {
        // The local copy keeps the awaited gate alive after release() has replaced the member.
        auto g = gate;
        co_await *g;
      }
      if (last.check == Check::Fails) throw std::runtime_error("network.unavailable");
      co_return last.check == Check::Active;
    };
    s.fetchNodes = [this](bool) -> QCoro::Task<QList<ServerNode>> {
      ++fetches;
      // No list means a failed fetch; an empty list is a successful fetch of zero nodes. The tests
      // depend on that difference.
      if (!last.nodes) throw std::runtime_error("Failed to fetch nodes: timeout");
      QList<ServerNode> copy = *last.nodes;  // co_return of a member would move out of it
      co_return copy;
    };
    s.lastUpdatedAt = [this] { return updatedAt; };
    s.clearCachedNodes = [this]() -> QCoro::Task<> {
      ++clears;
      co_return;
    };
    return s;
  }
};

struct Harness {
  // The latency service receives pointers to clock and store, so those members are declared before
  // it: they are built first and destroyed last. The start time, 14:00 local time on 5 March 2024,
  // is the "today" that the updatedAt rows are written against.
  ManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 0)).toMSecsSinceEpoch()};
  MemoryPreferenceStore store;
  std::shared_ptr<InstantProbe> probe = std::make_shared<InstantProbe>();
  LatencyTestService latency{LatencyTestService::Options{probe, &clock, &store}};
  FakeSource source;
  std::vector<QString> events;
  std::optional<QString> autoRegion;
  std::optional<QString> currentName;

  std::unique_ptr<NodePickerSheet> make() {
    NodePickerOptions options;
    options.latencyService = &latency;
    options.clock = &clock;
    options.source = source.source();
    options.activeAutoRegion = autoRegion;
    options.currentNodeName = currentName;
    options.onNodeSelected = [this](const ServerNode &node) { events.push_back("node:" + node.name()); };
    options.onAutoSelected = [this](const QString &code) { events.push_back("auto:" + code); };
    options.onOpenPlans = [this] { events.push_back("plans"); };
    auto sheet = std::make_unique<NodePickerSheet>(std::move(options));
    // The route callback writes to the same list as the answers, so the order of closing and
    // answering can be compared.
    sheet->setCloseRoute([this] { events.push_back("close"); });
    return sheet;
  }
  // Loads and waits until the load and any latency run it started have ended.
  static void load(NodePickerSheet &sheet, bool force) {
    velloran::test::runTask(sheet.loadNodes(force));
    // A latency run can go on after loadNodes() has finished, so waiting for the task alone would
    // let a test read unfinished results. A failed QVERIFY returns from this helper only; the
    // calling test continues with the failure recorded.
    QVERIFY(spinUntil([&] { return !sheet.busy(); }));
  }
};

// Row 0 is the "all" pill, so the group at index i of countryOptions() is found in row i + 1.
QVariant pill(NodePickerSheet &sheet, int row, int role) { return sheet.countries()->data(sheet.countries()->index(row), role); }
QVariant rowData(NodePickerSheet &sheet, int row, int role) { return sheet.rows()->data(sheet.rows()->index(row), role); }

}  // namespace

class TestNodePicker : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The expected texts are English and the locale is shared by all tests, so a test that changes
  // it must set it back.
  void initTestCase() { LocalizationScope::instance().setLocale("en"); }

  void regionFlag_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("flag");
    // A flag is a pair of regional indicator letters, counted from U+1F1E6 for A. J is 9 further
    // on, U+1F1EF, and P is 15 further on, U+1F1F5.
    const QString jp = QString::fromUtf8("\U0001F1EF\U0001F1F5");
    QTest::newRow("upper") << "JP" << jp;
    QTest::newRow("lower case gives the same flag") << "jp" << jp;
    QTest::newRow("all regions") << "*" << "";
    QTest::newRow("unknown group") << "OTHER" << "";
    QTest::newRow("three letters") << "JPN" << "";
    QTest::newRow("digit") << "J1" << "";
    QTest::newRow("empty") << "" << "";
  }
  void regionFlag() {
    QFETCH(QString, code);
    QFETCH(QString, flag);
    QCOMPARE(node_picker::regionFlag(code), flag);
  }

  void latencyPresentation_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("ms");  // -1: no value
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("tone");
    using S = NodeLatencyState;
    QTest::newRow("untested") << int(S::unknown) << -1 << "Untested" << int(NodeLatencyTone::Secondary);
    // The 80 ms value must not show: while a test is running the state decides both label and
    // tone.
    QTest::newRow("testing") << int(S::testing) << 80 << "Testing" << int(NodeLatencyTone::Warning);
    // The next four rows sit on both sides of the tone limits: 99 is the last Success value, 100
    // to 299 are Warning and 300 is the first Danger value.
    QTest::newRow("99 ms") << int(S::success) << 99 << "99ms" << int(NodeLatencyTone::Success);
    QTest::newRow("100 ms") << int(S::success) << 100 << "100ms" << int(NodeLatencyTone::Warning);
    QTest::newRow("299 ms") << int(S::success) << 299 << "299ms" << int(NodeLatencyTone::Warning);
    QTest::newRow("300 ms") << int(S::success) << 300 << "300ms" << int(NodeLatencyTone::Danger);
    // Shows the same dash as an unavailable node, but in the Danger tone instead of Secondary.
    QTest::newRow("success without value") << int(S::success) << -1 << QString::fromUtf8("—") << int(NodeLatencyTone::Danger);
    QTest::newRow("timeout") << int(S::timeout) << -1 << "Timeout" << int(NodeLatencyTone::Danger);
    QTest::newRow("unavailable") << int(S::unavailable) << -1 << QString::fromUtf8("—") << int(NodeLatencyTone::Secondary);
  }
  void latencyPresentation() {
    QFETCH(int, state);
    QFETCH(int, ms);
    QFETCH(QString, label);
    QFETCH(int, tone);
    NodeLatencyResult result;
    result.state = static_cast<NodeLatencyState>(state);
    if (ms >= 0) result.latencyMs = ms;
    QCOMPARE(node_picker::latencyLabel(result, false), label);
    QCOMPARE(int(node_picker::latencyTone(result)), tone);
  }

  void updatedAt_data() {
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("text");
    const QDate today(2024, 3, 5);
    QTest::newRow("today: time alone") << QDateTime(today, QTime(9, 5)) << "09:05";
    // Only 14 hours and 1 minute before the clock's time, so the calendar date must decide, not
    // whether 24 hours have passed.
    QTest::newRow("yesterday: month and day first") << QDateTime(today.addDays(-1), QTime(23, 59)) << "03-04 23:59";
    // Month and day equal today's, so this row fails if the year is left out of the comparison.
    // The year itself is not displayed.
    QTest::newRow("same day a year ago") << QDateTime(today.addYears(-1), QTime(7, 1)) << "03-05 07:01";
  }
  void updatedAt() {
    QFETCH(QDateTime, at);
    QFETCH(QString, text);
    Harness h;
    h.source.updatedAt = at;
    h.source.steps = {{FakeSource::Check::Active, makeNodes({"JP:Tokyo", "US:Dallas"})}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    QCOMPARE(sheet->nodeCountLabel(), "2 nodes available · Updated " + text);
  }

  void bodyHeightClamps() {
    QCOMPARE(node_picker::bodyHeight(400), 360.0);
    QCOMPARE(node_picker::bodyHeight(700), 520.0);
    QCOMPARE(node_picker::bodyHeight(1200), 590.0);
  }

  // Groups in first-seen order with the unknown group last and named "Other"; it has no
  // automatic row. The filter narrows the count line, the rows and the Recommended badge.
  void countryGroupsAndFilter() {
    Harness h;
    // A node without a country comes first on purpose: plain first-seen order would put OTHER at
    // the front, ahead of JP and US.
    h.source.steps = {{FakeSource::Check::Active,
                       makeNodes({":Relay A", "JP:Tokyo 1", "US:Dallas", ":Relay B", "JP:Osaka"})}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    QCOMPARE(sheet->countryOptions(), QStringList({"JP", "US", "OTHER"}));
    QCOMPARE(pill(*sheet, 0, NodePickerCountryModel::CodeRole).toString(), "all");
    QCOMPARE(pill(*sheet, 0, NodePickerCountryModel::CountRole).toInt(), 5);
    QCOMPARE(pill(*sheet, 1, NodePickerCountryModel::CountRole).toInt(), 2);
    QCOMPARE(pill(*sheet, 3, NodePickerCountryModel::NameRole).toString(), "Other");
    QCOMPARE(pill(*sheet, 3, NodePickerCountryModel::FlagRole).toString(), "");
    QCOMPARE(pill(*sheet, 3, NodePickerCountryModel::SemanticLabelRole).toString(), "Other, 2 nodes");
    QCOMPARE(sheet->autoTitle(), "All regions · Auto");
    QVERIFY(sheet->autoRowVisible());

    sheet->selectRegion("JP");
    QCOMPARE(sheet->rows()->rowCount(), 2);
    QCOMPARE(rowData(*sheet, 0, NodePickerRowModel::NameRole).toString(), "Tokyo 1");
    // Every node measures 42 ms, so latency cannot tell the rows apart; the badge is expected on
    // the first row of the filtered list and on no other.
    QVERIFY(rowData(*sheet, 0, NodePickerRowModel::RecommendedRole).toBool());
    QVERIFY(!rowData(*sheet, 1, NodePickerRowModel::RecommendedRole).toBool());
    QVERIFY(sheet->nodeCountLabel().startsWith("2 nodes available"));
    QCOMPARE(sheet->autoTitle(), QString::fromUtf8("\U0001F1EF\U0001F1F5 Japan · Auto"));
    QVERIFY(pill(*sheet, 1, NodePickerCountryModel::SelectedRole).toBool());
    QVERIFY(!pill(*sheet, 0, NodePickerCountryModel::SelectedRole).toBool());

    sheet->selectRegion("OTHER");
    QCOMPARE(sheet->rows()->rowCount(), 2);
    QVERIFY(!sheet->autoRowVisible());
    sheet->chooseAuto();  // no automatic row to choose
    // An empty list also shows that the refused choice did not close the route.
    QVERIFY(h.events.empty());

    sheet->selectRegion("all");
    QCOMPARE(sheet->rows()->rowCount(), 5);
    QCOMPARE(sheet->autoCode(), "*");
  }

  void selectionRules_data() {
    QTest::addColumn<QString>("autoRegion");  // "-": absent
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("autoSelected");
    QTest::addColumn<bool>("firstSelected");
    QTest::addColumn<bool>("firstRecommended");
    // The automatic row is selected only when the chosen region equals the filter, so JP chosen
    // with all shown selects nothing. The current name is "Tokyo 1" in every case, so the first
    // three rows also show that an automatic choice outranks a name match. In the last row the
    // picked node loses the badge.
    QTest::newRow("all regions chosen") << "*" << "all" << true << false << true;
    QTest::newRow("Japan chosen, Japan shown") << "JP" << "JP" << true << false << true;
    QTest::newRow("Japan chosen, all shown") << "JP" << "all" << false << false << true;
    QTest::newRow("manual pick of the first node") << "-" << "all" << false << true << false;
  }
  void selectionRules() {
    QFETCH(QString, autoRegion);
    QFETCH(QString, filter);
    QFETCH(bool, autoSelected);
    QFETCH(bool, firstSelected);
    QFETCH(bool, firstRecommended);
    Harness h;
    if (autoRegion != "-") h.autoRegion = autoRegion;
    h.currentName = "Tokyo 1";
    h.source.steps = {{FakeSource::Check::Active, makeNodes({"JP:Tokyo 1", "US:Dallas", "JP:Osaka"})}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    sheet->selectRegion(filter);
    QCOMPARE(sheet->autoSelected(), autoSelected);
    // Tokyo 1 is row 0 under both filters used here, so one index serves all cases.
    QCOMPARE(rowData(*sheet, 0, NodePickerRowModel::SelectedRole).toBool(), firstSelected);
    QCOMPARE(rowData(*sheet, 0, NodePickerRowModel::RecommendedRole).toBool(), firstRecommended);
    for (int row = 1; row < sheet->rows()->rowCount(); ++row)
      QVERIFY(!rowData(*sheet, row, NodePickerRowModel::SelectedRole).toBool());
  }

  // What each outcome of a load shows, and that only the back end's "no subscription" clears
  // the cached nodes.
  void loadOutcomes_data() {
    QTest::addColumn<int>("check");
    QTest::addColumn<int>("nodeCount");  // -1: the fetch fails
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("clears");
    using C = FakeSource::Check;
    QTest::newRow("nodes") << int(C::Active) << 3 << int(NodePickerView::List) << 0;
    QTest::newRow("no nodes") << int(C::Active) << 0 << int(NodePickerView::Empty) << 0;
    QTest::newRow("fetch fails") << int(C::Active) << -1 << int(NodePickerView::Error) << 0;
    // Nodes are scripted here and in the next row as well, to show that the check decides the view
    // whatever a fetch could deliver.
    QTest::newRow("no subscription") << int(C::None) << 3 << int(NodePickerView::NoSubscription) << 1;
    QTest::newRow("check fails") << int(C::Fails) << 3 << int(NodePickerView::Error) << 0;
  }
  void loadOutcomes() {
    QFETCH(int, check);
    QFETCH(int, nodeCount);
    QFETCH(int, view);
    QFETCH(int, clears);
    Harness h;
    FakeSource::Step step{static_cast<FakeSource::Check>(check), std::nullopt};
    // A count of 0 gives an empty list, which is a fetch that succeeds; -1 skips the assignment
    // and leaves nullopt, which makes the fetch throw.
    if (nodeCount >= 0) step.nodes = makeNodes(QStringList({"JP:A", "US:B", "SG:C"}).mid(0, nodeCount));
    h.source.steps = {step};
    // Holding the check suspends the load between start() and release(), which is the only stretch
    // where the Loading view can be observed reliably.
    h.source.hold = true;
    auto sheet = h.make();
    QCOMPARE(sheet->view(), int(NodePickerView::Empty));
    sheet->start();
    QCOMPARE(sheet->view(), int(NodePickerView::Loading));
    QCOMPARE(sheet->nodeCountLabel(), "Loading...");
    h.source.release();
    QVERIFY(spinUntil([&] { return !sheet->busy(); }));
    QCOMPARE(sheet->view(), view);
    QCOMPARE(h.source.clears, clears);
    // With no earlier list to keep, a failure takes over the whole view instead of adding a
    // banner.
    QVERIFY(!sheet->showErrorBanner());
    if (view == NodePickerView::Empty) {
      QCOMPARE(sheet->nodeCountLabel(), "0 nodes available");
      QVERIFY(!sheet->autoRowVisible());
      // Only the "all" pill is left when there are no groups.
      QCOMPARE(sheet->countries()->rowCount(), 1);
    }
    if (view == NodePickerView::Error) QCOMPARE(sheet->errorText(), "Failed to load nodes");
  }

  // A failed refresh keeps the list, the latency results and the cache and shows the banner;
  // the next good refresh clears it.
  void failedRefreshKeepsList() {
    Harness h;
    const auto nodes = makeNodes({"JP:Tokyo", "US:Dallas"});
    // The two middle steps fail in different places, first in the fetch and then in the check, so
    // the loop below covers both kinds of failure.
    h.source.steps = {{FakeSource::Check::Active, nodes},
                      {FakeSource::Check::Active, std::nullopt},
                      {FakeSource::Check::Fails, nodes},
                      {FakeSource::Check::Active, nodes}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    QCOMPARE(rowData(*sheet, 0, NodePickerRowModel::LatencyLabelRole).toString(), "42ms");
    for (int failure = 0; failure < 2; ++failure) {
      Harness::load(*sheet, true);
      QCOMPARE(sheet->view(), int(NodePickerView::List));
      QVERIFY(sheet->showErrorBanner());
      QCOMPARE(sheet->errorText(), "Failed to load nodes");
      QCOMPARE(sheet->rows()->rowCount(), 2);
      QCOMPARE(rowData(*sheet, 0, NodePickerRowModel::LatencyLabelRole).toString(), "42ms");
      QCOMPARE(h.source.clears, 0);
      QVERIFY(sheet->hasSubscription());
    }
    Harness::load(*sheet, true);
    QVERIFY(!sheet->showErrorBanner());
    QCOMPARE(sheet->errorText(), "");
  }

  void filterFallsBackToAll() {
    Harness h;
    h.source.steps = {{FakeSource::Check::Active, makeNodes({"JP:Tokyo", "US:Dallas"})},
                      {FakeSource::Check::Active, makeNodes({"JP:Tokyo", "JP:Osaka"})}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    // The second load brings no US node, so this filter loses its group and would otherwise leave
    // an empty list.
    sheet->selectRegion("US");
    QCOMPARE(sheet->visibleCount(), 1);
    Harness::load(*sheet, true);
    QVERIFY(!sheet->selectedRegion());
    QCOMPARE(sheet->visibleCount(), 2);
    QVERIFY(pill(*sheet, 0, NodePickerCountryModel::SelectedRole).toBool());
    QCOMPARE(sheet->autoCode(), "*");
  }

  // Forced refreshes are user-started runs: within 30 s of the last one the nodes reload but
  // nothing is tested.
  void forcedRefreshCooldown() {
    Harness h;
    const auto nodes = makeNodes({"JP:Tokyo", "US:Dallas", "SG:One"});
    // With steps left empty, every load in this test gets this same answer.
    h.source.last = {FakeSource::Check::Active, nodes};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    QCOMPARE(h.probe->calls, 3);
    Harness::load(*sheet, false);  // all fresh: no run
    QCOMPARE(h.probe->calls, 3);
    // The clock has not moved since the first run, yet all three nodes are tested again: an
    // automatic run does not start the 30 s wait.
    Harness::load(*sheet, true);  // user-started: tests all again
    QCOMPARE(h.probe->calls, 6);
    h.clock.advance(29'000);
    sheet->refresh();
    QVERIFY(spinUntil([&] { return !sheet->busy(); }));
    // The fourth load still fetches; only its latency run is held back.
    QCOMPARE(h.source.fetches, 4);
    QCOMPARE(h.probe->calls, 6);
    // 29 s + 2 s makes 31 s since the last user-started run, just past the limit, so three more
    // probes are expected.
    h.clock.advance(2'000);
    Harness::load(*sheet, true);
    QCOMPARE(h.probe->calls, 9);
    // The fourth entry comes from refresh(), which shows that it loads with force set.
    QCOMPARE(h.source.forced, std::vector<bool>({false, false, true, true, true}));
  }

  // Loads overlap only by being refused; a late answer after the dialog closed changes nothing.
  void overlapAndLateAnswers() {
    Harness h;
    h.source.last = {FakeSource::Check::Active, makeNodes({"JP:Tokyo"})};
    h.source.hold = true;
    auto sheet = h.make();
    sheet->start();
    QVERIFY(sheet->loading());
    sheet->refresh();  // disabled while loading
    velloran::test::runTask(sheet->loadNodes(true));  // refused at once
    // Still one check, so both extra loads were turned away before they reached the source.
    QCOMPARE(h.source.checks, 1);
    // Closing must come before release(), so that the held check resumes into a sheet that is
    // already closed.
    sheet->markClosed();
    h.source.release();
    // Lets queued continuations run before the test claims that nothing changed. Waiting for
    // busy() to fall would not work here, since the sheet stays in loading.
    QCoreApplication::processEvents();
    QCOMPARE(sheet->nodeCount(), 0);
    QCOMPARE(h.source.fetches, 0);
    QVERIFY(sheet->loading());  // the stale load leaves everything as it was
  }

  // A row or automatic choice closes the route first and answers once; plans do not close.
  void answers() {
    Harness h;
    h.source.steps = {{FakeSource::Check::Active, makeNodes({"JP:Tokyo", "US:Dallas"})}};
    {
      auto sheet = h.make();
      Harness::load(*sheet, false);
      sheet->openPlans();
      // Row 1 is Dallas. The two choices after it must add no event, and the earlier openPlans()
      // must not have used up the single answer.
      sheet->chooseNode(1);
      sheet->chooseNode(0);
      sheet->chooseAuto();
      QCOMPARE(h.events, std::vector<QString>({"plans", "close", "node:Dallas"}));
    }
    // The events belong to the Harness and outlast the first sheet. A second sheet is needed
    // because the first has already given its answer.
    h.events.clear();
    h.source.steps = {{FakeSource::Check::Active, makeNodes({"JP:Tokyo", "US:Dallas"})}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    sheet->selectRegion("US");
    sheet->chooseAuto();
    sheet->chooseAuto();
    // The automatic answer carries the code of the current filter, here US.
    QCOMPARE(h.events, std::vector<QString>({"close", "auto:US"}));
  }

  void chineseTexts() {
    LocalizationScope::instance().setLocale("zh");
    Harness h;
    h.source.steps = {{FakeSource::Check::Active, makeNodes({"JP:Tokyo", ":Relay"})}};
    auto sheet = h.make();
    Harness::load(*sheet, false);
    QCOMPARE(sheet->nodeCountLabel(), QString::fromUtf8("2 个可用节点"));
    QCOMPARE(pill(*sheet, 2, NodePickerCountryModel::NameRole).toString(), QString::fromUtf8("其他"));
    QCOMPARE(pill(*sheet, 1, NodePickerCountryModel::SemanticLabelRole).toString(), QString::fromUtf8("日本，1 个节点"));
    QCOMPARE(sheet->autoTitle(), QString::fromUtf8("全部地区 · 自动"));
    // Besides restoring the locale for other tests, this checks that an existing sheet gives its
    // texts in the new language without another load.
    LocalizationScope::instance().setLocale("en");
    QCOMPARE(pill(*sheet, 2, NodePickerCountryModel::NameRole).toString(), "Other");
  }
};

// Runs the slots under a QCoreApplication, enough for the event processing used here and without a
// display. The .moc include that follows is needed because the Q_OBJECT class is defined in a
// source file, not in a header.
QTEST_GUILESS_MAIN(TestNodePicker)
#include "test_node_picker.moc"
