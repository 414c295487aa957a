/*
 * Checks that an API call goes to the origin the remote-configuration service settled on. A
 * scripted transport and a hand-driven clock stand in for network and time. The service is
 * registered before the origin provider is installed, and the client is built last; the test then
 * steps the clock until the coroutine ends and counts the requests that reached the backup origin.
 */
#include <QtTest>

#include "remote_config_harness.h"
#include "services/backend/app_api.h"
#include "services/backend/remote_origin_binding.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

// The API client sends to whatever origin the remote-configuration race picked.
class TestRemoteOriginBinding : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void requestsFollowTheRacedOrigin() {
    Harness h(2);
    ScopedClock clock(h.clock);
    ScopedPreferenceStore prefs(h.prefs);
    MemorySecureStore secrets;
    ScopedSecureStore secure(secrets);
    RemoteConfigService::setInstance(h.service.get());
    RemoteConfigOriginProvider::install();

    // No mirror answers; the primary origin is down, the backup answers its probe.
    h.transport.on(QStringLiteral("https://backup1.test/"), ScriptedReply{10, 404, {}});
    h.transport.on(QStringLiteral("https://backup1.test/api/app/v1/account/profile"),
                   ScriptedReply{10, 200, QByteArray("{\"data\":{\"account\":{}}}")});

    bool done = false;
    QString failure;
    auto run = [&]() -> QCoro::Task<> {
      try {
        AppApi api({}, &h.transport);
        auto task = api.getProfile();
        co_await std::move(task);
      } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
      }
      done = true;
    };
    auto task = run();
    // Event processing and clock steps alternate so that queued work and timers both move on; 400
    // steps of 10 ms cap the wait at 4 seconds of test time.
    for (int i = 0; i < 400 && !done; ++i) {
      QCoreApplication::processEvents();
      h.clock.advance(10);
    }
    QVERIFY(done);
    QCOMPARE(failure, QString());
    QCOMPARE(h.transport.countFor(QStringLiteral("https://backup1.test/api/app/v1/account/profile")), 1);

    ActiveOriginProvider::setInstance(nullptr);
    RemoteConfigService::setInstance(nullptr);
  }
};

QTEST_GUILESS_MAIN(TestRemoteOriginBinding)
#include "test_remote_origin_binding.moc"
