#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>

#include "coro_test.h"
#include "proxy_standins.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::spinUntil;

namespace {

QString coreDir() { return qEnvironmentVariable("VELLORAN_TEST_BUNDLE") + "/Contents/Resources/sing-box-bin"; }
QString coreProgram() { return coreDir() + "/sing-box"; }

// A system-proxy document of the shape the client writes.
Json validDocument() {
  // Paths are bare file names, so they resolve only when the core is started in coreDir(), where
  // the .srs files lie.
  Json ruleSets = Json::array();
  for (const char *name : {"geosite-cn", "geosite-cn-cdn", "geosite-private", "geosite-foreign", "geoip-cn"}) {
    ruleSets.push_back({{"tag", name}, {"type", "local"}, {"format", "binary"}, {"path", std::string(name) + ".srs"}});
  }
  // The mutations below address entries by index, so the order here matters. Outbounds 1 and 2 are
  // the nodes, 3 is direct and 4 is block; route rule 3 is the private-address rule and 5 the
  // geosite-foreign one. Both inbounds listen on port 0, which lets the system pick a free port,
  // and startCore() reads the result from the log.
  return Json{
      {"log", {{"level", "info"}, {"timestamp", true}}},
      {"dns",
       {{"servers", Json::array({{{"tag", "remote"}, {"type", "udp"}, {"server", "8.8.8.8"}, {"detour", "proxy"}},
                                 {{"tag", "local"}, {"type", "local"}}})},
        {"rules", Json::array({{{"domain", {"node.example"}}, {"server", "local"}},
                               {{"rule_set", {"geosite-cn", "geosite-cn-cdn", "geosite-private"}}, {"server", "local"}}})},
        {"final", "remote"},
        {"strategy", "prefer_ipv4"}}},
      {"inbounds", Json::array({{{"type", "socks"}, {"tag", "socks-in"}, {"listen", "127.0.0.1"}, {"listen_port", 0}},
                                {{"type", "http"}, {"tag", "http-in"}, {"listen", "127.0.0.1"}, {"listen_port", 0}}})},
      {"outbounds", Json::array({{{"type", "urltest"}, {"tag", "proxy"}, {"outbounds", {"node-0", "node-1"}},
                                  {"url", "https://check.invalid/generate_204"}, {"interval", "3m"}, {"tolerance", 150},
                                  {"interrupt_exist_connections", true}},
                                 {{"type", "vless"}, {"tag", "node-0"}, {"server", "node.example"}, {"server_port", 443}, {"uuid", "u"}},
                                 {{"type", "trojan"}, {"tag", "node-1"}, {"server", "node.example"}, {"server_port", 443}, {"password", "p"}},
                                 {{"type", "direct"}, {"tag", "direct"}},
                                 {{"type", "block"}, {"tag", "block"}}})},
      {"route",
       {{"rules", Json::array({{{"action", "sniff"}},
                               {{"protocol", "dns"}, {"action", "hijack-dns"}},
                               {{"ip_version", 6}, {"action", "reject"}},
                               {{"ip_is_private", true}, {"outbound", "direct"}},
                               {{"rule_set", {"geosite-private", "geosite-cn", "geosite-cn-cdn"}}, {"outbound", "direct"}},
                               {{"rule_set", {"geosite-foreign"}}, {"outbound", "proxy"}},
                               {{"action", "resolve"}, {"server", "remote"}, {"strategy", "prefer_ipv4"}},
                               {{"rule_set", {"geoip-cn"}}, {"outbound", "direct"}}})},
        {"rule_set", ruleSets},
        {"auto_detect_interface", true},
        {"default_domain_resolver", "local"},
        {"final", "proxy"}}}};
}

using Mutation = std::function<void(Json &)>;

// Reads until the peer closes or want appears.
QByteArray exchange(QTcpSocket &socket, const QByteArray &send, const QByteArray &want = {}, int ms = 5000) {
  QByteArray got;
  // Qt buffers writes while a socket is still connecting, so callers may send straight after
  // connectToHost() without waiting.
  if (!send.isEmpty()) socket.write(send);
  // With an empty want only the peer's close ends the wait early. A caller that keeps the
  // connection open must therefore pass the bytes that finish its step, or it waits out the full
  // time.
  spinUntil([&] {
    got += socket.readAll();
    return (!want.isEmpty() && got.contains(want)) || socket.state() == QAbstractSocket::UnconnectedState;
  }, ms);
  // Picks up bytes that arrived between the last poll and the return, and whatever there is after
  // a timeout.
  return got + socket.readAll();
}

}  // namespace

