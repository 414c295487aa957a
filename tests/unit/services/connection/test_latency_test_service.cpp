/*
 * Tests latency probing of server nodes on two levels: real loopback sockets exercise the probe,
 * its packets and the worker limit, while a scripted probe, a manual clock and a counting store
 * exercise caching, freshness, cooldown and batch joining. A test builds nodes, passes them to
 * testNodesLatency, then compares what the callback saw, what resultFor returns, what the nodes
 * carry and what reached the store. Results are filed under a key of name, server, port and type,
 * so tests vary the name or port to get separate entries. Responders, clocks and stores are
 * created before the service that points at them, so they outlive it.
 */
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>
#include <map>

#include "coro_test.h"
#include "services/connection/latency_test_service.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"
#include "utils/socket_probe.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;

namespace {

// These four values also form the node's cache key: name a, server fast, port 1 and type vless
// give "a|fast|1|vless". The extra object carries protocol settings such as obfs and is empty by
// default.
ServerNode makeNode(const QString &name, const QString &server, int port, const QString &type,
                    Json extra = Json::object()) {
  ServerNode::Fields fields;
  fields.name = name;
  fields.server = server;
  fields.port = port;
  fields.type = type;
  fields.extra = std::move(extra);
  return ServerNode(std::move(fields));
}

// A QUIC server as far as the probe sees one: each datagram is answered with a version
// negotiation packet after a delay; the peak of datagrams waiting for their answer is the
// number of probes running at once.
class UdpResponder {
 public:
  // Answer replies once after the delay, Silent counts the datagram and sends nothing back, and
  // JunkFirst sends two invalid replies at once, ahead of the delayed valid one.
  enum class Mode { Answer, Silent, JunkFirst };

  explicit UdpResponder(Mode mode = Mode::Answer, int delayMs = 30) : mode_(mode), delayMs_(delayMs) {
    // Port 0 lets the system choose a free port, so test runs side by side do not collide; port()
    // then reports the chosen one.
    QVERIFY(socket_.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { drain(); });
  }
  int port() const { return socket_.localPort(); }

  // Counted in each mode, Silent included, so a value of 0 proves that the probe sent nothing at
  // all.
  int received = 0;
  int peak = 0;
  QByteArray lastPacket;

 private:
  void drain() {
    // One readyRead may stand for several queued datagrams. Reading just one could leave the rest
    // waiting without a further signal, and the counts would come out too low.
    while (socket_.hasPendingDatagrams()) {
      const QNetworkDatagram datagram = socket_.receiveDatagram();
      ++received;
      lastPacket = datagram.data();
      if (mode_ == Mode::Silent) continue;
      const QHostAddress sender = datagram.senderAddress();
      const quint16 senderPort = static_cast<quint16>(datagram.senderPort());
      if (mode_ == Mode::JunkFirst) {
        // Both junk replies pass an explicit length, because a plain C string would end at the
        // first zero byte.
        socket_.writeDatagram(QByteArray("\x80\0\0\0\0\0", 6), sender, senderPort);  // too short
        socket_.writeDatagram(QByteArray("\x80\0\0\0\x01\x08\x08", 7), sender, senderPort);  // a version
      }
      // The datagram counts as outstanding from its arrival until its answer, and the highest
      // value seen is kept in peak: three datagrams arriving within one delay give 3.
      ++outstanding_;
      peak = std::max(peak, outstanding_);
      // The sender's address and port are copied into the lambda because the datagram is gone when
      // the timer fires. The lambda also uses this, so the responder has to outlive its pending
      // answers.
      QTimer::singleShot(delayMs_, [this, sender, senderPort] {
        // The count drops before the reply is sent, so a probe that starts because of this reply
        // is not counted as overlapping the one it follows.
        --outstanding_;
        socket_.writeDatagram(QByteArray("\x80\0\0\0\0\x08\x08\0\0\0\x01", 11), sender, senderPort);
      });
    }
  }

