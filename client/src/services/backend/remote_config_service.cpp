/*
 * Fetches the remote configuration from a list of mirrors, checks its signature, caches it in the
 * preferences, and serves what depends on it: contact details, announcements, routing rules and
 * update checks. A fetch races the mirrors with staggered starts, and the first envelope to pass
 * verification, decryption and parsing wins; if none does, the cached copy is used. The stored
 * issue time is the floor for the next race, so it must be written with each accepted
 * configuration. The stored fetch time decides when callers go back to the network, and also tells
 * a real refresh from a fallback to the cache. Fetches and refreshes each go through their own
 * single flight, so overlapping callers share one result.
 */
#include "services/backend/remote_config_service.h"

#include "services/backend/api_bindings.h"
#include "services/backend/user_agent_utils.h"

#include <QRegularExpression>
#include <vector>

#include "utils/clock.h"
#include "utils/ed25519.h"
#include "utils/encoding.h"
#include "utils/http_transport.h"
#include "utils/preference_store.h"
#include "velloran_build_settings.h"

namespace velloran {
namespace {

// Not owned here. While it is null, instance() falls back to the built-in service.
RemoteConfigService *g_service = nullptr;

// Every code unit is tested, so non-ASCII digits and a trailing newline are refused. That matters
// because the accepted text becomes one line of the newline-separated signed message.
bool matchesIdPattern(const QString &text) {  // ^[a-z0-9-]{1,32}$
  if (text.isEmpty() || text.size() > 32) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')) return false;
  }
  return true;
}

bool matchesPayloadPattern(const std::string &text) {  // ^[A-Za-z0-9+/]+={0,2}$
  size_t end = text.size();
  int pad = 0;
  // At most two padding signs are stripped: "QUI=" leaves "QUI", while "QUI===" leaves "QUI=",
  // which the loop below refuses. Text made of padding alone ends with nothing left and is refused
  // too.
  while (end > 0 && text[end - 1] == '=' && pad < 2) {
    --end;
    ++pad;
  }
  if (end == 0) return false;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')) {
      return false;
    }
  }
  return true;
}

// Length in UTF-16 code units, the unit the size limits count in.
qint64 utf16Length(const std::string &utf8) { return QString::fromStdString(utf8).size(); }

}  // namespace

// --- settings ---

QStringList RemoteConfigSettings::splitList(const QString &text) {
  QStringList out;
  // The text is copied because replace() edits in place. Order is kept, which matters for mirrors
  // since it sets the race order: "a; b,,c" gives a, b, c.
  for (const QString &piece : QString(text).replace(u';', u',').split(u',')) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) out.append(trimmed);
  }
  return out;
}

RemoteConfigSettings RemoteConfigSettings::fromBuild() {
  RemoteConfigSettings s;
  s.mirrors = splitList(QString::fromUtf8(build::kConfigMirrors));
  // The map key is what an envelope's "kid" is looked up by, so it has to fit matchesIdPattern()
  // or no envelope could select it. With two entries, envelopes signed by either key are accepted.
  s.trustedKeys[QStringLiteral("rc1")] = QString::fromUtf8(build::kConfigKeyRc1).trimmed();
  s.trustedKeys[QStringLiteral("rc2")] = QString::fromUtf8(build::kConfigKeyRc2).trimmed();
  s.xorKey = QByteArray(build::kConfigXorKey);
  s.primaryOrigin = builtInPrimaryApiOrigin();
  s.productionOrigin = QString::fromUtf8(build::kProductionApiOrigin);
  s.backupOrigins = splitList(QString::fromUtf8(build::kBackupApiOrigin));
  s.placeholderHost = QString::fromUtf8(build::kPlaceholderApiHost);
  return s;
}

// --- service basics ---

RemoteConfigService::RemoteConfigService(RemoteConfigSettings settings, Collaborators collaborators)
    : settings_(std::move(settings)), collaborators_(collaborators), encryption_(settings_.xorKey) {}

RemoteConfigService::~RemoteConfigService() = default;

// The override is looked at on each call, so setInstance() takes effect even after the built-in
// service exists. The built-in one is created on first use and is never deleted, so its destructor
// does not run at exit.
RemoteConfigService &RemoteConfigService::instance() {
  if (g_service) return *g_service;
  static RemoteConfigService *builtIn = new RemoteConfigService(RemoteConfigSettings::fromBuild());
  return *builtIn;
}

