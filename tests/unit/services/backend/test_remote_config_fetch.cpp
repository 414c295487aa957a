/*
 * Exercises RemoteConfigService: the staggered race between mirrors, the stored copy, the
 * issue-time minimum, and the announcement and contact data read from the configuration. Each case
 * owns a Harness with its own clock, preferences, transport and service, so delays pass only when
 * the clock is advanced and nothing leaks between cases. Replies are scripted per mirror and must
 * be in place before the fetch starts. Cases that watch timing hold the pending result and move
 * the clock; the others run the task to its end.
 */
#include <QtTest>

#include "remote_config_harness.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Tests tell copies apart by this version number alone. The two adjacent literals join into one
// address.
QByteArray configPayload(int version) {
  return "{\"config_version\":" + QByteArray::number(version) + ",\"domains\":[\"https:/" "/a.test\"]}";
}

// "ok@100", "fail@500", "status503@0", "tampered@0", "badutf8@0", "hang".
ScriptedReply replyFor(Harness &h, int mirror, const QString &spec) {
  const QString kind = spec.section(u'@', 0, 0);
  const qint64 delay = spec.section(u'@', 1, 1).toLongLong();
  // Starts as a good reply whose version is 10 plus the mirror index, so version 11 proves that
  // mirror 1 was accepted. "ok" leaves it so; the other kinds spoil one thing each.
  ScriptedReply r{delay, 200, h.envelope(configPayload(10 + mirror))};
  if (kind == "hang") r.hang = true;
  if (kind == "fail") r.fail = true;
  if (kind == "status503") r.status = 503;
  // The body is altered after the envelope is built, so its content no longer fits the rest. The
  // replacement relies on the issue time 1000 being in the text; with another default it would
  // change nothing and the copy would be accepted.
  if (kind == "tampered") r.body.replace("\"issued_at\":1000", "\"issued_at\":1001");
  if (kind == "badutf8") r.body.replace("stable", "stabl\xff");
  // Here the envelope is intact and the payload is at fault: the version is text where a number is
  // needed.
  if (kind == "unreadable") r.body = h.envelope(R"({"config_version":"3"})");
  return r;
}

}  // namespace

