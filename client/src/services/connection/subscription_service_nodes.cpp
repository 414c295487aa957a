// The subscription service's access decision, download and cache file; the parsing of the
// subscription text is in subscription_service.cpp.
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "services/backend/api_bindings.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/user_data_service.h"
#include "services/connection/connection_planners.h"
#include "services/connection/latency_test_service.h"
#include "services/connection/subscription_service.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {

const QString kLatencyCacheKey = QString::fromLatin1(LatencyTestService::kCacheKey);
// The one back-end error code that counts as an answer about the subscription; isSubscriptionGone
// treats other failures as a check that could not be made.
const QString kRenewalRequired = QStringLiteral("subscription.renewal_required");

// Empty means no override, so cacheFilePath falls back to the default location.
QString &cachePathOverride() {
  static QString path;
  return path;
}

// The free-line check state, shared by every instance. A clear bumps the generation, so a check
// that was already running when the state was emptied records nothing afterwards.
struct FreeLineState {
  // The last check whose download finished. A failed download is not recorded, so the next call
  // asks again.
  struct Last {
    qint64 atMs = 0;
    QString key;
    bool result = false;
  };
  std::optional<Last> last;
  // Callers with the same key wait on this instead of downloading again. Each holds its own
  // reference, so resetting it here does not disturb them.
  std::shared_ptr<Completion<SubscriptionAccess>> inFlight;
  QString inFlightKey;
  quint64 generation = 0;
};

FreeLineState &freeLine() {
  static FreeLineState state;
  return state;
}

// Rethrows to get at the text, so the pointer must hold an exception. Anything not derived from
// std::exception becomes "unknown error".
QString textOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

bool isSubscriptionGone(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppApiException &e) {
    return e.code && *e.code == kRenewalRequired;
  } catch (...) {
  }
  return false;
}

// A missing field counts as 0: without "expired_at" a plan has no end, and without
// "transfer_enable" no traffic is left.
qint64 member(const Json &summary, const char *key) {
  const Json *value = findKey(summary, key);
  return value ? SubscriptionService::_toInt(*value) : 0;
}

