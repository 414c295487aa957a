/*
 * Decides whether the application opens on the main shell or the sign-in page, and lets a login
 * link change that later. start() runs the session check, which ends in finishAuthCheck(): it
 * waits out the splash time, sets the route and then completes ready_. Login links wait on ready_,
 * so they act only after the first route is set. Outside work goes through the replaceable
 * functions in services_, an object shared with the link actions. Coroutines can outlive the
 * controller, so they test a QPointer or the shared alive_ flag after suspending and before
 * touching it again.
 */
#include "app/auth_gate.h"

#include <QDebug>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "l10n/localization_scope.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/panel_api.h"
#include "services/backend/remote_config_service.h"
#include "services/backend/user_data_service.h"
#include "services/connection/native_proxy_service.h"
#include "services/connection/subscription_service.h"
#include "services/desktop/app_update.h"
#include "services/desktop/snack_bar_host.h"
#include "services/desktop/support_chat.h"
#include "utils/memory_release.h"
#include "widgets/dialog_presenter.h"

namespace velloran {

namespace {

void logLine(const QString &text) { qDebug().noquote() << QStringLiteral("[AuthGate] ") + text; }

// Rethrows the stored exception to find its type. For an API error only the status code goes into
// the text.
QString describe(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppApiException &e) {
    return QStringLiteral("AppApiException(%1)").arg(e.statusCode);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Replaces the target whenever the source holds a function, whether or not the target already had
// one; an empty source leaves the target alone. Both parameters deduce the same type, so the
// source must be passed as an rvalue.
template <typename F>
void fillIfEmpty(F &target, F &&source) {
  if (source) target = std::move(source);
}

}  // namespace

// The functions used unless setServices() replaces them. API objects are locals of the coroutines,
// so they live in the coroutine frame until the request has finished.
AuthGateController::Services AuthGateController::defaultServices() {
  Services s;
  s.getUserInfo = []() -> QCoro::Task<Json> {
    PanelApi api;
    co_return co_await api.getUserInfo();
  };
  s.warmActiveOrigin = []() -> QCoro::Task<void> { co_await RemoteConfigService::instance().getActiveDomain(); };
  s.warmNotices = []() -> QCoro::Task<void> { co_await UserDataService::instance().getNotices(); };
  s.startUpdateCheck = [] {
    QCoro::connect(AppUpdateCoordinator::instance().checkAppUpdate(true), &AppUpdateCoordinator::instance(), [] {});
  };
  s.schedulePreload = [] { CustomerSupportService::schedulePreload(); };
  s.ticketLogin = [](QString ticket) -> QCoro::Task<Json> {
    AppApi api;
    co_return co_await api.ticketLogin(std::move(ticket));
  };
  s.discardSession = [](QString token) -> QCoro::Task<void> {
    AppApi api;
    co_await api.discardLoginSession(std::move(token));
  };
  s.confirmSwitch = [](QString email) -> QCoro::Task<bool> {
    // Read when the dialog opens, so the text follows the language in use at that moment.
    const bool zh = LocalizationScope::instance().chinese();
    ActionDialogOptions options;
    options.icon = QStringLiteral("account");
    options.title = zh ? QStringLiteral("切换到这个账号？") : QStringLiteral("Switch to this account?");
    options.message = zh ? QStringLiteral("使用 ") + email + QStringLiteral(" 登录。")
                         : QStringLiteral("Continue as ") + email + QStringLiteral(".");
    options.primaryLabel = zh ? QStringLiteral("切换") : QStringLiteral("Switch");
    options.secondaryLabel = zh ? QStringLiteral("取消") : QStringLiteral("Cancel");
    const auto answer = co_await DialogPresenter::instance().showActionDialog(options);
    // Any answer other than the primary button counts as a refusal.
    co_return answer == QStringLiteral("primary");
  };
  s.disconnectEngine = []() -> QCoro::Task<bool> { co_return co_await NativeProxyService::instance().disconnect(); };
  s.resetPreload = []() -> QCoro::Task<void> { co_await CustomerSupportService::resetPreload(); };
  s.clearNodeCache = []() -> QCoro::Task<void> { co_await SubscriptionService::clearCachedNodes(); };
  // Does nothing by itself: the constructor replaces it with a function that emits raiseRequested.
  s.raiseWindow = [] {};
  s.showSnackBar = [](QString text) {
    SnackBarMessage message;
    message.text = std::move(text);
    SnackBarHost::instance().show(message);
  };
  return s;
}

// The splash time counts from here, not from start().
AuthGateController::AuthGateController(QObject *parent)
    : QObject(parent), services_(std::make_shared<Services>(defaultServices())), createdAtMs_(Clock::instance().nowMs()) {
  services_->raiseWindow = [this] { Q_EMIT raiseRequested(); };
  // The link actions read the gate's services when they run and never touch the gate itself.
  LoginLinkHandler::Actions actions;
  // A shared copy of the flag stays readable after the controller is destroyed, which a pointer to
  // the controller would not.
  std::shared_ptr<bool> alive = alive_;
  actions.getSessionToken = []() { return ApiConfig().getSessionToken(); };
  // currentEmail() takes the services by value, so the coroutine works on its own copy while it is
  // suspended.
  actions.getCurrentEmail = [services = services_]() { return currentEmail(*services); };
  actions.ticketLogin = [services = services_](QString ticket) { return services->ticketLogin(std::move(ticket)); };
  actions.confirmSwitch = [services = services_, alive](QString email) -> QCoro::Task<bool> {
    if (!*alive) co_return false;
    // The function is copied into the coroutine frame, so it survives if setServices() replaces
    // the original while the dialog is open.
    auto confirm = services->confirmSwitch;
    co_return co_await confirm(std::move(email));
  };
  actions.applySession = [services = services_, alive](QString token, bool hadSession) {
    return applySession(alive, *services, std::move(token), hadSession);
  };
  actions.discardSession = [services = services_](QString token) { return services->discardSession(std::move(token)); };
  // Shared, because a link flow in progress holds the handler too and may outlast the controller.
  loginLinks_ = std::make_shared<LoginLinkHandler>(std::move(actions));
}

// The flag must be cleared before ready_ completes: completing it resumes the waiting flows, and
// they read the flag to learn that they must not touch the controller.
AuthGateController::~AuthGateController() {
  *alive_ = false;
  // Link flows waiting for the first route resume and stop: the gate is gone.
  auto ready = ready_;
  ready->complete({});
}

// Replaces only the functions that are set in the argument, so a caller can pass just the ones it
// needs; a default cannot be removed by passing an empty one. It writes into the shared object, so
// the link actions made in the constructor use the new functions as well.
void AuthGateController::setServices(Services s) {
  fillIfEmpty(services_->getUserInfo, std::move(s.getUserInfo));
  fillIfEmpty(services_->warmActiveOrigin, std::move(s.warmActiveOrigin));
  fillIfEmpty(services_->warmNotices, std::move(s.warmNotices));
  fillIfEmpty(services_->startUpdateCheck, std::move(s.startUpdateCheck));
  fillIfEmpty(services_->schedulePreload, std::move(s.schedulePreload));
  fillIfEmpty(services_->ticketLogin, std::move(s.ticketLogin));
  fillIfEmpty(services_->discardSession, std::move(s.discardSession));
  fillIfEmpty(services_->confirmSwitch, std::move(s.confirmSwitch));
  fillIfEmpty(services_->disconnectEngine, std::move(s.disconnectEngine));
  fillIfEmpty(services_->resetPreload, std::move(s.resetPreload));
  fillIfEmpty(services_->clearNodeCache, std::move(s.clearNodeCache));
  fillIfEmpty(services_->raiseWindow, std::move(s.raiseWindow));
  fillIfEmpty(services_->showSnackBar, std::move(s.showSnackBar));
}

// Later calls do nothing, so the session check runs once for each controller.
void AuthGateController::start() {
  if (started_) return;
  started_ = true;
  QCoro::connect(checkAuth(), this, [] {});
}

// Works out whether the stored session can be used. No token means signed out. With a token the
// server is asked: success keeps the session, 401 or 403 clears it, and any other failure, such as
// a 500 or a lost network, keeps it so that being offline does not sign the user out.
QCoro::Task<void> AuthGateController::checkAuth() {
  QPointer<AuthGateController> self(this);
  ApiConfig config;
  bool signedIn = false;
  try {
    co_await config.refreshSessionCache();
    const std::optional<QString> token = co_await config.getSessionToken();
    if (!token || token->isEmpty()) {
      // Without a usable token, credentials left in the older form are removed.
      if (co_await config.hasLegacyAuth()) co_await config.clearAuth();
    } else {
      // A local copy keeps the function alive during the wait, even if the controller is destroyed
      // or the service replaced.
      auto getUserInfo = services_->getUserInfo;
      // The exception is stored rather than handled in the catch block, because C++ does not allow
      // co_await inside a handler and clearAuth() has to be awaited.
      std::exception_ptr failure;
      try {
        co_await getUserInfo();
      } catch (...) {
        failure = std::current_exception();
      }
      if (!self) co_return;
      // Stays 0 when the failure is not an API error, which leads to the branch that keeps the
      // session.
      int status = 0;
      if (failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const AppApiException &e) {
          status = e.statusCode;
        } catch (...) {
        }
      }
      if (!failure) {
        std::exception_ptr preloadFailure;
        try {
          // Both in parallel, then wait for both.
          auto origin = services_->warmActiveOrigin();
          auto notices = services_->warmNotices();
          // A failure of the first task must not skip the wait for the second, so it is held back
          // and rethrown once both have ended. If both fail, the first task's error is the one
          // logged.
          std::exception_ptr first;
          try {
            co_await std::move(origin);
          } catch (...) {
            first = std::current_exception();
          }
          try {
            co_await std::move(notices);
          } catch (...) {
            if (!first) first = std::current_exception();
          }
          if (first) std::rethrow_exception(first);
          logLine(QStringLiteral("Data preloaded successfully"));
        } catch (...) {
          logLine(QStringLiteral("Preload failed: ") + describe(std::current_exception()));
        }
        // Reached even when preloading failed: warming the data is optional and does not affect
        // the sign-in result.
        signedIn = true;
      } else if (status == 401 || status == 403) {
        co_await config.clearAuth();
      } else {
        logLine(QStringLiteral("Keeping local session after auth check error: ") + describe(failure));
        signedIn = true;
      }
    }
  } catch (...) {
    // The credential store failed: nothing to keep.
    logLine(QStringLiteral("Session check failed: ") + describe(std::current_exception()));
  }
  if (!self) co_return;
  co_await finishAuthCheck(signedIn);
}

// Keeps the splash up for its minimum time, counted from construction. With a minimum of 1000 ms
// and 300 ms already gone it would sleep 700 ms; a slower check adds no delay.
QCoro::Task<void> AuthGateController::finishAuthCheck(bool signedIn) {
  QPointer<AuthGateController> self(this);
  const qint64 elapsed = Clock::instance().nowMs() - createdAtMs_;
  if (elapsed < kSplashMinimumMs) co_await Clock::instance().sleep(kSplashMinimumMs - elapsed);
  if (!self) co_return;
  // The route is set before ready_ completes. The other way round, a waiting link could sign in
  // and show the shell, and this line would then overwrite it.
  replaceRoute(signedIn ? QStringLiteral("root") : QStringLiteral("auth"), true);
  fireReady();
  if (services_->startUpdateCheck) services_->startUpdateCheck();
}

void AuthGateController::fireReady() {
  // The local copy keeps the completion object alive while the flows it resumes are running.
  auto ready = ready_;
  ready->complete({});
}

// The generation number rises each time the shell is chosen, even if the route was already "root",
// so a new session can be told from the one before. The signal comes last, when the route, the
// splash flag and the generation all agree.
void AuthGateController::replaceRoute(const QString &route, bool fromSplash) {
  route_ = route;
  fromSplash_ = fromSplash;
  if (route == QLatin1String("root")) {
    ++rootGeneration_;
    if (services_->schedulePreload) services_->schedulePreload();
  }
  Q_EMIT routeChanged();
}

void AuthGateController::showRoot() { replaceRoute(QStringLiteral("root"), false); }

void AuthGateController::showAuth() { replaceRoute(QStringLiteral("auth"), false); }

// Gives freed memory back after a page has gone, in steps: the page is destroyed, a frame is
// swapped, a settling time passes, and then the memory is released. Call it while the page is
// still in its window; an item without one is ignored. The window is the context of each
// connection, so nothing fires after it is destroyed.
void AuthGateController::releasePage(QObject *page) {
  auto *item = qobject_cast<QQuickItem *>(page);
  QPointer<QQuickWindow> window = item ? item->window() : nullptr;
  if (!item || !window) return;
  connect(item, &QObject::destroyed, window, [window] {
    // The scene graph frees the page's nodes while it prepares the next frame; the page that
    // follows has built its layers and textures a little later, and what it allocated only
    // while building is free by then too.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QQuickWindow::frameSwapped, window, [once, window] {
      // Disconnects itself so that only one frame starts the timer; the handle is shared because
      // the slot needs it after the enclosing function has returned.
      QObject::disconnect(*once);
      QTimer::singleShot(kSettledMs, window, [] { releaseFreedMemory(); });
    }, Qt::QueuedConnection);
    // An idle window may draw nothing more, so a frame is requested to make sure the signal comes.
    window->update();
  });
}

