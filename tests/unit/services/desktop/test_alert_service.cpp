/*
 * Checks when AlertService shows a usage or expiry reminder, what it says, and how often. Each
 * test builds its own Alerts bundle with a fresh store, a manual clock and a presenter that
 * records dialogs instead of opening them. A call computes the traffic share and the days left,
 * picks at most one dialog, and stamps the store with the time so that the same kind stays quiet
 * for 24 hours. Tests move the clock between calls to reach the edges of that interval.
 */
#include <QtTest>

#include "services/desktop/alert_service.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

using namespace velloran;

namespace {

constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kGiB = 1'073'741'824;

class RecordingPresenter final : public UsageAlertPresenter {
 public:
  void show(QObject *, const UsageAlert &alert) override { shown.push_back(alert); }
  std::vector<UsageAlert> shown;
};

// The service is built from the store, clock and presenter, so those must stay declared above it.
struct Alerts {
  MemoryPreferenceStore store;
  ManualClock clock{1'760'000'000'000};
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  AlertService service{&store, &clock, presenter};
  QObject context;

  // A plan that ends `left` ms from now.
  qint64 expiresIn(qint64 left) const { return (clock.nowMs() + left) / 1000; }
  bool check(qint64 left, qint64 total, qint64 used, QObject *at = nullptr) {
    // A null `at` is replaced by the live context, so a test of a missing context has to call the
    // service directly.
    return service.checkAndShowAlert(at ? at : &context, expiresIn(left), total, used);
  }
};

}  // namespace

