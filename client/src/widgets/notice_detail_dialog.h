#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include <qcoro/qcorotask.h>

#include "models/notice.h"
#include "services/backend/notice_read_state_service.h"

namespace velloran {

// The announcement card's height limit: 560 at most, 48 short of the screen, never below 320.
double noticeDialogMaxHeight(double screenHeight);

// One announcement in its dialog: picture, title, rich body and "Got it", which stores the
// announcement as read and tells the caller; every other way out leaves it unread. While the
// read mark is being stored the dialog cannot be dismissed.
class NoticeDetailDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showNoticeDetailDialog")
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString html READ html CONSTANT)
  Q_PROPERTY(bool hasImage READ hasImage CONSTANT)
  Q_PROPERTY(QString imageSource READ imageSource CONSTANT)
  Q_PROPERTY(bool isMarking READ isMarking NOTIFY changed)
  Q_PROPERTY(QString markError READ markError NOTIFY changed)

 public:
  using MarkRead = std::function<QCoro::Task<qint64>(Notice)>;
  static constexpr const char kViewSource[] = "widgets/NoticeDetailDialog.qml";

  // markRead empty: the read state service's.
  NoticeDetailDialogState(Notice notice, std::function<void()> onRead, MarkRead markRead, QObject *parent = nullptr);

  // The dialog it belongs to (set when the presenter opened it).
  void setDialogId(int id) { dialogId_ = id; }
  int dialogId() const { return dialogId_; }

  QString title() const;
  QString html() const { return html_; }
  bool hasImage() const { return notice_.imageUrl.has_value(); }
  // Only an http(s) address loads; otherwise the bell tile stands in its place.
  QString imageSource() const;
  bool isMarking() const { return marking_; }
  QString markError() const { return markError_; }

  Q_INVOKABLE double maxCardHeight(double screenHeight) const { return noticeDialogMaxHeight(screenHeight); }
  // "Got it": mark read, tell the caller, close; a failure shows the error row and stays open.
  Q_INVOKABLE void markReadAndClose() { gotIt(); }
  // Escape and the close buttons: closes unread, unless "Got it" is running.
  Q_INVOKABLE void dismiss();

  QCoro::Task<void> gotIt();

 Q_SIGNALS:
  void changed();

 private:
  Notice notice_;
  QString html_;
  std::function<void()> onRead_;
  MarkRead markRead_;
  int dialogId_ = -1;
  bool marking_ = false;
  QString markError_;
};

// Shows the announcement in its dialog over the window; completes when the dialog has closed,
// read or not. onRead runs after the announcement was stored as read. markRead empty: the
// process-wide notice sources'.
QCoro::Task<void> showNoticeDetailDialog(Notice notice, std::function<void()> onRead,
                                         NoticeDetailDialogState::MarkRead markRead = {});

}  // namespace velloran
