#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "models/remote_config.h"
#include "services/backend/config_encryption.h"
#include "utils/async.h"
#include "utils/json.h"

namespace velloran {

class Clock;
class HttpTransport;
class PreferenceStore;
struct HttpResponse;

// Built-in endpoints and keys. fromBuild() reads the build settings; tests pass their own
// (loopback mirrors, a freshly generated key pair).
struct RemoteConfigSettings {
  QStringList mirrors;                     // race order
  std::map<QString, QString> trustedKeys;  // key id → base64 Ed25519 public key
  QByteArray xorKey;                       // payload de-obfuscation key
  QString primaryOrigin;
  QString productionOrigin;
  QStringList backupOrigins;  // raced only while the primary origin is the production one
  QString placeholderHost;    // an origin containing it is a template value, never probed

  static RemoteConfigSettings fromBuild();
  // Splits a built-in list at "," (and at ";", the form CMake lists take); pieces trimmed,
  // empty ones dropped.
  static QStringList splitList(const QString &text);
};

// A configuration envelope that passed every check.
struct SignedConfig {
  Json payload;
  qint64 issuedAt = 0;
};

// "Remote config unavailable": no configuration could be had at all.
class RemoteConfigUnavailable : public std::logic_error {
 public:
  RemoteConfigUnavailable() : std::logic_error("Remote config unavailable") {}
};

// nullptr: the process-wide instance at the time of use.
struct RemoteConfigCollaborators {
  HttpTransport *transport = nullptr;
  Clock *clock = nullptr;
  PreferenceStore *preferences = nullptr;
};

// Note for coroutines here: QCoro's Task moves from an lvalue given to co_return, so members
// are returned as explicit copies.

// The process-wide holder of the signed remote configuration and of the active API origin.
// Everything runs on the one event loop; fetches and races are single flight.
class RemoteConfigService {
 public:
  using Collaborators = RemoteConfigCollaborators;

  explicit RemoteConfigService(RemoteConfigSettings settings, Collaborators collaborators = {});
  ~RemoteConfigService();
  RemoteConfigService(const RemoteConfigService &) = delete;
  RemoteConfigService &operator=(const RemoteConfigService &) = delete;

  static RemoteConfigService &instance();
  static void setInstance(RemoteConfigService *service);  // tests; nullptr restores the built-in one

  // --- configuration ---
  QCoro::Task<std::optional<RemoteConfig>> fetchConfig(bool forceRefresh = false);
  // The new configuration only when this call accepted one from a mirror.
  QCoro::Task<std::optional<RemoteConfig>> refreshIfStale();
  std::optional<Announcement> pendingAnnouncement();
  void dismissAnnouncement(const Announcement &announcement);
  std::optional<SignedConfig> verifySignedConfig(const QString &body, qint64 minimumIssuedAt) const;

  const std::optional<RemoteConfig> &currentConfig() const { return config_; }
  // The in-memory configuration's contact, or the built-in one.
  ContactInfo contactInfo() const;
  const ConfigEncryption &encryption() const { return encryption_; }

  // --- active API origin ---
  QCoro::Task<QString> getActiveDomain();
  // Forced re-race: joins a running race (ending its tie-break wait) or starts one.
  QCoro::Task<QString> refreshActiveDomain();
  std::optional<QString> activeDomainInMemory() const { return active_; }

  // --- routing rules (never fails) ---
  QCoro::Task<std::optional<Json>> fetchRoutingRules();

  // --- update check; throws RemoteConfigUnavailable ---
  QCoro::Task<std::optional<UpdateCheckResult>> checkForUpdate(QString currentVersion, bool automatic);
  static int _compareVersions(const QString &a, const QString &b);

  static QString _normalizeDomain(const QString &text);