class TestRemoteConfigFetch : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Mirror k starts at k x 1500 ms; a failure starts the next one at once only when no started
  // mirror is still running.
  void staggeredRace_data() {
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<qint64>>("startsAt");  // -1: never started
    QTest::addColumn<int>("acceptedFrom");        // -1: no copy accepted
    // Mirror 0 fails at 500 with nothing else running, so mirror 1 starts then, answers at 600,
    // and mirror 2 is never needed.
    QTest::newRow("first fails at 0.5 s") << QStringList{"fail@500", "ok@100", "ok@0"}
                                          << QList<qint64>{0, 500, -1} << 1;
    // When mirror 0 fails at 2000, mirror 1 has been running since 1500, so mirror 2 waits for its
    // regular start at 3000 and answers at 3100, well before mirror 1 ends at 6500.
    QTest::newRow("first fails at 2 s while second runs")
        << QStringList{"fail@2000", "fail@5000", "ok@100"} << QList<qint64>{0, 1500, 3000} << 2;
    QTest::newRow("first answers before the stagger") << QStringList{"ok@1400", "ok@0", "ok@0"}
                                                      << QList<qint64>{0, -1, -1} << 0;
    // Mirror 1 answers at 1500 + 2000 = 3500. By then mirror 2 has started, but its own answer
    // would not come until 8000.
    QTest::newRow("first hangs until its time limit") << QStringList{"hang", "ok@2000", "ok@5000"}
                                                      << QList<qint64>{0, 1500, 3000} << 1;
    // Ten seconds from the last start at 3000 end at 13,000 ms, inside the 20,000 ms the test lets
    // pass.
    QTest::newRow("all hang until their 10 s limits") << QStringList{"hang", "hang", "hang"}
                                                     << QList<qint64>{0, 1500, 3000} << -1;
    // Each failure leaves no mirror running, so the next starts in the same instant and all three
    // start at 0.
    QTest::newRow("all fail at once") << QStringList{"fail@0", "status503@0", "fail@0"}
                                      << QList<qint64>{0, 0, 0} << -1;
    QTest::newRow("tampered copy counts as failed") << QStringList{"tampered@100", "ok@100", "ok@0"}
                                                    << QList<qint64>{0, 100, -1} << 1;
    QTest::newRow("invalid utf-8 counts as failed") << QStringList{"badutf8@100", "ok@100", "ok@0"}
                                                    << QList<qint64>{0, 100, -1} << 1;
    QTest::newRow("unreadable payload counts as failed") << QStringList{"unreadable@100", "ok@100", "ok@0"}
                                                         << QList<qint64>{0, 100, -1} << 1;
    // A started mirror does not hold back a later one: mirror 1 answers at 1600, long before
    // mirror 0 would at 9000.
    QTest::newRow("a later mirror wins while the first still runs")
        << QStringList{"ok@9000", "ok@100", "ok@0"} << QList<qint64>{0, 1500, -1} << 1;
  }
  void staggeredRace() {
    QFETCH(QStringList, replies);
    QFETCH(QList<qint64>, startsAt);
    QFETCH(int, acceptedFrom);
    Harness h;
    // Start times are measured from here, so the expected values do not depend on where the clock
    // begins.
    const qint64 t0 = h.clock.nowMs();
    for (int i = 0; i < replies.size(); ++i) h.transport.on(mirrorUrl(i), replyFor(h, i, replies[i]));
    // The result is held while still pending, because the replies and the stagger need the clock
    // to be moved on the next line.
    auto result = share(h.service->fetchConfig());
    h.clock.advance(20'000);
    QVERIFY(result->isDone());
    for (int i = 0; i < startsAt.size(); ++i) {
      const auto at = h.transport.firstCallAt(mirrorUrl(i));
      QCOMPARE(at ? *at - t0 : qint64(-1), startsAt[i]);
      // No mirror may be asked twice within one race, neither by its timer nor by an earlier
      // failure.
      QVERIFY(h.transport.countFor(mirrorUrl(i)) <= 1);
    }
    const auto config = Harness::valueOf(result);
    if (acceptedFrom < 0) {
      QVERIFY(!config);
      // A round without an accepted copy must not record a fetch time, or the failure could pass
      // for a fresh result.
      QVERIFY(!h.prefs.contains(RemoteConfigService::kConfigLastFetchKey));
    } else {
      QVERIFY(config);
      QCOMPARE(config->configVersion, qint64(10 + acceptedFrom));
    }
  }

  void mirrorDownloadsIdentifyThemselves() {
    // With a single mirror the one recorded call is certain to be the download whose headers are
    // checked.
    Harness h(1);
    h.serve(0, configPayload(1));
    QVERIFY(runTask(h.service->fetchConfig()));
    QCOMPARE(h.transport.calls.size(), size_t(1));
    const auto &headers = h.transport.calls[0].headers;
    QVERIFY(headers.contains(qMakePair(QByteArray("Accept"), QByteArray("*/*"))));
    QVERIFY(headers.contains(qMakePair(QByteArray("User-Agent"),
                                       QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                                                  "AppleWebKit/537.36 Safari/537.36"))));
  }

  void acceptedCopyIsCachedAndServesWhileFresh() {
    Harness h;
    h.serve(0, configPayload(7), 1234);
    const auto first = runTask(h.service->fetchConfig());
    QVERIFY(first);
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kConfigVersionKey), std::optional<qint64>(7));
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kConfigIssuedAtKey), std::optional<qint64>(1234));
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kConfigLastFetchKey), std::optional<qint64>(h.clock.nowMs()));
    // The stored text has to read back to an equal configuration, since later fetches are answered
    // from it.
    const auto cached = parseJson(*h.prefs.getString(RemoteConfigService::kConfigCacheKey));
    QVERIFY(cached);
    QCOMPARE(RemoteConfig::fromJson(*cached), first);

    // One millisecond before the limit the cached copy is used without a request; exactly at the
    // limit a download happens. The new copy's issue time, 1235, is above the stored 1234, so it
    // is not refused as older.
    h.clock.advance(RemoteConfigService::kFreshMs - 1);
    QCOMPARE(runTask(h.service->fetchConfig()), first);
    QCOMPARE(h.transport.calls.size(), size_t(1));
    h.clock.advance(1);
    h.serve(0, configPayload(8), 1235);
    QCOMPARE(runTask(h.service->fetchConfig())->configVersion, qint64(8));
    QCOMPARE(h.transport.calls.size(), size_t(2));
    // A forced fetch downloads even while fresh.
    QVERIFY(runTask(h.service->fetchConfig(true)));
    QCOMPARE(h.transport.calls.size(), size_t(3));
  }

  void concurrentFetchesShareOneRace() {
    Harness h;
    // The 300 ms delay keeps the first race open while the second call arrives. Even a forced
    // fetch joins it, so both callers get the same value from one request.
    h.serve(0, configPayload(5), 1000, 300);
    auto a = share(h.service->fetchConfig());
    auto b = share(h.service->fetchConfig(true));
    h.clock.advance(300);
    QVERIFY(a->isDone() && b->isDone());
    QCOMPARE(h.transport.countFor(mirrorUrl(0)), 1);
    QCOMPARE(Harness::valueOf(a), Harness::valueOf(b));
  }

  void antiRollback() {
    Harness h;
    // Seeds a minimum issue time of 2000 and a stored version 42. The fetch time 5 acts as a
    // marker that would change if a refused round were recorded.
    h.prefs.setInt(RemoteConfigService::kConfigIssuedAtKey, 2000);
    h.prefs.setString(RemoteConfigService::kConfigCacheKey, R"({"config_version":42})");
    h.prefs.setInt(RemoteConfigService::kConfigLastFetchKey, 5);
    for (int i = 0; i < 3; ++i) h.serve(i, configPayload(10 + i), 1999);
    // Every mirror serves an older copy: the stored copy stays in force, nothing is rewritten.
    auto stale = runTask(h.service->fetchConfig());
    QVERIFY(stale);
    QCOMPARE(stale->configVersion, qint64(42));
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kConfigLastFetchKey), std::optional<qint64>(5));
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kConfigIssuedAtKey), std::optional<qint64>(2000));
    // An equal issue time passes; a newer one raises the minimum, after which the equal one fails.
    h.serve(0, configPayload(20), 2000);
    QCOMPARE(runTask(h.service->fetchConfig(true))->configVersion, qint64(20));
    h.serve(0, configPayload(21), 2500);
    QCOMPARE(runTask(h.service->fetchConfig(true))->configVersion, qint64(21));
    QCOMPARE(h.prefs.getInt(RemoteConfigService::kConfigIssuedAtKey), std::optional<qint64>(2500));
    // All three mirrors now offer 2000, below the minimum of 2500, so the forced fetch returns the
    // stored version 21 and none of 30 to 32.
    for (int i = 0; i < 3; ++i) h.serve(i, configPayload(30 + i), 2000);
    QCOMPARE(runTask(h.service->fetchConfig(true))->configVersion, qint64(21));
  }

  void allMirrorsFailWithoutStoredCopy() {
    Harness h;
    // A stored text that does not parse counts as no copy: the fetch ends empty and does not
    // throw.
    h.prefs.setString(RemoteConfigService::kConfigCacheKey, "{not json");
    QVERIFY(!runTask(h.service->fetchConfig()));
    QVERIFY(!h.service->currentConfig());
    // With no mirrors at all the fetch must still finish, not wait for a reply that cannot come.
    Harness none(0);
    QVERIFY(!runTask(none.service->fetchConfig()));
  }

  void refreshIfStale() {
    Harness h;
    h.serve(0, configPayload(1), 1000);
    QVERIFY(runTask(h.service->fetchConfig()));
    // Ten minutes after the fetch the copy is not yet stale: the result is empty and no request is
    // made, although a newer copy is waiting.
    h.clock.advance(10 * 60 * 1000);
    h.serve(0, configPayload(2), 1001);
    QVERIFY(!runTask(h.service->refreshIfStale()));
    QCOMPARE(h.transport.calls.size(), size_t(1));

    // Adds up to 31 minutes since the last fetch, which is stale enough for a download.
    h.clock.advance(21 * 60 * 1000);
    const auto fresh = runTask(h.service->refreshIfStale());
    QVERIFY(fresh);
    QCOMPARE(fresh->configVersion, qint64(2));

    h.clock.advance(31 * 60 * 1000);
    for (int i = 0; i < 3; ++i) h.transport.on(mirrorUrl(i), ScriptedReply{0, 500, {}});
    // After a failed refresh the result is empty, unlike fetchConfig, which hands back the stored
    // copy. A caller must read currentConfig() for the version still in force.
    QVERIFY(!runTask(h.service->refreshIfStale()));
    QCOMPARE(h.service->currentConfig()->configVersion, qint64(2));  // the last good one stays
  }

  void pendingAnnouncement_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("showsAgain");
    // With an id, the dismissal belongs to the id, so new wording stays hidden. Without one it
    // follows the text, so changing "x" to "x2" brings the announcement back.
    QTest::newRow("id keeps the dismissal across edits")
        << QByteArray(R"({"enabled":true,"id":7,"title":"A","content":"x"})")
        << QByteArray(R"({"enabled":true,"id":7,"title":"B","content":"y"})") << false;
    QTest::newRow("without id an edit shows it again")
        << QByteArray(R"({"enabled":true,"title":"A","content":"x"})")
        << QByteArray(R"({"enabled":true,"title":"A","content":"x2"})") << true;
    QTest::newRow("without id unchanged stays dismissed")
        << QByteArray(R"({"enabled":true,"title":"A","content":"x"})")
        << QByteArray(R"({"enabled":true,"title":"A","content":"x"})") << false;
  }
  void pendingAnnouncement() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, showsAgain);
    Harness h;
    // The announcement is read straight from the stored copy, so no fetch is needed before the
    // first check.
    h.prefs.setString(RemoteConfigService::kConfigCacheKey, "{\"announcement\":" + before + "}");
    const auto shown = h.service->pendingAnnouncement();
    QVERIFY(shown);
    h.service->dismissAnnouncement(*shown);
    QVERIFY(!h.service->pendingAnnouncement());
    h.serve(0, "{\"announcement\":" + after + "}");
    // The fetch replaces the stored configuration; the dismissal has to survive that for the
    // unchanged announcement to stay hidden.
    QVERIFY(runTask(h.service->fetchConfig(true)));
    QCOMPARE(h.service->pendingAnnouncement().has_value(), showsAgain);
  }

  void announcementHiddenWhenDisabledOrBlank_data() {
    QTest::addColumn<QByteArray>("announcement");
    QTest::newRow("disabled") << QByteArray(R"({"enabled":false,"title":"A"})");
    // Enabled is not enough: a title and content made up of spaces and a line break count as
    // empty.
    QTest::newRow("blank") << QByteArray(R"({"enabled":true,"title":"  ","content":"\n"})");
    QTest::newRow("absent") << QByteArray("null");
  }
  void announcementHiddenWhenDisabledOrBlank() {
    QFETCH(QByteArray, announcement);
    Harness h;
    h.prefs.setString(RemoteConfigService::kConfigCacheKey, "{\"announcement\":" + announcement + "}");
    QVERIFY(!h.service->pendingAnnouncement());
  }

  void contactFallsBackToBuiltIn() {
    Harness h;
    // Before any configuration is stored the built-in contact applies.
    QCOMPARE(h.service->contactInfo(), ContactInfo::builtInDefault());
    // (moc mistakes "//" inside raw strings for a comment, hence the escaped form)
    h.serve(0, "{\"contact\":{\"backup_url\":\"https://backup.test:8443\","
               "\"support_telegram_url\":\"https://t.me/helpdesk_bot\"}}");
    QVERIFY(runTask(h.service->fetchConfig()));
    // The backup address is normalized: port 8443 is dropped and a closing slash added. The
    // support address comes through unchanged.
    QCOMPARE(h.service->contactInfo().backupUrl, QStringLiteral("https://backup.test/"));
    QCOMPARE(h.service->contactInfo().supportTelegramUrl, QStringLiteral("https://t.me/helpdesk_bot"));
  }
};

QTEST_GUILESS_MAIN(TestRemoteConfigFetch)
#include "test_remote_config_fetch.moc"
