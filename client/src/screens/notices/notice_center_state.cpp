/*
 * Loads the announcements and serves them to a view as list rows. NoticeCenterState fetches the
 * notices and the last-read id, then passes both to NoticeListModel, which answers each row from
 * them; a notice counts as unread while its id is above the last-read id. Both objects keep that
 * id, so they have to be updated together. Opening a notice shows a dialog whose onRead callback
 * raises the id in both and informs the host.
 */
#include "screens/notices/notice_center_state.h"

#include <QDebug>
#include <algorithm>

#include "l10n/localization_scope.h"
#include "models/record_error.h"
#include "utils/async.h"
#include "utils/formatters.h"
#include "utils/rich_content.h"
#include "widgets/navigator.h"
#include "widgets/notice_detail_dialog.h"

namespace velloran {
namespace {

bool chinese() { return LocalizationScope::instance().chinese(); }

}  // namespace

NoticeListModel::NoticeListModel(QObject *parent) : QAbstractListModel(parent) {
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, [this] {
    // The substitute title of an untitled notice depends on the language, so titles are read again
    // on a locale change. The range needs at least one row, hence the empty check.
    if (!notices_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TitleRole});
  });
}

void NoticeListModel::setNotices(std::vector<Notice> notices, qint64 lastReadId) {
  beginResetModel();
  notices_ = std::move(notices);
  // previews_ runs parallel to notices_, and data() uses one row number for both. Making the
  // previews here keeps that work out of row reads.
  previews_.clear();
  for (const Notice &n : notices_) previews_.push_back(richContentPreview(n.content));
  lastReadId_ = lastReadId;
  endResetModel();
}

// Just the unread flags depend on this id, so the rows stay in place and UnreadRole alone is
// reported, without a model reset.
void NoticeListModel::setLastReadId(qint64 lastReadId) {
  if (lastReadId == lastReadId_) return;
  lastReadId_ = lastReadId;
  if (!notices_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {UnreadRole});
}

// Returns a copy, which open() can go on using if a load replaces the list in the meantime.
std::optional<Notice> NoticeListModel::find(qint64 id) const {
  for (const Notice &n : notices_)
    if (n.id == id) return n;
  return std::nullopt;
}

int NoticeListModel::unreadCount() const {
  return static_cast<int>(std::count_if(notices_.begin(), notices_.end(), [this](const Notice &n) { return n.id > lastReadId_; }));
}

int NoticeListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(notices_.size());
}

QVariant NoticeListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Notice &n = notices_[static_cast<size_t>(index.row())];
  switch (role) {
    case IdRole: return QVariant::fromValue<qint64>(n.id);
    case TitleRole:
      // A title of nothing but blanks counts as missing; RawTitleRole still gives it as received.
      if (!n.title.trimmed().isEmpty()) return n.title;
      return chinese() ? QStringLiteral("系统公告") : QStringLiteral("System announcement");
    case RawTitleRole: return n.title;
    case DateRole: return Formatters::formatDate(n.createdAt);
    case PreviewRole: return previews_[static_cast<size_t>(index.row())];
    case UnreadRole: return n.id > lastReadId_;
  }
  return {};
}

QHash<int, QByteArray> NoticeListModel::roleNames() const {
  return {{IdRole, "noticeId"}, {TitleRole, "title"}, {RawTitleRole, "rawTitle"},
          {DateRole, "date"},   {PreviewRole, "preview"}, {UnreadRole, "unread"}};
}

NoticeCenterState::NoticeCenterState(QObject *parent)
    : QObject(parent), sources_(HomeNoticeSources::defaults()), model_(new NoticeListModel(this)) {
  // subtitle() depends on the language and showsAppBar() on the navigator, so both sources are
  // passed on as changed.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &NoticeCenterState::changed);
  connect(&Navigator::instance(), &Navigator::depthChanged, this, &NoticeCenterState::changed);
}

void NoticeCenterState::start() {
  if (started_) return;
  started_ = true;
  load();
}

void NoticeCenterState::setEmbedded(bool embedded) {
  if (embedded_ == embedded) return;
  embedded_ = embedded;
  Q_EMIT changed();
}

bool NoticeCenterState::showsAppBar() const { return !embedded_ && Navigator::instance().canPop(); }

// An error also hides notices loaded earlier, and it stays through a retry, since hasError_ is
// cleared only by a load that succeeds.
QString NoticeCenterState::view() const {
  if (waiting_ && model_->notices().empty() && !hasError_) return QStringLiteral("loading");
  if (hasError_) return QStringLiteral("error");
  if (!model_->notices().empty()) return QStringLiteral("list");
  return QStringLiteral("empty");
}

QString NoticeCenterState::subtitle() const {
  const int unread = unreadCount();
  if (unread < 1) return chinese() ? QStringLiteral("所有公告均已读") : QStringLiteral("All announcements are read");
  return chinese() ? QStringLiteral("%1 条未读公告").arg(unread) : QStringLiteral("%1 unread announcements").arg(unread);
}

QCoro::Task<void> NoticeCenterState::load() {
  QPointer<NoticeCenterState> self(this);
  const quint64 generation = ++newestLoad_;
  waiting_ = true;
  Q_EMIT changed();
  // Both reads run together; each ends on its own.
  auto notices = share(sources_.fetchNotices(true));
  auto lastRead = share(sources_.lastReadId());
  std::vector<Notice> received;
  qint64 lastReadId = 0;
  bool failed = false;
  // If either read fails, the whole load fails and the model keeps its former notices.
  try {
    const Json list = co_await *notices;
    lastReadId = co_await *lastRead;
    if (list.is_array()) {
      for (const Json &item : list) {
        // The inner try confines a bad record to itself: if the second of three is malformed, the
        // first and third are still listed.
        try {
          Notice notice = Notice::fromJson(item);
          if (notice.hasDisplayContent()) received.push_back(std::move(notice));
        } catch (const RecordTypeError &e) {
          qDebug().noquote() << "Skipping an announcement: " + QString::fromUtf8(e.what());
        }
      }
    }
  } catch (const std::exception &e) {
    failed = true;
    qWarning().noquote() << "Loading announcements failed: " + QString::fromUtf8(e.what());
  } catch (...) {
    failed = true;
  }
  // The object may be gone after the waits, which is why the answers were gathered in locals.
  if (!self) co_return;
  if (failed) {
    hasError_ = true;
  } else {
    hasError_ = false;
    lastReadId_ = lastReadId;
    model_->setNotices(std::move(received), lastReadId_);
  }
  // With loads 1 and 2 running, the end of 1 leaves waiting_ set; it is cleared when 2 ends.
  if (generation == newestLoad_) waiting_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> NoticeCenterState::open(qint64 id) {
  const std::optional<Notice> notice = model_->find(id);
  if (!notice) co_return;
  QPointer<NoticeCenterState> self(this);
  // A std::function and a task built before the wait: GCC 12 destroys temporaries of an awaited
  // call twice.
  const std::function<void()> onRead = [self, id] {
    if (!self) return;
    // The id only rises: with 5 as last read, opening 8 also turns 6 and 7 read, while opening 3
    // changes no flag.
    if (id > self->lastReadId_) {
      self->lastReadId_ = id;
      self->model_->setLastReadId(id);
      Q_EMIT self->changed();
    }
    Q_EMIT self->noticeRead();
  };
  auto shown = dialog_ ? dialog_(*notice, onRead) : showNoticeDetailDialog(*notice, onRead, sources_.markRead);
  co_await std::move(shown);
}

}  // namespace velloran
