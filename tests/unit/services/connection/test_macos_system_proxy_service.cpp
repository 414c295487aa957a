#include <sys/stat.h>

#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/connection/macos_system_proxy_service.h"
#include "utils/clock.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

using Kind = MacosProxyKind;
// Compared with lastError() character by character, so it has to match the service's text exactly.
const QString kAuthenticated = "检测到已配置的认证系统代理。为避免覆盖凭据，请关闭该代理或改用 TUN 模式。";

// An in-memory networksetup: the tool's behaviour (setting an endpoint switches it on, switching
// off keeps the endpoint), every call recorded, and a script that may answer or fail any call.
class ScriptedNetworkSetup final : public NetworkSetupRunner {
 public:
  // One network service of the pretend system. Its enabled flag is that of the service itself;
  // each proxy kind has its own flag inside MacosProxyState.
  struct Service {
    QString name;
    bool enabled = true;
    std::map<Kind, MacosProxyState> kinds{{Kind::web, {}}, {Kind::secureWeb, {}}, {Kind::socks, {}}};
  };
  using Script = std::function<std::optional<MacosNetworkSetupResult>(const QStringList &args, int callNumber)>;

  // The order of this list is the order in which the tool reports the services, and the expected
  // call lists in the tests follow it.
  QList<Service> services;
  QList<QStringList> calls;
  // Sees each call before the tool does. A returned result replaces the tool's answer and leaves
  // its state alone, nullopt lets the call through, and an exception stands for a run that broke
  // off.
  Script script;
  // For these services a set command reports success but changes nothing, so only reading the
  // state back reveals the failure.
  QSet<QString> ignoreSetsFor;
  bool yieldEachCall = false;

  QCoro::Task<MacosNetworkSetupResult> run(QStringList args, int timeoutMs) override {
    // The call is recorded before the script runs, so failed and thrown calls appear in the list
    // too, and the first call has number 1.
    calls << args;
    const int number = static_cast<int>(calls.size());
    // Gives control back to the event loop, so that a second operation could slip in between two
    // commands if nothing held it off.
    if (yieldEachCall) co_await Clock::instance().sleep(1);
    if (script) {
      if (auto answer = script(args, number)) co_return *answer;
    }
    co_return execute(args);
  }

  // Returns a pointer into the list, or null for an unknown name. The pointer holds only until
  // services is changed.
  Service *service(const QString &name) {
    for (auto &s : services)
      if (s.name == name) return &s;
    return nullptr;
  }
  // The name must exist, since the pointer is used unchecked. The reference lets a test both read
  // and overwrite the state.
  MacosProxyState &state(const QString &name, Kind kind) { return service(name)->kinds[kind]; }

 private:
  MacosNetworkSetupResult execute(const QStringList &a) {
    // value() gives an empty string for a missing argument, so a call that is too short ends in
    // the error answer below instead of reading past the end.
    if (a.value(0) == "-listallnetworkservices") {
      QString out = "An asterisk (*) denotes that a network service is disabled.\n";
      // A disabled service is listed with an asterisk in front of its name, which the first output
      // line announces.
      for (const auto &s : services) out += (s.enabled ? "" : "*") + s.name + "\n";
      return {0, out, {}};
    }
    // Maps each command to the kind it addresses and to what it does: g reads the state, s sets
    // the endpoint and o switches on or off.
    static const std::map<QString, std::pair<Kind, char>> commands = {
        {"-getwebproxy", {Kind::web, 'g'}},           {"-setwebproxy", {Kind::web, 's'}},
        {"-setwebproxystate", {Kind::web, 'o'}},      {"-getsecurewebproxy", {Kind::secureWeb, 'g'}},
        {"-setsecurewebproxy", {Kind::secureWeb, 's'}}, {"-setsecurewebproxystate", {Kind::secureWeb, 'o'}},
        {"-getsocksfirewallproxy", {Kind::socks, 'g'}}, {"-setsocksfirewallproxy", {Kind::socks, 's'}},
        {"-setsocksfirewallproxystate", {Kind::socks, 'o'}}};
    auto it = commands.find(a.value(0));
    Service *s = service(a.value(1));
    if (it == commands.end() || !s) return {4, "** Error: The parameters were not valid.\n", {}};
    MacosProxyState &k = s->kinds[it->second.first];
    switch (it->second.second) {
      case 'g':
        return {0,
                QString("Enabled: %1\nServer: %2\nPort: %3\nAuthenticated Proxy Enabled: %4\n")
                    .arg(k.enabled ? "Yes" : "No", k.server)
                    .arg(k.port)
                    .arg(k.authenticated ? 1 : 0),
                {}};
      case 's':
        // Setting an endpoint also switches the proxy on. A restore of a proxy that was off
        // therefore needs a switch-off command after it.
        if (!ignoreSetsFor.contains(s->name)) k = {true, a.value(2), a.value(3).toInt(), k.authenticated};
        return {0, {}, {}};
      default:
        // Just the flag changes; server and port stay, so a proxy that is switched off still shows
        // its last endpoint.
        if (!ignoreSetsFor.contains(s->name)) k.enabled = a.value(2) == "on";
        return {0, {}, {}};
    }
  }
};

