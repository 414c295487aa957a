// Hostile requests against the running service: each gets its exact failure reply, the
// service keeps serving, and nothing that failed a check is run.
#include <grp.h>

#include <QtTest>

#include "service_harness.h"

using namespace velloran::test;

namespace {

// refusedRequestsRanNothing looks for 4244 as text in the service log, so a change of kOtherUser
// has to be made there as well.
constexpr uid_t kInstalledUser = 4243;
constexpr uid_t kOtherUser = 4244;
constexpr gid_t kRuntimeGroup = 4242;
// A marker, not a uid: the "peer" column is a signed int so that -1 can mean the test's own
// process.
constexpr int kAsRoot = -1;

const Json kPingReply = Json::parse(
    R"({"ok":true,"service":"app.velloran.client.service","version":8,"build":"macos-helper-v8-on-demand-socket"})");

// The exchange from a process running as `uid` in the runtime group.
std::string exchangeAs(uid_t uid, const std::string& bytes) {
  // Giving up root cannot be undone, so a child process does it and sends the reply back through
  // this pipe. An empty result stands for failures such as a refused change of user or no
  // connection; the caller rejects empty replies.
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const gid_t groups[] = {kRuntimeGroup};
    // The order matters: after setuid the process may no longer change its groups. setgroups also
    // drops root's extra groups, leaving the runtime group as the only one the child belongs to.
    if (::setgroups(1, groups) != 0 || ::setgid(kRuntimeGroup) != 0 || ::setuid(uid) != 0) _exit(2);
    const Exchange ex = exchange({bytes}, false, 8000);
    [[maybe_unused]] ssize_t n = ::write(out[1], ex.reply.data(), ex.reply.size());
    // _exit skips the exit handlers and the buffered output copied from the parent, which would
    // otherwise run or appear twice.
    _exit(ex.connected ? 0 : 3);
  }
  ::close(out[1]);
  // Reading ends when no write end is open any more, which is why the parent closed its own above.
  // The reply is drained before waitpid, so a child blocked on a full pipe cannot leave both sides
  // waiting for each other.
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return reply;
}

// A newline ends a request. dump() writes compact JSON and escapes line breaks inside strings, so
// the added one is the only one in the bytes.
std::string line(const Json& body) { return body.dump() + "\n"; }

}  // namespace

// One installation and one launchd serve the whole class. initTestCase lays out good and spoiled
// bundles and config files, the data table sends requests that point at them, and the last slot
// reads the logs to confirm that no core was run. Qt Test runs the slots in the order they are
// declared, and that last check depends on it.
class ServiceRequestsTest : public QObject {
  Q_OBJECT

 private:
  ServiceHarness h;
  QString w;  // the temporary folder holding the bundles and homes
  QString tailOf100;

  QString bundleCore(const QString& bundle) const {
    return w + "/" + bundle + "/Contents/Resources/sing-box-bin/sing-box";
  }
  QString bundleDir(const QString& bundle) const { return w + "/" + bundle + "/Contents/Resources/sing-box-bin"; }

  // A copy of the good bundle under another name; `adjust` changes it.
  void copyBundle(const QString& bundle, const std::function<void(const QString& dir)>& adjust) {
    const QString dir = bundleDir(bundle);
    // A failed QVERIFY in this helper returns to initTestCase, which goes on with its next step
    // although the test is already marked as failed.
    QVERIFY(QDir().mkpath(dir));
    for (const QString& name : QDir(h.workingDirectory).entryList(QDir::Files))
      QVERIFY(QFile::copy(h.workingDirectory + "/" + name, dir + "/" + name));
    ::chmod((dir + "/sing-box").toLocal8Bit().constData(), 0755);
    // Runs last, on a copy that is still in order, so what `adjust` does is the only difference
    // from the good bundle.
    adjust(dir);
  }