// Nothing when the file is missing or cannot be opened. An empty file gives an empty text, which
// callers test for separately.
std::optional<QString> readCacheText() {
  QFile file(SubscriptionService::cacheFilePath());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

QCoro::Task<QString> downloadContent(AppApi api) {
  try {
    co_return co_await api.getSubscriptionContent();
  } catch (...) {
    qDebug().noquote() << "[SubscriptionService] Error fetching subscription content: " +
                              textOf(std::current_exception());
    // Rethrown unchanged, because callers look at the exception's type and code to recognise an
    // ended subscription.
    throw;
  }
}

QCoro::Task<SubscriptionAccess> freeLineCheck(AppApi api, QString key);

// Nothing of the instance is touched after a wait: each operation copies what it needs first.
QCoro::Task<SubscriptionAccess> accessOf(AppApi api, UserDataService *userData, bool forceRefresh) {
  Json summary;
  try {
    summary = co_await userData->getSubscribeInfo(forceRefresh);
  } catch (...) {
    qDebug().noquote() << "[SubscriptionService] Subscription check failed: " + textOf(std::current_exception());
    co_return SubscriptionAccess::unknown;
  }
  switch (SubscriptionService::connectGate(summary)) {
    case ConnectGate::plan:
      co_return SubscriptionAccess::granted;
    case ConnectGate::denied:
      co_return SubscriptionAccess::denied;
    case ConnectGate::checkNodes:
      break;
  }
  // Only checkNodes gets here: the summary alone cannot decide, so the subscription text has to
  // show whether there are nodes.
  auto check = freeLineCheck(std::move(api), SubscriptionService::_freeLineKey(summary));
  co_return co_await std::move(check);
}

QCoro::Task<SubscriptionAccess> freeLineCheck(AppApi api, QString key) {
  FreeLineState &state = freeLine();
  // A result is reused for less than 60,000 ms and only for the same key: one recorded at 100,000
  // still serves at 159,999, but at 160,000 a new download starts.
  if (state.last && state.last->key == key &&
      Clock::instance().nowMs() - state.last->atMs < SubscriptionService::kFreeLineReuseMs) {
    co_return state.last->result ? SubscriptionAccess::granted : SubscriptionAccess::denied;
  }
  if (state.inFlight && state.inFlightKey == key) {
    // The pointer is copied before the wait, since the running check or a clear may reset the
    // shared one meanwhile.
    auto pending = state.inFlight;
    co_return co_await *pending;
  }

  auto pending = std::make_shared<Completion<SubscriptionAccess>>();
  // Published before the download starts, so calls arriving during the wait join this check.
  state.inFlight = pending;
  state.inFlightKey = key;
  const quint64 generation = state.generation;
  SubscriptionAccess access = SubscriptionAccess::unknown;
  try {
    auto download = downloadContent(std::move(api));
    const QString text = co_await std::move(download);
    const bool hasNodes = !SubscriptionService::parseNodes(text).isEmpty();
    access = hasNodes ? SubscriptionAccess::granted : SubscriptionAccess::denied;
    // If a clear raised the generation from 4 to 5 during the download, this result is still
    // returned to its waiters but not kept for later calls.
    if (generation == state.generation) state.last = FreeLineState::Last{Clock::instance().nowMs(), key, hasNodes};
  } catch (...) {
    const auto error = std::current_exception();
    // The back end saying the subscription is gone is an answer; anything else is unknown.
    access = isSubscriptionGone(error) ? SubscriptionAccess::denied : SubscriptionAccess::unknown;
  }
  // A clear or a check for another key may have replaced the entry during the wait; only the
  // check's own entry is removed.
  if (state.inFlight == pending) {
    state.inFlight.reset();
    state.inFlightKey.clear();
  }
  // Reached after success and failure alike, so waiters are always released. The shared entry is
  // emptied first, so a follow-up call does not join a finished check.
  pending->complete(access);
  co_return access;
}

}  // namespace

SubscriptionService::SubscriptionService(Options options)
    : api_(options.api ? std::move(*options.api) : AppApi()),
      userData_(options.userData ? options.userData : &UserDataService::instance()) {
  bindSessionHooks();
}

// Registers the variant that throws on failure, not clearCachedNodes, which logs and swallows.
// Setting the same function again changes nothing.
void SubscriptionService::bindSessionHooks() { SessionHooks::setNodeCacheClear(&clearNodeCacheImpl); }

QString SubscriptionService::cacheFilePath() {
  if (!cachePathOverride().isEmpty()) return cachePathOverride();
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  return QDir(dir).filePath(kCacheFileName);
}

void SubscriptionService::setCacheFilePath(const QString &path) { cachePathOverride() = path; }

qint64 SubscriptionService::_toInt(const Json &value) { return toLenientInt(value); }

// Joins the fields that identify a plan, for example "0|0|1000|" and the URL. Used traffic is left
// out, so ordinary use does not invalidate a recent result.
QString SubscriptionService::_freeLineKey(const Json &summary) {
  const Json *url = findKey(summary, "subscribe_url");
  const QString urlText = url && url->is_string() ? jsonString(*url) : QString();
  return QStringList{QString::number(member(summary, "plan_id")), QString::number(member(summary, "expired_at")),
                     QString::number(member(summary, "transfer_enable")), urlText}
      .join(QLatin1Char('|'));
}

// Needs a plan, traffic left and no passed expiry. With u 40, d 50 and transfer_enable 100, 90 <
// 100 passes; at u 50 the sum equals the limit and fails. The second named by expired_at already
// counts as expired, and 0 means no expiry.
bool SubscriptionService::isActiveSubscription(const Json &summary) {
  const qint64 expiredAt = member(summary, "expired_at");
  const qint64 nowSec = Clock::instance().nowMs() / 1000;
  return member(summary, "plan_id") > 0 &&
         member(summary, "u") + member(summary, "d") < member(summary, "transfer_enable") &&
         (expiredAt == 0 || nowSec < expiredAt);
}

