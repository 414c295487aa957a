#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/notice.h"
#include "services/backend/notice_read_state_service.h"

namespace velloran {

// The announcements of the centre in the order received, each with its preview and whether it
// is unread (its id above the last-read id).
class NoticeListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the announcement centre's list")

 public:
  enum Role { IdRole = Qt::UserRole + 1, TitleRole, RawTitleRole, DateRole, PreviewRole, UnreadRole };

  explicit NoticeListModel(QObject *parent = nullptr);
  void setNotices(std::vector<Notice> notices, qint64 lastReadId);
  void setLastReadId(qint64 lastReadId);
  const std::vector<Notice> &notices() const { return notices_; }
  std::optional<Notice> find(qint64 id) const;
  int unreadCount() const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<Notice> notices_;
  std::vector<QString> previews_;
  qint64 lastReadId_ = 0;
};

// The announcement centre's page: both reads together on every load, the list as received, the
// view that shows (loading, error, list or empty, in that order of precedence), and marking an
// announcement read through its dialog. Loads are not serialised: each applies its answer when
// it ends; the page waits on the newest.
class NoticeCenterState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY changed)
  Q_PROPERTY(bool showsAppBar READ showsAppBar NOTIFY changed)
  Q_PROPERTY(QString view READ view NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(qint64 lastReadId READ lastReadId NOTIFY changed)
  Q_PROPERTY(velloran::NoticeListModel *notices READ notices CONSTANT)

 public:
  explicit NoticeCenterState(QObject *parent = nullptr);

  // Tests: other sources and another dialog. Call before start().
  void setSources(HomeNoticeSources sources) { sources_ = std::move(sources); }
  using NoticeDialog = std::function<QCoro::Task<void>(Notice notice, std::function<void()> onRead)>;
  void setNoticeDialog(NoticeDialog dialog) { dialog_ = std::move(dialog); }

  // The first load (once).
  Q_INVOKABLE void start();
  // Retry, Refresh and the pull: a new load; what is shown stays until it ends.
  Q_INVOKABLE void refresh() { load(); }
  Q_INVOKABLE void openNotice(qint64 id) { open(id); }

  QCoro::Task<void> load();
  QCoro::Task<void> open(qint64 id);

  bool embedded() const { return embedded_; }
  void setEmbedded(bool embedded);
  bool showsAppBar() const;
  QString view() const;
  bool refreshing() const { return waiting_; }
  int unreadCount() const { return model_->unreadCount(); }
  QString subtitle() const;
  qint64 lastReadId() const { return lastReadId_; }
  bool hasError() const { return hasError_; }
  NoticeListModel *notices() const { return model_; }

 Q_SIGNALS:
  void changed();
  // An announcement was marked read here: the host refreshes its unread dot.
  void noticeRead();

 private:
  HomeNoticeSources sources_;
  NoticeDialog dialog_;
  NoticeListModel *model_;
  bool embedded_ = false;
  bool started_ = false;
  bool waiting_ = false;
  bool hasError_ = false;
  qint64 lastReadId_ = 0;
  quint64 newestLoad_ = 0;
};

}  // namespace velloran
