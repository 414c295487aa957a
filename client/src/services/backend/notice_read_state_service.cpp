/*
 * Keeps two marks in the preference store, the highest notice id read and the highest seen, and
 * reconciles them with the back end. Writes go through markMaxId, which never lowers a mark, so
 * local and remote values can be merged in either order. The account is looked up in the store on
 * each access, so setActiveAccount affects existing instances too. HomeNoticeSources wraps the
 * service in replaceable functions.
 */
#include "services/backend/notice_read_state_service.h"

#include <algorithm>

#include "models/notice.h"
#include "services/backend/user_data_service.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {

const QString kActiveAccount = QString::fromLatin1(NoticeReadStateService::kActiveAccountKey);
const QString kLastRead = QString::fromLatin1(NoticeReadStateService::kLastReadKey);
const QString kLastSeen = QString::fromLatin1(NoticeReadStateService::kLastSeenKey);

}  // namespace

NoticeReadStateService::NoticeReadStateService(PreferenceStore *store, ApiFactory makeApi)
    : store_(store), makeApi_(std::move(makeApi)) {}

PreferenceStore &NoticeReadStateService::store() const { return store_ ? *store_ : PreferenceStore::instance(); }

AppApi NoticeReadStateService::newApi() const { return makeApi_ ? makeApi_() : AppApi(); }

QCoro::Task<void> NoticeReadStateService::setActiveAccount(QString account, PreferenceStore *store) {
  PreferenceStore &prefs = store ? *store : PreferenceStore::instance();
  const QString normalised = account.trimmed().toLower();
  // Removing the key, rather than storing an empty name, returns the marks to their plain keys.
  const bool ok = normalised.isEmpty() ? prefs.remove(kActiveAccount) : prefs.setString(kActiveAccount, normalised);
  if (!ok) throw NoticeReadStateStoreError(kActiveAccount);
  co_return;
}

QString NoticeReadStateService::scopedKey(const QString &plainKey) const {
  const QString account = store().getString(kActiveAccount).value_or(QString());
  return account.isEmpty() ? plainKey : plainKey + u'@' + account;
}

qint64 NoticeReadStateService::read(const QString &plainKey) const {
  // The plain key holds the marks of installations from before the account scope.
  if (auto scoped = store().getInt(scopedKey(plainKey))) return *scoped;
  return store().getInt(plainKey).value_or(0);
}

qint64 NoticeReadStateService::markMaxId(const QString &plainKey, qint64 id) {
  // Ids below 1 are no notices; the current mark is answered and nothing is written.
  if (id < 1) return read(plainKey);
  const qint64 next = std::max(read(plainKey), id);
  const QString key = scopedKey(plainKey);
  // The comparison uses the scoped key alone. With 7 under the plain key, none under the scoped
  // one and id 5, next is 7 and gets written, which carries the old mark into the account.
  if (store().getInt(key) != next && !store().setInt(key, next)) throw NoticeReadStateStoreError(key);
  return next;
}

qint64 NoticeReadStateService::watermark() const { return std::max(read(kLastRead), read(kLastSeen)); }

// Answers the merged watermark, not the remote one: remote 4 against a local 9 stays 9. Zero or
// less changes nothing.
qint64 NoticeReadStateService::applyRemote(qint64 remote) {
  if (remote > 0) {
    markMaxId(kLastRead, remote);
    markMaxId(kLastSeen, remote);
  }
  return watermark();
}

QCoro::Task<qint64> NoticeReadStateService::getLastReadNoticeId() { co_return read(kLastRead); }

QCoro::Task<qint64> NoticeReadStateService::getLastSeenNoticeId() { co_return read(kLastSeen); }

QCoro::Task<qint64> NoticeReadStateService::getWatermark() { co_return watermark(); }

QCoro::Task<qint64> NoticeReadStateService::markReadId(qint64 id) { co_return markMaxId(kLastRead, id); }

QCoro::Task<qint64> NoticeReadStateService::markRead(const Notice &notice) { co_return markMaxId(kLastRead, notice.id); }

QCoro::Task<qint64> NoticeReadStateService::markAllRead(qint64 id) {
  markMaxId(kLastRead, id);
  // The pushed value may exceed id: with 12 already seen, marking 9 sends 12.
  const qint64 w = markMaxId(kLastSeen, id);
  // No mark exists yet, so there is nothing to push.
  if (w <= 0) co_return w;
  NoticeReadStateService self = *this;  // the caller's instance may be gone after the wait
  AppApi api = newApi();
  qint64 remote = 0;
  try {
    remote = co_await api.updateNoticeReadWatermark(w);
  } catch (...) {
    co_return w;  // the local marks stay raised
  }
  co_return self.applyRemote(remote);
}

QCoro::Task<qint64> NoticeReadStateService::syncFromRemote() {
  // Copied before the wait for the same reason as in markAllRead: the rest must not depend on the
  // caller's instance.
  NoticeReadStateService self = *this;
  AppApi api = newApi();
  qint64 remote = 0;
  try {
    remote = co_await api.getNoticeReadWatermark();
  } catch (...) {
    co_return self.watermark();
  }
  co_return self.applyRemote(remote);
}

namespace {
std::optional<HomeNoticeSources> gSources;
}  // namespace

HomeNoticeSources HomeNoticeSources::defaults() {
  // A process-wide replacement wins as a whole; its functions are not mixed with the ones below.
  if (gSources) return *gSources;
  HomeNoticeSources s;
  s.fetchNotices = [](bool force) { return UserDataService::instance().getNotices(force); };
  // The service and its task are named locals: GCC 12 destroys temporaries of an awaited call
  // twice.
  s.lastReadId = []() -> QCoro::Task<qint64> {
    NoticeReadStateService service;
    auto pending = service.getLastReadNoticeId();
    co_return co_await std::move(pending);
  };
  s.markRead = [](Notice notice) -> QCoro::Task<qint64> {
    NoticeReadStateService service;
    auto pending = service.markRead(notice);
    co_return co_await std::move(pending);
  };
  return s;
}

// Passing nullopt brings the built-in sources back. Copies obtained earlier from defaults() keep
// their functions.
void HomeNoticeSources::setDefaults(std::optional<HomeNoticeSources> sources) { gSources = std::move(sources); }

}  // namespace velloran