  Mode mode_;
  int delayMs_;
  int outstanding_ = 0;
  QUdpSocket socket_;
};

// Answers from a script and counts calls; a held probe waits until release().
class FakeProbe final : public LatencyProbe {
 public:
  std::map<QString, std::optional<int>> answers;  // by host; missing → nothing
  // TCP and QUIC probes share this counter. It rises before the hold, so a waiting probe is
  // already included.
  int calls = 0;
  bool hold = false;

  QCoro::Task<std::optional<int>> tcpConnect(QString host, int) override { co_return co_await answer(host); }
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString host, int) override {
    co_return co_await answer(host);
  }
  void release() {
    // The fresh gate is put in place before the old one completes. Completing may resume waiting
    // probes at once, and a probe started from there must wait for the next release instead of
    // finding an open gate.
    auto gate = gate_;
    gate_ = std::make_shared<Completion<void>>();
    gate->complete(std::monostate{});
  }

 private:
  QCoro::Task<std::optional<int>> answer(QString host) {
    ++calls;
    if (hold) {
      // The local copy keeps this gate alive during the wait, since release() replaces gate_ in
      // the meantime.
      auto gate = gate_;
      co_await *gate;
    }
    const auto it = answers.find(host);
    // A host without an entry gives nullopt, just like a real probe that got no reply.
    co_return it == answers.end() ? std::nullopt : it->second;
  }
  std::shared_ptr<Completion<void>> gate_ = std::make_shared<Completion<void>>();
};

class CountingStore final : public PreferenceStore {
 public:
  std::optional<Value> value(const QString &key) const override {
    ++reads;
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool setValue(const QString &key, const Value &v) override {
    ++writes;
    values[key] = v;
    return true;
  }
  bool remove(const QString &key) override { return values.erase(key) > 0; }

  // Mutable because value() is const and still has to count; lookups of a missing key count as
  // well.
  mutable int reads = 0;
  int writes = 0;
  std::map<QString, Value> values;
};

// Lets a test watch a batch it does not wait for. A QCoro task starts running at once, so the
// service has already gone as far as its first real wait when this returns. The service and the
// flag are held by reference and must outlive the task; the nodes are taken by value, so the
// caller's temporary list may go away.
QCoro::Task<> runAndFlag(LatencyTestService &service, QList<ServerNode> nodes, bool force, bool &done) {
  co_await service.testNodesLatency(std::move(nodes), force, false, {});
  done = true;
}

// One callback event. Keeping the key lets a test pick out the events of one node after several
// probes have interleaved.
struct Call {
  QString key;
  NodeLatencyResult result;
};

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies rows for the slot of
// the same name, which then runs once for each row. Every test builds its own objects, so the
// order of the tests does not matter.
class TestLatencyTestService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The workers on real sockets: min(nodes, 6) probes at once, two results per node, one save.
  void workersOnLoopbackResponder_data() {
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("peak");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("six") << 6 << 6;
    // More nodes than slots: the peak stays at 6, yet all 20 nodes must still be probed, so the
    // responder receives 20 datagrams and the callback sees 40 results.
    QTest::newRow("twenty") << 20 << 6;
  }
  void workersOnLoopbackResponder() {
    QFETCH(int, nodes);
    QFETCH(int, peak);
    // The 40 ms delay keeps the first probes waiting while the others start; with instant answers
    // the peak could stay below the real limit.
    UdpResponder responder(UdpResponder::Mode::Answer, 40);
    CountingStore store;
    // With no probe and no clock passed in, the service falls back to its own, so real datagrams
    // reach the responder.
    LatencyTestService service({nullptr, nullptr, &store});
    QList<ServerNode> list;
    // All nodes share one address and differ by name only, which is enough to give each its own
    // key and result.
    for (int i = 0; i < nodes; ++i) list.append(makeNode(QString("n%1").arg(i), "127.0.0.1", responder.port(), "hysteria2"));
    std::vector<Call> calls;
    runTask(service.testNodesLatency(list, false, false, [&](const ServerNode &node, const NodeLatencyResult &r) {
      calls.push_back({node.nodeKey(), r});
    }));
    QCOMPARE(responder.peak, peak);
    QCOMPARE(responder.received, nodes);
    QCOMPARE(int(calls.size()), 2 * nodes);
    for (const auto &node : list) {
      // Results of different nodes arrive interleaved, so the order testing, then success is
      // checked for each node on its own.
      std::vector<NodeLatencyState> states;
      for (const auto &call : calls) {
        if (call.key == node.nodeKey()) states.push_back(call.result.state);
      }
      QCOMPARE(states, (std::vector<NodeLatencyState>{NodeLatencyState::testing, NodeLatencyState::success}));
      // The measurement must also be visible on the caller's own nodes, not just in the service's
      // results.
      QVERIFY(node.latency().has_value());
      QCOMPARE(service.resultFor(node).latencyMs, node.latency());
    }
    // The store is written once for the whole batch, however many nodes it holds.
    QCOMPARE(store.writes, 1);
    QVERIFY(!service.shouldTest(list));
  }

