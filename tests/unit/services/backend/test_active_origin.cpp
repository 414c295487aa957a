/*
 * Checks how one origin is chosen among several: candidates are probed side by side, a reachable
 * one wins, and the origin of the last run gets a short grace period before it loses. Each test
 * scripts a delay and a reply per probe URL, starts a lookup and moves a fake clock by hand, so
 * the millisecond of an answer is exact. Config, stored origin and replies must be in place before
 * the first lookup, because that lookup starts the race. Results are read from the returned task,
 * the in-memory origin and the stored preference.
 */
#include <QtTest>

#include "remote_config_harness.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// The three enter a race in different ways: kPrimary without being listed, kOther through the
// config's domains, and kBackup when the primary is the production origin, as the candidates table
// shows.
const QString kPrimary = QStringLiteral("https://primary.test");
const QString kOther = QStringLiteral("https://other.test");
const QString kBackup = QStringLiteral("https://backup1.test");

// "ok@50", "fail@100", "status404@20", "status503@10", "hang".
ScriptedReply probeReply(const QString &spec) {
  // "status404@20" splits into the kind "status404" and a delay of 20 ms, and mid(6) drops the
  // word "status" to leave 404. "hang" has no "@", so its delay reads as 0 and the flag alone
  // matters.
  const QString kind = spec.section(u'@', 0, 0);
  ScriptedReply r{spec.section(u'@', 1, 1).toLongLong(), 200, "<html>"};
  if (kind == "hang") r.hang = true;
  if (kind == "fail") r.fail = true;
  if (kind.startsWith("status")) r.status = kind.mid(6).toInt();
  return r;
}

// Puts a config into the cache, so a lookup can race at once instead of waiting for the mirrors.
// An empty list still counts as a config. Call it before the first lookup.
void storeConfigWithDomains(Harness &h, const QStringList &domains) {
  Json config = Json::object();
  config["domains"] = Json::array();
  for (const QString &d : domains) config["domains"].push_back(d.toStdString());
  h.prefs.setString(RemoteConfigService::kConfigCacheKey, dumpJsonQ(config));
}

QString probeUrl(const QString &origin) { return origin + u'/'; }

}  // namespace