void RemoteConfigService::setInstance(RemoteConfigService *service) { g_service = service; }

HttpTransport &RemoteConfigService::transport() const {
  return collaborators_.transport ? *collaborators_.transport : HttpTransport::instance();
}
Clock &RemoteConfigService::clock() const {
  return collaborators_.clock ? *collaborators_.clock : Clock::instance();
}
PreferenceStore &RemoteConfigService::preferences() const {
  return collaborators_.preferences ? *collaborators_.preferences : PreferenceStore::instance();
}


// The URL is taken by value so that the coroutine frame owns it across the suspension. A
// maxBodyBytes of 0 leaves the request's own default limit in place. Callers wrap the await in a
// try block, so an exception counts as a failure of that one source.
QCoro::Task<HttpResponse> RemoteConfigService::_download(QString url, qint64 timeoutMs, qint64 maxBodyBytes) {
  HttpRequest request;
  request.method = "GET";
  request.url = QUrl(url);
  request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("*/*")));
  request.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray(UserAgentUtils::userAgent().toUtf8())));
  if (maxBodyBytes > 0) request.maxBodyBytes = maxBodyBytes;
  co_return co_await withTimeout(transport().send(std::move(request)), timeoutMs, clock());
}

ContactInfo RemoteConfigService::contactInfo() const {
  if (config_ && config_->contact) return *config_->contact;
  return ContactInfo::builtInDefault();
}

// --- fetch ---

QCoro::Task<std::optional<RemoteConfig>> RemoteConfigService::fetchConfig(bool forceRefresh) {
  if (!forceRefresh && config_) {
    // A missing fetch time reads as 0, which counts as long ago. The time is consulted only when a
    // configuration is in memory, so the first call in a new process goes to the mirrors even if
    // the last fetch was recent.
    const qint64 last = preferences().getInt(kConfigLastFetchKey).value_or(0);
    if (clock().nowMs() - last < kFreshMs) co_return std::optional<RemoteConfig>(config_);
  }
  // Forced and ordinary calls share this flight, so a forced call that arrives during a fetch
  // joins it and does not start a second race.
  co_return co_await fetchFlight_.run([this] { return _fetchAndCacheConfig(); });
}

QCoro::Task<std::optional<RemoteConfig>> RemoteConfigService::_fetchAndCacheConfig() {
  std::optional<FetchedConfig> fetched = co_await _firstValidConfig();
  if (fetched) {
    _saveConfigCache(fetched->config, fetched->issuedAt);
    config_ = fetched->config;
    co_return std::optional<RemoteConfig>(config_);
  }
  // The fetch time is left alone on this path, so a failed fetch does not make the cached copy
  // look fresh.
  co_return _loadConfigCache();
}

// State shared by all mirrors of one race. It is held by shared_ptr because mirrors that lose keep
// running after _firstValidConfig() has returned and still report here. The unfinished count
// starts at the full number of mirrors, including those not yet started, so it reaches 0 only when
// every one has failed.
struct RemoteConfigService::MirrorRace {
  explicit MirrorRace(int n) : started(n, false), finished(n, false), unfinished(n) {}
  std::vector<bool> started;
  std::vector<bool> finished;
  int unfinished;
  bool decided = false;
  qint64 minimum = 0;
  std::shared_ptr<Completion<std::optional<FetchedConfig>>> decision =
      std::make_shared<Completion<std::optional<FetchedConfig>>>();
};

