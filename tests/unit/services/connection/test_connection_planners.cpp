/*
 * Exercises the choice logic around connecting: which nodes to try and in what order, which nodes
 * join an automatic group, when a subscription is due for refresh, and how a pinned line is stored
 * and found again. Helpers build nodes from names, and lists are mostly compared by name so that a
 * failure prints something readable. Selection and pin tests read and write through an in-memory
 * preference store. QtTest calls init() and cleanup() around each data row as well as each plain
 * test, so a value stored by one row is gone in the next.
 */
#include <QtTest>

#include "models/server_node.h"
#include "services/connection/connection_planners.h"
#include "utils/preference_store.h"

using namespace velloran;

namespace {

// An empty server is derived from the name, "C3" giving "c3.example", so nodes with different
// names get different endpoints unless a test passes the server itself.
ServerNode node(const QString &name, const QString &type = "trojan", const QString &server = {}, int port = 443) {
  ServerNode::Fields f;
  f.name = name;
  f.type = type;
  f.server = server.isEmpty() ? name.toLower() + ".example" : server;
  f.port = port;
  f.credential = "pw";
  return ServerNode(f);
}

QList<ServerNode> nodes(const QStringList &names) {
  QList<ServerNode> out;
  for (const QString &n : names) out << node(n);
  return out;
}

QStringList names(const QList<ServerNode> &list) {
  QStringList out;
  for (const ServerNode &n : list) out << n.name();
  return out;
}

}  // namespace

class TestConnectionPlanners : public QObject {
  Q_OBJECT

  MemoryPreferenceStore *store = nullptr;
  std::unique_ptr<ScopedPreferenceStore> scope;

 private Q_SLOTS:
  void init() {
    store = new MemoryPreferenceStore;
    scope = std::make_unique<ScopedPreferenceStore>(*store);
  }
  void cleanup() {
    // The scope goes first because it was built on *store; deleting the store earlier would leave
    // it referring to a dead object.
    scope.reset();
    delete store;
  }

