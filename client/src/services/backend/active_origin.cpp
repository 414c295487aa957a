// The origin half of RemoteConfigService: which API origin every request goes to.
#include <QUrl>
#include <vector>

#include "services/backend/remote_config_service.h"
#include "utils/clock.h"
#include "utils/http_transport.h"
#include "utils/preference_store.h"

namespace velloran {

// Fired by a forced re-race to end a running race's tie-break wait.
struct RemoteConfigService::WakeSignal {
  bool fired = false;
  std::function<void()> onFire;
  // The callback is moved out before it runs, so the race may clear onFire while the callback is
  // still executing. The fired flag keeps a signal that came before a callback was set.
  void fire() {
    if (fired) return;
    fired = true;
    if (auto fn = std::move(onFire)) fn();
  }
};

// The probes of one race; they outlive the race when the winner comes first.
struct RemoteConfigService::ProbeSet {
  explicit ProbeSet(int n) : elapsed(n), done(n, false) {}
  std::vector<std::optional<qint64>> elapsed;  // set when that probe succeeded
  std::vector<bool> done;
  int failures = 0;
  // Holds the candidate index of the first successful probe, or nullopt once every probe has
  // failed.
  std::shared_ptr<Completion<std::optional<int>>> winner = std::make_shared<Completion<std::optional<int>>>();
  std::function<void(int)> onDone;
};

namespace {
QCoro::Task<QString> awaitShared(std::shared_ptr<Completion<QString>> completion) {
  co_return co_await *completion;
}
}  // namespace

QString RemoteConfigService::_normalizeDomain(const QString &text) {
  QString out = text.trimmed();
  // Removes a single slash only: "host/" becomes "host", but "host//" becomes "host/".
  if (out.endsWith(u'/')) out.chop(1);
  return out;
}

bool RemoteConfigService::_isRealDomain(const QString &text) const {
  const QString normalized = _normalizeDomain(text);
  if (normalized.isEmpty()) return false;
  // An empty placeholder host switches this check off, so any non-empty text then counts as real.
  return settings_.placeholderHost.isEmpty() || !normalized.contains(settings_.placeholderHost);
}

bool RemoteConfigService::_isPrimaryProductionDomain() const {
  return _normalizeDomain(settings_.primaryOrigin) == _normalizeDomain(settings_.productionOrigin);
}

// Order is primary, configured origins, then backups, and the first of several equal entries wins.
// Entries are compared after normalizing, so "host/" and "host" give one candidate. Backups join
// only when the primary is the production origin.
QStringList RemoteConfigService::_candidateDomains(const std::optional<RemoteConfig> &config) const {
  QStringList raw;
  if (_isRealDomain(settings_.primaryOrigin)) raw.append(settings_.primaryOrigin);
  if (config) {
    for (const QString &domain : config->domains) {
      // Origins from the downloaded configuration are only trusted over https.
      const QUrl url(_normalizeDomain(domain), QUrl::StrictMode);
      if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) raw.append(domain);
    }
  }
  if (_isPrimaryProductionDomain()) raw += settings_.backupOrigins;

  QStringList out;
  for (const QString &entry : raw) {
    const QString normalized = _normalizeDomain(entry);
    if (!_isRealDomain(normalized) || out.contains(normalized)) continue;
    out.append(normalized);
  }
  return out;
}

QCoro::Task<QString> RemoteConfigService::getActiveDomain() {
  if (active_ && !active_->isEmpty()) {
    _reraceIfStale();
    // The explicit copy matters: co_return of an lvalue may move from it, which would empty
    // active_.
    co_return QString(*active_);
  }
  const auto stored = preferences().getString(kActiveDomainKey);
  if (!stored || stored->isEmpty()) co_return co_await *_raceActiveDomain();

  // Set before the race starts, so that _selectDomain sees the stored origin as the previous one
  // and gives it the tie-break.
  active_ = *stored;
  if (!raceStartMs_) {
    // Cold start: the race gets a short head start, then the stored origin serves while it runs on.
    try {
      co_return co_await withTimeout(awaitShared(_raceActiveDomain()), kColdStartRaceWaitMs, clock());
    } catch (...) {
      co_return *stored;
    }
  }
  _reraceIfStale();
  co_return *stored;
}

QCoro::Task<QString> RemoteConfigService::refreshActiveDomain() {
  forced_ = true;
  // Join first: waking the running race may let it finish on the spot.
  auto running = wake_;
  auto race = _raceActiveDomain();
  if (running) running->fire();
  co_return co_await *race;
}

// Does nothing while a race runs or when the last one started less than kReraceMs ago. The age
// counts from the start of a race, not its end.
void RemoteConfigService::_reraceIfStale() {
  if (race_ && !race_->isDone()) return;
  if (raceStartMs_ && clock().nowMs() - *raceStartMs_ < kReraceMs) return;
  _raceActiveDomain();  // background; the race never fails
}

std::shared_ptr<Completion<QString>> RemoteConfigService::_raceActiveDomain() {
  if (race_ && !race_->isDone()) return race_;
  auto wake = std::make_shared<WakeSignal>();
  wake_ = wake;
  auto race = share(_runRace(wake));
  // A race that finished synchronously has already reset the state.
  if (!race->isDone()) race_ = race;
  return race;
}

