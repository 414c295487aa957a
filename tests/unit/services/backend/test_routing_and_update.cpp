/*
 * Tests how the remote configuration service gets routing rules, orders version strings and
 * decides whether to offer an update. Each case builds a configuration document, serves it through
 * the harness, runs one service call to its end and then checks the result together with the
 * requests made and the preferences left behind. The preference store carries state from one call
 * to the next, such as the stored rules and the time of the last update prompt, so a fresh harness
 * is made for each test.
 */
#include <QtTest>

#include "remote_config_harness.h"
#include "utils/encoding.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Written without spaces and in a fixed member order because the tests compare it, character for
// character, with what dumpJson gives back.
const QByteArray kRulesDoc = R"({"rules":[{"type":"field","domain":["geosite:cn"],"outboundTag":"direct"}]})";
const QByteArray kStoredDoc = R"({"rules":[],"stored":true})";
const QString kRules1 = QStringLiteral("https://rules1.test/rules.json");
const QString kRules2 = QStringLiteral("https://rules2.test/rules.json");

// Builds a configuration holding only routing_rules. A null sha leaves the sha256 member out
// altogether, which is how the row without a digest is made; url and urls stay separate members,
// as the service has to try both.
QByteArray routingConfig(int version, const QString &url, const QStringList &urls, const QString &sha) {
  Json rr = Json::object();
  rr["version"] = version;
  rr["url"] = url.toStdString();
  rr["urls"] = Json::array();
  for (const QString &u : urls) rr["urls"].push_back(u.toStdString());
  if (!sha.isNull()) rr["sha256"] = sha.toStdString();
  Json config = Json::object();
  config["routing_rules"] = rr;
  return QByteArray::fromStdString(dumpJson(config));
}

QByteArray updateConfig(const QString &latest, bool force, const QString &minVersion) {
  Json config = Json::object();
  Json update = Json::object();
  // An empty minVersion leaves min_version out, so those rows test a configuration that sets no
  // minimum.
  if (!minVersion.isEmpty()) update["min_version"] = minVersion.toStdString();
  update["latest"]["macos"] = {{"version", latest.toStdString()}, {"url", "https://dl.test/app.dmg"}, {"force", force}};
  update["latest"]["windows"] = "not an object";  // skipped, not an error
  update["changelog"] = "fixes";
  config["update"] = update;
  return QByteArray::fromStdString(dumpJson(config));
}

}  // namespace

class TestRoutingAndUpdate : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void routingRules_data() {
    QTest::addColumn<int>("storedVersion");  // -1: nothing stored
    QTest::addColumn<int>("configVersion");
    QTest::addColumn<QString>("digest");  // match, upper, mismatch, none
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("answers");  // per url: 200, 404, fail
    QTest::addColumn<QString>("body");         // plain, spaced, obfuscated
    QTest::addColumn<QString>("expected");     // downloaded, stored, none
    QTest::addColumn<QStringList>("requested");

