/*
 * Ends the app only after the engine has disconnected. A quit request goes to the native runner
 * first and falls back to a direct quit; both routes pass through prepareQuit, which marks the
 * tray as quitting and waits for the disconnect. If that fails, the mark is taken back and the app
 * keeps running.
 */
#include "services/desktop/app_lifecycle_service.h"

#include <QCoreApplication>
#include <QDebug>

#include "services/connection/engine_lifecycle.h"
#include "services/desktop/native_runner.h"
#include "services/desktop/tray_service.h"

namespace velloran {
namespace {
AppLifecycleService *g_lifecycle = nullptr;

QString describe(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}
}  // namespace

AppLifecycleService::AppLifecycleService(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

AppLifecycleService &AppLifecycleService::instance() {
  if (g_lifecycle) return *g_lifecycle;
  static AppLifecycleService service;
  return service;
}

// Only the pointer is kept, so the caller owns the service and must restore nullptr before
// destroying it.
void AppLifecycleService::setInstance(AppLifecycleService *service) { g_lifecycle = service; }

NativeRunner &AppLifecycleService::runner() const {
  return collaborators_.runner ? *collaborators_.runner : NativeRunner::instance();
}
TrayService &AppLifecycleService::tray() const {
  return collaborators_.tray ? *collaborators_.tray : TrayService::instance();
}
EngineLifecycle &AppLifecycleService::engine() const {
  return collaborators_.engine ? *collaborators_.engine : EngineLifecycle::instance();
}

void AppLifecycleService::initialize() {
  // The handler captures this, so the service has to outlive its registration with the runner.
  runner().setPrepareQuitHandler([this] { return prepareQuit(); });
}

QCoro::Task<> AppLifecycleService::requestQuit() {
  bool accepted = false;
  try {
    accepted = co_await runner().requestQuit();
  } catch (...) {
    qWarning().noquote() << "[AppLifecycleService] native quit request failed: " + describe(std::current_exception());
  }
  if (accepted) co_return;  // the runner calls prepareQuit before it ends the process
  // Placed after the try block because co_await is not allowed inside a catch handler; a thrown
  // request leaves accepted false and lands here too.
  co_await _performDirectQuit();
}

QCoro::Task<bool> AppLifecycleService::_performDirectQuit() {
  const bool mayQuit = co_await prepareQuit();
  if (!mayQuit) {
    if (window_) window_->showAndFocus();
    co_return false;
  }
  if (window_) window_->hide();
  // Two direct quits can wait on the same clean-up and both get true; the flag lets only the first
  // one call exit.
  if (!exiting_) {
    exiting_ = true;
    if (collaborators_.exit) collaborators_.exit(0);
    else QCoreApplication::exit(0);
  }
  co_return true;
}

QCoro::Task<bool> AppLifecycleService::prepareQuit() {
  // Once the process is on its way out, a late quit request must not disconnect again.
  if (exiting_) co_return true;
  const bool result = co_await preparation_.run([this] { return _prepareQuit(); });
  co_return result;
}

QCoro::Task<bool> AppLifecycleService::_prepareQuit() {
  // Tray errors are swallowed here and below, so a tray that throws can neither stop the
  // disconnect nor change the answer.
  try {
    tray().markQuitting();
  } catch (...) {
  }
  const bool cleaned = co_await cleanup();
  if (cleaned) co_return true;
  try {
    tray().cancelQuitting();
  } catch (...) {
  }
  co_return false;
}

// An engine that answers false and one that throws end the same way: false, which prepareQuit's
// callers take as "do not quit".
QCoro::Task<bool> AppLifecycleService::cleanup() {
  try {
    const bool disconnected = co_await engine().disconnectForQuit();
    if (disconnected) qInfo().noquote() << "[AppLifecycleService] VPN/proxy disconnected";
    co_return disconnected;
  } catch (...) {
    qWarning().noquote() << "[AppLifecycleService] Disconnect error: " + describe(std::current_exception());
    co_return false;
  }
}

}  // namespace velloran