QString AuthGateController::expiredLinkText(bool chinese) {
  return chinese ? QStringLiteral("登录链接已失效，请在网页重新点一次")
                 : QStringLiteral("This login link has expired. Tap the button on the website again.");
}

void AuthGateController::handleLoginLink(const QString &link) {
  QCoro::connect(handleLoginLinkAsync(link), this, [](LoginLinkResult) {});
}

// Handles one link from arrival to result. Text that does not parse as a login link returns at
// once, without waiting or raising the window. The shared objects are copied to locals before the
// first wait, as the controller may be gone when the coroutine resumes.
QCoro::Task<LoginLinkResult> AuthGateController::handleLoginLinkAsync(QString link) {
  if (!LoginLink::parse(link)) co_return LoginLinkResult::ignored;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<Completion<void>> ready = ready_;
  std::shared_ptr<LoginLinkHandler> handler = loginLinks_;
  co_await *ready;
  if (!*alive) co_return LoginLinkResult::ignored;
  // Let the first real route draw before the window comes forward.
  co_await Clock::instance().sleep(0);
  if (!*alive) co_return LoginLinkResult::ignored;
  try {
    // Raising the window is a courtesy: if it throws, the link is still handled.
    if (services_->raiseWindow) services_->raiseWindow();
  } catch (...) {
  }
  const LoginLinkResult result = co_await handler->handle(link);
  if (!*alive) co_return result;
  // Only these two results change what the user sees here; with any other the current page stays.
  if (result == LoginLinkResult::signedIn) {
    // A fresh shell replaces whatever was shown.
    replaceRoute(QStringLiteral("root"), false);
  } else if (result == LoginLinkResult::failed) {
    services_->showSnackBar(expiredLinkText(LocalizationScope::instance().chinese()));
  }
  co_return result;
}