QStringList cmd(std::initializer_list<QString> parts) { return QStringList(parts); }

// The three reads of one service in the order the client makes them. The same sequence serves for
// the saving before a change and for the check after it.
QList<QStringList> snapshotCalls(const QString &service) {
  return {cmd({"-getwebproxy", service}), cmd({"-getsecurewebproxy", service}),
          cmd({"-getsocksfirewallproxy", service})};
}

// Matches enable(8081, 8080): the web and secure web proxies get the HTTP port 8081, the SOCKS
// proxy gets 8080.
QList<QStringList> applyCalls(const QString &service) {
  return {cmd({"-setwebproxy", service, "127.0.0.1", "8081"}), cmd({"-setsecurewebproxy", service, "127.0.0.1", "8081"}),
          cmd({"-setsocksfirewallproxy", service, "127.0.0.1", "8080"})};
}

bool hasSetFor(const QList<QStringList> &calls, const QString &service) {
  for (const auto &c : calls)
    if (c.value(0).startsWith("-set") && c.value(1) == service) return true;
  return false;
}

}  // namespace

// Needed to use MacosProxyState as a test data column. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(velloran::MacosProxyState)

class TestMacosSystemProxyService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before each test and each data row. The temporary directory lives on for the whole run,
  // so a lease left by the previous test is removed here, and a new tool drops the old script and
  // calls.
  void init() {
    QVERIFY(dir_.isValid());
    QFile::remove(leasePath());
    tool_ = std::make_shared<ScriptedNetworkSetup>();
    // Wi-Fi carries a configured HTTPS proxy and a switched-off SOCKS proxy; Ethernet none;
    // the disabled service is neither saved nor changed.
    ScriptedNetworkSetup::Service wifi{"Wi-Fi"};
    wifi.kinds[Kind::secureWeb] = {true, "proxy.lan", 8443, false};
    wifi.kinds[Kind::socks] = {false, "socks.lan", 1080, false};
    ScriptedNetworkSetup::Service bluetooth{"Bluetooth PAN", false};
    bluetooth.kinds[Kind::web] = {true, "10.9.9.9", 3128, false};
    tool_->services = {wifi, bluetooth, ScriptedNetworkSetup::Service{"Ethernet"}};
    // A copy taken before any command runs, for verifyEffectivelyInitial() to compare with.
    initial_ = tool_->services;
    probed_.clear();
    listening_.clear();
  }

  // Without a lease there is nothing to give back, so this counts as success and not as an error.
  void restoreWithoutLeaseRunsNothing() {
    auto proxy = service();
    QVERIFY(runTask(proxy.restore()));
    QVERIFY(tool_->calls.isEmpty());
    QVERIFY(!proxy.lastError());
  }

  void enableThenRestore() {
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    QVERIFY(!proxy.lastError());
    // One listing, six reads, six sets and six reads make 19 calls. All services are saved before
    // the first is changed, and checked only after the last one is.
    QList<QStringList> expected{cmd({"-listallnetworkservices"})};
    expected << snapshotCalls("Wi-Fi") << snapshotCalls("Ethernet") << applyCalls("Wi-Fi") << applyCalls("Ethernet")
             << snapshotCalls("Wi-Fi") << snapshotCalls("Ethernet");
    QCOMPARE(tool_->calls, expected);

    // The lease holds the enabled services' previous settings, in key order, private.
    QFile lease(leasePath());
    QVERIFY(lease.open(QIODevice::ReadOnly));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(leasePath()).constData(), &info), 0);
    // The lease must be readable and writable by its owner alone.
    QCOMPARE(info.st_mode & 0777, 0600u);
    // A leftover temporary file would mean that the write was not carried through to the end.
    QVERIFY(!QFile::exists(leasePath() + ".tmp"));
    auto doc = parseJson(lease.readAll().toStdString());
    QVERIFY(doc);
    QStringList keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, QStringList({"schemaVersion", "ownerPid", "createdAtMillis", "httpPort", "socksPort", "services"}));
    // Three services exist, but the disabled Bluetooth PAN is left out.
    QCOMPARE((*doc)["services"].size(), size_t(2));
    QCOMPARE(QString::fromStdString(dumpJson((*doc)["services"][0])),
             QString(R"({"service":"Wi-Fi","states":{"web":{"enabled":false,"server":"","port":0,"authenticated":false},)"
                     R"("secureWeb":{"enabled":true,"server":"proxy.lan","port":8443,"authenticated":false},)"
                     R"("socks":{"enabled":false,"server":"socks.lan","port":1080,"authenticated":false}}})"));

    tool_->calls.clear();
    QVERIFY(runTask(proxy.restore()));
    QVERIFY(!QFile::exists(leasePath()));
    // Web was off without an endpoint, so one switch-off between two reads is enough. The secure
    // web proxy gets its old endpoint back and is then switched on. SOCKS was off but had an
    // endpoint, so that is written back first, and the switch-off follows after these nine calls.
    QCOMPARE(tool_->calls.mid(0, 9),
             QList<QStringList>({cmd({"-getwebproxy", "Wi-Fi"}), cmd({"-setwebproxystate", "Wi-Fi", "off"}),
                                 cmd({"-getwebproxy", "Wi-Fi"}), cmd({"-getsecurewebproxy", "Wi-Fi"}),
                                 cmd({"-setsecurewebproxy", "Wi-Fi", "proxy.lan", "8443"}),
                                 cmd({"-setsecurewebproxystate", "Wi-Fi", "on"}), cmd({"-getsecurewebproxy", "Wi-Fi"}),
                                 cmd({"-getsocksfirewallproxy", "Wi-Fi"}),
                                 cmd({"-setsocksfirewallproxy", "Wi-Fi", "socks.lan", "1080"})}));
    verifyEffectivelyInitial();
    QVERIFY(!hasSetFor(tool_->calls, "Bluetooth PAN"));
  }

  void restoreLeavesAKindTheUserChanged() {
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    // Stands for a user who picks another proxy while the client's is active. It no longer matches
    // the client's endpoint, so the restore must leave it alone.
    tool_->state("Wi-Fi", Kind::web) = {true, "user.proxy", 3128, false};
    tool_->calls.clear();
    QVERIFY(runTask(proxy.restore()));
    // A kind left to the user counts as settled, so the restore succeeds and the lease goes.
    QVERIFY(!QFile::exists(leasePath()));
    QCOMPARE(tool_->state("Wi-Fi", Kind::web), (MacosProxyState{true, "user.proxy", 3128, false}));
    // The prefix also matches -setwebproxystate, so even switching this kind off would fail the
    // test.
    for (const auto &c : tool_->calls) QVERIFY(!(c.value(0).startsWith("-setwebproxy") && c.value(1) == "Wi-Fi"));
    QCOMPARE(tool_->state("Wi-Fi", Kind::secureWeb), (MacosProxyState{true, "proxy.lan", 8443, false}));
    QVERIFY(!tool_->state("Ethernet", Kind::socks).enabled);
  }

  void applyFailingOnSecondServiceRollsBackTheFirst() {
    tool_->script = [](const QStringList &args, int) -> std::optional<MacosNetworkSetupResult> {
      // When this command fails, all of Wi-Fi and the web proxy of Ethernet have already been
      // changed, so the rollback has work to do on both services.
      if (args.value(0) == "-setsecurewebproxy" && args.value(1) == "Ethernet") return MacosNetworkSetupResult{1, {}, " boom \n"};
      return std::nullopt;
    };
    auto proxy = service();
    QVERIFY(!runTask(proxy.enable(8081, 8080)));
    // The tool's error text reaches the user with the surrounding blanks removed.
    QCOMPARE(proxy.lastError(), std::optional<QString>("boom"));
    QCOMPARE(tool_->calls.count(cmd({"-setsecurewebproxy", "Ethernet", "127.0.0.1", "8081"})), 2);  // two attempts
    verifyEffectivelyInitial();
    QVERIFY(!QFile::exists(leasePath()));  // both services restored cleanly
  }

  void verificationFailureRollsBack() {
    // Each command for Ethernet reports success, so the failure shows only when the states are
    // read back. Wi-Fi was really changed and must be rolled back.
    tool_->ignoreSetsFor = {"Ethernet"};
    auto proxy = service();
    QVERIFY(!runTask(proxy.enable(8081, 8080)));
    QCOMPARE(proxy.lastError(), std::optional<QString>("macOS 系统代理验证失败。"));
    verifyEffectivelyInitial();
    QVERIFY(!QFile::exists(leasePath()));
  }

  void authenticatedProxyIsNeverOverwritten() {
    // Switched off but with stored credentials, which alone is enough to refuse.
    tool_->state("Ethernet", Kind::socks) = {false, "corp.proxy", 1080, true};
    auto proxy = service();
    QVERIFY(!runTask(proxy.enable(8081, 8080)));
    QCOMPARE(proxy.lastError(), std::optional<QString>(kAuthenticated));
    QVERIFY(!QFile::exists(leasePath()));
    // Wi-Fi comes before Ethernet in the list, yet it was not touched either: the check covers all
    // services before the first change.
    QVERIFY(!hasSetFor(tool_->calls, "Wi-Fi"));
    QVERIFY(!hasSetFor(tool_->calls, "Ethernet"));
  }

  void earlierLeaseThatCannotBeRestoredStopsEnable() {
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    // Reads still work, but every change is refused, so the first session's settings cannot be
    // given back.
    tool_->script = [](const QStringList &args, int) -> std::optional<MacosNetworkSetupResult> {
      if (args.value(0).startsWith("-set")) return MacosNetworkSetupResult{1, {}, "denied"};
      return std::nullopt;
    };
    tool_->calls.clear();
    // A new enable first tries to finish the old lease. Going on regardless would save the
    // client's own ports as if they were the user's settings, and the real ones would be lost.
    QVERIFY(!runTask(proxy.enable(9091, 9090)));
    QCOMPARE(proxy.lastError(), std::optional<QString>("上一次 macOS 系统代理状态尚未安全恢复。"));
    QVERIFY(!tool_->calls.contains(cmd({"-listallnetworkservices"})));
    QVERIFY(QFile::exists(leasePath()));  // kept for the next try

    // The same failure has a different message when the user asks for the restore directly.
    QVERIFY(!runTask(proxy.restore()));
    QCOMPARE(proxy.lastError(), std::optional<QString>("macOS 系统代理恢复失败，请重试断开。"));
    tool_->script = nullptr;
    QVERIFY(runTask(proxy.restore()));
    // A successful run also clears the error of the failed one before it.
    QVERIFY(!proxy.lastError());
    verifyEffectivelyInitial();
  }

  void oneFailedAttemptIsRetried() {
    tool_->script = [](const QStringList &, int number) -> std::optional<MacosNetworkSetupResult> {
      // Throws on the first call only, so the second attempt reaches the tool and the rest runs
      // normally.
      if (number == 1) throw MacosProxyException("networksetup -listallnetworkservices timed out after 2000 ms");
      return std::nullopt;
    };
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    QVERIFY(!proxy.lastError());
    QCOMPARE(tool_->calls.count(cmd({"-listallnetworkservices"})), 2);
  }

  void commandFailureText_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdErr");
    QTest::addColumn<bool>("raise");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exit code without text") << 3 << "" << false << "networksetup -listallnetworkservices failed (3)";
    QTest::newRow("standard error trimmed") << 1 << "  not permitted\n" << false << "not permitted";
    QTest::newRow("time limit") << 0 << "" << true << "networksetup -listallnetworkservices timed out after 2000 ms";
  }
  void commandFailureText() {
    QFETCH(int, exitCode);
    QFETCH(QString, stdErr);
    QFETCH(bool, raise);
    QFETCH(QString, expected);
    tool_->script = [=](const QStringList &, int) -> std::optional<MacosNetworkSetupResult> {
      // For this row the expected text is also the thrown one, which shows that an exception's
      // message is passed on unchanged.
      if (raise) throw MacosProxyException(expected);
      return MacosNetworkSetupResult{exitCode, {}, stdErr};
    };
    auto proxy = service();
    QVERIFY(!runTask(proxy.enable(8081, 8080)));
    QCOMPARE(proxy.lastError(), std::optional<QString>(expected));
    // Two attempts of the very first command and nothing more: no service was read yet, so there
    // is nothing to roll back.
    QCOMPARE(tool_->calls.size(), 2);
    QVERIFY(!QFile::exists(leasePath()));
  }

  void invalidLeaseCountsAsAbsent() {
    // An unreadable lease does not block the client: restore treats it as missing and runs no
    // command, and the next enable writes a valid one over it.
    writeLease("{not json");
    auto proxy = service();
    QVERIFY(runTask(proxy.restore()));
    QVERIFY(tool_->calls.isEmpty());
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    QFile lease(leasePath());
    QVERIFY(lease.open(QIODevice::ReadOnly));
    QVERIFY(parseJson(lease.readAll().toStdString()));
  }

  // Lenient lease reading: numbers may be text, "enabled" is true only for JSON true, unnamed
  // services are dropped, and a kind missing from "states" is not touched.
  void lenientLeaseRead() {
    // Both kinds look like the client's own work, since their ports match the two in the lease
    // below.
    tool_->state("Wi-Fi", Kind::web) = {true, "127.0.0.1", 8081, false};
    tool_->state("Wi-Fi", Kind::socks) = {true, "127.0.0.1", 8080, false};
    writeLease(R"({"httpPort":"8081","socksPort":8080,"services":[{"service":"","states":{}},)"
               R"({"service":"Wi-Fi","states":{"web":{"enabled":"true","server":"old","port":"3128"}}}]})");
    auto proxy = service();
    QVERIFY(runTask(proxy.restore()));
    // The text "8081" is read as a number, so the web proxy is recognised as the client's. It goes
    // back to server old and port 3128, but off, because enabled holds the text "true" and not the
    // JSON value.
    QCOMPARE(tool_->state("Wi-Fi", Kind::web), (MacosProxyState{false, "old", 3128, false}));
    // Also the client's endpoint, but the lease holds no earlier state for SOCKS, so it stays on.
    QCOMPARE(tool_->state("Wi-Fi", Kind::socks), (MacosProxyState{true, "127.0.0.1", 8080, false}));
    QVERIFY(!QFile::exists(leasePath()));
  }

  // Each step of a restore is marked in the lease while it runs: a kill between the endpoint
  // and the switch command leaves the user's saved server switched on, which the next start
  // finishes only when the mark says it was the client's own step.
  void restoreStepIsMarkedInTheLease() {
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    QStringList marks;
    tool_->script = [&](const QStringList &args, int) -> std::optional<MacosNetworkSetupResult> {
      // Looks at the lease at the very moment a changing command runs; reads are of no interest
      // here.
      if (!args.value(0).startsWith("-set")) return std::nullopt;
      const auto lease = parseJson(readLease().toStdString());
      QString marked;
      for (const auto &s : (*lease)["services"])
        for (const auto &[kind, state] : s["states"].items())
          if (state.value("restoring", false)) marked += QString::fromStdString(s["service"].get<std::string>() + " " + kind);
      marks << args.value(0) + " " + args.value(1) + ": " + marked;
      return std::nullopt;
    };
    QVERIFY(runTask(proxy.restore()));
    // Exactly one kind is marked at each command, and a kind that needs two commands keeps its
    // mark through both. Ethernet had no endpoints to put back, so each of its kinds needs just
    // the switch command.
    QCOMPARE(marks, QStringList({"-setwebproxystate Wi-Fi: Wi-Fi web",
                                 "-setsecurewebproxy Wi-Fi: Wi-Fi secureWeb",
                                 "-setsecurewebproxystate Wi-Fi: Wi-Fi secureWeb",
                                 "-setsocksfirewallproxy Wi-Fi: Wi-Fi socks",
                                 "-setsocksfirewallproxystate Wi-Fi: Wi-Fi socks",
                                 "-setwebproxystate Ethernet: Ethernet web",
                                 "-setsecurewebproxystate Ethernet: Ethernet secureWeb",
                                 "-setsocksfirewallproxystate Ethernet: Ethernet socks"}));
    QVERIFY(!QFile::exists(leasePath()));
    verifyEffectivelyInitial();
  }

  void interruptedRestoreStep_data() {
    QTest::addColumn<bool>("marked");
    QTest::addColumn<MacosProxyState>("current");
    QTest::addColumn<MacosProxyState>("expected");
    // SOCKS was off before the client came, with an endpoint still stored. The rows differ in what
    // a later start finds there.
    const MacosProxyState saved{false, "socks.lan", 1080, false};
    const MacosProxyState userServerOn{true, "socks.lan", 1080, false};
    const MacosProxyState otherServer{true, "other.lan", 1080, false};
    // The endpoint was put back, which switched the proxy on, and the run ended before the
    // switch-off. The mark identifies that half-done step, so the restore completes it.
    QTest::newRow("marked, saved endpoint on: switched off") << true << userServerOn << saved;
    QTest::newRow("unmarked (an older build's lease), saved endpoint on: the user's") << false << userServerOn << userServerOn;
    // The mark alone is not enough: the current endpoint must also be the saved one, or the
    // client's.
    QTest::newRow("marked, another server: the user's") << true << otherServer << otherServer;
    QTest::newRow("marked, still the client's: restored") << true << MacosProxyState{true, "127.0.0.1", 8080, false} << saved;
  }
  void interruptedRestoreStep() {
    QFETCH(bool, marked);
    QFETCH(MacosProxyState, current);
    QFETCH(MacosProxyState, expected);
    tool_->state("Wi-Fi", Kind::socks) = current;
    // Written by hand so that the state does not depend on an earlier enable. It names one kind
    // only, and the other kinds of Wi-Fi stay out of play.
    writeLease(QByteArray(R"({"schemaVersion":1,"ownerPid":1,"createdAtMillis":1,"httpPort":8081,"socksPort":8080,)"
                          R"("services":[{"service":"Wi-Fi","states":{"socks":{"enabled":false,"server":"socks.lan",)"
                          R"("port":1080,"authenticated":false)") +
               (marked ? R"(,"restoring":true)" : "") + "}}}]}");
    auto proxy = service();
    QVERIFY(runTask(proxy.restore()));
    QCOMPARE(tool_->state("Wi-Fi", Kind::socks), expected);
    // The lease goes in every row: either the step was finished or the setting was left to the
    // user.
    QVERIFY(!QFile::exists(leasePath()));
  }

  // A step that does not read back keeps its mark (and the lease) for the next try.
  void failedStepKeepsItsMark() {
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    tool_->script = [](const QStringList &args, int) -> std::optional<MacosNetworkSetupResult> {
      // Just the last command for Wi-Fi fails. The endpoint before it was accepted, which leaves
      // the user's server switched on.
      if (args.value(0) == "-setsocksfirewallproxystate" && args.value(1) == "Wi-Fi") return MacosNetworkSetupResult{1, {}, "denied"};
      return std::nullopt;
    };
    QVERIFY(!runTask(proxy.restore()));
    const auto lease = parseJson(readLease().toStdString());
    QVERIFY(lease);
    QCOMPARE((*lease)["services"][0]["states"]["socks"].value("restoring", false), true);
    // Kinds that were restored lose their mark, and Ethernet is still handled although Wi-Fi
    // failed before it.
    QVERIFY(!(*lease)["services"][0]["states"]["web"].contains("restoring"));
    QVERIFY(!(*lease)["services"][1]["states"]["socks"].contains("restoring"));
    QCOMPARE(tool_->state("Wi-Fi", Kind::socks), (MacosProxyState{true, "socks.lan", 1080, false}));

    tool_->script = nullptr;
    QVERIFY(runTask(proxy.restore()));
    // The endpoint is no longer the client's at this point. Without the kept mark, the retry would
    // take it for the user's choice and leave it on.
    QCOMPARE(tool_->state("Wi-Fi", Kind::socks), (MacosProxyState{false, "socks.lan", 1080, false}));
    QVERIFY(!QFile::exists(leasePath()));
  }

  // The legacy clean-up's three switch commands run under a lease of what they leave, so a kill
  // between them is finished by the next start's restore; the lease is gone once it answers.
  void legacySwitchOffRunsUnderALease() {
    for (Kind kind : kMacosProxyKinds) tool_->state("Wi-Fi", kind) = {true, "127.0.0.1", kind == Kind::socks ? 8080 : 8081, false};
    QList<bool> leaseDuringSwitch;
    tool_->script = [&](const QStringList &args, int) -> std::optional<MacosNetworkSetupResult> {
      // Matches the switch commands alone, since those that read or set an endpoint do not end in
      // state.
      if (args.value(0).endsWith("state")) leaseDuringSwitch << QFile::exists(leasePath());
      return std::nullopt;
    };
    auto proxy = service();
    const QString tail = "Starting sing-box connection: node=A, protocol=vless, tun=false, global=false, socks=8080, http=8081, failover=0";
    QVERIFY(runTask(proxy.recoverLegacyFromDiagnostics(tail)));
    // Three switch commands ran, one for each kind, and the lease was on disk during each of them.
    QCOMPARE(leaseDuringSwitch, QList<bool>({true, true, true}));
    QVERIFY(!QFile::exists(leasePath()));

    // Killed after the first switch: the lease it left switches off the other two.
    for (Kind kind : kMacosProxyKinds) tool_->state("Wi-Fi", kind) = {kind != Kind::web, "127.0.0.1", kind == Kind::socks ? 8080 : 8081, false};
    // Each saved state is off with no endpoint, so the restore only has to switch off what is
    // still on at the old ports. The web proxy is already off.
    writeLease(R"({"httpPort":8081,"socksPort":8080,"services":[{"service":"Wi-Fi","states":{)"
               R"("web":{"enabled":false,"server":"","port":0},"secureWeb":{"enabled":false,"server":"","port":0},)"
               R"("socks":{"enabled":false,"server":"","port":0}}}]})");
    tool_->script = nullptr;
    QVERIFY(runTask(proxy.restore()));
    for (Kind kind : kMacosProxyKinds) QVERIFY(!tool_->state("Wi-Fi", kind).enabled);
    QVERIFY(!QFile::exists(leasePath()));
  }

  // With nothing to change, enabling still succeeds. The lease lists no services, and the listing
  // is the only command.
  void noEnabledServiceWritesAnEmptyLease() {
    for (auto &s : tool_->services) s.enabled = false;
    auto proxy = service();
    QVERIFY(runTask(proxy.enable(8081, 8080)));
    QFile lease(leasePath());
    QVERIFY(lease.open(QIODevice::ReadOnly));
    QCOMPARE((*parseJson(lease.readAll().toStdString()))["services"], Json::array());
    QCOMPARE(tool_->calls, QList<QStringList>({cmd({"-listallnetworkservices"})}));
  }

  void callsRunOneAtATime() {
    tool_->yieldEachCall = true;
    auto proxy = service();
    // Both operations start before either has finished, and each command pauses briefly. Without
    // an order between them, the restore's commands would mix with those of the enable.
    auto enabling = share(proxy.enable(8081, 8080));
    auto restoring = share(proxy.restore());
    QVERIFY(velloran::test::spinUntil([&] { return enabling->isDone() && restoring->isDone(); }));
    QList<QStringList> enableCalls{cmd({"-listallnetworkservices"})};
    enableCalls << snapshotCalls("Wi-Fi") << snapshotCalls("Ethernet") << applyCalls("Wi-Fi") << applyCalls("Ethernet")
                << snapshotCalls("Wi-Fi") << snapshotCalls("Ethernet");
    // The first 19 calls are exactly those of an undisturbed enable, so the restore waited for its
    // end.
    QCOMPARE(tool_->calls.mid(0, enableCalls.size()), enableCalls);
    QVERIFY(tool_->calls.size() > enableCalls.size());  // the restore ran after it
    QVERIFY(!QFile::exists(leasePath()));
  }

  void legacyEndpoints_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("http");  // 0: none
    QTest::addColumn<int>("socks");
    // The log line names the SOCKS port first, while the columns below give the HTTP port first:
    // arguments 10808 and 10809 are expected as 10809 and 10808.
    const QString proxyLine = "[t] [INFO] Starting sing-box connection: node=A, protocol=vless, tun=false, global=false, socks=%1, http=%2, failover=0";
    const QString tunLine = "[t] [INFO] Starting sing-box connection: node=B, protocol=vless, tun=true, global=false, socks=20808, http=20809, failover=2";
    QTest::newRow("one start") << proxyLine.arg(10808).arg(10809) << 10809 << 10808;
    // A TUN start does not set the system proxy, so its ports 20808 and 20809 are passed over for
    // the earlier line.
    QTest::newRow("last is TUN, earlier one used") << proxyLine.arg(10808).arg(10809) + "\n" + tunLine << 10809 << 10808;
    QTest::newRow("last system-proxy start wins") << proxyLine.arg(1).arg(2) + "\n" + proxyLine.arg(3).arg(4) << 4 << 3;
    QTest::newRow("no start") << "[t] [INFO] sing-box connection started" << 0 << 0;
    // The number does not fit into an int, so the line yields no endpoints at all.
    QTest::newRow("port too large") << proxyLine.arg("99999999999").arg(1) << 0 << 0;
    // The fields must stand on the same line as the start text; otherwise parts of unrelated log
    // lines could be combined.
    QTest::newRow("tun flag on the next line") << "Starting sing-box connection: node=A\n tun=false, socks=1, http=2" << 0 << 0;
  }
  void legacyEndpoints() {
    QFETCH(QString, text);
    QFETCH(int, http);
    QFETCH(int, socks);
    const auto found = MacosSystemProxyService::legacyEndpointsFromDiagnostics(text);
    QCOMPARE(found.has_value(), http != 0);
    if (found) {
      QCOMPARE(found->httpPort, http);
      QCOMPARE(found->socksPort, socks);
    }
  }

  void legacyCleanup_data() {
    QTest::addColumn<bool>("leaseExists");
    QTest::addColumn<int>("listeningPort");
    QTest::addColumn<bool>("switchOffSticks");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("switchedOff");
    QTest::newRow("leftover switched off") << false << 0 << true << true << true;
    // Success without any switching: an existing lease means that the normal restore is in charge.
    QTest::newRow("lease handles it") << true << 0 << true << true << false;
    // A listener on either port means that something still serves the proxy, so switching it off
    // would cut a working connection.
    QTest::newRow("http port still served") << false << 8081 << true << true << false;
    QTest::newRow("socks port still served") << false << 8080 << true << true << false;
    QTest::newRow("still on afterwards") << false << 0 << false << false << false;
  }
  void legacyCleanup() {
    QFETCH(bool, leaseExists);
    QFETCH(int, listeningPort);
    QFETCH(bool, switchOffSticks);
    QFETCH(bool, expected);
    QFETCH(bool, switchedOff);
    for (Kind kind : kMacosProxyKinds) tool_->state("Wi-Fi", kind) = {true, "127.0.0.1", kind == Kind::socks ? 8080 : 8081, false};
    tool_->state("Ethernet", Kind::web) = {true, "127.0.0.1", 8081, false};  // not all three: not ours
    if (leaseExists) writeLease(R"({"services":[]})");
    if (listeningPort) listening_.insert(listeningPort);
    // The switch-off commands then report success without effect, so the clean-up has to notice
    // the failure by reading back.
    if (!switchOffSticks) tool_->ignoreSetsFor = {"Wi-Fi"};
    auto proxy = service();
    const QString tail = "[t] [INFO] Starting sing-box connection: node=A, protocol=vless, tun=false, global=false, socks=8080, http=8081, failover=0";
    QCOMPARE(runTask(proxy.recoverLegacyFromDiagnostics(tail)), expected);
    QCOMPARE(proxy.lastError().has_value(), !expected);
    if (!expected) QCOMPARE(*proxy.lastError(), QString("旧版 Velloran 系统代理残留未能关闭。"));
    QCOMPARE(!tool_->state("Wi-Fi", Kind::web).enabled, switchedOff);
    QCOMPARE(tool_->state("Wi-Fi", Kind::web).server, QString("127.0.0.1"));  // switched off, endpoint kept
    QVERIFY(tool_->state("Ethernet", Kind::web).enabled);
    // In these rows the decision falls before the first networksetup call.
    if (leaseExists || listeningPort) QVERIFY(tool_->calls.isEmpty());
    // The lease is looked for before the ports, so no port was probed.
    if (leaseExists) QVERIFY(probed_.isEmpty());
  }

  void defaultProbeSeesAListener() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(runTask(MacosSystemProxyService::defaultPortListenerProbe(server.serverPort())));
    // Remembered before the close, because a closed server reports port 0.
    const int port = server.serverPort();
    server.close();
    QVERIFY(!runTask(MacosSystemProxyService::defaultPortListenerProbe(port)));
    // Above 65535 there is no such port. Cut down to 16 bits it would become 4464, and the probe
    // could report a listener on an unrelated port.
    QVERIFY(!runTask(MacosSystemProxyService::defaultPortListenerProbe(70000)));
  }

 private:
  // The support folder is not created by init(), so whoever writes the lease has to create it
  // first.
  QString leasePath() const { return dir_.filePath("support/macos-system-proxy-session.json"); }

  MacosSystemProxyService service() {
    MacosSystemProxyService::Options options;
    options.runner = tool_;
    options.leasePath = leasePath();
    // Replaces the real socket check: a port counts as served when the test has put it into
    // listening_, and each query is recorded in probed_. The coroutine has no wait in it, so it is
    // done with its captures before it returns.
    options.portProbe = [this](int port) -> QCoro::Task<bool> {
      probed_ << port;
      co_return listening_.contains(port);
    };
    return MacosSystemProxyService(options);
  }

  // Gives an empty array when the lease cannot be opened, which then fails to parse as JSON.
  QByteArray readLease() const {
    QFile file(leasePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void writeLease(const QByteArray &content) {
    QDir().mkpath(QFileInfo(leasePath()).absolutePath());
    QFile file(leasePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }

  // Every kind as the restore compares it: the enabled flag, and server and port when enabled.
  void verifyEffectivelyInitial() {
    for (const auto &before : initial_) {
      for (Kind kind : kMacosProxyKinds) {
        const MacosProxyState now = tool_->state(before.name, kind);
        const MacosProxyState was = before.kinds.at(kind);
        QVERIFY2(now.enabled == was.enabled, qPrintable(before.name));
        // For a proxy that was off, server and port are not compared: one that never had an
        // endpoint keeps the client's after being switched off, because the tool does not clear
        // it.
        if (was.enabled) {
          QCOMPARE(now.server, was.server);
          QCOMPARE(now.port, was.port);
        }
      }
    }
  }

  // Removed together with its content when the test object is destroyed.
  QTemporaryDir dir_;
  std::shared_ptr<ScriptedNetworkSetup> tool_;
  QList<ScriptedNetworkSetup::Service> initial_;
  QList<int> probed_;
  QSet<int> listening_;
};

// No window system is needed, but the event loop is: the coroutines, the pauses and the port probe
// depend on it.
QTEST_GUILESS_MAIN(TestMacosSystemProxyService)
#include "test_macos_system_proxy_service.moc"
