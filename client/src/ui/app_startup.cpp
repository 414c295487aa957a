/*
 * Runs the client's start-up and its quit requests. startClient is a coroutine that prepares
 * services, then the engine state, then the window and tray, and last the QML root, checking after
 * its long waits whether a quit has begun. Platform quits all pass through NativeRunner's
 * prepareQuit: a quit event is swallowed and answered later by an explicit exit, while a session
 * end blocks in a nested event loop until the clean-up has answered.
 */
#include "ui/app_startup.h"

#include <QDebug>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSessionManager>
#include <csignal>

#include "l10n/localization_scope.h"
#include "screens/home/home_dashboard_state.h"
#include "services/backend/error_reporter.h"
#include "services/backend/remote_origin_binding.h"
#include "services/backend/user_data_service.h"
#include "services/backend/web_preferences.h"
#include "services/connection/engine_lifecycle.h"
#include "services/connection/subscription_service.h"
#include "services/desktop/app_lifecycle_service.h"
#include "services/desktop/native_runner.h"
#include "services/desktop/tray_service.h"
#include "theme/theme_controller.h"
#include "ui/main_window.h"
#include "ui/qml_engine.h"
#include "utils/exit_signals.h"

namespace velloran {

VelloranApplication::VelloranApplication(int &argc, char **argv) : QApplication(argc, argv) {
  // Direct, because the session manager reference is only good during the signal and the handler
  // must finish before the emitter goes on.
  connect(this, &QGuiApplication::commitDataRequest, this, &VelloranApplication::onCommitData, Qt::DirectConnection);
}

bool VelloranApplication::notify(QObject *receiver, QEvent *event) {
  return ErrorReporter::instance().guardNotify([&] { return QApplication::notify(receiver, event); });
}

bool VelloranApplication::event(QEvent *event) {
  if (event->type() == QEvent::Quit) {
    // The platform asks to quit (menu, Dock, system shutdown): clean up first.
    event->ignore();
    // Not awaited: the coroutine runs to its first suspension and finishes later from the event
    // loop.
    onPlatformQuit();
    return true;
  }
  return QApplication::event(event);
}

QCoro::Task<> VelloranApplication::onPlatformQuit() {
  // Further quit events are dropped while one is being prepared. The flag is cleared afterwards,
  // so a refused quit can be requested again.
  if (platformQuitRunning_) co_return;
  platformQuitRunning_ = true;
  const bool mayQuit = co_await NativeRunner::instance().prepareQuit();
  platformQuitRunning_ = false;
  // Calls exit() and not quit(), which would send another Quit event and lead straight back here.
  if (mayQuit) QCoreApplication::exit(0);
}

void VelloranApplication::onCommitData(QSessionManager &manager) {
  // The session manager waits for this call, so the clean-up runs to its end here.
  bool done = false;
  bool mayQuit = false;
  QEventLoop loop;
  // The locals are passed as parameters, not captured: captures live in the temporary lambda
  // object, which is gone once the coroutine suspends. The references stay valid because this
  // function waits below.
  [](bool &done, bool &mayQuit, QEventLoop &loop) -> QCoro::Task<> {
    mayQuit = co_await NativeRunner::instance().prepareQuit();
    done = true;
    loop.quit();
  }(done, mayQuit, loop);
  // If the clean-up finished without suspending, loop.quit() has already run with no effect, and
  // exec() would then wait forever.
  if (!done) loop.exec();
  // A refusal can cancel the session's end only if the manager permits interaction.
  if (!mayQuit && manager.allowsInteraction()) manager.cancel();
}

namespace {

bool quitting() { return AppLifecycleService::instance().isExiting(); }

void registerExitCleanup() {
  const bool watching = ExitSignalWatch::install({SIGINT, SIGTERM}, [](int) {
    AppLifecycleService::instance()._performDirectQuit();
  });
  if (!watching) qWarning().noquote() << "[Main] Exit signals are not watched";
}

QCoro::Task<> startEngine() {
  EngineLifecycle &engine = EngineLifecycle::instance();
  const bool tunLoaded = co_await engine.loadTunState();
  // Runs even when loading the tun state failed. Either failure is only logged, and start-up goes
  // on.
  const bool recovered = co_await engine.recoverStaleState();
  if (!tunLoaded || !recovered) {
    qWarning().noquote() << "[Main] Engine state recovery failed: " + engine.lastConnectionError();
  }
}

QQuickWindow *createMainWindow(QQmlApplicationEngine &engine) {
  engine.load(velloranQmlUrl(QStringLiteral("ui/MainWindow.qml")));
  for (QObject *object : engine.rootObjects()) {
    // Takes the first root object that is a window; a failed load leaves no root objects and gives
    // null.
    if (auto *window = qobject_cast<QQuickWindow *>(object)) return window;
  }
  return nullptr;
}

void initTray(MainWindowHandle &window) {
  try {
    // Captures the handle by reference, so it must outlive the tray's use of the callback. The
    // handle is asked at each activation and so shows its current window.
    TrayService::instance().init([&window] { window.showAndFocus(); });
  } catch (const std::exception &error) {
    qWarning().noquote() << "[Main] Tray init error: " + QString::fromStdString(error.what());
  }
}

WebPreferenceController &webPreferences() {
  static WebPreferenceController *preferences = new WebPreferenceController();  // lives with the process
  return *preferences;
}

QCoro::Task<> startUi(QQuickWindow *window) {
  WebPreferenceController &preferences = webPreferences();
  auto apply = [&preferences] {
    LocalizationScope::instance().setLocale(preferences.locale());
    ThemeController::instance().setMode(preferences.isDark() ? QStringLiteral("dark") : QStringLiteral("light"));
  };
  // Connected before load(), so changes signalled during loading are applied too.
  QObject::connect(&preferences, &WebPreferenceController::changed, &preferences, apply);
  co_await preferences.load();
  // The first frame already has the stored theme; later changes cross-fade.
  ThemeController::instance().finishCrossFade();
  // A quit may have begun during the wait; the UI root is then not started.
  if (quitting()) co_return;
  // The function is looked up by name at run time, so renaming it in the QML window breaks this
  // call without a compile error.
  QMetaObject::invokeMethod(window, "startUi",
                            Q_ARG(QVariant, QVariant(velloranQmlUrl(QStringLiteral("ui/AppRoot.qml")))));
}

}  // namespace

QCoro::Task<bool> startClient(QQmlApplicationEngine &engine, MainWindowHandle &window) {
  ErrorReporter::instance().installWithApiSender();
  ErrorReporter::instance().attachQmlEngine(&engine);
  RemoteConfigOriginProvider::install();
  UserDataService::bindSessionHooks();
  SubscriptionService::bindSessionHooks();
  // Static, so the address given to setInstance stays valid after this coroutine ends.
  static FacadeProxyControls proxyControls;
  HomeProxyControls::setInstance(&proxyControls);

  AppLifecycleService::instance().initialize();
  AppLifecycleService::instance().setWindow(&window);
  registerExitCleanup();

  co_await startEngine();
  if (quitting()) co_return false;

  prepareQmlEngine(engine);
  QQuickWindow *mainWindow = createMainWindow(engine);
  if (!mainWindow) {
    qCritical().noquote() << "[Main] The main window could not be created";
    co_return false;
  }
  // The tray's show action goes through this handle, so it receives the window before the tray
  // starts.
  window.setWindow(mainWindow);

  initTray(window);

  // Applied before showing, so the window first appears frameless and in its final place.
  applyMainWindowOptions(mainWindow);
  showAndFocusWindow(mainWindow);

  co_await startUi(mainWindow);
  co_return !quitting();
}

}  // namespace velloran
