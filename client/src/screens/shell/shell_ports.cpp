/*
 * Supplies the shell's account data and its window handling. Account calls are forwarded to
 * process-wide services, except for the notice state kept by the object and a panel client built
 * per invite look-up. The window wrapper works as an event filter: attach puts it on a window, and
 * with close prevention on it swallows close events and calls the listener instead.
 */
#include "screens/shell/shell_ports.h"

#include <QEvent>

#include "services/backend/notice_read_state_service.h"
#include "services/backend/panel_api.h"
#include "services/backend/remote_config_service.h"
#include "services/backend/user_data_service.h"

namespace velloran {

namespace {
class DefaultAccountData final : public ShellAccountData {
 public:
  QCoro::Task<QString> getActiveDomain() override { co_return co_await RemoteConfigService::instance().getActiveDomain(); }
  QCoro::Task<void> refreshRemoteConfig() override { co_await RemoteConfigService::instance().refreshIfStale(); }
  std::optional<Announcement> pendingAnnouncement() override {
    return RemoteConfigService::instance().pendingAnnouncement();
  }
  void dismissAnnouncement(const Announcement &announcement) override {
    RemoteConfigService::instance().dismissAnnouncement(announcement);
  }
  QCoro::Task<Json> getNotices() override { co_return co_await UserDataService::instance().getNotices(); }
  QCoro::Task<QString> userEmail() override {
    const auto info = co_await UserDataService::instance().getUserInfo();
    co_return info.email;
  }
  QCoro::Task<void> refreshUserData() override { co_await UserDataService::instance().refreshUserData(); }
  // The active account is set on the class, not on notices_, so it needs no instance.
  QCoro::Task<void> setNoticeAccount(QString email) override {
    co_await NoticeReadStateService::setActiveAccount(email);
  }
  QCoro::Task<void> syncNoticesFromRemote() override { co_await notices_->syncFromRemote(); }
  QCoro::Task<qint64> noticeWatermark() override { co_return co_await notices_->getWatermark(); }
  QCoro::Task<void> markNoticesRead(qint64 highestId) override { co_await notices_->markAllRead(highestId); }
  QCoro::Task<double> inviteRatePercent() override {
    // The coroutine frame holds this pointer, so the client stays alive until the fetch has
    // finished.
    auto panel = std::make_shared<PanelApi>();
    const auto data = co_await panel->fetchInviteData();
    co_return data.stat.ratePercent;
  }

 private:
  std::shared_ptr<NoticeReadStateService> notices_ = std::make_shared<NoticeReadStateService>();
};
}  // namespace

std::unique_ptr<ShellAccountData> makeDefaultAccountData() { return std::make_unique<DefaultAccountData>(); }

QWindowShellWindow::~QWindowShellWindow() {
  // window_ is a QPointer and turns null when the window is destroyed first, so a dead window is
  // never touched here.
  if (window_) window_->removeEventFilter(this);
}

// Passing null detaches. The close prevention flag and the listener are kept, so they apply to the
// next window too.
void QWindowShellWindow::attach(QWindow *window) {
  if (window_ == window) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

// With prevention on and no listener set, the close request is still swallowed. With prevention
// off the event passes through and the listener is not called.
bool QWindowShellWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == window_ && event->type() == QEvent::Close && prevent_) {
    // The window stays; the listener decides (the shell hides it, the app lives in the tray).
    event->ignore();
    if (listener_) listener_();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
void QWindowShellWindow::show() {
  if (window_) window_->show();
}
// Raising changes the stacking order and activation asks for keyboard focus; neither makes a
// hidden window visible, so show has to come first.
void QWindowShellWindow::focus() {
  if (!window_) return;
  window_->raise();
  window_->requestActivate();
}
void QWindowShellWindow::hide() {
  if (window_) window_->hide();
}

}  // namespace velloran