class TestAlertService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Traffic reminders start at exactly 80 % and turn into the used-up text at 100 %. Expiry
  // reminders go by whole days left: 3 or fewer warns, 0 reads as expired. Rows meant for one kind
  // keep the other out of range, with 10 days left or nothing used.
  void firstReminder_data() {
    QTest::addColumn<qint64>("left");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<QString>("title");  // empty: no dialog
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("icon");
    const qint64 total = 100 * kGiB;
    QTest::newRow("79.9 % with 10 days") << 10 * kDay << qint64(1000) << qint64(799) << "" << "" << "";
    QTest::newRow("exactly 80 %") << 10 * kDay << total << 80 * kGiB << "流量提醒"
                                  << "您的流量已使用 80%，请注意用量。" << "warning";
    // 999 of 1000 is cut to 99 and not rounded to 100, so the text never claims the traffic is
    // used up too early.
    QTest::newRow("99.9 % truncates") << 10 * kDay << qint64(1000) << qint64(999) << "流量提醒"
                                      << "您的流量已使用 99%，请注意用量。" << "warning";
    QTest::newRow("100 %") << 10 * kDay << total << total << "流量已用尽"
                           << "您的流量已全部用完，请续费或购买新套餐以继续使用服务。" << "error";
    QTest::newRow("over the allowance") << 10 * kDay << total << 2 * total << "流量已用尽"
                                        << "您的流量已全部用完，请续费或购买新套餐以继续使用服务。" << "error";
    QTest::newRow("2 d 5 h left") << 2 * kDay + 5 * kHour << total << qint64(0) << "套餐即将到期"
                                  << "您的套餐将在 2 天后到期，请及时续费。" << "clock";
    // 3 d 23 h counts as 3 whole days and still warns; one hour more makes it 4 and stays silent.
    QTest::newRow("3 d 23 h left") << 3 * kDay + 23 * kHour << total << qint64(0) << "套餐即将到期"
                                   << "您的套餐将在 3 天后到期，请及时续费。" << "clock";
    QTest::newRow("4 days left") << 4 * kDay << total << qint64(0) << "" << "" << "";
    // Half a day is 0 whole days, which gives the same text as a plan that has already ended.
    QTest::newRow("12 h left reads as expired") << 12 * kHour << total << qint64(0) << "套餐已到期"
                                                << "您的套餐已到期，请续费以继续使用服务。" << "error";
    QTest::newRow("expired a week ago") << -7 * kDay << total << qint64(0) << "套餐已到期"
                                        << "您的套餐已到期，请续费以继续使用服务。" << "error";
    // A total of 0 would be a division by zero, so the share is taken as 0 whatever the used
    // amount.
    QTest::newRow("no allowance counts as unused") << 10 * kDay << qint64(0) << qint64(500) << "" << "" << "";
    // Byte counts past 32 bits stay exact.
    QTest::newRow("terabytes") << 10 * kDay << 8000 * kGiB << 7000 * kGiB << "流量提醒"
                               << "您的流量已使用 87%，请注意用量。" << "warning";
  }
  void firstReminder() {
    QFETCH(qint64, left);
    QFETCH(qint64, total);
    QFETCH(qint64, used);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, icon);
    Alerts a;
    // The return value says whether a dialog was shown, and it must agree with what the presenter
    // recorded.
    QCOMPARE(a.check(left, total, used), !title.isEmpty());
    QCOMPARE(a.presenter->shown.size(), title.isEmpty() ? 0u : 1u);
    if (title.isEmpty()) {
      // Without a reminder no stamp may be written, or a later one that is really due would be
      // held back for a day.
      QVERIFY(!a.store.contains(AlertService::kTrafficKey));
      QVERIFY(!a.store.contains(AlertService::kExpiryKey));
      return;
    }
    const UsageAlert &shown = a.presenter->shown.front();
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.message, message);
    QCOMPARE(shown.icon, icon);
  }

  // An expiry far beyond 64-bit milliseconds is far off, not wrapped into the past.
  void hugeExpiryIsFarOff_data() {
    QTest::addColumn<qint64>("expiredAt");
    // The first whole second whose value times 1000 no longer fits into 64 bits. A wrapped product
    // could turn negative and read as long expired.
    QTest::newRow("just past the millisecond range") << std::numeric_limits<qint64>::max() / 1000 + 1;
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
  }
  void hugeExpiryIsFarOff() {
    QFETCH(qint64, expiredAt);
    Alerts a;
    QVERIFY(!a.service.checkAndShowAlert(&a.context, expiredAt, 100 * kGiB, 0));
    QVERIFY(a.presenter->shown.empty());
    QVERIFY(!a.store.contains(AlertService::kExpiryKey));
  }

  // The expiry is worked out anew from the current time on each call, so 10 days always remain and
  // only the traffic reminder can be due.
  void onceADay() {
    Alerts a;
    const qint64 total = 100 * kGiB, used = 80 * kGiB;
    const qint64 first = a.clock.nowMs();
    QVERIFY(a.check(10 * kDay, total, used));
    QCOMPARE(a.store.getInt(AlertService::kTrafficKey), first);
    a.clock.advance(kHour);
    QVERIFY(!a.check(10 * kDay, total, used));
    a.clock.advance(22 * kHour + 59 * 60'000);  // 23 h 59 min after the first
    QVERIFY(!a.check(10 * kDay, total, used));
    // Exactly 24 hours after the first reminder the next one is due; one minute earlier it was
    // not.
    a.clock.setNow(first + kDay);
    QVERIFY(a.check(10 * kDay, total, used));
    QCOMPARE(a.presenter->shown.size(), 2u);
  }

  void trafficWinsAndExpiryComesLater() {
    Alerts a;
    const qint64 total = 100 * kGiB;
    // Both kinds are due here, with 90 % used and 1 d 1 h left. Traffic goes first, and the expiry
    // stamp stays unset so that reminder is only postponed.
    QVERIFY(a.check(kDay + kHour, total, 90 * kGiB));
    QCOMPARE(a.presenter->shown.back().kind, UsageAlertKind::trafficWarning);
    QVERIFY(!a.store.contains(AlertService::kExpiryKey));
    // The next call: traffic was given today, so the expiry reminder is due.
    a.clock.advance(kHour);
    QVERIFY(a.check(kDay, total, 90 * kGiB));
    QCOMPARE(a.presenter->shown.back().kind, UsageAlertKind::expiring);
    QCOMPARE(a.presenter->shown.back().message, QStringLiteral("您的套餐将在 1 天后到期，请及时续费。"));
  }

  void goneContextStillCountsTheReminder() {
    Alerts a;
    auto *page = new QObject;
    // QPointer turns null when its object is deleted, so this call passes null just like the next
    // one, as happens when a page closes before the check runs.
    QPointer<QObject> gone(page);
    delete page;
    // Both due, nothing mounted: both stamps written, no dialog, answer false.
    QVERIFY(!a.service.checkAndShowAlert(gone.data(), a.expiresIn(kDay), 100, 95));
    QVERIFY(!a.service.checkAndShowAlert(nullptr, a.expiresIn(kDay), 100, 95));
    QVERIFY(a.presenter->shown.empty());
    QCOMPARE(a.store.getInt(AlertService::kTrafficKey), a.clock.nowMs());
    QCOMPARE(a.store.getInt(AlertService::kExpiryKey), a.clock.nowMs());
    a.clock.advance(kHour);
    // A live context an hour later gets no dialog either, because both stamps already count for
    // today.
    QVERIFY(!a.check(kDay, 100, 95));
  }

  void stampInTheFuture() {
    Alerts a;
    const qint64 now = a.clock.nowMs();
    // The stamp lies 10 days ahead, and the 24 hours run from the stamp, not from now. The
    // reminder is therefore due at now + 11 days: an hour before that it is still silent.
    a.store.setInt(AlertService::kTrafficKey, now + 10 * kDay);  // the clock was set back
    QVERIFY(!a.check(10 * kDay, 100, 90));
    a.clock.setNow(now + 11 * kDay - kHour);
    QVERIFY(!a.check(10 * kDay, 100, 90));
    a.clock.setNow(now + 11 * kDay);
    QVERIFY(a.check(10 * kDay, 100, 90));
  }
};

QTEST_MAIN(TestAlertService)
#include "test_alert_service.moc"