class TestActiveOrigin : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void race_data() {
    QTest::addColumn<QString>("stored");       // the origin of the last run, "" for none
    QTest::addColumn<QStringList>("probes");   // origin=reply
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("answeredAt");
    QTest::addColumn<bool>("keepsPreference");  // false: the stored origin is removed
    // The winner is in at 50 ms and the stored origin answers at 150, still inside the wait, so it
    // is kept. The result comes at 150 and not at 50.
    QTest::newRow("previous 100 ms behind the winner stays")
        << kOther << QStringList{kPrimary + "=ok@50", kOther + "=ok@150", kBackup + "=fail@0"} << kOther
        << qint64(150) << true;
    // The wait lasts 150 ms from the first good answer: 50 + 150 = 200. The stored origin would
    // answer at 250, so the race ends without it.
    QTest::newRow("previous 200 ms behind loses")
        << kOther << QStringList{kPrimary + "=ok@50", kOther + "=ok@250", kBackup + "=fail@0"} << kPrimary
        << qint64(200) << true;
    // The stored origin has already failed at 20 ms, so nothing is left to wait for when the
    // winner answers at 50.
    QTest::newRow("previous failing does not hold the winner")
        << kOther << QStringList{kPrimary + "=ok@50", kOther + "=fail@20", kBackup + "=fail@0"} << kPrimary
        << qint64(50) << true;
    // The race can end before the time limit once the last probe has failed, here at 30 ms. A 503
    // counts as a failure like a broken connection.
    QTest::newRow("all probes fail: primary, stored origin removed")
        << kOther << QStringList{kPrimary + "=fail@10", kOther + "=status503@20", kBackup + "=fail@30"}
        << kPrimary << qint64(30) << false;
    QTest::newRow("404 is reachable, 503 is not")
        << QString() << QStringList{kPrimary + "=status503@10", kOther + "=status404@40", kBackup + "=fail@0"}
        << kOther << qint64(40) << true;
    // One millisecond inside the 5000 ms limit. No origin is stored, so the first good answer ends
    // the race and the hanging probes do not delay it.
    QTest::newRow("probe time limit") << QString()
                                      << QStringList{kPrimary + "=hang", kOther + "=ok@4999", kBackup + "=hang"}
                                      << kOther << qint64(4999) << true;
    // The backup would answer 1 ms after the limit, so the race closes at 5000 with the primary as
    // fallback. kOther has no script here and fails at once.
    QTest::newRow("first run without any answer") << QString()
                                                  << QStringList{kPrimary + "=hang", kBackup + "=ok@5001"}
                                                  << kPrimary << qint64(5000) << false;
  }
  void race() {
    QFETCH(QString, stored);
    QFETCH(QStringList, probes);
    QFETCH(QString, expected);
    QFETCH(qint64, answeredAt);
    QFETCH(bool, keepsPreference);
    Harness h;
    storeConfigWithDomains(h, {kOther});
    if (!stored.isEmpty()) h.prefs.setString(RemoteConfigService::kActiveDomainKey, stored);
    for (const QString &p : probes) h.transport.on(probeUrl(p.section(u'=', 0, 0)), probeReply(p.section(u'=', 1)));
    const qint64 t0 = h.clock.nowMs();
    auto result = share(h.service->getActiveDomain());
    qint64 at = -1;
    // The check comes before each 1 ms step, so the recorded time is the exact one, with 0 for an
    // answer that needs no time. The loop runs past the 5000 ms limit, and a task that never ends
    // leaves -1.
    for (int ms = 0; ms <= 6000 && at < 0; ++ms) {
      if (result->isDone()) at = h.clock.nowMs() - t0;
      h.clock.advance(1);
    }
    QCOMPARE(Harness::valueOf(result), expected);
    QCOMPARE(at, answeredAt);
    // Memory holds the result even when every probe failed. The fallback primary is used for this
    // run but is not stored for the next one.
    QCOMPARE(h.service->activeDomainInMemory(), std::optional<QString>(expected));
    QCOMPARE(h.prefs.getString(RemoteConfigService::kActiveDomainKey),
             keepsPreference ? std::optional<QString>(expected) : std::nullopt);
    for (const auto &call : h.transport.calls) {
      QVERIFY(call.headers.contains(qMakePair(QByteArray("Accept"), QByteArray("*/*"))));
    }
  }

  void forcedReraceEndsTheTieBreakWait() {
    Harness h;
    storeConfigWithDomains(h, {kOther});
    h.prefs.setString(RemoteConfigService::kActiveDomainKey, kOther);
    h.transport.on(probeUrl(kPrimary), probeReply("ok@50"));
    h.transport.on(probeUrl(kOther), probeReply("ok@180"));  // would stay without the forced re-race
    auto first = share(h.service->getActiveDomain());
    h.clock.advance(100);  // the winner is in, the race waits for the previous origin
    QVERIFY(!first->isDone());
    // The refresh joins the running race and ends its wait. Both tasks are done without another
    // clock step, with the winner known since 50 ms, although the stored origin would have
    // answered in time at 180.
    auto forced = share(h.service->refreshActiveDomain());
    QVERIFY(first->isDone() && forced->isDone());
    QCOMPARE(Harness::valueOf(first), kPrimary);
    QCOMPARE(Harness::valueOf(forced), kPrimary);
    QCOMPARE(h.transport.countFor(probeUrl(kPrimary)), 1);  // joined, not a second race
    // The next race is not forced any more: the tie-break applies again.
    h.transport.on(probeUrl(kOther), probeReply("ok@10"));
    h.transport.on(probeUrl(kPrimary), probeReply("ok@100"));
    auto normal = share(h.service->refreshActiveDomain());
    h.clock.advance(200);
    QCOMPARE(Harness::valueOf(normal), kOther);
  }

  void coldStartServesStoredOriginWhileRaceRunsOn() {
    Harness h;
    storeConfigWithDomains(h, {});
    h.prefs.setString(RemoteConfigService::kActiveDomainKey, kOther);
    h.transport.on(probeUrl(kPrimary), probeReply("ok@3000"));
    auto result = share(h.service->getActiveDomain());
    // The primary needs 3000 ms, but a stored origin caps the waiting time of the first lookup at
    // 1500. One millisecond earlier there is still no answer.
    h.clock.advance(1499);
    QVERIFY(!result->isDone());
    h.clock.advance(1);
    QCOMPARE(Harness::valueOf(result), kOther);
    // Later lookups get the in-memory origin at once, and the race replaces it when it ends.
    QCOMPARE(runTask(h.service->getActiveDomain()), kOther);
    // 1499 + 1 + 1500 reaches 3000, when the primary answers. The race was not cancelled by the
    // early answer, so it can still replace the origin in memory and in the preferences.
    h.clock.advance(1500);
    QCOMPARE(runTask(h.service->getActiveDomain()), kPrimary);
    QCOMPARE(h.prefs.getString(RemoteConfigService::kActiveDomainKey), std::optional<QString>(kPrimary));
    QCOMPARE(h.transport.countFor(probeUrl(kPrimary)), 1);
  }

  void reracesInTheBackgroundAfterThirtyMinutes() {
    Harness h;
    storeConfigWithDomains(h, {});
    h.transport.on(probeUrl(kPrimary), probeReply("ok@10"));
    auto first = share(h.service->getActiveDomain());
    h.clock.advance(10);
    QCOMPARE(Harness::valueOf(first), kPrimary);
    // 29 minutes after the first answer a lookup still sends no probe. The extra minute below
    // brings the age to the full 30.
    h.clock.advance(29 * 60 * 1000);
    QCOMPARE(runTask(h.service->getActiveDomain()), kPrimary);
    QCOMPARE(h.transport.countFor(probeUrl(kPrimary)), 1);
    h.clock.advance(60 * 1000);
    QCOMPARE(runTask(h.service->getActiveDomain()), kPrimary);  // answered at once
    QCOMPARE(h.transport.countFor(probeUrl(kPrimary)), 2);      // while a new race runs
    QCOMPARE(runTask(h.service->getActiveDomain()), kPrimary);
    // The clock has not moved since the second race began, so its 10 ms reply is still pending and
    // this lookup must not start a third.
    QCOMPARE(h.transport.countFor(probeUrl(kPrimary)), 2);  // one race at a time
  }

  // The second lookup arrives while the first one's race is running. Both get the same winner, and
  // the probe count of 1 shows that no second race was sent.
  void concurrentLookupsShareOneRace() {
    Harness h;
    storeConfigWithDomains(h, {kOther});
    h.transport.on(probeUrl(kPrimary), probeReply("ok@30"));
    h.transport.on(probeUrl(kOther), probeReply("ok@20"));
    auto a = share(h.service->getActiveDomain());
    auto b = share(h.service->getActiveDomain());
    h.clock.advance(30);
    QCOMPARE(Harness::valueOf(a), kOther);
    QCOMPARE(Harness::valueOf(b), kOther);
    QCOMPARE(h.transport.countFor(probeUrl(kOther)), 1);
  }

  void candidates_data() {
    QTest::addColumn<QStringList>("domains");
    QTest::addColumn<bool>("production");
    QTest::addColumn<QStringList>("probed");
    QTest::newRow("config origins after the primary, then backups")
        << QStringList{kOther} << true << QStringList{probeUrl(kPrimary), probeUrl(kOther), probeUrl(kBackup)};
    // Once trimmed and without its slash, the first entry equals the primary, which is already a
    // candidate, so it is not probed twice.
    QTest::newRow("spaces and a trailing slash name the same origin")
        << QStringList{"  https://primary.test/  ", kOther + "/"} << true
        << QStringList{probeUrl(kPrimary), probeUrl(kOther), probeUrl(kBackup)};
    QTest::newRow("placeholder and plain http origins are never probed")
        << QStringList{"https://your-api-host.invalid", "http://plain.test", kOther} << true
        << QStringList{probeUrl(kPrimary), probeUrl(kOther), probeUrl(kBackup)};
    // The test gives the settings another production origin, so the primary no longer matches it
    // and the backup drops out of the list.
    QTest::newRow("no backups unless the primary is the production origin")
        << QStringList{kOther} << false << QStringList{probeUrl(kPrimary), probeUrl(kOther)};
  }
  void candidates() {
    QFETCH(QStringList, domains);
    QFETCH(bool, production);
    QFETCH(QStringList, probed);
    Harness h(3, [production](RemoteConfigSettings &s) {
      if (!production) s.productionOrigin = QStringLiteral("https://elsewhere.test");
    });
    storeConfigWithDomains(h, domains);
    // Nothing is scripted, so the task ends without a clock step. With the config cached, the
    // recorded calls are the probes alone, and comparing the lists checks their order as well.
    runTask(h.service->getActiveDomain());  // every probe fails at once
    QStringList urls;
    for (const auto &call : h.transport.calls) urls << call.url;
    QCOMPARE(urls, probed);
  }

  // No config is cached here, unlike in the other tests, so the candidates are unknown until a
  // mirror delivers one.
  void firstRunWaitsForTheMirrorsThenRaces() {
    Harness h;
    h.serve(0, "{\"domains\":[\"https:/" "/other.test\"]}", 1000, 2000);
    h.transport.on(probeUrl(kOther), probeReply("ok@100"));
    auto result = share(h.service->getActiveDomain());
    // The config is ready at 2000 ms and the probe of kOther takes another 100, so the answer is
    // due at 2100 and must not be there at 2099.
    h.clock.advance(2099);
    QVERIFY(!result->isDone());
    h.clock.advance(1);
    QCOMPARE(Harness::valueOf(result), kOther);
    QVERIFY(h.service->currentConfig());
  }
};

QTEST_GUILESS_MAIN(TestActiveOrigin)
#include "test_active_origin.moc"