ConnectGate SubscriptionService::connectGate(const Json &summary) {
  if (isActiveSubscription(summary)) return ConnectGate::plan;
  // The traffic test again, without plan or expiry: an expired plan with traffic left is decided
  // by its nodes, while used-up traffic is denied outright.
  if (member(summary, "u") + member(summary, "d") < member(summary, "transfer_enable")) return ConnectGate::checkNodes;
  return ConnectGate::denied;
}

QCoro::Task<SubscriptionAccess> SubscriptionService::checkAccess(bool forceRefresh) {
  return accessOf(api_, userData_, forceRefresh);
}

QCoro::Task<bool> SubscriptionService::hasActiveSubscription(bool forceRefresh) {
  try {
    auto check = checkAccess(forceRefresh);
    const SubscriptionAccess access = co_await std::move(check);
    // An unknown outcome gives false too; callers that must tell an outage from a denial need
    // checkAccess.
    co_return access == SubscriptionAccess::granted;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<QList<ServerNode>> SubscriptionService::fetchNodes(bool forceRefresh) {
  AppApi api = api_;
  // A failed check is no denial: the cache stays and is used (an offline start).
  auto check = accessOf(api, userData_, forceRefresh);
  const SubscriptionAccess access = co_await std::move(check);
  if (access == SubscriptionAccess::denied) {
    co_await clearCachedNodes();
    co_return QList<ServerNode>{};
  }
  if (!forceRefresh) {
    // A cached text that yields no nodes does not count as a hit, and the download below is tried.
    if (auto cached = _getCachedNodes(); cached && !cached->isEmpty()) co_return *cached;
  }

  // Kept for use after the handler, because C++ does not allow co_await inside a catch block and
  // clearing the cache needs one.
  std::exception_ptr failure;
  try {
    // A free-line check may just have downloaded this text, but it keeps only a yes or no, so it
    // is fetched again here.
    auto download = downloadContent(api);
    const QString text = co_await std::move(download);
    const QList<ServerNode> nodes = parseNodes(text);
    // A text without nodes is returned as an empty list but does not overwrite the last good
    // cache.
    if (!nodes.isEmpty()) _saveSubscriptionCache(text);
    co_return nodes;
  } catch (...) {
    failure = std::current_exception();
  }

  const bool gone = isSubscriptionGone(failure);
  if (gone) co_await clearCachedNodes();
  // Only a forced fetch falls back here; an unforced one has already tried the cache above. After
  // an ended subscription the cache must not be used.
  if (forceRefresh && !gone) {
    if (auto text = readCacheText(); text && !text->isEmpty()) co_return parseNodes(*text);
  }
  throw NodeFetchError(QStringLiteral("Failed to fetch nodes: ") + textOf(failure), failure);
}

QCoro::Task<QList<ServerNode>> SubscriptionService::fetchFreshNodes() {
  AppApi api = api_;
  // Forces a new summary, so the decision does not rest on a cached one.
  auto check = accessOf(api, userData_, true);
  const SubscriptionAccess access = co_await std::move(check);
  if (access == SubscriptionAccess::denied) {
    co_await clearCachedNodes();
    co_return QList<ServerNode>{};
  }
  QString text;
  std::exception_ptr failure;
  try {
    auto download = downloadContent(api);
    text = co_await std::move(download);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (isSubscriptionGone(failure)) co_await clearCachedNodes();
    std::rethrow_exception(failure);
  }
  const QList<ServerNode> nodes = parseNodes(text);
  // Checked before saving, so an unusable text leaves both the cache file and its time stamp
  // alone.
  if (nodes.isEmpty()) throw SubscriptionStateError("Subscription returned no usable nodes");
  _saveSubscriptionCache(text);
  co_return nodes;
}

QCoro::Task<std::optional<QList<ServerNode>>> SubscriptionService::refreshIfStale() {
  if (!SubscriptionRefreshPolicy::shouldRefresh(lastUpdatedAt(), Clock::instance().nowMs())) co_return std::nullopt;
  try {
    auto fresh = fetchFreshNodes();
    // May hold an empty list, which means access was denied and the cache cleared; a failed or
    // unneeded refresh gives nullopt instead.
    co_return co_await std::move(fresh);
  } catch (...) {
    qDebug().noquote() << "[SubscriptionService] Background refresh failed: " + textOf(std::current_exception());
  }
  co_return std::nullopt;
}

std::optional<qint64> SubscriptionService::lastUpdatedAt() const {
  const auto value = PreferenceStore::instance().getInt(kLastUpdateKey);
  if (!value) return std::nullopt;
  // Beyond the range of dates (±8.64e15 ms around the epoch) it is no time at all.
  constexpr qint64 kMaxDateMs = 8'640'000'000'000'000LL;
  if (*value > kMaxDateMs || *value < -kMaxDateMs) return std::nullopt;
  return value;
}

QCoro::Task<void> SubscriptionService::clearCachedNodes() {
  FreeLineState &state = freeLine();
  // The shared state is emptied before the wait below, so a check started meanwhile cannot pick up
  // an old result.
  state.last.reset();
  state.inFlight.reset();
  state.inFlightKey.clear();
  ++state.generation;
  try {
    co_await clearNodeCacheImpl();
  } catch (...) {
    qDebug().noquote() << "[SubscriptionService] Clearing the node cache failed: " + textOf(std::current_exception());
  }
}

QCoro::Task<QString> SubscriptionService::getSubscriptionContent() { return downloadContent(api_); }

std::optional<QList<ServerNode>> SubscriptionService::_getCachedNodes() {
  try {
    const auto text = readCacheText();
    // An absent or empty file gives nullopt, a text without nodes an empty list; fetchNodes
    // downloads in both cases.
    if (!text || text->isEmpty()) return std::nullopt;
    return parseNodes(*text);
  } catch (...) {
    return std::nullopt;
  }
}

void SubscriptionService::_saveSubscriptionCache(const QString &text) {
  // The text holds the account's credentials for every node: private to the user, replaced
  // whole so a reader never sees half of it.
  const QString path = cacheFilePath();
  // Placed beside the target so the rename stays within one file system.
  const QString tmp = path + QStringLiteral(".tmp");
  const QByteArray bytes = text.toUtf8();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(tmp);
  const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // The mode passed to open applies only to a newly created file; setPermissions also narrows a
  // leftover temporary file, before the first byte is written.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, privateMode) || !file.setPermissions(privateMode) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    qDebug().noquote() << "[SubscriptionService] Cannot write the subscription cache: " + file.errorString();
    file.close();
    QFile::remove(tmp);
    return;
  }
  file.close();
  // QFile::rename refuses to replace an existing file, hence the C function with encoded names.
  if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
    qDebug().noquote() << "[SubscriptionService] Cannot replace the subscription cache";
    QFile::remove(tmp);
    return;
  }
  // Stamped only after the replacement succeeded, so a failed write does not make the old cache
  // look fresh.
  PreferenceStore::instance().setInt(kLastUpdateKey, Clock::instance().nowMs());
}

QCoro::Task<void> clearNodeCacheImpl() {
  const QString path = SubscriptionService::cacheFilePath();
  QFile file(path);
  // A missing file is fine. If deletion fails, the preferences stay untouched, since the throw
  // comes before the loop.
  if (file.exists() && !file.remove()) {
    throw std::runtime_error(("cannot delete " + path + ": " + file.errorString()).toStdString());
  }
  PreferenceStore &store = PreferenceStore::instance();
  QStringList failed;
  for (const QString &key : {SubscriptionService::kLastUpdateKey, planner_keys::kLastNodeName,
                             planner_keys::kPinnedEndpoint, kLatencyCacheKey}) {
    // Failures are collected so that one stubborn key does not keep the others from being removed.
    if (!store.remove(key)) failed << key;
  }
  if (!failed.isEmpty()) throw std::runtime_error(("cannot remove preferences: " + failed.join(", ")).toStdString());
  // Makes this a coroutine although it never waits, so its exceptions surface when the task is
  // awaited.
  co_return;
}

}  // namespace velloran