  Json start(const QString& core, const QString& config, const QString& wd, const std::string& log) const {
    return {{"command", "startCore"},
            {"singboxPath", core.toStdString()},
            {"configPath", config.toStdString()},
            {"workingDirectory", wd.toStdString()},
            {"logPath", log}};
  }
  // A request that would really start the core. Table rows spoil one thing in it, so the expected
  // message can be traced to that one thing.
  Json good() const { return start(h.corePath, h.configPath, h.workingDirectory, Paths::singboxLogPath); }

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("the service tests run as root");
    QVERIFY2(h.install(kInstalledUser, kRuntimeGroup), qPrintable(h.error));
    w = h.work.path();
    ::chmod(w.toLocal8Bit().constData(), 0755);

    QStringList hundred;
    for (int i = 1; i <= 100; ++i) hundred << QString("line %1").arg(i);
    // Written before the service runs, with numbered lines and no newline at the end, so a tail
    // reply shows exactly which lines were picked.
    QVERIFY(writeFile(Paths::singboxLogPath, hundred.join('\n').toUtf8(), 0640));

    copyBundle("NotExecutable.app", [](const QString& dir) { ::chmod((dir + "/sing-box").toLocal8Bit().constData(), 0644); });
    // One rule set file is removed while the core itself stays valid, so the check of the
    // resources has to notice it.
    copyBundle("Lacking.app", [](const QString& dir) { QFile::remove(dir + "/geosite-foreign.srs"); });
    copyBundle("Writable.app", [](const QString& dir) { ::chmod((dir + "/sing-box").toLocal8Bit().constData(), 0777); });
    // The mode stays 0755, but the owner may write, and here the owner is neither root nor the
    // installed user.
    copyBundle("Foreign.app", [](const QString& dir) {
      QVERIFY(::chown((dir + "/sing-box").toLocal8Bit().constData(), kOtherUser, kOtherUser) == 0);
    });
    copyBundle("Old.app", [](const QString& dir) { QFile::rename(dir + "/sing-box", dir + "/sing-box-old"); });
    // The link leads to the right directory, so only a check of the path as given can refuse it.
    QVERIFY(QFile::link(bundleDir("Velloran.app"), w + "/linked-resources"));

    const QString support = "/Library/Application Support/app.velloran.client";
    // The location and name are acceptable; the mode 0666 is what must get this file refused.
    QVERIFY(writeFile(w + "/open" + support + "/singbox-config.json", "{}", 0666));
    // The file itself is 0644, but its folder is opened to 0777 below, so any user could put
    // another file in its place.
    QVERIFY(writeFile(w + "/drop/singbox-config.json", "{}", 0644));
    ::chmod((w + "/drop").toLocal8Bit().constData(), 0777);
    QDir().mkpath(w + "/linked" + support);
    // The link sits in the allowed place and its target in the open folder, so judging the link
    // alone would miss the problem.
    QVERIFY(QFile::link(w + "/drop/singbox-config.json", w + "/linked" + support + "/singbox-config.json"));
    QVERIFY(writeFile(w + "/home" + support + "/config.json", "{}", 0600));
    QVERIFY(writeFile("/tmp/velloran-request-test-singbox-config.json", "{}", 0600));