QCoro::Task<std::optional<RemoteConfigService::FetchedConfig>> RemoteConfigService::_firstValidConfig() {
  const int n = static_cast<int>(settings_.mirrors.size());
  // Without this exit the start of mirror 0 would index an empty list.
  if (n == 0) co_return std::nullopt;
  auto race = std::make_shared<MirrorRace>(n);
  // The floor is read once, so all mirrors of a race are held to the same minimum issue time.
  race->minimum = preferences().getInt(kConfigIssuedAtKey).value_or(0);

  _startMirror(race, 0);
  std::vector<Clock::TimerId> timers;
  Clock &c = clock();
  // Mirror 0 has already started; with three mirrors the others are due at 1500 ms and 3000 ms. A
  // failure can bring a start forward, and the started flag then turns the later timer into a
  // no-op.
  for (int k = 1; k < n; ++k) {
    timers.push_back(c.schedule(k * kStaggerMs, [this, race, k] { _startMirror(race, k); }));
  }
  // Cancels on every way out of the coroutine, including an exception. It is declared after the
  // timer list, so it is destroyed first and its reference is still valid.
  struct CancelTimers {
    Clock &clock;
    std::vector<Clock::TimerId> &ids;
    ~CancelTimers() {
      for (auto id : ids) clock.cancel(id);
    }
  } cancel{c, timers};
  // Mirrors still running after the decision go on; their results are ignored.
  co_return co_await *race->decision;
}

void RemoteConfigService::_startMirror(const std::shared_ptr<MirrorRace> &race, int index) {
  // Both a timer and a failed mirror can ask for the same start, and this check lets only the
  // first through. It also stops new downloads once the race is decided.
  if (race->decided || race->started[index]) return;
  race->started[index] = true;
  _runMirror(race, index);  // runs detached; reports through _mirrorDone
}

QCoro::Task<> RemoteConfigService::_runMirror(std::shared_ptr<MirrorRace> race, int index) {
  std::optional<FetchedConfig> result;
  // Every started mirror has to report, even after an exception: a missing report would keep the
  // unfinished count above 0, and a race without a winner would never complete its decision.
  try {
    result = co_await _fetchFromUrl(settings_.mirrors[index], race->minimum);
  } catch (...) {
    result.reset();
  }
  _mirrorDone(race, index, std::move(result));
}

void RemoteConfigService::_mirrorDone(const std::shared_ptr<MirrorRace> &race, int index,
                                      std::optional<FetchedConfig> result) {
  race->finished[index] = true;
  if (race->decided) return;
  if (result) {
    // The flag is set before completing, so whatever the completion resumes already sees the race
    // as closed.
    race->decided = true;
    race->decision->complete(std::move(result));
    return;
  }
  if (--race->unfinished == 0) {
    race->decided = true;
    race->decision->complete(std::nullopt);
    return;
  }
  // Bring the next mirror forward; a no-op while a lower one is still running.
  for (int j = 0; j < static_cast<int>(race->finished.size()); ++j) {
    if (!race->finished[j]) {
      _startMirror(race, j);
      return;
    }
  }
}

QCoro::Task<std::optional<RemoteConfigService::FetchedConfig>> RemoteConfigService::_fetchFromUrl(
    QString url, qint64 minimumIssuedAt) {
  try {
    // Three UTF-8 bytes per UTF-16 unit at most, so anything longer is over the limit.
    const HttpResponse response = co_await _download(url, kMirrorTimeoutMs, kMaxBodyChars * 3);
    // Each failure from here on gives an empty result, not an error, so the race simply moves to
    // another mirror. The order matters: the payload is turned into a configuration only after the
    // envelope has been verified.
    if (response.status != 200) co_return std::nullopt;
    const auto body = utf8DecodeStrict(QByteArrayView(response.body));
    if (!body) co_return std::nullopt;
    const auto verified = verifySignedConfig(*body, minimumIssuedAt);
    if (!verified) co_return std::nullopt;
    auto config = RemoteConfig::fromJson(verified->payload);
    if (!config) co_return std::nullopt;
    co_return FetchedConfig{std::move(*config), verified->issuedAt};
  } catch (...) {
    co_return std::nullopt;
  }
}

// --- envelope ---