  void candidates_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QStringList>("expected");
    // When the chosen region has nodes, the others are dropped and the list order is kept.
    QTest::newRow("chosen region alone") << QStringList{"HK1", "JP1", "US1", "JP2", "HK2", "HK3"} << "JP"
                                         << QStringList{"JP1", "JP2"};
    QTest::newRow("chosen region missing: first fallback, then the rest")
        << QStringList{"US1", "HK1", "X1", "HK2"} << "JP" << QStringList{"HK1", "HK2", "US1", "X1"};
    QTest::newRow("any region") << QStringList{"US1", "HK1", "X1", "HK2"} << "*" << QStringList{"HK1", "HK2", "US1", "X1"};
    // Without an HK node the next fallback present is SG, so SG1 moves ahead of DE1 although DE1
    // is listed first; the rest keep their order.
    QTest::newRow("later fallback") << QStringList{"DE1", "US1", "SG1"} << "*" << QStringList{"SG1", "DE1", "US1"};
    QTest::newRow("no fallback region") << QStringList{"DE1", "X1", "FR1"} << "*" << QStringList{"DE1", "X1", "FR1"};
    // OTHER selects names that carry no known region, which is why HK1 is left out.
    QTest::newRow("the other bucket") << QStringList{"X1", "HK1", "X2"} << "OTHER" << QStringList{"X1", "X2"};
  }
  void candidates() {
    QFETCH(QStringList, list);
    QFETCH(QString, region);
    QTEST(names(RegionAutoPlanner::candidates(nodes(list), region)), "expected");
  }

  void groups() {
    const ServerNode primary = node("P", "vless", "p.example");
    // None of these three may join: the first shares the primary's endpoint, and the other two are
    // WireGuard under two spellings. Of the ten plain nodes added next, four are taken, making a
    // group of five with the primary.
    QList<ServerNode> candidates{node("same endpoint", "vless", "p.example"), node("W", "WireGuard"), node("G", "wg")};
    for (int i = 1; i <= 10; ++i) candidates << node(QStringLiteral("C%1").arg(i));
    const QList<ServerNode> group = AutoGroupPlanner::select(primary, candidates);
    QCOMPARE(names(group), (QStringList{"P", "C1", "C2", "C3", "C4"}));
    QVERIFY(group.first() == primary);

    // Duplicate endpoints among the candidates are taken once.
    QCOMPARE(names(AutoGroupPlanner::select(primary, {node("A", "trojan", "a"), node("A2", "trojan", "a"),
                                                      node("B", "trojan", "a", 444)})),
             (QStringList{"P", "A", "B"}));

    const ServerNode wg = node("WG", "wireguard");
    QVERIFY(!AutoGroupPlanner::supportsGroup(wg));
    QVERIFY(AutoGroupPlanner::supportsGroup(primary));
    // A WireGuard primary stays alone even though usable candidates are on offer.
    QCOMPARE(names(AutoGroupPlanner::select(wg, candidates)), QStringList{"WG"});
  }

  void autoRegion_data() {
    QTest::addColumn<QString>("stored");  // "<absent>" for no value
    QTest::addColumn<QString>("region");  // "<manual>" for nothing
    QTest::newRow("absent") << "<absent>" << "*";
    QTest::newRow("empty") << "" << "*";
    QTest::newRow("manual") << "manual" << "<manual>";
    QTest::newRow("auto without region") << "auto:" << "*";
    QTest::newRow("auto JP") << "auto:JP" << "JP";
    // The comparison is case-sensitive, so "Manual" is not manual mode and falls back to automatic
    // choice in any region.
    QTest::newRow("unrecognised") << "Manual" << "*";
  }
  void autoRegion() {
    QFETCH(QString, stored);
    if (stored != "<absent>") store->setString(planner_keys::kNodeSelection, stored);
    QTEST(NodeSelectionPreference::autoRegion().value_or("<manual>"), "region");
  }

  void selectionWrites() {
    NodeSelectionPreference::setAuto("SG");
    // Key and value are spelled out here, so a change to the stored form fails the test even if
    // the constant changes with it.
    QCOMPARE(store->getString("node_selection_v1"), QStringLiteral("auto:SG"));
    NodeSelectionPreference::setManual();
    QCOMPARE(store->getString("node_selection_v1"), QStringLiteral("manual"));
  }

  void refreshPolicy_data() {
    QTest::addColumn<qint64>("ageMs");  // -1: never updated
    QTest::addColumn<bool>("refresh");
    QTest::newRow("never") << qint64(-1) << true;
    // 1,799,000 ms is one second short of the limit; the next row, 1,800,000 ms, shows that the
    // limit itself already counts as due.
    QTest::newRow("29:59") << qint64(29 * 60'000 + 59'000) << false;
    QTest::newRow("30:00") << qint64(30 * 60'000) << true;
    // A negative age puts the last update an hour after now, as after a clock change, and that
    // does not trigger a refresh.
    QTest::newRow("in the future") << qint64(-3'600'000) << false;
  }
  void refreshPolicy() {
    QFETCH(qint64, ageMs);
    const qint64 now = 1'700'000'000'000;
    const std::optional<qint64> last = ageMs == -1 ? std::nullopt : std::optional<qint64>(now - ageMs);
    QTEST(SubscriptionRefreshPolicy::shouldRefresh(last, now), "refresh");
  }

  void diff() {
    const ServerNode current = node("A", "trojan", "a.example", 443);
    QVERIFY(!SubscriptionDiff::changedEndpoint(current, {node("B")}));
    QVERIFY(!SubscriptionDiff::changedEndpoint(current, {node("A", "trojan", "a.example", 443)}));
    const QList<ServerNode> moved{node("A", "trojan", "a.example", 8443), node("A", "trojan", "z.example")};
    // Both entries carry the name and both differ from the current endpoint; the earlier one is
    // returned.
    QVERIFY(SubscriptionDiff::changedEndpoint(current, moved) == moved[0]);
    // Only the first node of that name is looked at.
    QVERIFY(!SubscriptionDiff::changedEndpoint(current, {node("A", "trojan", "a.example", 443), moved[0]}));
    QVERIFY(SubscriptionDiff::containsName(moved, "A"));
    QVERIFY(!SubscriptionDiff::containsName(moved, "A "));
  }

  void pinnedLine() {
    ServerNode::Fields f;
    f.name = "  Pinned  ";
    f.type = "Trojan";
    f.server = " h.example ";
    f.port = 443;
    f.credential = "pw";
    f.extra = Json{{"sni", "sni.example"}};
    const ServerNode pinned(f);
    // A fixed literal ties down the hash: if its input or normalisation changed, hashes already
    // stored would no longer match their nodes.
    const QString hash = QStringLiteral("596bdaf10fcf688c5294b980ce8499939695f70d0bdc20a26cad6ef56e483a53");
    QCOMPARE(PinnedLine::endpointHash(pinned), hash);

    PinnedLine::remember(pinned);
    // The name is stored with its spaces and trimmed when pinnedName() reads it.
    QCOMPARE(store->getString("last_node_name"), QStringLiteral("  Pinned  "));
    QCOMPARE(store->getString("pinned_node_endpoint_v1"), hash);
    QCOMPARE(PinnedLine::storedEndpoint(), hash);

    QVERIFY(!PinnedLine::pinnedName());  // automatic selection has no pinned line
    NodeSelectionPreference::setManual();
    QCOMPARE(PinnedLine::pinnedName(), QStringLiteral("Pinned"));
    store->setString("last_node_name", "   ");
    QVERIFY(!PinnedLine::pinnedName());
    store->setString("pinned_node_endpoint_v1", "  ");
    QVERIFY(!PinnedLine::storedEndpoint());
  }

  void pinnedFind() {
    ServerNode::Fields f;
    // The padded name does not equal "Line", since find() compares the node's name untrimmed.
    f.name = " Line ";
    f.type = "trojan";
    f.server = "h.example";
    f.port = 443;
    const ServerNode spaced(f);
    const QString hash = PinnedLine::endpointHash(spaced);
    const ServerNode byName = node("Line", "trojan", "other.example");

    // A name match wins over a hash match.
    QVERIFY(PinnedLine::find({spaced, byName}, QStringLiteral("Line"), hash) == byName);
    // The spaced name is found only through its hash.
    QVERIFY(PinnedLine::find({spaced}, QStringLiteral("Line"), hash) == spaced);
    // A missing hash and an empty one both switch off the lookup by endpoint.
    QVERIFY(!PinnedLine::find({spaced}, QStringLiteral("Line"), std::nullopt));
    QVERIFY(!PinnedLine::find({spaced}, QStringLiteral("Line"), QString()));
    // Two nodes on the stored endpoint: ambiguous.
    f.name = "Twin";
    // The name is not part of the hash. If it were, the first node alone would match and be
    // returned.
    QVERIFY(!PinnedLine::find({spaced, ServerNode(f)}, std::nullopt, hash));
  }
};

QTEST_GUILESS_MAIN(TestConnectionPlanners)
#include "test_connection_planners.moc"