QCoro::Task<std::optional<QString>> AuthGateController::currentEmail(Services services) {
  const Json info = co_await services.getUserInfo();
  if (info.is_object() && info.contains("data") && info["data"].is_object()) {
    const Json &data = info["data"];
    const auto it = data.find("email");
    if (it != data.end() && it->is_string()) co_return QString::fromStdString(it->get<std::string>());
  }
  co_return std::nullopt;
}

// Switches the stored session to the new token. It works only on its own copies, so after the
// check at the start it can finish even if the controller goes away. A running connection belongs
// to the old account and is ended first; if that fails, the exception leaves the old token in
// place.
QCoro::Task<void> AuthGateController::applySession(std::shared_ptr<bool> alive, Services services, QString token,
                                                   bool hadSession) {
  if (!*alive) throw std::runtime_error("Login screen disposed");
  if (hadSession) {
    const bool down = co_await services.disconnectEngine();
    if (!down) throw std::runtime_error("Could not disconnect");
    co_await services.resetPreload();
  }
  // Done before the new token is stored, so the new session does not start with nodes cached for
  // another account.
  if (services.clearNodeCache) co_await services.clearNodeCache();
  ApiConfig config;
  co_await config.setSessionToken(token);
  co_await config.dropLegacyAuth();
  // Comes last, so that the cache is refreshed after both changes to the stored credentials.
  co_await config.refreshSessionCache();
}

}  // namespace velloran
