/*
 * Checks how read marks for notices are kept in a preference store and reconciled with the
 * server's watermark, with an in-memory store and a scripted transport in place of the network.
 * Tests take an instance from service(), run its tasks to the end through runTask, and compare the
 * returned id with what the store holds. The store and the transport live as long as the test
 * class, so init() has to empty both. In the data tables a status of 0 selects a transport failure
 * rather than an HTTP answer.
 */
#include <QtTest>

#include "coro_test.h"
#include "models/notice.h"
#include "route_transport.h"
#include "services/backend/api_config.h"
#include "services/backend/notice_read_state_service.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;

class TestNoticeReadState : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // Declared after the two stores they refer to, so they are destroyed first and never outlive
  // them.
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  test::RouteTransport transport_;

  // Builds a new service on each call. Marks still carry over between calls, as in
  // plainKeyWithoutAccount, because they live in prefs_ and not in the service. The factory lambda
  // points every AppApi at transport_, so no request leaves the process.
  NoticeReadStateService service() {
    return NoticeReadStateService(&prefs_, [this] { return AppApi(ApiConfig(), &transport_); });
  }
  std::optional<qint64> stored(const QString &key) const { return prefs_.getInt(key); }

 private Q_SLOTS:
  void initTestCase() {
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);  // device id of the client headers
  }
  void init() {
    prefs_.values.clear();
    // storeFailureIsPassedOn sets this flag, and without the reset writes in a later test would
    // fail too.
    prefs_.failWrites = false;
    transport_.routes.clear();
    // markAllRead counts requests and looks at the first one, so those of earlier rows must be
    // gone.
    transport_.requests.clear();
  }

  void plainKeyWithoutAccount() {
    QCOMPARE(runTask(service().markReadId(5)), 5LL);
    QCOMPARE(stored("last_read_notice_id"), std::optional<qint64>(5));
    QCOMPARE(runTask(service().markReadId(3)), 5LL);  // never goes down
    QCOMPARE(stored("last_read_notice_id"), std::optional<qint64>(5));
  }

  void accountScope() {
    runTask(NoticeReadStateService::setActiveAccount(QStringLiteral("  Alice@Example.COM "), &prefs_));
    QCOMPARE(prefs_.getString("notice_read_active_account"), std::optional<QString>("alice@example.com"));
    prefs_.setInt("last_read_notice_id", 9);
    // One instance is kept through the account changes below: it has to pick up the active account
    // on each call rather than remember the one it started with.
    auto s = service();
    QCOMPARE(runTask(s.getLastReadNoticeId()), 9LL);  // from before the account scope
    // The account has no mark of its own yet, so 3 is measured against the plain key's 9. The
    // higher value wins and is written under the account's key.
    QCOMPARE(runTask(s.markReadId(3)), 9LL);
    QCOMPARE(stored("last_read_notice_id@alice@example.com"), std::optional<qint64>(9));
    QCOMPARE(runTask(s.markReadId(12)), 12LL);
    QCOMPARE(stored("last_read_notice_id"), std::optional<qint64>(9));  // the plain key is left alone

    // Another account starts from the plain value, not from Alice's marks.
    runTask(NoticeReadStateService::setActiveAccount(QStringLiteral("bob@example.com"), &prefs_));
    QCOMPARE(runTask(s.getLastReadNoticeId()), 9LL);
    QCOMPARE(runTask(s.getWatermark()), 9LL);

    runTask(NoticeReadStateService::setActiveAccount(QString(), &prefs_));
    QVERIFY(!prefs_.contains("notice_read_active_account"));
    // With no active account the key comes back without the "@account" suffix.
    QCOMPARE(s.scopedKey("last_seen_notice_id"), QStringLiteral("last_seen_notice_id"));
  }

  void markReadOfNoticeWithoutIdWritesNothing() {
    Notice notice;
    notice.id = 0;
    QCOMPARE(runTask(service().markRead(notice)), 0LL);
    // An id of 0 must not create even an empty mark, so the whole store is checked and not just
    // one key.
    QVERIFY(prefs_.values.empty());
    notice.id = 4;
    QCOMPARE(runTask(service().markRead(notice)), 4LL);
    // Reading a single notice moves the last-read mark only; the last-seen mark stays unset.
    QVERIFY(!prefs_.contains("last_seen_notice_id"));
  }

  void markAllRead_data() {
    QTest::addColumn<int>("status");  // 0: transport failure
    QTest::addColumn<QString>("body");
    QTest::addColumn<qint64>("result");
    QTest::addColumn<qint64>("marks");
    // The call below passes 12. The higher of 12 and the server's watermark becomes the result and
    // both marks: 15 beats 12, 4 does not, and 15.9 is cut to 15.
    QTest::newRow("server ahead") << 200 << R"({"data":{"watermark":15}})" << qint64(15) << qint64(15);
    QTest::newRow("server behind") << 200 << R"({"data":{"watermark":4}})" << qint64(12) << qint64(12);
    QTest::newRow("server fraction") << 200 << R"({"data":{"watermark":15.9}})" << qint64(15) << qint64(15);
    QTest::newRow("unreachable") << 0 << "" << qint64(12) << qint64(12);
    QTest::newRow("server error") << 500 << "{}" << qint64(12) << qint64(12);
    QTest::newRow("not json") << 200 << "<html>" << qint64(12) << qint64(12);
  }
  void markAllRead() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(qint64, result);
    QFETCH(qint64, marks);
    if (status == 0) transport_.failTransport("PUT /content/notices/read-state");
    else transport_.set("PUT /content/notices/read-state", body.toUtf8(), status);
    auto s = service();
    QCOMPARE(runTask(s.markAllRead(12)), result);
    QCOMPARE(runTask(s.getLastReadNoticeId()), marks);
    QCOMPARE(runTask(s.getLastSeenNoticeId()), marks);
    QCOMPARE(transport_.count("PUT /content/notices/read-state"), 1);
    // The request carries the local id, whatever the server answers afterwards.
    QCOMPARE(transport_.requests.first().body, QByteArray(R"({"watermark":12})"));
  }

  void markAllReadOfNothingSendsNothing() {
    QCOMPARE(runTask(service().markAllRead(0)), 0LL);
    QVERIFY(transport_.requests.isEmpty());
  }

  void syncFromRemote_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<qint64>("result");
    QTest::addColumn<qint64>("lastRead");
    QTest::newRow("raises") << 200 << R"({"data":{"watermark":20}})" << qint64(20) << qint64(20);
    QTest::newRow("zero changes nothing") << 200 << R"({"data":{"watermark":0}})" << qint64(7) << qint64(3);
    QTest::newRow("text is 0") << 200 << R"({"data":{"watermark":"30"}})" << qint64(7) << qint64(3);
    // The server's 5 is below the seen mark 7 but above the read mark 3. The result therefore
    // stays 7, while the read mark rises to 5.
    QTest::newRow("lower keeps local") << 200 << R"({"data":{"watermark":5}})" << qint64(7) << qint64(5);
    QTest::newRow("unreachable") << 0 << "" << qint64(7) << qint64(3);
    QTest::newRow("forbidden") << 403 << "{}" << qint64(7) << qint64(3);
  }
  void syncFromRemote() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(qint64, result);
    QFETCH(qint64, lastRead);
    // The two marks differ on purpose, so a row shows whether the result comes from the higher one
    // (7) and what happens to the lower one (3).
    prefs_.setInt("last_read_notice_id", 3);
    prefs_.setInt("last_seen_notice_id", 7);
    if (status == 0) transport_.failTransport("GET /content/notices/read-state");
    else transport_.set("GET /content/notices/read-state", body.toUtf8(), status);
    auto s = service();
    QCOMPARE(runTask(s.syncFromRemote()), result);
    QCOMPARE(runTask(s.getLastReadNoticeId()), lastRead);
  }

  void storeFailureIsPassedOn() {
    prefs_.failWrites = true;
    QVERIFY_THROWS_EXCEPTION(NoticeReadStateStoreError, runTask(service().markReadId(5)));
  }
};

QTEST_GUILESS_MAIN(TestNoticeReadState)
#include "test_notice_read_state.moc"