class TestSingboxStandin : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
  }
  // Uses kill and not terminate, because one test leaves a core that ignores SIGTERM. The wait
  // lets the process end before its QProcess is destroyed.
  void cleanup() {
    if (core_ && core_->state() != QProcess::NotRunning) {
      core_->kill();
      core_->waitForFinished();
    }
    core_.reset();
  }

  // Checks the bundle layout the other tests depend on: the MacOS folder, an executable core and
  // the five rule-set files beside it.
  void bundleFixtureLayout() {
    QVERIFY(QFileInfo(qEnvironmentVariable("VELLORAN_TEST_BUNDLE") + "/Contents/MacOS").isDir());
    QVERIFY(QFileInfo(coreProgram()).isExecutable());
    for (const char *name : {"geosite-cn", "geosite-cn-cdn", "geosite-private", "geosite-foreign", "geoip-cn"}) {
      QVERIFY2(QFileInfo::exists(coreDir() + "/" + name + ".srs"), name);
    }
  }

  void checkAcceptsAValidDocument() {
    const auto [code, out, err] = check(validDocument());
    QCOMPARE(code, 0);
    // The legacy block outbound still passes, with the deprecation named.
    QVERIFY2(err.contains("WARN") && err.contains("legacy special outbounds"), qPrintable(err));
    QVERIFY(!err.contains("FATAL"));
  }

  void checkRefuses_data() {
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("reason");
    QTest::newRow("dangling dns detour") << Mutation([](Json &d) { d["dns"]["servers"][0]["detour"] = "nowhere"; }) << "outbound not found: nowhere";
    QTest::newRow("dns rule server") << Mutation([](Json &d) { d["dns"]["rules"][0]["server"] = "bootstrap"; }) << "dns server not found: bootstrap";
    QTest::newRow("dns final") << Mutation([](Json &d) { d["dns"]["final"] = "gone"; }) << "dns.final: dns server not found: gone";
    // Rule 3 sends private addresses to direct. Its new target is not declared, and neither is the
    // one used for route.final in the next row.
    QTest::newRow("route rule outbound") << Mutation([](Json &d) { d["route"]["rules"][3]["outbound"] = "lost"; }) << "outbound not found: lost";
    QTest::newRow("route final") << Mutation([](Json &d) { d["route"]["final"] = "lost"; }) << "route.final: outbound not found: lost";
    // Replaces the group's second member, so the group keeps its two entries but one of them leads
    // nowhere.
    QTest::newRow("urltest member") << Mutation([](Json &d) { d["outbounds"][0]["outbounds"][1] = "node-7"; }) << "outbound not found: node-7";
    QTest::newRow("default resolver") << Mutation([](Json &d) { d["route"]["default_domain_resolver"] = "bootstrap"; }) << "dns server not found: bootstrap";
    QTest::newRow("outbound resolver") << Mutation([](Json &d) { d["outbounds"][1]["domain_resolver"] = "bootstrap"; }) << "dns server not found: bootstrap";
    QTest::newRow("undeclared rule set") << Mutation([](Json &d) { d["route"]["rules"][5]["rule_set"] = {"geosite-ads"}; }) << "rule-set not found: geosite-ads";
    // The reference sits one level down, inside the rules of a logical rule, so the check has to
    // descend into nested rules to find it.
    QTest::newRow("rule set in a logical rule") << Mutation([](Json &d) {
      d["route"]["rules"].push_back({{"type", "logical"}, {"mode", "and"}, {"rules", Json::array({{{"rule_set", {"nope"}}}})}, {"outbound", "direct"}});
    }) << "rule-set not found: nope";
    // The tag stays declared, so the references still resolve and the failure comes from opening
    // the file.
    QTest::newRow("missing rule-set file") << Mutation([](Json &d) { d["route"]["rule_set"][2]["path"] = "missing.srs"; }) << "open missing.srs: no such file or directory";
    QTest::newRow("geosite rule item") << Mutation([](Json &d) { d["route"]["rules"][3] = {{"geosite", {"cn"}}, {"outbound", "direct"}}; }) << "geosite rule item is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0";
    QTest::newRow("geoip dns rule item") << Mutation([](Json &d) { d["dns"]["rules"][0] = {{"geoip", {"cn"}}, {"server", "local"}}; }) << "geoip rule item is deprecated";
    QTest::newRow("geosite route option") << Mutation([](Json &d) { d["route"]["geosite"] = Json::object(); }) << "geosite database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0";
    QTest::newRow("unknown outbound type") << Mutation([](Json &d) { d["outbounds"][2]["type"] = "warp"; }) << "unknown outbound type: warp";
    QTest::newRow("unknown inbound type") << Mutation([](Json &d) { d["inbounds"][0]["type"] = "sock5"; }) << "unknown inbound type: sock5";
    // Entry 4 is the block outbound; renamed, it collides with direct at index 3.
    QTest::newRow("duplicate tag") << Mutation([](Json &d) { d["outbounds"][4]["tag"] = "direct"; }) << "duplicate outbound tag: direct";
    // The text holds a usable number, yet the type is what counts: a string is refused where a
    // number belongs, with the index of the inbound in the message.
    QTest::newRow("port as text") << Mutation([](Json &d) { d["inbounds"][1]["listen_port"] = "10809"; }) << "inbounds[1].listen_port: json: cannot unmarshal string";
    QTest::newRow("tolerance as text") << Mutation([](Json &d) { d["outbounds"][0]["tolerance"] = "150"; }) << "tolerance: json: cannot unmarshal string";
    // A number, but not an integer, so the message speaks of a number and not of a string.
    QTest::newRow("fractional port") << Mutation([](Json &d) { d["outbounds"][1]["server_port"] = 443.5; }) << "server_port: json: cannot unmarshal number";
    QTest::newRow("unknown top-level key") << Mutation([](Json &d) { d["routes"] = Json::object(); }) << "unknown field \"routes\"";
    QTest::newRow("section of the wrong type") << Mutation([](Json &d) { d["inbounds"] = Json::object(); }) << "inbounds: json: cannot unmarshal object";
    // A single letter is missing from route_exclude_address, and the field must be refused, not
    // skipped, or such a slip in the client would pass unnoticed.
    QTest::newRow("misspelt tun field") << Mutation([](Json &d) {
      d["inbounds"].insert(d["inbounds"].begin(), Json{{"type", "tun"}, {"tag", "tun-in"}, {"route_exclude_adress", {"17.0.0.0/8"}}});
    }) << "unknown field \"route_exclude_adress\"";
    // Unlike the misspelt field, this one is recognised, and the message says it was removed.
    QTest::newRow("removed tun address field") << Mutation([](Json &d) {
      d["inbounds"].push_back(Json{{"type", "tun"}, {"tag", "tun-in"}, {"inet4_address", "172.19.0.1/30"}});
    }) << "removed in sing-box 1.12.0";
    QTest::newRow("rule without outbound") << Mutation([](Json &d) { d["route"]["rules"][3].erase("outbound"); }) << "missing outbound field";
  }
  void checkRefuses() {
    QFETCH(Mutation, mutate);
    QFETCH(QString, reason);
    Json doc = validDocument();
    mutate(doc);
    const auto [code, out, err] = check(doc);
    QVERIFY(code != 0);
    // The reason must come with the FATAL prefix. Searching for a part of the text leaves the
    // wording around it free.
    QVERIFY2(err.contains("FATAL[0000] ") && err.contains(reason), qPrintable(err));
  }

  void checkRefusesInvalidJson() {
    // Written by hand and run through runCheck(), since check() takes a Json value and could not
    // produce broken text.
    writeFile("singbox-config.json", "{\"log\": ");
    const auto [code, out, err] = runCheck();
    QCOMPARE(code, 1);
    QVERIFY2(err.contains("decode config at "), qPrintable(err));
  }

  void checkWarnsAboutDeprecatedForms_data() {
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("warning");
    QTest::newRow("dns outbound") << Mutation([](Json &d) { d["outbounds"].push_back({{"type", "dns"}, {"tag", "dns-out"}}); }) << "legacy special outbounds";
    QTest::newRow("inbound sniff") << Mutation([](Json &d) { d["inbounds"][0]["sniff"] = true; }) << "legacy inbound fields";
    QTest::newRow("legacy dns address") << Mutation([](Json &d) {
      // Replaces the local server as a whole, so its type goes and the address form remains. The
      // tag stays the same, which keeps the rules that name it valid.
      d["dns"]["servers"][1] = {{"tag", "local"}, {"address", "local"}};
    }) << "legacy DNS server formats is deprecated in sing-box 1.12.0";
  }
  void checkWarnsAboutDeprecatedForms() {
    QFETCH(Mutation, mutate);
    QFETCH(QString, warning);
    Json doc = validDocument();
    mutate(doc);
    const auto [code, out, err] = check(doc);
    QCOMPARE(code, 0);
    // A dot does not match a line break here, so the warning must stand on the same line as WARN.
    // The \S* admits a suffix such as [0000], and escaping keeps the dots of a version number
    // literal.
    QVERIFY2(err.contains(QRegularExpression("WARN\\S* .*" + QRegularExpression::escape(warning))), qPrintable(err));
  }

  void checkIsLoggedWithItsWorkingDirectory() {
    check(validDocument());
    QFile log(work_->filePath("sing-box-standin-calls.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The folder is new and one check has run, so the log holds a single entry and can be parsed
    // whole.
    const auto call = parseJson(log.readAll().trimmed().toStdString());
    QVERIFY(call);
    // Compared with the canonical path, because a process sees its working directory with symbolic
    // links resolved.
    QCOMPARE(QString::fromStdString((*call)["cwd"].get<std::string>()), QFileInfo(coreDir()).canonicalFilePath());
    // Entry 0 is the program, so the subcommand is at 1.
    QCOMPARE((*call)["argv"][1], Json("check"));
  }

  void relaysThroughEachInbound_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("http get") << "get";
    QTest::newRow("http connect") << "connect";
    QTest::newRow("socks5 connect") << "socks";
  }
  void relaysThroughEachInbound() {
    QFETCH(QString, way);
    test::LocalHttpServer server;
    QVERIFY(startCore(validDocument()));
    const QByteArray target = "127.0.0.1:" + QByteArray::number(server.port());
    QTcpSocket socket;
    // The SOCKS row uses its own inbound; both HTTP rows share the other one.
    socket.connectToHost(QHostAddress::LocalHost, way == "socks" ? socksPort_ : httpPort_);
    QVERIFY(spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray answer;
    if (way == "get") {
      // A plain proxied GET carries the full URL in its request line. No want is given, so the
      // answer is complete when the connection closes.
      answer = exchange(socket, "GET http://" + target + "/via-get HTTP/1.1\r\nHost: " + target +
                                    "\r\nProxy-Connection: keep-alive\r\n\r\n");
    } else if (way == "connect") {
      // The tunnel stays open after the 200, so the blank line ending the header is the signal to
      // go on. The request then travels over the same socket.
      QVERIFY(exchange(socket, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "\r\n\r\n").startsWith("HTTP/1.1 200"));
      answer = exchange(socket, "GET /via-connect HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    } else {
      // SOCKS5 greeting: version 5, one method offered, 0 for no authentication, and the reply
      // picks that method. The lengths are given because the zero bytes would otherwise cut the
      // strings short.
      QCOMPARE(exchange(socket, QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2)), QByteArray("\x05\x00", 2));
      const quint16 port = server.port();
      // Connect request: version 5, command 1, a reserved zero, address type 1 for IPv4, then
      // 127.0.0.1. The port follows with its high byte first, so 18080 would be sent as 0x46 0xa0.
      const QByteArray request = QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + char(port >> 8) + char(port & 0xff);
      // Only the version and the success code are compared; the rest of the reply is the address
      // and port it reports.
      QCOMPARE(exchange(socket, request, QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01", 8)).left(2), QByteArray("\x05\x00", 2));
      answer = exchange(socket, "GET /via-socks HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    }
    QVERIFY2(answer.contains("hello from /via-"), answer.constData());
    QCOMPARE(server.requests.size(), 1);
    // The GET row sends this header to the proxy, and it is meant for the proxy alone, so it must
    // not reach the server.
    QVERIFY(!server.requests[0].contains("Proxy-Connection"));
    // The log arrives through a pipe and may trail the relayed answer, hence the wait instead of a
    // direct check.
    QVERIFY(spinUntil([&] { return stderr_.contains("outbound/direct[direct]: outbound connection to " + target); }));
  }

  // Nothing outside 127.0.0.0/8 is dialled, and names other than localhost are never resolved.
  void refusesDestinationsOutsideLoopback() {
    QVERIFY(startCore(validDocument()));
    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, httpPort_);
    QVERIFY(exchange(http, "GET http://192.0.2.1/ HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n").startsWith("HTTP/1.1 403"));
    QTcpSocket named;
    named.connectToHost(QHostAddress::LocalHost, httpPort_);
    QVERIFY(exchange(named, "CONNECT example.com:443 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 403"));
    QTcpSocket socks;
    socks.connectToHost(QHostAddress::LocalHost, socksPort_);
    // Takes the method reply off the socket first, so that the next exchange starts with the
    // answer to the connect request.
    exchange(socks, QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2));
    const QByteArray reply = exchange(socks, QByteArray("\x05\x01\x00\x01\xc0\x00\x02\x01\x00\x50", 10));
    // Code 2 means the connection is not allowed by the rules, which sets it apart from a failed
    // attempt to connect.
    QCOMPARE(reply.left(2), QByteArray("\x05\x02", 2));
    QVERIFY(stderr_.contains("refusing connection to 192.0.2.1:80"));
    // The relay test waits for this very text on success, so its absence shows that no destination
    // was dialled.
    QVERIFY(!stderr_.contains("outbound connection to"));
  }

  void refuseRelayFault() {
    writeControl({{"refuseRelay", true}});
    test::LocalHttpServer server;
    QVERIFY(startCore(validDocument()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, httpPort_);
    const QByteArray target = "127.0.0.1:" + QByteArray::number(server.port());
    QVERIFY(exchange(socket, "GET http://" + target + "/ HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 502"));
    // The 502 has to come from the core itself, without the request having reached the server.
    QVERIFY(server.requests.isEmpty());

    // Read again for each connection: cleared while the core runs, the next request goes through.
    writeControl(Json::object());
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, httpPort_);
    QVERIFY(exchange(again, "GET http://" + target + "/ HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"));
    QCOMPARE(server.requests.size(), 1);

    // And set again, the one after that is refused once more.
    writeControl({{"refuseRelay", true}});
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, httpPort_);
    QVERIFY(exchange(third, "GET http://" + target + "/ HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 502"));
    QCOMPARE(server.requests.size(), 1);
  }

  void tunInboundPrintsItsStartLine() {
    Json doc = validDocument();
    // Put in front of the other inbounds, so the order of the start lines can be compared with the
    // order in the document.
    doc["inbounds"].insert(doc["inbounds"].begin(),
                           Json{{"type", "tun"}, {"tag", "tun-in"}, {"address", {"172.18.0.1/30"}}, {"mtu", 1400},
                                {"auto_route", true}, {"strict_route", true},
                                {"route_exclude_address", {"17.0.0.0/8", "223.5.5.5/32"}}, {"stack", "gvisor"}});
    QVERIFY(startCore(doc));
    QVERIFY(stderr_.contains("INFO inbound/tun[tun-in]: started at utun9\n"));
    // The start lines follow the document, with tun before socks. startCore() has already
    // returned, so both lines are in the buffer.
    QVERIFY(stderr_.indexOf("inbound/tun[tun-in]") < stderr_.indexOf("inbound/socks[socks-in]"));
  }

  void exitsOnSigterm() {
    QVERIFY(startCore(validDocument()));
    core_->terminate();
    QVERIFY(spinUntil([&] { return core_->state() == QProcess::NotRunning; }));
    // A process ended by the signal itself would be reported as CrashExit, so a normal exit with 0
    // means the core handled SIGTERM and shut down on its own.
    QCOMPARE(core_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(core_->exitCode(), 0);
  }

  void ignoreSigtermFault() {
    writeControl({{"ignoreSigterm", true}});
    QVERIFY(startCore(validDocument()));
    core_->terminate();
    // The wait is expected to run out: after 400 ms the core is still there, and cleanup() kills
    // it.
    QVERIFY(!spinUntil([&] { return core_->state() == QProcess::NotRunning; }, 400));
  }

  void exitAfterFault() {
    // The exit is delayed so that the core can print its start lines first, which startCore()
    // needs to succeed.
    writeControl({{"exitAfterMs", 150}, {"exitCode", 3}});
    QVERIFY(startCore(validDocument()));
    QVERIFY(spinUntil([&] { return core_->state() == QProcess::NotRunning; }));
    QCOMPARE(core_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(core_->exitCode(), 3);
  }

  void chosenLinesFault() {
    // A plain string goes to stderr, while an object can choose a delay and the stream. The core
    // still reports its start, even with a FATAL line among the chosen ones.
    writeControl({{"lines", Json::array({"FATAL[0000] start service: configure tun interface: operation not permitted",
                                         {{"text", "ERROR dns: lookup node.example: empty result"}, {"afterMs", 100}, {"stream", "stdout"}}})}});
    QVERIFY(startCore(validDocument()));
    QVERIFY(spinUntil([&] { return stderr_.contains("configure tun interface: operation not permitted\n"); }));
    QVERIFY(spinUntil([&] { return stdout_.contains("ERROR dns: lookup node.example: empty result\n"); }));
  }

  void hangCheckFault() {
    // Started by hand here, because runCheck() would sit through its full ten seconds. Still
    // running after 400 ms is taken as hanging.
    writeControl({{"hangCheck", true}});
    writeFile("singbox-config.json", QByteArray::fromStdString(dumpJson(validDocument())));
    QProcess process;
    process.setWorkingDirectory(coreDir());
    process.start(coreProgram(), {"check", "-c", work_->filePath("singbox-config.json")});
    QVERIFY(process.waitForStarted());
    QVERIFY(!process.waitForFinished(400));
    process.kill();
    process.waitForFinished();
  }

  void checkResultFault() {
    // The given result replaces the check altogether: a valid document yields 4, and not even the
    // usual warning about the block outbound is printed.
    writeControl({{"checkResult", {{"exitCode", 4}}}});
    const auto [code, out, err] = check(validDocument());
    QCOMPARE(code, 4);
    QVERIFY(out.isEmpty() && err.isEmpty());
  }

 private:
  // The member order matters, as the tests unpack it as code, out, err. A check that does not
  // finish gives code -1 with both texts empty.
  struct Outcome {
    int code;
    QString out;
    QString err;
  };

  void writeFile(const QString &name, const QByteArray &content) {
    QFile file(work_->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  // Lands next to singbox-config.json. The core learns of this folder only through the path after
  // -c, so the two files have to stay together.
  void writeControl(const Json &control) { writeFile("sing-box-standin.json", QByteArray::fromStdString(dumpJson(control))); }

  Outcome runCheck() {
    QProcess process;
    process.setWorkingDirectory(coreDir());
    process.start(coreProgram(), {"check", "-c", work_->filePath("singbox-config.json")});
    if (!process.waitForFinished(10000)) return {-1, {}, {}};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }
  Outcome check(const Json &doc) {
    writeFile("singbox-config.json", QByteArray::fromStdString(dumpJson(doc)));
    return runCheck();
  }

  // Writes the document, starts the core and returns true once it has reported its start and both
  // listening ports are known. On a timeout it logs what was printed and returns false, so callers
  // wrap it in QVERIFY.
  bool startCore(const Json &doc) {
    writeFile("singbox-config.json", QByteArray::fromStdString(dumpJson(doc)));
    // Emptied before each start, so that text left from an earlier core cannot satisfy the wait or
    // supply old ports.
    stderr_.clear();
    stdout_.clear();
    core_ = std::make_unique<QProcess>();
    core_->setWorkingDirectory(coreDir());
    // Output is gathered by the event loop, which spinUntil keeps turning. Tests therefore read
    // stderr_ and stdout_ and not the process, whose buffers are drained here.
    connect(core_.get(), &QProcess::readyReadStandardError, this, [this] { stderr_ += core_->readAllStandardError(); });
    connect(core_.get(), &QProcess::readyReadStandardOutput, this, [this] { stdout_ += core_->readAllStandardOutput(); });
    core_->start(coreProgram(), {"run", "-c", work_->filePath("singbox-config.json")});
    if (!spinUntil([&] { return stderr_.contains("sing-box started"); })) {
      qWarning() << stderr_;
      return false;
    }
    static const QRegularExpression started(R"(inbound/(socks|http)\[[^\]]+\]: tcp server started at 127\.0\.0\.1:(\d+))");
    for (auto it = started.globalMatch(QString::fromUtf8(stderr_)); it.hasNext();) {
      const auto m = it.next();
      (m.captured(1) == "socks" ? socksPort_ : httpPort_) = m.captured(2).toUShort();
    }
    // The document asks for port 0, so a port still at zero means its start line was not found.
    return socksPort_ && httpPort_;
  }

  // Declared before core_, so a core still held at destruction goes before the folder with its
  // files.
  std::unique_ptr<QTemporaryDir> work_;
  std::unique_ptr<QProcess> core_;
  QByteArray stderr_, stdout_;
  quint16 socksPort_ = 0, httpPort_ = 0;
};

QTEST_GUILESS_MAIN(TestSingboxStandin)
#include "test_singbox_standin.moc"
