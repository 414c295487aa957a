#include "services/backend/api_config.h"

#include <QDebug>

#include "services/backend/api_bindings.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

namespace velloran {
namespace {

// Absent until first read; a read that found nothing keeps an empty optional inside.
std::optional<QString> g_token;
bool g_tokenLoaded = false;
// Bumped by every set and clear, so a store read that was running meanwhile cannot put an
// older token back into memory.
quint64 g_tokenGeneration = 0;

QString itemKey() { return QString::fromLatin1(ApiConfig::kSecureItemKey); }
QString legacyKey() { return QString::fromLatin1(ApiConfig::kLegacyTokenKey); }

void logFailure(const char *what, const QString &error) {
  qWarning().noquote() << QStringLiteral("[ApiConfig] %1: %2").arg(QString::fromLatin1(what), error);
}

// Reads the credential-store item; when there is none, moves a token still kept under the
// old preference key into the store. Returns nullopt (and sets error) when the store failed.
struct Loaded {
  bool ok = true;
  std::optional<QString> token;
  QString error;
};

QCoro::Task<Loaded> loadFromStores() {
  auto &secure = SecureStore::instance();
  auto &prefs = PreferenceStore::instance();
  auto reading = secure.read(itemKey());
  const SecureStoreResult read = co_await std::move(reading);
  if (!read.ok) co_return Loaded{false, std::nullopt, read.error};
  if (read.value) co_return Loaded{true, read.value, {}};

  const auto legacy = prefs.getString(legacyKey());
  if (!legacy || legacy->isEmpty()) co_return Loaded{true, std::nullopt, {}};
  auto writing = secure.write(itemKey(), *legacy);
  const SecureStoreResult written = co_await std::move(writing);
  // Only a token that reached the credential store leaves the preferences: removing it
  // after a failed write would sign the user out for good.
  if (written.ok) prefs.remove(legacyKey());
  else logFailure("Failed to move the stored session token", written.error);
  co_return Loaded{true, *legacy, {}};
}

}  // namespace

void ApiConfig::resetCacheForTesting() {
  ++g_tokenGeneration;
  g_token.reset();
  g_tokenLoaded = false;
}

QCoro::Task<std::optional<QString>> ApiConfig::getSessionToken() {
  // A copy: QCoro's co_return of an lvalue moves from it.
  if (g_tokenLoaded && g_token) co_return std::optional<QString>(g_token);
  const quint64 generation = g_tokenGeneration;
  auto loading = loadFromStores();
  const Loaded loaded = co_await std::move(loading);
  if (generation != g_tokenGeneration) co_return std::optional<QString>(g_token);
  if (!loaded.ok) {
    logFailure("Failed to read session token", loaded.error);
    co_return std::nullopt;
  }
  g_token = loaded.token;
  g_tokenLoaded = true;
  co_return std::optional<QString>(g_token);
}

QCoro::Task<void> ApiConfig::setSessionToken(QString token) {
  ++g_tokenGeneration;
  g_token = token;
  g_tokenLoaded = true;
  auto &secure = SecureStore::instance();
  auto storing = token.isEmpty() ? secure.remove(itemKey()) : secure.write(itemKey(), token);
  const SecureStoreResult stored = co_await std::move(storing);
  if (!stored.ok) logFailure("Failed to persist session token", stored.error);
  if (!PreferenceStore::instance().remove(legacyKey()))
    logFailure("Failed to persist session token", QStringLiteral("could not remove the old preference"));
  SessionHooks::clearUserDataCache();
  SessionHooks::startNodeCacheClear();
}

QCoro::Task<void> ApiConfig::refreshSessionCache() {
  const quint64 generation = ++g_tokenGeneration;
  auto loading = loadFromStores();
  const Loaded loaded = co_await std::move(loading);
  if (generation != g_tokenGeneration) co_return;
  if (!loaded.ok) {
    logFailure("Failed to refresh session cache", loaded.error);
    co_return;
  }
  g_token = loaded.token;
  g_tokenLoaded = true;
}

QCoro::Task<void> ApiConfig::clearAuth() {
  ++g_tokenGeneration;
  g_token.reset();
  g_tokenLoaded = false;
  auto removing = SecureStore::instance().remove(itemKey());
  const SecureStoreResult removed = co_await std::move(removing);
  if (!removed.ok) logFailure("Failed to clear auth storage", removed.error);
  auto &prefs = PreferenceStore::instance();
  for (const char *key : {kLegacyTokenKey, kLegacyApiTokenKey, kLegacyAuthDataKey}) {
    if (!prefs.remove(QString::fromLatin1(key)))
      logFailure("Failed to clear auth storage", QStringLiteral("could not remove %1").arg(QString::fromLatin1(key)));
  }
  SessionHooks::clearUserDataCache();
  SessionHooks::startNodeCacheClear();
}

QCoro::Task<bool> ApiConfig::hasLegacyAuth() {
  auto &prefs = PreferenceStore::instance();
  co_return prefs.contains(QString::fromLatin1(kLegacyApiTokenKey)) ||
      prefs.contains(QString::fromLatin1(kLegacyAuthDataKey));
}

QCoro::Task<void> ApiConfig::dropLegacyAuth() {
  auto &prefs = PreferenceStore::instance();
  for (const char *key : {kLegacyApiTokenKey, kLegacyAuthDataKey}) {
    if (!prefs.remove(QString::fromLatin1(key)))
      logFailure("Failed to drop legacy auth", QStringLiteral("could not remove %1").arg(QString::fromLatin1(key)));
  }
  co_return;
}

QCoro::Task<QString> ApiConfig::getBaseUrl() {
  auto lookup = ActiveOriginProvider::instance().getActiveDomain();
  const QString origin = co_await std::move(lookup);
  co_return composeApiBaseUrl(origin);
}

QString ApiConfig::composeApiBaseUrl(const QString &origin) {
  QString base = origin;
  if (base.endsWith('/')) base.chop(1);
  return base + QString::fromLatin1(kApiPrefix);
}

}  // namespace velloran