    // Comes last, so the whole layout is in place before a request can reach the service.
    QVERIFY2(h.startLaunchd(), qPrintable(h.error));
  }

  // This file lies outside the harness's temporary folder and has to be removed by hand.
  void cleanupTestCase() { QFile::remove("/tmp/velloran-request-test-singbox-config.json"); }

  void badInputGetsItsFailureReply_data() {
    // Each piece is a write of its own, which lets a row split one request over several.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<int>("peer");
    QTest::addColumn<QByteArray>("expected");  // the whole reply as JSON, or the start of its message

    const auto bytes = [](const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); };
    const auto one = [&](const Json& body) { return QList<QByteArray>{bytes(line(body))}; };
    // Builds the complete reply. Such a value starts with "{" and is compared as a whole, unlike
    // the bare prefix in `decode`, where the parser's own words follow.
    const auto fail = [](const std::string& message) { return QByteArray::fromStdString(Json{{"ok", false}, {"message", message}}.dump()); };
    const QByteArray ping = QByteArray::fromStdString(kPingReply.dump());
    const QByteArray decode = "failed to decode request: ";

    QTest::newRow("request split across writes") << QList<QByteArray>{"{\"comm", "and\":\"pi", "ng\"}\n"} << false << kAsRoot << ping;
    // The end of the client's stream closes a request just as a newline does.
    QTest::newRow("no newline, client closes its side") << QList<QByteArray>{"{\"command\":\"ping\"}"} << true << kAsRoot << ping;
    QTest::newRow("nothing sent") << QList<QByteArray>{} << true << kAsRoot << decode;
    // The wrapping adds 28 bytes, newline included, so 60028 bytes stay below 65536.
    QTest::newRow("just under 64 KiB") << one({{"command", "ping"}, {"pad", std::string(60000, 'x')}}) << false << kAsRoot << ping;
    // With 70028 bytes the newline is the last one, far past the limit of 65536, so the service
    // must give up before it gets there.
    QTest::newRow("over 64 KiB without newline")
        << QList<QByteArray>{"{\"command\":\"ping\",\"pad\":\"" + QByteArray(70000, 'x') + "\"}\n"} << false << kAsRoot << decode;
    // A connection carries one request. The second object is not queued as another command but
    // makes the whole text undecodable.
    QTest::newRow("two objects in one chunk") << QList<QByteArray>{"{\"command\":\"ping\"}\n{\"command\":\"ping\"}\n"} << false
                                              << kAsRoot << decode;
    QTest::newRow("text after the object") << QList<QByteArray>{"{\"command\":\"ping\"} x\n"} << false << kAsRoot << decode;
    QTest::newRow("bytes that are not UTF-8") << QList<QByteArray>{"{\"command\":\"\xff\"}\n"} << false << kAsRoot << decode;
    // Valid JSON of the wrong kind gets a message of its own, separate from text that cannot be
    // decoded.
    QTest::newRow("JSON number") << QList<QByteArray>{"42\n"} << false << kAsRoot << fail("request must be a JSON object");
    QTest::newRow("JSON text") << QList<QByteArray>{"\"ping\"\n"} << false << kAsRoot << fail("request must be a JSON object");
    QTest::newRow("JSON array") << QList<QByteArray>{"[{\"command\":\"ping\"}]\n"} << false << kAsRoot
                                << fail("request must be a JSON object");
    QTest::newRow("no command") << one(Json::object()) << false << kAsRoot << fail("missing command");
    QTest::newRow("command not text") << one({{"command", 1}}) << false << kAsRoot << fail("missing command");
    QTest::newRow("mis-cased command") << one({{"command", "Ping"}}) << false << kAsRoot << fail("unsupported command: Ping");
    QTest::newRow("unknown command") << one({{"command", "reboot"}}) << false << kAsRoot << fail("unsupported command: reboot");

    // logsTail: "maxLines" that is not an integer counts as absent (40).
    const auto tail = [&](const Json& maxLines, int lines) {
      Json body = {{"command", "logsTail"}, {"path", Paths::singboxLogPath}};
      // Null stands for "leave the key out", so the "absent" row sends no maxLines at all.
      if (!maxLines.is_null()) body["maxLines"] = maxLines;
      QStringList expected;
      for (int i = 101 - lines; i <= 100; ++i) expected << QString("line %1").arg(i);
      return std::make_pair(one(body), QByteArray::fromStdString(Json{{"ok", true}, {"text", expected.join('\n').toStdString()}}.dump()));
    };
    // 1e30 is a floating point number in JSON, so it falls under the same rule as 80.5 and gives
    // 40. A negative integer is still an integer and is cut off at 0.
    for (const auto& [name, value, lines] : std::vector<std::tuple<const char*, Json, int>>{
             {"maxLines as text", "80", 40}, {"maxLines as fraction", 80.5, 40}, {"maxLines absent", nullptr, 40},
             {"maxLines 80", 80, 80}, {"maxLines 0", 0, 0}, {"maxLines negative", -5, 0}, {"maxLines huge", 1e30, 40}}) {
      const auto [request, reply] = tail(value, lines);
      QTest::newRow(name) << request << false << kAsRoot << reply;
    }
    const QByteArray outsideSupport = fail("log path is outside the allowed Velloran support location");
    // Without a path the service would use the log of the last start. No start succeeds in this
    // class, so there is none, and the request is refused.
    QTest::newRow("logsTail with no path before any start") << one({{"command", "logsTail"}}) << false << kAsRoot << outsideSupport;
    QTest::newRow("logsTail of another file") << one({{"command", "logsTail"}, {"path", "/etc/passwd"}}) << false << kAsRoot
                                              << outsideSupport;
    // As text this begins with the allowed directory, so a plain prefix check would let it
    // through; the ".." steps have to be resolved first.
    QTest::newRow("logsTail climbing out with ..")
        << one({{"command", "logsTail"}, {"path", std::string(Paths::serviceLogDirectory) + "/../../../../../../../etc/passwd"}})
        << false << kAsRoot << outsideSupport;
    // C file functions stop at the NUL and would open the real log, although the path as sent is a
    // different one. The one-character string is needed because a literal would end at the NUL.
    QTest::newRow("logsTail path with NUL")
        << one({{"command", "logsTail"}, {"path", std::string(Paths::singboxLogPath) + std::string(1, '\0') + "x"}}) << false
        << kAsRoot << outsideSupport;

    // startCore: keys, then each path check in order, then existence and ownership.
    Json body = {{"command", "startCore"}};
    QTest::newRow("startCore without keys") << one(body) << false << kAsRoot << fail("missing singboxPath");
    QTest::newRow("singboxPath not text") << one(Json{{"command", "startCore"}, {"singboxPath", 5}}) << false << kAsRoot
                                          << fail("missing singboxPath");
    // The body gains one valid key per round, and the complaint must move on to the next one: with
    // singboxPath present it is configPath, then workingDirectory, then logPath.
    for (const char* key : {"singboxPath", "configPath", "workingDirectory"}) {
      body[key] = good()[key];
      const std::string next = std::string(key) == "singboxPath"  ? "configPath"
                               : std::string(key) == "configPath" ? "workingDirectory"
                                                                  : "logPath";
      QTest::newRow(qPrintable("startCore missing " + QString::fromStdString(next))) << one(body) << false << kAsRoot
                                                                                    << fail("missing " + next);
    }
    const QByteArray bundleMessage = fail("sing-box path is outside the allowed Velloran bundle location");
    const QByteArray supportMessage = fail("config path is outside the allowed Velloran support location");
    const QByteArray runtimeMessage = fail("log path is outside the allowed Velloran service runtime location");
    const QByteArray wdMessage = fail("working directory does not match the bundled sing-box resources");
    // Replaces one value of the good request. If the service let such a row through, the core
    // would start, and refusedRequestsRanNothing would find the traces.
    const auto with = [&](const char* key, const QString& value) {
      Json b = good();
      b[key] = value.toStdString();
      return one(b);
    };
    // This file exists and can be executed; its name alone is wrong.
    QTest::newRow("core named sing-box-old") << with("singboxPath", bundleDir("Old.app") + "/sing-box-old") << false << kAsRoot
                                             << bundleMessage;
    QTest::newRow("core path ending in ..") << with("singboxPath", h.corePath + "/..") << false << kAsRoot << bundleMessage;
    QTest::newRow("core not executable") << with("singboxPath", bundleCore("NotExecutable.app")) << false << kAsRoot << bundleMessage;
    QTest::newRow("core missing") << with("singboxPath", bundleCore("Missing.app")) << false << kAsRoot << bundleMessage;
    QTest::newRow("config in /tmp") << with("configPath", "/tmp/velloran-request-test-singbox-config.json") << false << kAsRoot
                                    << supportMessage;
    QTest::newRow("config of another name")
        << with("configPath", w + "/home/Library/Application Support/app.velloran.client/config.json") << false << kAsRoot
        << supportMessage;
    // Four steps up from app.velloran.client lead to the temporary folder, so the path ends at
    // drop/singbox-config.json, a file that exists outside the support location.
    QTest::newRow("config climbing out with ..")
        << with("configPath", w + "/home/Library/Application Support/app.velloran.client/../../../../drop/singbox-config.json")
        << false << kAsRoot << supportMessage;
    QTest::newRow("log path in /tmp") << with("logPath", "/tmp/singbox-output.log") << false << kAsRoot << runtimeMessage;
    QTest::newRow("log path of the earlier generation")
        << with("logPath", QString(Paths::legacyRuntimeDirectory) + "/singbox-output.log") << false << kAsRoot << runtimeMessage;
    QTest::newRow("working directory elsewhere") << with("workingDirectory", w + "/Velloran.app/Contents/Resources") << false
                                                 << kAsRoot << wdMessage;
    QTest::newRow("working directory through a symlink") << with("workingDirectory", w + "/linked-resources") << false << kAsRoot
                                                         << wdMessage;
    {
      Json b = good();
      // Both paths move to the spoiled bundle together. A working directory from another bundle
      // would give the same message and hide whether the missing rule set was noticed.
      b["singboxPath"] = bundleCore("Lacking.app").toStdString();
      b["workingDirectory"] = bundleDir("Lacking.app").toStdString();
      QTest::newRow("rule set missing") << one(b) << false << kAsRoot << wdMessage;
    }
    // The path has the allowed form but the home was never created, so the request passes the
    // location check and fails at the later one for existence.
    QTest::newRow("config missing")
        << with("configPath", w + "/nobody/Library/Application Support/app.velloran.client/singbox-config.json") << false
        << kAsRoot << fail("sing-box config file does not exist");
    const QByteArray coreWritable = fail("sing-box path is writable by a user other than root or the service's user");
    const QByteArray configWritable = fail("config path is writable by a user other than root or the service's user");
    // In both rows the core and its working directory are changed together, so the request gets
    // past the directory check and reaches the one on ownership.
    for (const auto& [name, bundle] : std::vector<std::pair<const char*, QString>>{{"core writable by anyone", "Writable.app"},
                                                                                  {"core owned by another user", "Foreign.app"}}) {
      Json b = good();
      b["singboxPath"] = bundleCore(bundle).toStdString();
      b["workingDirectory"] = bundleDir(bundle).toStdString();
      QTest::newRow(name) << one(b) << false << kAsRoot << coreWritable;
    }
    QTest::newRow("config writable by anyone")
        << with("configPath", w + "/open/Library/Application Support/app.velloran.client/singbox-config.json") << false << kAsRoot
        << configWritable;
    QTest::newRow("config symlink into an open folder")
        << with("configPath", w + "/linked/Library/Application Support/app.velloran.client/singbox-config.json") << false
        << kAsRoot << configWritable;

    QTest::newRow("peer is the installed user") << one({{"command", "ping"}}) << false << int(kInstalledUser) << ping;
    // The request itself is the good one, so the sender's uid is the only ground for refusal.
    QTest::newRow("peer is another user") << one(good()) << false << int(kOtherUser)
                                          << fail("peer is not allowed to send commands");
  }

  void badInputGetsItsFailureReply() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, halfClose);
    QFETCH(int, peer);
    QFETCH(QByteArray, expected);

    std::string reply;
    if (peer == kAsRoot) {
      std::vector<std::string> parts;
      for (const QByteArray& piece : pieces) parts.emplace_back(piece.constData(), static_cast<std::size_t>(piece.size()));
      const Exchange ex = exchange(parts, halfClose, 8000);
      QVERIFY(ex.connected);
      // The service closes the connection after its one reply; clients may read until the end of
      // the stream.
      QVERIFY(ex.closedByService);
      reply = ex.reply;
    } else {
      // The child sends the first piece only and does not half-close, so rows with another peer
      // must hold a whole request in one piece.
      reply = exchangeAs(static_cast<uid_t>(peer), pieces.value(0).toStdString());
    }
    // One compact JSON object and one "\n".
    QVERIFY2(!reply.empty() && reply.back() == '\n' && reply.find('\n') == reply.size() - 1, reply.c_str());
    Json got;
    try {
      got = Json::parse(reply);
    } catch (const Json::exception& e) {
      QFAIL(e.what());
    }
    // Writing the parsed value out again must give the same bytes, so extra spaces in the reply
    // fail even though they would parse.
    QCOMPARE(reply, got.dump() + "\n");
    if (expected.startsWith("{")) {
      QCOMPARE(QByteArray::fromStdString(got.dump()), QByteArray::fromStdString(Json::parse(expected.toStdString()).dump()));
    } else {
      QCOMPARE(got["ok"], Json(false));
      QVERIFY2(QByteArray::fromStdString(got["message"].get<std::string>()).startsWith(expected), reply.c_str());
      // The prefix alone is not enough: the reason for the failure has to follow it.
      QVERIFY(got["message"].get<std::string>().size() > static_cast<std::size_t>(expected.size()));
    }
  }

  void silentClientHoldsOthersAtMostTheReceiveTimeout() {
    const int silent = connectUnixSocket(Paths::socketPath);
    QVERIFY(silent >= 0);
    // Gives the service time to accept the silent connection first; otherwise the ping might be
    // served ahead of it and nothing would be measured.
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    // The 9000 ms allowed here lie above the upper bound checked below, so a slow service shows up
    // as a measured time instead of a missing reply.
    const auto ping = request({{"command", "ping"}}, 9000);
    const qint64 waited = timer.elapsed();
    QVERIFY(ping);
    QCOMPARE(*ping, kPingReply);
    // Requests are served one after the other, so the ping waits until the service gives up on the
    // silent client. The lower bound proves that it really queued, the upper one that the wait
    // ends.
    QVERIFY2(waited >= 4000 && waited < 6500, qPrintable(QString::number(waited)));
    std::string reply;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(silent, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(silent);
    // Accepts the message as the first key or after another one. The silent client is answered
    // too, with the decode failure that an empty request gets.
    QVERIFY2(QString::fromStdString(reply).startsWith(R"({"message":"failed to decode request: )") ||
                 QString::fromStdString(reply).contains(R"("message":"failed to decode request: )"),
             reply.c_str());
  }

  void refusedRequestsRanNothing() {
    // A client that leaves without a word gets its answer written to a closed peer.
    const int gone = connectUnixSocket(Paths::socketPath);
    QVERIFY(gone >= 0);
    ::close(gone);
    const auto ping = request({{"command", "ping"}});
    QVERIFY(ping);
    QCOMPARE(*ping, kPingReply);
    // Reads what the earlier slots left in the logs, so it must stay the last slot. The line about
    // uid 4244 also proves that the log was being written, which gives the absence of the others
    // its meaning.
    QVERIFY(!ServiceHarness::serviceLog().contains("startCore capture="));
    QVERIFY(ServiceHarness::serviceLog().contains("refused peer uid=4244"));
    // The core log still holds the hundred prepared lines; a started core would have added a
    // session line to them.
    QVERIFY(!ServiceHarness::coreLog().contains("session capture="));
    QVERIFY(!ServiceHarness::serviceLog().contains("fatal"));
  }
};

QTEST_GUILESS_MAIN(ServiceRequestsTest)
#include "test_service_requests.moc"