    const QStringList both{kRules1, kRules2};
    // Stored version 3 equals configured version 3, so the stored copy is returned and the list of
    // rules requests must stay empty, even though both addresses would answer.
    QTest::newRow("current stored version: no download")
        << 3 << 3 << "match" << both << QStringList{"200", "200"} << "plain" << "stored" << QStringList{};
    // Version 4 is newer than 3, but without a digest nothing could be checked after a download,
    // so no request is made and the stored copy is used.
    QTest::newRow("newer version without digest: stored copy")
        << 3 << 4 << "none" << both << QStringList{"200", "200"} << "plain" << "stored" << QStringList{};
    QTest::newRow("first url 404, second matches")
        << 3 << 4 << "match" << both << QStringList{"404", "200"} << "plain" << "downloaded" << both;
    QTest::newRow("first url fails in transport, second matches")
        << -1 << 1 << "match" << both << QStringList{"fail", "200"} << "plain" << "downloaded" << both;
    // The digest is right except for its letter case. Both addresses are still tried, since each
    // body fails the comparison in turn, and the stored version 3 copy is the result.
    QTest::newRow("upper-case digest never matches")
        << 3 << 4 << "upper" << both << QStringList{"200", "200"} << "plain" << "stored" << both;
    QTest::newRow("mismatching digest without stored copy")
        << -1 << 1 << "mismatch" << both << QStringList{"200", "200"} << "plain" << "none" << both;
    // Of three addresses only one request results: the plain http one is passed over and the
    // second kRules1 is dropped as a repeat.
    QTest::newRow("http and duplicate urls are skipped")
        << -1 << 1 << "match" << QStringList{"http://rules0.test/rules.json", kRules1, kRules1}
        << QStringList{"200", "200", "200"} << "plain" << "downloaded" << QStringList{kRules1};
    QTest::newRow("white space before the brace is kept as it is")
        << -1 << 1 << "match" << both << QStringList{"200", "200"} << "spaced" << "downloaded"
        << QStringList{kRules1};
    QTest::newRow("obfuscated body is stored in plain form")
        << -1 << 1 << "match" << both << QStringList{"200", "200"} << "obfuscated" << "downloaded"
        << QStringList{kRules1};
  }
  void routingRules() {
    QFETCH(int, storedVersion);
    QFETCH(int, configVersion);
    QFETCH(QString, digest);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, answers);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QFETCH(QStringList, requested);
    Harness h;
    if (storedVersion >= 0) {
      h.prefs.setInt(RemoteConfigService::kRoutingRulesVersionKey, storedVersion);
      h.prefs.setString(RemoteConfigService::kRoutingRulesContentKey, QString::fromUtf8(kStoredDoc));
    }
    QByteArray served = kRulesDoc;
    if (body == "spaced") served = "\n  " + kRulesDoc;
    if (body == "obfuscated") served = testsign::obfuscate(kRulesDoc, kTestXorKey);
    QString sha = sha256Hex(QByteArrayView(served));
    if (digest == "upper") sha = sha.toUpper();
    if (digest == "mismatch") sha = sha256Hex(QByteArrayView("something else"));
    // A null string, not an empty one, is what makes routingConfig omit the member.
    if (digest == "none") sha = QString();
    for (int i = 0; i < urls.size(); ++i) {
      ScriptedReply r{0, answers[i].toInt(), served};
      // toInt turns "fail" into status 0; the flag is what makes the transport itself fail instead
      // of giving an HTTP answer.
      if (answers[i] == "fail") r.fail = true;
      h.transport.on(urls[i], r);
    }
    // The first address goes into url and the rest into urls, so the order of requests also shows
    // that url is tried before urls.
    h.serve(0, routingConfig(configVersion, urls[0], urls.mid(1), sha));

    const auto doc = runTask(h.service->fetchRoutingRules());
    QStringList rulesRequests;
    for (const auto &call : h.transport.calls) {
      // Configuration requests pass through the same transport; leaving out addresses with
      // "/config/" keeps just the rules downloads, in the order they were made.
      if (!call.url.contains("/config/")) rulesRequests << call.url;
    }
    QCOMPARE(rulesRequests, requested);
    if (expected == "none") {
      QVERIFY(!doc);
      // A failed download must not leave a rejected body behind, where a later call could take it
      // for a stored copy.
      QVERIFY(!h.prefs.contains(RemoteConfigService::kRoutingRulesContentKey));
      return;
    }
    QVERIFY(doc);
    if (expected == "stored") {
      QCOMPARE(dumpJson(*doc), kStoredDoc.toStdString());
      // The stored version must stay at its old value. If it moved to 4 here, the next call would
      // take the old rules for current and stop trying to download.
      QCOMPARE(h.prefs.getInt(RemoteConfigService::kRoutingRulesVersionKey), std::optional<qint64>(storedVersion));
      return;
    }
    QCOMPARE(dumpJson(*doc), kRulesDoc.toStdString());
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kRoutingRulesVersionKey), std::optional<qint64>(configVersion));
    const QString stored = *h.prefs.getString(RemoteConfigService::kRoutingRulesContentKey);
    QCOMPARE(stored, QString::fromUtf8(body == "spaced" ? served : kRulesDoc));
  }

  void routingRulesWithoutConfiguration() {
    Harness h;
    // A stored copy is present throughout, so both checks show that it is not handed out unless a
    // configuration with routing_rules asks for it.
    h.prefs.setString(RemoteConfigService::kRoutingRulesContentKey, QString::fromUtf8(kStoredDoc));
    QVERIFY(!runTask(h.service->fetchRoutingRules()));  // no configuration at all
    h.serve(0, "{}");
    QVERIFY(!runTask(h.service->fetchRoutingRules()));  // no routing_rules in it
  }

  void compareVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("numeric, not text") << "1.10.0" << "1.9.9" << 1;
    QTest::newRow("missing piece is 0") << "1.2" << "1.2.0" << 0;
    QTest::newRow("fourth piece ignored") << "1.2.0" << "1.2.0.1" << 0;
    // The third piece "1-beta" is not a plain number and counts as 0, so 1.3.1-beta compares as
    // 1.3.0.
    QTest::newRow("suffix makes the piece 0") << "1.3.1-beta" << "1.3.0" << 0;
    QTest::newRow("suffix is below the release") << "1.3.1-beta" << "1.3.1" << -1;
    QTest::newRow("lower") << "1.2.3" << "1.2.4" << -1;
    QTest::newRow("major decides") << "2.0.0" << "1.99.99" << 1;
    QTest::newRow("not a version") << "abc" << "0.0.0" << 0;
  }
  void compareVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(RemoteConfigService::_compareVersions(a, b), expected);
    // Swapping the arguments must flip the sign, so each row also covers the opposite order; 0
    // stays 0.
    QCOMPARE(RemoteConfigService::_compareVersions(b, a), -expected);
  }

  void checkForUpdate_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("minVersion");
    QTest::addColumn<QString>("expected");  // none, optional, mandatory
    QTest::newRow("10 above 9") << "1.10.0" << "1.9.9" << false << "" << "none";
    QTest::newRow("equal with fewer pieces") << "1.2.0" << "1.2" << false << "" << "none";
    QTest::newRow("equal with a fourth piece") << "1.2.0" << "1.2.0.1" << false << "" << "none";
    QTest::newRow("newer") << "1.2.0" << "1.3.0" << false << "" << "optional";
    // force makes an update mandatory only once the latest version is newer; with 1.2.0 on both
    // sides nothing is offered.
    QTest::newRow("force without a newer version") << "1.2.0" << "1.2.0" << true << "" << "none";
    QTest::newRow("force with a newer version") << "1.2.0" << "1.2.1" << true << "" << "mandatory";
    // 1.0.0 is below the minimum 1.1.0, which makes the update mandatory without force. The next
    // row starts at 1.1.0 itself and stays optional, so the minimum is inclusive.
    QTest::newRow("below the minimum") << "1.0.0" << "1.3.0" << false << "1.1.0" << "mandatory";
    QTest::newRow("at the minimum") << "1.1.0" << "1.3.0" << false << "1.1.0" << "optional";
  }
  void checkForUpdate() {
    QFETCH(QString, current);
    QFETCH(QString, latest);
    QFETCH(bool, force);
    QFETCH(QString, minVersion);
    QFETCH(QString, expected);
    Harness h;
    h.serve(0, updateConfig(latest, force, minVersion));
    // The second argument tells an automatic check (true) from a manual one (false).
    const auto result = runTask(h.service->checkForUpdate(current, false));
    QCOMPARE(result.has_value(), expected != "none");
    if (result) {
      QCOMPARE(result->version, latest);
      QCOMPARE(result->url, std::optional<QString>("https://dl.test/app.dmg"));
      QCOMPARE(result->changelog, std::optional<QString>("fixes"));
      QCOMPARE(result->mandatory, expected == "mandatory");
    }
    QVERIFY(!h.prefs.contains(RemoteConfigService::kUpdateLastCheckKey));  // manual checks leave it alone
  }

  // The two rows sit an hour on either side of a full day since the last prompt.
  void automaticOptionalPromptOncePerDay_data() {
    QTest::addColumn<int>("hoursApart");
    QTest::addColumn<bool>("secondOffered");
    QTest::newRow("23 hours") << 23 << false;
    QTest::newRow("25 hours") << 25 << true;
  }
  void automaticOptionalPromptOncePerDay() {
    QFETCH(int, hoursApart);
    QFETCH(bool, secondOffered);
    Harness h;
    h.serve(0, updateConfig("2.0.0", false, ""));
    QVERIFY(runTask(h.service->checkForUpdate("1.0.0", true)));
    // Offering an optional update in an automatic check records the current clock time, and the
    // next automatic check measures its day from there.
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kUpdateLastCheckKey), std::optional<qint64>(h.clock.nowMs()));
    h.clock.advance(qint64(hoursApart) * 3600 * 1000);
    QCOMPARE(runTask(h.service->checkForUpdate("1.0.0", true)).has_value(), secondOffered);
    QVERIFY(runTask(h.service->checkForUpdate("1.0.0", false)));  // a manual check is never held back
  }

  void mandatoryUpdateOfferedAtEveryAutomaticCheck() {
    Harness h;
    // force is false here; the update is mandatory because 1.0.0 is below the minimum 1.5.0.
    h.serve(0, updateConfig("2.0.0", false, "1.5.0"));
    for (int i = 0; i < 3; ++i) {
      const auto result = runTask(h.service->checkForUpdate("1.0.0", true));
      QVERIFY(result && result->mandatory);
      h.clock.advance(3600 * 1000);
    }
    // Mandatory offers leave the time stamp unset, so they neither wait for the daily limit nor
    // start it.
    QVERIFY(!h.prefs.contains(RemoteConfigService::kUpdateLastCheckKey));
  }

  void updateWithoutConfiguration() {
    Harness h;
    // Caught inside a coroutine: QCoro::waitFor does not hand an exception back to its caller.
    auto check = [](RemoteConfigService *service) -> QCoro::Task<QString> {
      try {
        co_await service->checkForUpdate("1.0.0", true);
      } catch (const RemoteConfigUnavailable &e) {
        co_return QString::fromUtf8(e.what());
      }
      co_return QString();
    };
    // An empty return from the coroutine means nothing was thrown, so the comparison fails in that
    // case as well as for a different message.
    const bool threw = runTask(check(h.service.get())) == "Remote config unavailable";
    QVERIFY(threw);
    h.serve(0, "{\"update\":{\"latest\":{\"windows\":{\"version\":\"9.0.0\"}}}}");
    QVERIFY(!runTask(h.service->checkForUpdate("1.0.0", false)));  // no entry for this platform
  }
};

QTEST_GUILESS_MAIN(TestRoutingAndUpdate)
#include "test_routing_and_update.moc"
