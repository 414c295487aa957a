/*
 * Holds the state behind the announcement dialog and the coroutine that opens it.
 * showNoticeDetailDialog() creates the state, hands it to the presenter and waits for the dialog's
 * answer. gotIt() stores the read mark, runs the caller's callback and then closes the dialog with
 * true; on a failure it sets an error text and leaves the dialog open for another try. marking_
 * blocks a second gotIt() and dismiss() while the mark is being stored.
 */
#include "widgets/notice_detail_dialog.h"

#include <QPointer>
#include <algorithm>

#include "l10n/localization_scope.h"
#include "utils/rich_content.h"
#include "widgets/dialog_presenter.h"
#include "widgets/qml_url.h"
#include "widgets/rich_content_document.h"

namespace velloran {

// A screen 900 high gives 560, one of 500 gives 452, and one of 300 gives 320, which is taller
// than the screen.
double noticeDialogMaxHeight(double screenHeight) { return std::min(560.0, std::max(320.0, screenHeight - 48)); }

// notice_ is declared before html_, so it is already filled when the body is built from it; the
// moved-from parameter is not read again.
NoticeDetailDialogState::NoticeDetailDialogState(Notice notice, std::function<void()> onRead, MarkRead markRead,
                                                 QObject *parent)
    : QObject(parent),
      notice_(std::move(notice)),
      html_(buildRichContentData(notice_.content).html),
      onRead_(std::move(onRead)),
      markRead_(markRead ? std::move(markRead) : HomeNoticeSources::defaults().markRead) {
  // title() may fall back to a localized text, so a new locale has to make the bindings read it
  // again.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &NoticeDetailDialogState::changed);
}

QString NoticeDetailDialogState::title() const {
  if (!notice_.title.trimmed().isEmpty()) return notice_.title;
  return LocalizationScope::instance().text(QStringLiteral("announcement"), QStringLiteral("公告"));
}

QString NoticeDetailDialogState::imageSource() const {
  return notice_.imageUrl ? richImageSource(*notice_.imageUrl).value_or(QString()) : QString();
}

void NoticeDetailDialogState::dismiss() {
  if (marking_) return;
  DialogPresenter::instance().dismiss(dialogId_);
}

QCoro::Task<void> NoticeDetailDialogState::gotIt() {
  if (marking_) co_return;
  QPointer<NoticeDetailDialogState> self(this);
  auto &presenter = DialogPresenter::instance();
  marking_ = true;
  markError_.clear();
  // Locked before the first suspension, and unlocked below when storing fails so that the user can
  // leave unread.
  presenter.setDismissible(dialogId_, false);
  Q_EMIT changed();
  bool failed = false;
  try {
    co_await markRead_(notice_);
    if (onRead_) onRead_();
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (!failed) {
    // Passes the guard; the caller's wait ends here.
    presenter.close(dialogId_, true);
  } else {
    markError_ = LocalizationScope::instance().chinese()
                     ? QStringLiteral("暂时无法标记已读，请重试。")
                     : QStringLiteral("Unable to mark this announcement as read. Please try again.");
    presenter.setDismissible(dialogId_, true);
  }
  marking_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> showNoticeDetailDialog(Notice notice, std::function<void()> onRead,
                                         NoticeDetailDialogState::MarkRead markRead) {
  // The state has no parent; the released handler below deletes it.
  auto *state = new NoticeDetailDialogState(std::move(notice), std::move(onRead), std::move(markRead));
  auto &presenter = DialogPresenter::instance();
  const int id = presenter.open(velloranQmlUrl(QLatin1String(NoticeDetailDialogState::kViewSource)),
                                {{QStringLiteral("dialogState"), QVariant::fromValue<QObject *>(state)},
                                 {QStringLiteral("routeStyle"), QStringLiteral("notice")}});
  // The id exists once open() has returned; until then dialogId_ is -1.
  state->setDialogId(id);
  // The view binds to the state until its exit transition has played.
  QObject::connect(&presenter, &DialogPresenter::released, state, [state, id](int released) {
    if (released == id) state->deleteLater();
  });
  auto answer = presenter.answer(id);
  co_await *answer;
}

}  // namespace velloran