  // Preference keys.
  static constexpr const char kConfigCacheKey[] = "remote_config_cache";
  static constexpr const char kConfigVersionKey[] = "remote_config_version";
  static constexpr const char kConfigIssuedAtKey[] = "remote_config_issued_at";
  static constexpr const char kConfigLastFetchKey[] = "remote_config_last_fetch";
  static constexpr const char kActiveDomainKey[] = "remote_config_active_domain_app_api_v1";
  static constexpr const char kAnnouncementDismissedKey[] = "remote_announcement_dismissed";
  static constexpr const char kUpdateLastCheckKey[] = "remote_update_last_check";
  static constexpr const char kRoutingRulesVersionKey[] = "routing_rules_version";
  static constexpr const char kRoutingRulesContentKey[] = "routing_rules_content";

  // Limits.
  static constexpr qint64 kMaxBodyChars = 266'240;
  static constexpr qint64 kMaxPayloadChars = 262'144;
  static constexpr qint64 kMaxIssuedAt = 9'007'199'254'740'991;  // 2^53 - 1
  static constexpr qint64 kFreshMs = 21'600'000;                 // 6 h
  static constexpr qint64 kRefreshMs = 1'800'000;                // 30 min
  static constexpr qint64 kStaggerMs = 1'500;
  static constexpr qint64 kMirrorTimeoutMs = 10'000;
  static constexpr qint64 kProbeTimeoutMs = 5'000;
  static constexpr qint64 kTieBreakMs = 150;
  static constexpr qint64 kColdStartRaceWaitMs = 1'500;
  static constexpr qint64 kReraceMs = 1'800'000;  // 30 min
  static constexpr qint64 kRulesTimeoutMs = 15'000;
  static constexpr qint64 kUpdatePromptMs = 86'400'000;  // 24 h

 private:
  struct FetchedConfig {
    RemoteConfig config;
    qint64 issuedAt = 0;
  };
  struct MirrorRace;
  struct ProbeSet;
  struct WakeSignal;

  HttpTransport &transport() const;
  Clock &clock() const;
  PreferenceStore &preferences() const;
  QCoro::Task<HttpResponse> _download(QString url, qint64 timeoutMs, qint64 maxBodyBytes = 0);

  QCoro::Task<std::optional<RemoteConfig>> _fetchAndCacheConfig();
  QCoro::Task<std::optional<FetchedConfig>> _firstValidConfig();
  void _startMirror(const std::shared_ptr<MirrorRace> &race, int index);
  QCoro::Task<> _runMirror(std::shared_ptr<MirrorRace> race, int index);
  void _mirrorDone(const std::shared_ptr<MirrorRace> &race, int index, std::optional<FetchedConfig> result);
  QCoro::Task<std::optional<FetchedConfig>> _fetchFromUrl(QString url, qint64 minimumIssuedAt);
  void _saveConfigCache(const RemoteConfig &config, qint64 issuedAt);
  std::optional<RemoteConfig> _loadConfigCache();
  QCoro::Task<std::optional<RemoteConfig>> _refreshFromSources();

  std::shared_ptr<Completion<QString>> _raceActiveDomain();
  QCoro::Task<QString> _runRace(std::shared_ptr<WakeSignal> wake);
  QCoro::Task<QString> _selectDomain(std::shared_ptr<WakeSignal> wake);
  QCoro::Task<> _runProbe(std::shared_ptr<ProbeSet> probes, int index, QString origin);
  QStringList _candidateDomains(const std::optional<RemoteConfig> &config) const;
  bool _isRealDomain(const QString &text) const;
  bool _isPrimaryProductionDomain() const;
  QCoro::Task<std::optional<qint64>> _timedProbe(QString origin);
  QCoro::Task<bool> _testDomain(QString origin);
  void _setActiveDomain(const QString &origin);
  void _reraceIfStale();

  RemoteConfigSettings settings_;
  Collaborators collaborators_;
  ConfigEncryption encryption_;

  std::optional<RemoteConfig> config_;
  SingleFlight<std::optional<RemoteConfig>> fetchFlight_;
  SingleFlight<std::optional<RemoteConfig>> refreshFlight_;

  std::optional<QString> active_;
  std::shared_ptr<Completion<QString>> race_;
  std::shared_ptr<WakeSignal> wake_;
  std::optional<qint64> raceStartMs_;
  bool forced_ = false;
};

}  // namespace velloran
