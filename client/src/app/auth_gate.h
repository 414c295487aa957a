#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/login_link.h"
#include "utils/async.h"
#include "utils/json.h"

namespace velloran {

// What the gate shows first and later: the splash while the stored session is checked (at
// least 2500 ms from the gate's creation), then the sign-in page ("auth") or the signed-in
// shell ("root"); it also turns login links into sessions for the whole life of the UI.
//
// The view (AuthGate.qml) renders `route`; a new `rootGeneration` asks for a fresh shell.
class AuthGateController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString route READ route NOTIFY routeChanged)
  Q_PROPERTY(bool fromSplash READ fromSplash NOTIFY routeChanged)
  Q_PROPERTY(int rootGeneration READ rootGeneration NOTIFY routeChanged)

 public:
  static constexpr qint64 kSplashMinimumMs = 2500;
  // How long after a page change the freed memory is handed back.
  static constexpr int kSettledMs = 2000;

  // Everything the gate reaches outside itself. Defaults talk to the process-wide services;
  // tests replace single members.
  struct Services {
    std::function<QCoro::Task<Json>()> getUserInfo;
    std::function<QCoro::Task<void>()> warmActiveOrigin;
    std::function<QCoro::Task<void>()> warmNotices;
    std::function<void()> startUpdateCheck;      // the automatic update check, not awaited
    std::function<void()> schedulePreload;       // the support-chat preload, on every shell
    std::function<QCoro::Task<Json>(QString ticket)> ticketLogin;
    std::function<QCoro::Task<void>(QString token)> discardSession;
    std::function<QCoro::Task<bool>(QString email)> confirmSwitch;
    // The connection engine's disconnect before another account's session is applied;
    // answers whether the engine is down.
    std::function<QCoro::Task<bool>()> disconnectEngine;
    std::function<QCoro::Task<void>()> resetPreload;
    std::function<QCoro::Task<void>()> clearNodeCache;
    std::function<void()> raiseWindow;
    std::function<void(QString text)> showSnackBar;
  };
  static Services defaultServices();

  explicit AuthGateController(QObject *parent = nullptr);
  ~AuthGateController() override;

  // Replaces the members that are set (before start()).
  void setServices(Services services);

  // Starts the session check (once).
  Q_INVOKABLE void start();
  // The sign-in page's onSignedIn and the shell's onLogout.
  Q_INVOKABLE void showRoot();
  Q_INVOKABLE void showAuth();
  // The view replaced a page: once it is gone, the window has drawn a frame without it (its
  // textures released) and the next page has settled, the memory freed goes back to the system.
  Q_INVOKABLE void releasePage(QObject *page);
  // A link from the deep-link receiver (the launching one or a later one).
  Q_INVOKABLE void handleLoginLink(const QString &link);
  QCoro::Task<LoginLinkResult> handleLoginLinkAsync(QString link);

  QString route() const { return route_; }
  bool fromSplash() const { return fromSplash_; }
  int rootGeneration() const { return rootGeneration_; }
  qint64 createdAtMs() const { return createdAtMs_; }

  static QString expiredLinkText(bool chinese);

 Q_SIGNALS:
  void routeChanged();
  // A login link arrived: the window (maybe hidden to the tray) comes to the front.
  void raiseRequested();

 private:
  QCoro::Task<void> checkAuth();
  QCoro::Task<void> finishAuthCheck(bool signedIn);
  static QCoro::Task<void> applySession(std::shared_ptr<bool> alive, Services services, QString token, bool hadSession);
  static QCoro::Task<std::optional<QString>> currentEmail(Services services);
  void replaceRoute(const QString &route, bool fromSplash);
  void fireReady();

  std::shared_ptr<Services> services_;
  qint64 createdAtMs_ = 0;
  bool started_ = false;
  QString route_ = QStringLiteral("splash");
  bool fromSplash_ = false;
  int rootGeneration_ = 0;
  std::shared_ptr<Completion<void>> ready_ = std::make_shared<Completion<void>>();
  // Shared with link flows, which may outlive the gate: they test alive_ after every wait.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<LoginLinkHandler> loginLinks_;
};

}  // namespace velloran
