#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velloran {

// The session token, the legacy-login cleanup and the API base URL. Instances hold nothing:
// every ApiConfig shares one in-memory token, backed by one credential-store item.
// The token is a secret: it is never logged and never put into an error text.
class ApiConfig {
 public:
  static constexpr const char kSecureItemKey[] = "session_token";
  static constexpr const char kLegacyTokenKey[] = "app_session_token";
  static constexpr const char kLegacyApiTokenKey[] = "api_token";
  static constexpr const char kLegacyAuthDataKey[] = "api_auth_data";
  static constexpr const char kApiPrefix[] = "/api/app/v1";

  QCoro::Task<std::optional<QString>> getSessionToken();
  QCoro::Task<void> setSessionToken(QString token);
  QCoro::Task<void> refreshSessionCache();
  QCoro::Task<void> clearAuth();
  QCoro::Task<bool> hasLegacyAuth();
  QCoro::Task<void> dropLegacyAuth();

  // The active origin with "/api/app/v1" (may wait for an origin race).
  QCoro::Task<QString> getBaseUrl();
  static QString composeApiBaseUrl(const QString &origin);

  // Forgets the in-memory token (tests start each case from the stores).
  static void resetCacheForTesting();
};

}  // namespace velloran