QCoro::Task<QString> RemoteConfigService::_runRace(std::shared_ptr<WakeSignal> wake) {
  QString result;
  try {
    result = co_await _selectDomain(wake);
  } catch (...) {
    result = _normalizeDomain(settings_.primaryOrigin);
  }
  // State is reset before the result is returned, so a caller resumed by it can start a new race
  // instead of joining this finished one.
  race_.reset();
  forced_ = false;
  if (wake_ == wake) wake_.reset();
  co_return result;
}

QCoro::Task<QString> RemoteConfigService::_selectDomain(std::shared_ptr<WakeSignal> wake) {
  Clock &c = clock();
  raceStartMs_ = c.nowMs();

  // Cheapest source first: memory, then the cache, then the network. An exception from the fetch
  // ends the selection, and _runRace falls back to the primary origin.
  std::optional<RemoteConfig> config = config_;
  if (!config) config = _loadConfigCache();
  if (!config) config = co_await fetchConfig();

  std::optional<QString> previous;
  if (active_ && _isRealDomain(*active_)) previous = _normalizeDomain(*active_);

  QStringList candidates = _candidateDomains(config);
  // The current origin still competes when the configuration no longer lists it.
  if (previous && !candidates.contains(*previous)) candidates.append(*previous);

  const int n = static_cast<int>(candidates.size());
  auto probes = std::make_shared<ProbeSet>(n);
  // Without candidates no probe would ever complete the winner, and the await below would hang.
  if (n == 0) probes->winner->complete(std::nullopt);
  for (int i = 0; i < n; ++i) _runProbe(probes, i, candidates[i]);

  std::optional<int> winner = co_await *probes->winner;

  const int prev = previous ? static_cast<int>(candidates.indexOf(*previous)) : -1;
  if (winner && prev >= 0 && *winner != prev && !forced_) {
    // Tie-break: keep the current origin when it answers within the margin of the winner.
    auto wait = std::make_shared<Completion<bool>>();
    probes->onDone = [wait, prev](int i) {
      if (i == prev) wait->complete(true);
    };
    wake->onFire = [wait] { wait->complete(true); };
    // The previous origin's probe, or a wake-up, may have come before the callbacks were set;
    // without this check the race would sit out the whole timer.
    if (probes->done[prev] || wake->fired) wait->complete(true);
    const auto timer = c.schedule(kTieBreakMs, [wait] { wait->complete(true); });
    co_await *wait;
    c.cancel(timer);
    probes->onDone = nullptr;
    wake->onFire = nullptr;
    const auto &prevElapsed = probes->elapsed[prev];
    const auto &winElapsed = probes->elapsed[*winner];
    // forced_ is read again because a forced refresh may arrive during the wait. If the winner
    // took 80 ms, the current origin stays at 80 + kTieBreakMs - 1 and loses at 80 + kTieBreakMs.
    if (!forced_ && prevElapsed && winElapsed && *prevElapsed - *winElapsed < kTieBreakMs) winner = prev;
  }

  if (!winner) {
    const QString primary = _normalizeDomain(settings_.primaryOrigin);
    active_ = primary;
    // With the stored choice gone, the next start waits for a full race instead of serving an old
    // origin after the short head start.
    preferences().remove(kActiveDomainKey);
    co_return primary;
  }
  _setActiveDomain(candidates[*winner]);
  co_return candidates[*winner];
}

// Nobody awaits this task, so it owns its probe set and origin by value and turns every probe
// exception into a failure.
QCoro::Task<> RemoteConfigService::_runProbe(std::shared_ptr<ProbeSet> probes, int index, QString origin) {
  std::optional<qint64> elapsed;
  try {
    elapsed = co_await _timedProbe(origin);
  } catch (...) {
    elapsed.reset();
  }
  probes->done[index] = true;
  // Both results are recorded before the winner is completed, because the race reads them as soon
  // as it resumes. With three candidates, the third failure completes the winner with nullopt.
  probes->elapsed[index] = elapsed;
  if (elapsed) {
    probes->winner->complete(index);  // only the first completion counts
  } else if (++probes->failures == static_cast<int>(probes->done.size())) {
    probes->winner->complete(std::nullopt);
  }
  if (probes->onDone) probes->onDone(index);
}

QCoro::Task<std::optional<qint64>> RemoteConfigService::_timedProbe(QString origin) {
  const qint64 start = clock().nowMs();
  const bool ok = co_await _testDomain(origin);
  if (!ok) co_return std::nullopt;
  co_return clock().nowMs() - start;
}

QCoro::Task<bool> RemoteConfigService::_testDomain(QString origin) {
  QUrl url(origin, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) co_return false;
  url.setPath(QStringLiteral("/"));
  try {
    const HttpResponse response = co_await _download(url.toString(), kProbeTimeoutMs);
    // Any answer below 500 shows the origin is reachable, so a 404 passes and a 503 fails.
    co_return response.status < 500;
  } catch (...) {
    co_return false;
  }
}

void RemoteConfigService::_setActiveDomain(const QString &origin) {
  active_ = origin;
  preferences().setString(kActiveDomainKey, origin);
}

}  // namespace velloran
