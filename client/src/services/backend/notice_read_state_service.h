#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "models/notice.h"
#include "services/backend/app_api.h"
#include "utils/json.h"

namespace velloran {

class PreferenceStore;

// The preference store refused a write of a read mark.
class NoticeReadStateStoreError : public std::runtime_error {
 public:
  explicit NoticeReadStateStoreError(const QString &key)
      : std::runtime_error("could not store " + key.toStdString()) {}
};

// Which announcements the user has read, as two marks that only grow (highest id read,
// highest id seen), kept per account in the preference store and in step with the back
// end's read watermark. Instances hold nothing; all of them share the same keys.
class NoticeReadStateService {
 public:
  static constexpr const char kActiveAccountKey[] = "notice_read_active_account";
  static constexpr const char kLastReadKey[] = "last_read_notice_id";
  static constexpr const char kLastSeenKey[] = "last_seen_notice_id";

  using ApiFactory = std::function<AppApi()>;

  // store defaults to PreferenceStore::instance(), makeApi to a new AppApi per request.
  explicit NoticeReadStateService(PreferenceStore *store = nullptr, ApiFactory makeApi = {});

  // Scopes the marks to the account (trimmed, lower-cased); an empty account removes the scope.
  static QCoro::Task<void> setActiveAccount(QString account, PreferenceStore *store = nullptr);

  QCoro::Task<qint64> getLastReadNoticeId();
  QCoro::Task<qint64> getLastSeenNoticeId();
  QCoro::Task<qint64> getWatermark();
  QCoro::Task<qint64> markReadId(qint64 id);
  QCoro::Task<qint64> markRead(const Notice &notice);
  // Raises both marks locally and pushes the result; a failed push keeps the local marks.
  QCoro::Task<qint64> markAllRead(qint64 id);
  // Applies the back end's watermark; a failed fetch answers the local watermark.
  QCoro::Task<qint64> syncFromRemote();

  // The key a mark is written under right now (plain, or plain + "@" + account).
  QString scopedKey(const QString &plainKey) const;

 private:
  PreferenceStore &store() const;
  qint64 read(const QString &plainKey) const;
  qint64 markMaxId(const QString &plainKey, qint64 id);
  qint64 watermark() const;
  qint64 applyRemote(qint64 remote);
  AppApi newApi() const;

  PreferenceStore *store_;
  ApiFactory makeApi_;
};

// Where the home page, the announcement centre and the announcement dialog read the notices
// and the read mark, and mark one read: one seam for the three.
struct HomeNoticeSources {
  std::function<QCoro::Task<Json>(bool forceRefresh)> fetchNotices;
  std::function<QCoro::Task<qint64>()> lastReadId;
  std::function<QCoro::Task<qint64>(Notice)> markRead;
  // UserDataService and NoticeReadStateService, unless a test replaced them process-wide.
  static HomeNoticeSources defaults();
  static void setDefaults(std::optional<HomeNoticeSources> sources);
};

}  // namespace velloran