std::optional<SignedConfig> RemoteConfigService::verifySignedConfig(const QString &body,
                                                                    qint64 minimumIssuedAt) const {
  // The size is checked before parsing, and the cheap field checks come before the signature check
  // and the decryption.
  if (body.size() > kMaxBodyChars) return std::nullopt;
  const auto parsed = parseJson(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json &env = *parsed;

  const Json *format = findKey(env, "format");
  if (!format || !format->is_string() || format->get<std::string>() != "velloran-signed-config") {
    return std::nullopt;
  }
  const Json *v = findKey(env, "v");
  // Only a JSON integer passes; 1.0 and "1" are refused.
  if (!v || !v->is_number_integer() || v->get<std::int64_t>() != 1 ||
      (v->is_number_unsigned() && v->get<std::uint64_t>() != 1)) {
    return std::nullopt;
  }

  const Json *kidJson = findKey(env, "kid");
  if (!kidJson || !kidJson->is_string()) return std::nullopt;
  const QString kid = QString::fromStdString(kidJson->get<std::string>());
  if (!matchesIdPattern(kid)) return std::nullopt;
  const auto key = settings_.trustedKeys.find(kid);
  if (key == settings_.trustedKeys.end()) return std::nullopt;

  const Json *channelJson = findKey(env, "channel");
  if (!channelJson || !channelJson->is_string()) return std::nullopt;
  const QString channel = QString::fromStdString(channelJson->get<std::string>());
  if (!matchesIdPattern(channel) || channel != QLatin1String("stable")) return std::nullopt;

  const Json *issuedJson = findKey(env, "issued_at");
  if (!issuedJson || !issuedJson->is_number_integer()) return std::nullopt;
  qint64 issuedAt = 0;
  if (issuedJson->is_number_unsigned()) {
    const auto u = issuedJson->get<std::uint64_t>();
    // Compared while still unsigned, because a value such as 2^63 would turn negative in the cast.
    // The largest accepted value is 9007199254740991.
    if (u > static_cast<std::uint64_t>(kMaxIssuedAt)) return std::nullopt;
    issuedAt = static_cast<qint64>(u);
  } else {
    issuedAt = issuedJson->get<std::int64_t>();
    if (issuedAt < 0 || issuedAt > kMaxIssuedAt) return std::nullopt;
  }

  const Json *payloadJson = findKey(env, "payload");
  if (!payloadJson || !payloadJson->is_string()) return std::nullopt;
  // A reference into the parsed document, which lives until the function returns.
  const std::string &payload = payloadJson->get_ref<const std::string &>();
  if (utf16Length(payload) > kMaxPayloadChars || !matchesPayloadPattern(payload)) return std::nullopt;

  const Json *sigJson = findKey(env, "sig");
  if (!sigJson || !sigJson->is_string()) return std::nullopt;
  const QByteArray sigText = QByteArray::fromStdString(sigJson->get<std::string>());
  // Only the canonical standard padded form of exactly 64 bytes is accepted.
  const auto sig = base64DecodeStrict(QByteArrayView(sigText));
  // Re-encoding and comparing refuses other spellings of the same bytes. The accepted text for 64
  // bytes is 88 characters, ending in two padding signs.
  if (!sig || sig->size() != 64 || sig->toBase64() != sigText) return std::nullopt;

  const auto publicKey = base64DecodeStandardStrict(QByteArrayView(key->second.toLatin1()));
  if (!publicKey || publicKey->size() != 32) return std::nullopt;

  // The signer must build exactly these bytes: the fixed first line, then kid, channel and decimal
  // issue time, each ended by a newline, then the payload with none after it. For kid rc1 and
  // issue time 500 the middle part is "rc1\nstable\n500\n". The id pattern keeps newlines out of
  // kid and channel, so the fields cannot run into each other. The payload is signed in its
  // encoded form, before decryption.
  QByteArray message("velloran-signed-config/v1\n");
  message += kid.toUtf8() + '\n' + channel.toUtf8() + '\n' + QByteArray::number(issuedAt) + '\n';
  message += QByteArray::fromStdString(payload);
  if (!ed25519Verify(QByteArrayView(*publicKey), QByteArrayView(message), QByteArrayView(*sig))) {
    return std::nullopt;
  }

  // An equal issue time passes, so the current configuration can be fetched again and its fetch
  // time renewed. With a minimum of 500, 499 is refused and 500 accepted.
  if (issuedAt < minimumIssuedAt) return std::nullopt;

  const auto plain = encryption_.decryptStrict(QString::fromStdString(payload));
  if (!plain) return std::nullopt;
  auto object = parseJson(*plain);
  if (!object || !object->is_object()) return std::nullopt;
  return SignedConfig{std::move(*object), issuedAt};
}

// --- cache ---

void RemoteConfigService::_saveConfigCache(const RemoteConfig &config, qint64 issuedAt) {
  PreferenceStore &prefs = preferences();
  prefs.setString(kConfigCacheKey, dumpJsonQ(config.toJson()));
  prefs.setInt(kConfigVersionKey, config.configVersion);
  // Becomes the minimum for the next race, so envelopes issued earlier are refused from then on.
  prefs.setInt(kConfigIssuedAtKey, issuedAt);
  // Drives the age checks in fetchConfig() and refreshIfStale(), and its change is how
  // _refreshFromSources() recognises an accepted configuration.
  prefs.setInt(kConfigLastFetchKey, clock().nowMs());
}

std::optional<RemoteConfig> RemoteConfigService::_loadConfigCache() {
  const auto text = preferences().getString(kConfigCacheKey);
  if (!text || text->isEmpty()) return std::nullopt;
  const auto parsed = parseJson(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto config = RemoteConfig::fromJson(*parsed);
  if (!config) return std::nullopt;
  // Loading also installs the copy in memory, so later calls find it there without parsing it
  // again.
  config_ = config;
  return config;
}

// --- refresh and announcement ---

QCoro::Task<std::optional<RemoteConfig>> RemoteConfigService::refreshIfStale() {
  // Comes before the age check, so the origin is considered even when the configuration is recent
  // enough to be left alone.
  if (active_) _reraceIfStale();
  auto start = [this] { return _refreshFromSources(); };
  // Joining comes before the age check because a running refresh may already have stored a new
  // fetch time; the check would then answer with nothing although a result is on its way.
  if (refreshFlight_.isRunning()) co_return co_await refreshFlight_.run(start);
  const qint64 last = preferences().getInt(kConfigLastFetchKey).value_or(0);
  if (clock().nowMs() - last < kRefreshMs) co_return std::nullopt;
  co_return co_await refreshFlight_.run(start);
}

QCoro::Task<std::optional<RemoteConfig>> RemoteConfigService::_refreshFromSources() {
  const auto before = preferences().getInt(kConfigLastFetchKey);
  auto config = co_await fetchConfig(true);
  // fetchConfig() also returns the cached copy when every mirror failed, so a value alone does not
  // prove success. An unchanged fetch time means nothing was accepted.
  if (preferences().getInt(kConfigLastFetchKey) == before) co_return std::nullopt;
  co_return config;
}

std::optional<Announcement> RemoteConfigService::pendingAnnouncement() {
  // Reading the cache here lets an announcement from an earlier run appear before any fetch has
  // finished.
  std::optional<RemoteConfig> config = config_ ? config_ : _loadConfigCache();
  if (!config || !config->announcement) return std::nullopt;
  const Announcement &a = *config->announcement;
  if (!a.enabled) return std::nullopt;
  if ((a.title.value_or(QString()) + a.content.value_or(QString())).trimmed().isEmpty()) return std::nullopt;
  // Only the last dismissed fingerprint is stored. With none stored, the empty optional differs
  // from any fingerprint, so the announcement is shown.
  if (preferences().getString(kAnnouncementDismissedKey) == a.fingerprint()) return std::nullopt;
  return a;
}

void RemoteConfigService::dismissAnnouncement(const Announcement &announcement) {
  preferences().setString(kAnnouncementDismissedKey, announcement.fingerprint());
}

// --- routing rules ---

QCoro::Task<std::optional<Json>> RemoteConfigService::fetchRoutingRules() {
  const auto config = co_await fetchConfig();
  if (!config || !config->routingRules) co_return std::nullopt;
  const RoutingRules rules = *config->routingRules;
  PreferenceStore &prefs = preferences();

  auto storedDocument = [&prefs]() -> std::optional<Json> {
    const auto content = prefs.getString(kRoutingRulesContentKey);
    if (!content || content->isEmpty()) return std::nullopt;
    auto parsed = parseJson(*content);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
  };

  const qint64 storedVersion = prefs.getInt(kRoutingRulesVersionKey).value_or(0);
  // Stored version 7 against rules version 7 needs no download; rules version 8 does. If the
  // stored text is missing or does not parse, the download goes ahead even when the versions
  // match.
  if (storedVersion >= rules.version) {
    if (auto stored = storedDocument()) co_return stored;
  }

  QStringList downloads;
  // Without a digest there is nothing to check a download against, so no URL is tried and only the
  // stored document can be returned.
  if (rules.sha256 && !rules.sha256->isEmpty()) {
    QStringList all{rules.url};
    all += rules.urls;
    for (const QString &candidate : all) {
      const QUrl url(candidate, QUrl::StrictMode);
      // Only well-formed https URLs with a host are tried, the main one first. Duplicates are
      // dropped so that a failing source is not asked twice.
      if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) continue;
      if (!downloads.contains(candidate)) downloads.append(candidate);
    }
  }

  for (const QString &url : downloads) {
    try {
      const HttpResponse response = co_await _download(url, kRulesTimeoutMs);
      if (response.status != 200) continue;
      // Compared as given: the digest is lower-case hex, anything else never matches.
      if (sha256Hex(QByteArrayView(response.body)) != *rules.sha256) continue;
      const auto body = utf8DecodeStrict(QByteArrayView(response.body));
      if (!body) continue;
      // A body that starts with "{" is taken as plain JSON; anything else goes through decryption.
      // The resulting text is what gets stored, so storedDocument() can parse it directly.
      const QString text = body->trimmed().startsWith(u'{') ? *body : encryption_.smartDecrypt(*body);
      auto parsed = parseJson(text);
      if (!parsed || !parsed->is_object()) continue;
      prefs.setInt(kRoutingRulesVersionKey, rules.version);
      prefs.setString(kRoutingRulesContentKey, text);
      co_return parsed;
    } catch (...) {
      continue;
    }
  }
  // An older stored document is still returned when no download succeeded; the result is empty
  // only if that one is unusable too.
  co_return storedDocument();
}

// --- update check ---

int RemoteConfigService::_compareVersions(const QString &a, const QString &b) {
  const QStringList pa = a.split(u'.');
  const QStringList pb = b.split(u'.');
  // Gives one dotted piece as a number. A piece that is missing, not a plain integer or too large
  // for 64 bits counts as 0, so "1.2" equals "1.2.0".
  auto piece = [](const QStringList &parts, int i) -> qint64 {
    if (i >= parts.size()) return 0;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString p = parts[i].trimmed();
    if (!integer.match(p).hasMatch()) return 0;
    bool ok = false;
    const qint64 value = p.toLongLong(&ok);
    return ok ? value : 0;
  };
  for (int i = 0; i < 3; ++i) {
    const qint64 x = piece(pa, i);
    const qint64 y = piece(pb, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// A manual check forces a fetch, while an automatic one accepts a configuration that is still
// fresh. Having no configuration at all throws; having no update to offer returns an empty result.
QCoro::Task<std::optional<UpdateCheckResult>> RemoteConfigService::checkForUpdate(QString currentVersion,
                                                                                  bool automatic) {
  const auto config = co_await fetchConfig(!automatic);
  if (!config) throw RemoteConfigUnavailable();
  if (!config->update) co_return std::nullopt;
  const auto entry = config->update->getForPlatform();
  if (!entry) co_return std::nullopt;

  // Mandatory either by the entry's own flag or because the running version is below the minimum,
  // such as 1.4.0 against a minimum of 1.5.0.
  const bool mandatory = entry->force || (config->update->minVersion &&
                                          _compareVersions(currentVersion, *config->update->minVersion) < 0);
  // Applies to mandatory updates as well: an entry that is not newer than the running version is
  // never offered.
  if (_compareVersions(currentVersion, entry->version) >= 0) co_return std::nullopt;

  // Limits optional prompts from automatic checks to one per 24 hours. Mandatory updates and
  // manual checks neither read nor write the stored time.
  if (automatic && !mandatory) {
    PreferenceStore &prefs = preferences();
    const qint64 now = clock().nowMs();
    const auto last = prefs.getInt(kUpdateLastCheckKey);
    if (last && now - *last < kUpdatePromptMs) co_return std::nullopt;
    // Written only when an update is about to be reported, so a check that finds nothing does not
    // use up the interval.
    prefs.setInt(kUpdateLastCheckKey, now);
  }
  co_return UpdateCheckResult{entry->version, entry->url, mandatory, config->update->changelog};
}

}  // namespace velloran
