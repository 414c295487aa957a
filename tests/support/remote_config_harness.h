/*
 * Signs a configuration payload with a fresh key pair, serves it from scripted mirror addresses
 * and hands those mirrors to a real service. The service, the transport and the test share one
 * clock, so delays pass only as the test advances it. The clock is declared before the transport
 * that refers to it, and the service comes last so that it is destroyed first.
 */
#pragma once
// One RemoteConfigService with scripted mirrors, a ManualClock and in-memory preferences.

#include <memory>

#include "../tools/velloran-sign/signing.h"
#include "coro_test.h"
#include "scripted_transport.h"
#include "services/backend/remote_config_service.h"
#include "utils/preference_store.h"

namespace velloran::test {

inline const QByteArray kTestXorKey = "testxorkeyabcde";

inline QString mirrorUrl(int i) {
  return QStringLiteral("https://m%1.test/config/release_config.signed.json").arg(i);
}

struct Harness {
  testsign::KeyPair keys = testsign::generateKeyPair();
  ManualClock clock;
  MemoryPreferenceStore prefs;
  ScriptedTransport transport{clock};
  std::unique_ptr<RemoteConfigService> service;

  explicit Harness(int mirrors = 3, std::function<void(RemoteConfigSettings &)> tweak = {}) {
    RemoteConfigSettings s;
    for (int i = 0; i < mirrors; ++i) s.mirrors << mirrorUrl(i);
    s.trustedKeys["rc1"] = QString::fromLatin1(keys.publicKey.toBase64());
    // The second trusted key pair is thrown away after its public half is stored, so envelope(),
    // which signs with keys.seed, never uses it.
    s.trustedKeys["rc2"] = QString::fromLatin1(testsign::generateKeyPair().publicKey.toBase64());
    s.xorKey = kTestXorKey;
    s.primaryOrigin = QStringLiteral("https://primary.test");
    s.productionOrigin = QStringLiteral("https://primary.test");
    s.backupOrigins = {QStringLiteral("https://backup1.test")};
    s.placeholderHost = QStringLiteral("your-api-host.invalid");
    // Runs after the defaults and before the service is built, so a test can override each setting
    // above.
    if (tweak) tweak(s);
    service = std::make_unique<RemoteConfigService>(s, RemoteConfigCollaborators{&transport, &clock, &prefs});
  }
  // Lets detached downloads and probes run out before the service goes away.
  ~Harness() { clock.advance(24 * 3600 * 1000); }

  QByteArray envelope(const QByteArray &payload, qint64 issuedAt = 1000) const {
    testsign::EnvelopeFields f;
    f.issuedAt = issuedAt;
    return QByteArray::fromStdString(testsign::envelope(keys.seed, payload, kTestXorKey, f).dump());
  }

  // A second call for the same mirror replaces its reply; a mirror not served fails in transport.
  void serve(int mirror, const QByteArray &payload, qint64 issuedAt = 1000, qint64 delayMs = 0) {
    transport.on(mirrorUrl(mirror), ScriptedReply{delayMs, 200, envelope(payload, issuedAt)});
  }

  template <typename T>
  static T valueOf(const std::shared_ptr<Completion<T>> &completion) {
    return runTask([](std::shared_ptr<Completion<T>> c) -> QCoro::Task<T> { co_return co_await *c; }(completion));
  }
};

}  // namespace velloran::test
