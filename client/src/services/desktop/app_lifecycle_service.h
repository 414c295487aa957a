#pragma once

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "utils/async.h"

namespace velloran {

class EngineLifecycle;
class NativeRunner;
class TrayService;

// The main window as the quit path sees it. Failures are the window's own business.
class QuitWindow {
 public:
  virtual ~QuitWindow() = default;
  virtual void hide() = 0;
  virtual void showAndFocus() = 0;
};

struct AppLifecycleCollaborators {
  NativeRunner *runner = nullptr;     // nullptr: NativeRunner::instance()
  TrayService *tray = nullptr;        // nullptr: TrayService::instance()
  EngineLifecycle *engine = nullptr;  // nullptr: EngineLifecycle::instance()
  std::function<void(int code)> exit; // empty: ends the event loop with the code
};

// Quitting: first take down what the engine changed on the machine, then end the process.
// The native runner may take the quit over (requestQuit answers true and it calls prepareQuit
// later); otherwise the app quits itself. Every quit source joins one clean-up at a time.
class AppLifecycleService {
 public:
  using ExitFunction = std::function<void(int code)>;

  using Collaborators = AppLifecycleCollaborators;

  AppLifecycleService() = default;
  explicit AppLifecycleService(Collaborators collaborators);

  static AppLifecycleService &instance();
  static void setInstance(AppLifecycleService *service);  // nullptr restores the process-wide one

  // Installs the app's handler of the lifecycle channel (the runner's "prepareQuit").
  void initialize();
  // Asks the runner to quit; when it declines or fails, quits directly. Never raises.
  QCoro::Task<> requestQuit();
  // The app's own quit: clean up, hide the window and end with exit code 0; answers false
  // (after showing the window again) when the clean-up failed.
  QCoro::Task<bool> _performDirectQuit();
  // Single flight: concurrent callers share one clean-up and its answer.
  QCoro::Task<bool> prepareQuit();
  // The engine's quit-time disconnect; never raises.
  QCoro::Task<bool> cleanup();

  // The main window; unset until start-up has made it.
  void setWindow(QuitWindow *window) { window_ = window; }
  bool isExiting() const { return exiting_; }

 private:
  QCoro::Task<bool> _prepareQuit();
  NativeRunner &runner() const;
  TrayService &tray() const;
  EngineLifecycle &engine() const;

  Collaborators collaborators_;
  QuitWindow *window_ = nullptr;
  SingleFlight<bool> preparation_;
  bool exiting_ = false;
};

}  // namespace velloran