  void probeOutcome_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("responder");  // tcp, tcp-closed, udp, udp-silent
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("datagrams");
    const int ok = int(NodeLatencyState::success), timeout = int(NodeLatencyState::timeout),
              unavailable = int(NodeLatencyState::unavailable);
    QTest::newRow("tcp listening") << "vless" << "127.0.0.1" << QByteArray("{}") << "tcp" << ok << 0;
    QTest::newRow("tcp by name") << "trojan" << "localhost" << QByteArray("{}") << "tcp" << ok << 0;
    // A refused connection is reported as timeout, whereas a UDP server that stays silent is
    // reported as unavailable.
    QTest::newRow("tcp refused") << "vmess" << "127.0.0.1" << QByteArray("{}") << "tcp-closed" << timeout << 0;
    QTest::newRow("hysteria2 answers") << "hysteria2" << "127.0.0.1" << QByteArray("{}") << "udp" << ok << 1;
    QTest::newRow("HY2 upper case") << "HY2" << "127.0.0.1" << QByteArray("{}") << "udp" << ok << 1;
    QTest::newRow("tuic answers") << "tuic" << "127.0.0.1" << QByteArray("{}") << "udp" << ok << 1;
    QTest::newRow("silent server") << "hysteria" << "127.0.0.1" << QByteArray("{}") << "udp-silent" << unavailable << 1;
    // The responder is listening here, so the 0 shows that the service decided by type alone and
    // sent no datagram.
    QTest::newRow("wireguard sends nothing") << "wireguard" << "127.0.0.1" << QByteArray("{}") << "udp" << unavailable << 0;
    QTest::newRow("wg sends nothing") << "wg" << "127.0.0.1" << QByteArray("{}") << "udp" << unavailable << 0;
    // An obfs-password without any obfs entry is enough to hold the probe back.
    QTest::newRow("obfs-password sends nothing")
        << "hysteria2" << "127.0.0.1" << QByteArray(R"({"obfs-password":"secret"})") << "udp" << unavailable << 0;
    QTest::newRow("obfs number sends nothing")
        << "hysteria2" << "127.0.0.1" << QByteArray(R"({"obfs":0})") << "udp" << unavailable << 0;
    // An obfs entry that is present but blank wins over the obfs-password beside it, so this node
    // is probed.
    QTest::newRow("blank obfs is probed")
        << "hysteria2" << "127.0.0.1" << QByteArray(R"({"obfs":"  ","obfs-password":"x"})") << "udp" << ok << 1;
  }
  void probeOutcome() {
    QFETCH(QString, type);
    QFETCH(QString, server);
    QFETCH(QByteArray, extra);
    QFETCH(QString, responder);
    QFETCH(int, state);
    QFETCH(int, datagrams);
    // Both servers exist in every row, so a TCP row also proves that no datagram went out by
    // mistake.
    UdpResponder udp(responder == "udp-silent" ? UdpResponder::Mode::Silent : UdpResponder::Mode::Answer, 5);
    QTcpServer tcp;
    QVERIFY(tcp.listen(QHostAddress(QHostAddress::LocalHost), 0));
    // The port is read before the server closes, because a closed QTcpServer reports port 0. After
    // the close, connections to the remembered port are refused.
    int port = responder.startsWith("udp") ? udp.port() : tcp.serverPort();
    if (responder == "tcp-closed") tcp.close();
    CountingStore store;
    LatencyTestService service({std::make_shared<NetworkLatencyProbe>(300), nullptr, &store});
    const ServerNode node = makeNode("n", server, port, type, *parseJson(extra.toStdString()));
    QElapsedTimer elapsed;
    elapsed.start();
    runTask(service.testNodesLatency({node}, true, false, {}));
    // The probe gives up after 300 ms, so 1500 ms leaves room for a slow machine and still catches
    // a probe that ignores its limit.
    QVERIFY2(elapsed.elapsed() < 1500, "the probe limit bounds the batch");
    QCOMPARE(int(service.resultFor(node).state), state);
    // A latency is present exactly when the state is success; timeout and unavailable carry none.
    QCOMPARE(service.resultFor(node).latencyMs.has_value(), state == int(NodeLatencyState::success));
    QCOMPARE(udp.received, datagrams);
    if (datagrams) {
      // The packet that forces a version negotiation.
      const QByteArray p = udp.lastPacket;
      // 1200 bytes is the smallest size QUIC allows for a datagram with a client's first packet.
      QCOMPARE(p.size(), 1200);
      // The mask drops the two lowest bits, so any value from 0xC0 to 0xC3 passes: both top bits
      // set and the next four clear.
      QVERIFY((static_cast<unsigned char>(p[0]) & 0xFC) == 0xC0);
      QCOMPARE(p.mid(1, 4), QByteArray("\x1A\x2A\x3A\x4A"));
      // Byte 5 is the length of the first connection ID, which fills bytes 6 to 13. Byte 14 is the
      // length of the second, which fills bytes 15 to 22, so the zero padding starts at 23.
      QCOMPARE(int(p[5]), 8);
      QCOMPARE(int(p[14]), 8);
      QCOMPARE(p.mid(23), QByteArray(1200 - 23, '\0'));
    }
  }

  void junkDatagramsDoNotEndTheProbe() {
    // The junk arrives at once and the valid answer 150 ms later. If junk ended the probe, the
    // time would be close to 0; the 140 ms bound below leaves 10 ms for timer rounding.
    UdpResponder responder(UdpResponder::Mode::JunkFirst, 150);
    NetworkLatencyProbe probe(1000);
    const auto ms = runTask(probe.quicVersionNegotiation("127.0.0.1", responder.port()));
    QVERIFY(ms.has_value());
    QVERIFY2(*ms >= 140, qPrintable(QString::number(*ms)));
  }

  void versionNegotiation_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("expected");
    // Seven bytes is the shortest form accepted: one flag byte, four version bytes that are all
    // zero, and two length bytes.
    QTest::newRow("seven bytes") << QByteArray("\x80\0\0\0\0\0\0", 7) << true;
    // The two length bytes claim eight bytes each while only one byte follows. It is still
    // accepted, so the check reads the start of the header and not the IDs.
    QTest::newRow("any first byte with the high bit") << QByteArray("\xFF\0\0\0\0\x08\x08\x01", 8) << true;
    QTest::newRow("six bytes") << QByteArray("\x80\0\0\0\0\0", 6) << false;
    QTest::newRow("short header") << QByteArray("\x40\0\0\0\0\0\0", 7) << false;
    QTest::newRow("a version") << QByteArray("\xC0\0\0\0\x01\0\0", 7) << false;
    // The probe packet carries a version other than zero, so a server that merely echoes it is not
    // taken for one that answered.
    QTest::newRow("the probe itself") << quic_probe::versionProbePacket() << false;
  }
  void versionNegotiation() {
    QFETCH(QByteArray, datagram);
    QFETCH(bool, expected);
    QCOMPARE(quic_probe::isVersionNegotiation(datagram), expected);
  }

  void nonLoopbackTargetsAreRefused() {
    if (!net::loopbackOnlyBuild()) QSKIP("only a loopback-only build refuses other addresses");
    NetworkLatencyProbe probe(2000);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!runTask(probe.tcpConnect("192.0.2.1", 443)).has_value());
    QVERIFY(!runTask(probe.quicVersionNegotiation("192.0.2.1", 443)).has_value());
    // Each probe may wait up to 2000 ms, so finishing both within 500 ms shows that the target was
    // refused up front and not tried until the limit.
    QVERIFY(elapsed.elapsed() < 500);
  }

  // The testing result carries the previous measurement; resultFor agrees while probing.
  void testingResultCarriesThePreviousLatency() {
    ManualClock clock;
    CountingStore store;
    auto probe = std::make_shared<FakeProbe>();
    LatencyTestService service({probe, &clock, &store});
    const ServerNode node = makeNode("a", "h1", 1, "vless");
    probe->answers["h1"] = 15;
    runTask(service.testNodesLatency({node}, true, false, {}));
    // The clock moves by hand, so this is exactly the time stored with the first result of 15 ms.
    const qint64 firstAt = clock.nowMs();
    clock.advance(1000);
    probe->answers["h1"] = 25;
    std::vector<NodeLatencyResult> seen;
    std::vector<NodeLatencyResult> during;
    runTask(service.testNodesLatency({node}, true, false, [&](const ServerNode &n, const NodeLatencyResult &r) {
      seen.push_back(r);
      // Asking the service from inside the callback shows that it has stored the new state before
      // it reports it.
      during.push_back(service.resultFor(n));
    }));
    QCOMPARE(int(seen.size()), 2);
    // The second run starts 1000 ms later, yet its testing result still shows 15 ms and the first
    // run's time, so a display can keep the old value until the new one arrives.
    QCOMPARE(seen[0], (NodeLatencyResult{NodeLatencyState::testing, 15, firstAt}));
    QCOMPARE(during[0].state, NodeLatencyState::testing);
    QCOMPARE(seen[1], (NodeLatencyResult{NodeLatencyState::success, 25, clock.nowMs()}));
    QCOMPARE(service.resultFor(node), seen[1]);
    QCOMPARE(node.latency(), 25);
    // Without a scripted answer the third run times out, and the earlier 25 ms must vanish from
    // both the node and the service.
    probe->answers.erase("h1");
    runTask(service.testNodesLatency({node}, true, false, {}));
    QCOMPARE(service.resultFor(node).state, NodeLatencyState::timeout);
    QVERIFY(!node.latency().has_value());
    QCOMPARE(service.latencyFor(node), std::nullopt);
  }

  void freshness_data() {
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("probed");
    QTest::newRow("4 minutes, unforced") << qint64(4 * 60'000) << false << false;
    // The limit is 300,000 ms and belongs to the stale side: an age of 299,999 is still fresh,
    // 300,000 is probed again.
    QTest::newRow("just under 5 minutes") << qint64(5 * 60'000 - 1) << false << false;
    QTest::newRow("5 minutes") << qint64(5 * 60'000) << false << true;
    QTest::newRow("4 minutes, forced") << qint64(4 * 60'000) << true << true;
  }
  void freshness() {
    QFETCH(qint64, ageMs);
    QFETCH(bool, force);
    QFETCH(bool, probed);
    ManualClock clock;
    CountingStore store;
    auto probe = std::make_shared<FakeProbe>();
    probe->answers["h"] = 10;
    LatencyTestService service({probe, &clock, &store});
    const ServerNode node = makeNode("a", "h", 1, "vless");
    const ServerNode untested = makeNode("b", "h", 1, "vless");
    // This forced run creates the result whose age the rest of the test varies.
    runTask(service.testNodesLatency({node}, true, false, {}));
    clock.advance(ageMs);
    QCOMPARE(service.shouldTest({node}), ageMs >= 5 * 60'000);
    // One node without a result makes the whole list due, whatever the age of the others; an empty
    // list is never due.
    QVERIFY(service.shouldTest({node, untested}));
    QVERIFY(!service.shouldTest({}));
    probe->calls = 0;
    runTask(service.testNodesLatency({node}, force, false, {}));
    QCOMPARE(probe->calls, probed ? 1 : 0);
  }

  void manualCooldown_data() {
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<bool>("secondRuns");
    QTest::newRow("10 s later") << qint64(10'000) << false;
    // The cooldown lasts 30,000 ms from the first manual run, and a run exactly at its end is
    // allowed.
    QTest::newRow("29.999 s later") << qint64(29'999) << false;
    QTest::newRow("30 s later") << qint64(30'000) << true;
  }
  void manualCooldown() {
    QFETCH(qint64, gapMs);
    QFETCH(bool, secondRuns);
    ManualClock clock;
    CountingStore store;
    auto probe = std::make_shared<FakeProbe>();
    LatencyTestService service({probe, &clock, &store});
    const QList<ServerNode> nodes{makeNode("a", "h", 1, "vless"), makeNode("b", "h", 2, "vless")};
    QVERIFY(service.canRunManualRefresh());
    // The third argument marks the run as manual, which starts the cooldown.
    runTask(service.testNodesLatency(nodes, true, true, {}));
    QCOMPARE(probe->calls, 2);
    QVERIFY(!service.canRunManualRefresh());
    clock.advance(gapMs);
    QCOMPARE(service.canRunManualRefresh(), secondRuns);
    int results = 0;
    // The call is forced as well, yet the cooldown wins: a run that comes too early probes
    // nothing, calls back for no node and saves nothing. An allowed run adds two probes and one
    // save, and reports twice for each of its two nodes.
    runTask(service.testNodesLatency(nodes, true, true, [&](const ServerNode &, const NodeLatencyResult &) { ++results; }));
    QCOMPARE(probe->calls, secondRuns ? 4 : 2);
    QCOMPARE(results, secondRuns ? 4 : 0);
    QCOMPARE(store.writes, secondRuns ? 2 : 1);
  }

  // An unforced call joins the running batch; a forced one starts its own.
  void runningBatchIsJoinedUnlessForced() {
    ManualClock clock;
    CountingStore store;
    auto probe = std::make_shared<FakeProbe>();
    // Held probes keep the first batch running while the next two calls arrive.
    probe->hold = true;
    LatencyTestService service({probe, &clock, &store});
    const ServerNode a = makeNode("a", "h", 1, "vless");
    const ServerNode b = makeNode("b", "h", 2, "vless");
    bool firstDone = false, joinedDone = false, forcedDone = false;
    auto t1 = runAndFlag(service, {a}, false, firstDone);
    auto t2 = runAndFlag(service, {b}, false, joinedDone);
    QCOMPARE(probe->calls, 1);  // b was not probed by the joining call
    QCOMPARE(service.resultFor(a).state, NodeLatencyState::testing);
    auto t3 = runAndFlag(service, {b}, true, forcedDone);
    QCOMPARE(probe->calls, 2);
    // Both held probes wait on the same gate, so one release ends both. No answers are scripted,
    // hence the two timeouts.
    probe->release();
    QVERIFY(spinUntil([&] { return firstDone && joinedDone && forcedDone; }, 2000));
    QCOMPARE(service.resultFor(a).state, NodeLatencyState::timeout);
    QCOMPARE(service.resultFor(b).state, NodeLatencyState::timeout);
  }

  // A failing callback ends the batch instead of leaving it (and every later caller) hanging.
  void failingCallbackEndsTheBatch() {
    ManualClock clock;
    CountingStore store;
    auto probe = std::make_shared<FakeProbe>();
    LatencyTestService service({probe, &clock, &store});
    const ServerNode a = makeNode("a", "h", 1, "vless");
    runTask(service.testNodesLatency({a}, true, false, [](const ServerNode &, const NodeLatencyResult &r) {
      // The callback throws on the final result only, after the service has already reported
      // testing.
      if (r.state != NodeLatencyState::testing) throw std::runtime_error("picker gone");
    }));
    QCOMPARE(service.resultFor(a).state, NodeLatencyState::timeout);
    QCOMPARE(store.writes, 1);
    // This call is unforced, so it would join the first batch if that were still counted as
    // running. The second probe shows that a new batch started.
    runTask(service.testNodesLatency({makeNode("b", "h", 2, "vless")}, false, false, {}));
    QCOMPARE(probe->calls, 2);
  }

  void cacheRoundTrips() {
    ManualClock clock(1'700'000'000'000);
    CountingStore store;
    auto probe = std::make_shared<FakeProbe>();
    probe->answers["fast"] = 12;
    const ServerNode a = makeNode("a", "fast", 1, "vless");
    const ServerNode b = makeNode("b", "slow", 2, "vless");
    const ServerNode c = makeNode("c", "slow", 3, "wireguard");
    {
      LatencyTestService service({probe, &clock, &store});
      runTask(service.testNodesLatency({a, b, c}, false, false, {}));
    }
    // A result without a latency is written without latencyMs, not with null or 0. The whole text
    // is compared, so the order of the fields counts too.
    QCOMPARE(std::get<QString>(store.values.at("node_latency_cache_v1")),
             QString(R"({"a|fast|1|vless":{"state":"success","latencyMs":12,"testedAt":1700000000000},)"
                     R"("b|slow|2|vless":{"state":"timeout","testedAt":1700000000000},)"
                     R"("c|slow|3|wireguard":{"state":"unavailable","testedAt":1700000000000}})"));
    LatencyTestService reloaded({probe, &clock, &store});
    // Reads are counted from here, so whatever the first service read does not matter. The second
    // ensureLoaded must not read again.
    const int readsBefore = store.reads;
    runTask(reloaded.ensureLoaded());
    runTask(reloaded.ensureLoaded());
    QCOMPARE(store.reads - readsBefore, 1);
    QCOMPARE(reloaded.resultFor(a), (NodeLatencyResult{NodeLatencyState::success, 12, 1'700'000'000'000}));
    QCOMPARE(reloaded.resultFor(b).state, NodeLatencyState::timeout);
    QCOMPARE(reloaded.resultFor(c).state, NodeLatencyState::unavailable);
    QCOMPARE(reloaded.latencyFor(a), 12);
    // Loaded results are fresh: an unforced batch probes nothing.
    probe->calls = 0;
    // The timeout stored for b counts as fresh too, so a failed node is not retried before its age
    // limit either.
    runTask(reloaded.testNodesLatency({a, b, c}, false, false, {}));
    QCOMPARE(probe->calls, 0);
  }

  // A batch before the first load keeps the persisted results of other nodes.
  void batchBeforeLoadKeepsPersistedEntries() {
    ManualClock clock(1'700'000'000'000);
    CountingStore store;
    // The entry belongs to a node outside the batch below. Had the save not merged the stored text
    // first, this entry would be lost.
    store.values["node_latency_cache_v1"] =
        QString(R"({"z|other|9|vless":{"state":"success","latencyMs":40,"testedAt":1699999990000}})");
    auto probe = std::make_shared<FakeProbe>();
    LatencyTestService service({probe, &clock, &store});
    runTask(service.testNodesLatency({makeNode("a", "h", 1, "vless")}, true, false, {}));
    const auto saved = parseJson(std::get<QString>(store.values.at("node_latency_cache_v1")));
    QVERIFY(saved && saved->contains("z|other|9|vless") && saved->contains("a|h|1|vless"));
  }

  void loadPersisted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("not json") << "{garbage" << QStringList{};
    QTest::newRow("a list") << R"([{"state":"success"}])" << QStringList{};
    // One bad entry does not spoil the rest: a has the wrong case, b an unknown state, c is no
    // object and d has no state. Only e is kept, although it has neither latency nor time.
    QTest::newRow("bad entries skipped")
        << R"({"a":{"state":"Success"},"b":{"state":"ok"},"c":5,"d":{"latencyMs":3},"e":{"state":"timeout"}})"
        << QStringList{"e"};
    QTest::newRow("empty text") << "" << QStringList{};
  }
  void loadPersisted() {
    QFETCH(QString, text);
    QFETCH(QStringList, loaded);
    CountingStore store;
    store.values["node_latency_cache_v1"] = text;
    ManualClock clock;
    LatencyTestService service({std::make_shared<FakeProbe>(), &clock, &store});
    runTask(service.ensureLoaded());
    // Loaded entries show in the next save, whatever their keys.
    runTask(service.testNodesLatency({makeNode("x", "h", 1, "vless")}, true, false, {}));
    QStringList found;
    const auto saved = parseJson(std::get<QString>(store.values.at("node_latency_cache_v1")));
    // Even after unreadable text the next save must be a proper JSON object.
    QVERIFY(saved && saved->is_object());
    for (const auto &[key, value] : saved->items()) {
      if (key != "x|h|1|vless") found.append(QString::fromStdString(key));
    }
    QCOMPARE(found, loaded);
  }

  void fromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("latency");   // -1: absent
    QTest::addColumn<qint64>("tested");  // -1: absent
    QTest::newRow("full") << QByteArray(R"({"state":"success","latencyMs":12,"testedAt":5})") << true << 12 << qint64(5);
    QTest::newRow("12.6 rounds to 13") << QByteArray(R"({"state":"success","latencyMs":12.6})") << true << 13 << qint64(-1);
    // Halves round up in both fields: 12.5 becomes 13 and 7.5 becomes 8.
    QTest::newRow("12.5 rounds up") << QByteArray(R"({"state":"success","latencyMs":12.5,"testedAt":7.5})") << true << 13 << qint64(8);
    // A latency of the wrong type is dropped on its own while the entry stays valid; a bad state
    // rejects the whole entry.
    QTest::newRow("latency as text dropped") << QByteArray(R"({"state":"timeout","latencyMs":"12"})") << true << -1 << qint64(-1);
    QTest::newRow("state case differs") << QByteArray(R"({"state":"Success"})") << false << -1 << qint64(-1);
    QTest::newRow("state not text") << QByteArray(R"({"state":2})") << false << -1 << qint64(-1);
    QTest::newRow("no state") << QByteArray(R"({"latencyMs":3})") << false << -1 << qint64(-1);
    QTest::newRow("not a map") << QByteArray(R"("success")") << false << -1 << qint64(-1);
  }
  void fromJson() {
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QFETCH(int, latency);
    QFETCH(qint64, tested);
    const auto result = NodeLatencyResult::fromJson(*parseJson(json.toStdString()));
    QCOMPARE(result.has_value(), accepted);
    // Rejected input has no fields left to compare.
    if (!result) return;
    QCOMPARE(result->latencyMs.value_or(-1), latency);
    QCOMPARE(result->testedAtMs.value_or(-1), tested);
    // toJson leaves absent values out and reads back the same.
    QCOMPARE(NodeLatencyResult::fromJson(result->toJson()), result);
  }

  void udpTransportTypes() {
    // HY2 in upper case shows that the type is matched without regard to case.
    for (const QString type : {"hysteria2", "HY2", "hysteria", "tuic", "wireguard", "wg"}) {
      QVERIFY2(LatencyTestService::usesUdpTransport(makeNode("a", "h", 1, type)), qPrintable(type));
    }
    for (const QString type : {"vless", "vmess", "trojan", "ss", "anytls"}) {
      QVERIFY2(!LatencyTestService::usesUdpTransport(makeNode("a", "h", 1, type)), qPrintable(type));
    }
  }
};

// The sockets and timers need an event loop but no window system, so the guiless main is enough.
QTEST_GUILESS_MAIN(TestLatencyTestService)
#include "test_latency_test_service.moc"
