/*
 * Drives MacosSystemProxyService and its process runner against a networksetup program that keeps
 * its state in a folder instead of changing the machine. Each test gets a fresh folder, named to
 * the program through VELLORAN_NETWORKSETUP_DIR, with the starting settings in state.json. Tests
 * may add a control.json with faults, then read back state.json, calls.log and the lease file to
 * see what happened. The first two tests pin down how the program itself behaves, and the others
 * rely on that for enable, restore and rollback.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/connection/macos_system_proxy_service.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// The shape of one proxy entry in state.json, used both to build the starting state and to state
// what is expected after enable.
Json kind(bool enabled, const std::string &server, int port, bool authenticated = false) {
  return Json{{"enabled", enabled}, {"server", server}, {"port", port}, {"authenticated", authenticated}};
}

Json service(const std::string &name, bool enabled, Json web, Json secureWeb, Json socks) {
  return Json{{"name", name}, {"enabled", enabled}, {"web", web}, {"secureWeb", secureWeb}, {"socks", socks}};
}

// Every kind of the enabled services has an endpoint of its own, so restoring puts the state
// back byte for byte (a never-set endpoint would keep the client's after being switched off).
Json configuredState() {
  // The mix is deliberate in effect: two enabled services with some kinds on and some off, and a
  // disabled one that enable must pass over.
  return Json{{"services", Json::array({
      service("Wi-Fi", true, kind(false, "127.0.0.2", 3128), kind(true, "127.0.0.3", 3129), kind(false, "127.0.0.4", 1080)),
      service("Thunderbolt Bridge", false, kind(false, "", 0), kind(false, "", 0), kind(false, "", 0)),
      service("USB 10/100/1000 LAN", true, kind(true, "127.0.0.5", 8888), kind(false, "127.0.0.5", 8889), kind(true, "127.0.0.6", 1081)),
  })}};
}

}  // namespace

class TestSystemProxyNetworksetup : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Checked up front, since without the program every later test would fail with a less telling
    // message.
    QVERIFY2(QFileInfo(ProcessNetworkSetupRunner::defaultProgram()).isExecutable(),
             qPrintable(ProcessNetworkSetupRunner::defaultProgram()));
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Child processes inherit the environment, so this must be set before the first tool call of
    // the test.
    qputenv("VELLORAN_NETWORKSETUP_DIR", QFile::encodeName(dir_->path()));
    writeState(configuredState());
  }

  void toolOutputs() {
    ProcessNetworkSetupRunner tool;
    auto list = runTask(tool.run({"-listallnetworkservices"}, 5000));
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(list.stdOut, QString("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n"
                                  "*Thunderbolt Bridge\nUSB 10/100/1000 LAN\n"));
    auto get = runTask(tool.run({"-getsecurewebproxy", "Wi-Fi"}, 5000));
    QCOMPARE(get.stdOut, QString("Enabled: Yes\nServer: 127.0.0.3\nPort: 3129\nAuthenticated Proxy Enabled: 0\n"));

    QCOMPARE(runTask(tool.run({"-setwebproxy", "Wi-Fi", "127.0.0.1", "18081"}, 5000)).exitCode, 0);
    QCOMPARE(runTask(tool.run({"-getwebproxy", "Wi-Fi"}, 5000)).stdOut,
             QString("Enabled: Yes\nServer: 127.0.0.1\nPort: 18081\nAuthenticated Proxy Enabled: 0\n"));
    QCOMPARE(runTask(tool.run({"-setwebproxystate", "Wi-Fi", "off"}, 5000)).exitCode, 0);
    QCOMPARE(runTask(tool.run({"-getwebproxy", "Wi-Fi"}, 5000)).stdOut,
             QString("Enabled: No\nServer: 127.0.0.1\nPort: 18081\nAuthenticated Proxy Enabled: 0\n"));
    QVERIFY(runTask(tool.run({"-getwebproxy", "Nope"}, 5000)).exitCode != 0);
    QVERIFY(runTask(tool.run({"-setwebproxy", "Wi-Fi", "127.0.0.1", "port"}, 5000)).exitCode != 0);

    const QStringList calls = QString::fromUtf8(readFile("calls.log")).split('\n', Qt::SkipEmptyParts);
    // Counts the two refused calls too: one list, four reads and three sets make 8, so failed
    // commands are logged like the others.
    QCOMPARE(calls.size(), 8);
    // Index 2 is the third call, after the listing and the secure web read, and its arguments are
    // logged as a JSON array.
    QCOMPARE(calls[2], QString(R"(["-setwebproxy","Wi-Fi","127.0.0.1","18081"])"));
  }

  void toolFaults_data() {
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QList<int>>("exitCodes");  // of three reads of the same kind
    // The call number counts from 1, so only the second of the three reads gives 5.
    QTest::newRow("fail the 2nd call") << QByteArray(R"({"faults":[{"call":2,"exitCode":5}]})") << QList<int>{0, 5, 0};
    // With times set to 1 the fault is used up by the first matching read, and without an exitCode
    // it gives 1.
    QTest::newRow("fail once") << QByteArray(R"({"faults":[{"match":"-getwebproxy","times":1}]})") << QList<int>{1, 0, 0};
    // The fault names a service that the reads do not ask about, so it has no effect on them.
    QTest::newRow("other service untouched") << QByteArray(R"({"faults":[{"service":"Ethernet"}]})") << QList<int>{0, 0, 0};
  }
  void toolFaults() {
    QFETCH(QByteArray, control);
    QFETCH(QList<int>, exitCodes);
    writeFile("control.json", control);
    ProcessNetworkSetupRunner tool;
    QList<int> got;
    for (int i = 0; i < 3; ++i) got << runTask(tool.run({"-getwebproxy", "Wi-Fi"}, 5000)).exitCode;
    QCOMPARE(got, exitCodes);
  }

  void enableAndRestoreGiveTheStateBackByteForByte() {
    // Kept as raw bytes, so that even a change in formatting or key order would show after
    // restore.
    const QByteArray before = readFile("state.json");
    MacosSystemProxyService proxy(options());
    // The first port serves web and secureWeb, the second socks, as the expected values below
    // spell out.
    QVERIFY(runTask(proxy.enable(18081, 18080)));
    QVERIFY(!proxy.lastError());
    const auto during = parseJson(readFile("state.json").toStdString());
    QVERIFY(during);
    for (const auto &s : (*during)["services"]) {
      const bool enabled = s["enabled"].get<bool>();
      for (const char *name : {"web", "secureWeb", "socks"}) {
        // Enabled services must point at the client for the three kinds, including those that were
        // off before. The disabled one must still hold its empty entries.
        const Json expected = enabled ? kind(true, "127.0.0.1", std::string(name) == "socks" ? 18080 : 18081)
                                      : kind(false, "", 0);
        QCOMPARE(QString::fromStdString(s[name].dump()), QString::fromStdString(expected.dump()));
      }
    }
    // The lease exists exactly while the client's settings are in force: present after enable,
    // gone after restore.
    QVERIFY(QFile::exists(leasePath()));

    QVERIFY(runTask(proxy.restore()));
    QCOMPARE(readFile("state.json"), before);
    QVERIFY(!QFile::exists(leasePath()));
  }

  // A command that hangs past its limit is killed; enable fails with the previous settings
  // intact and the reason in lastError.
  void hangingCommandLeavesSettingsIntact() {
    const QByteArray before = readFile("state.json");
    // Only the SOCKS set on the last enabled service hangs, so any settings already written for
    // other kinds or services have to be rolled back. The 900 ms sleep is well above the 250 ms
    // limit set below.
    writeFile("control.json", R"({"faults":[{"action":"sleep","sleepMs":900,"match":"-setsocksfirewallproxy","service":"USB 10/100/1000 LAN"}]})");
    auto opts = options();
    opts.commandTimeoutMs = 250;
    MacosSystemProxyService proxy(opts);
    QVERIFY(!runTask(proxy.enable(18081, 18080)));
    QCOMPARE(proxy.lastError(), std::optional<QString>("networksetup -setsocksfirewallproxy timed out after 250 ms"));
    QCOMPARE(readFile("state.json"), before);
    QVERIFY(!QFile::exists(leasePath()));
    // As long as the whole sleep, so a call that had survived the kill would have written its
    // change by now.
    QTest::qWait(900);  // a killed call must not change anything late
    QCOMPARE(readFile("state.json"), before);
  }

  void ignoredSetsFailVerification() {
    const QByteArray before = readFile("state.json");
    // The tool accepts commands for this service without applying them, so exit codes reveal
    // nothing and enable can notice only by reading the settings back.
    writeFile("control.json", R"({"faults":[{"action":"ignore","service":"USB 10/100/1000 LAN"}]})");
    MacosSystemProxyService proxy(options());
    QVERIFY(!runTask(proxy.enable(18081, 18080)));
    QCOMPARE(proxy.lastError(), std::optional<QString>("macOS 系统代理验证失败。"));
    // The Wi-Fi sets are not covered by the fault, so this also shows that a failed verification
    // undoes what did take effect.
    QCOMPARE(readFile("state.json"), before);
  }

 private:
  // The support folder is not created here, so the service has to make it when it writes the
  // lease.
  QString leasePath() const { return dir_->filePath("support/macos-system-proxy-session.json"); }
  MacosSystemProxyService::Options options() const {
    MacosSystemProxyService::Options o;
    o.leasePath = leasePath();
    o.commandTimeoutMs = 5000;  // sanitizer builds start slowly
    return o;
  }
  // QVERIFY returns from this helper only. A failed open marks the test as failed, but the caller
  // carries on.
  void writeFile(const QString &name, const QByteArray &content) {
    QFile file(dir_->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  // Indented by two and ended with a newline, the same layout the tool writes, or the byte
  // comparisons after restore could not hold.
  void writeState(const Json &state) { writeFile("state.json", QByteArray::fromStdString(state.dump(2) + "\n")); }
  // A file that cannot be opened reads as empty, so a missing state.json stops at the parse check
  // in the enable test.
  QByteArray readFile(const QString &name) const {
    QFile file(dir_->filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Replaced in init(), which removes the previous test's folder together with its state, faults
  // and lease.
  std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestSystemProxyNetworksetup)
#include "test_system_proxy_networksetup.moc"
