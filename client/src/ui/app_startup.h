#pragma once

#include <QApplication>
#include <memory>

#include <qcoro/qcorotask.h>

class QQmlApplicationEngine;
class QSessionManager;

namespace velloran {

class MainWindowHandle;

// The client's application object: the tray needs Widgets. Exceptions escaping an event
// handler go to the error reporter; the platform's quit requests (the quit event, the
// session manager) go to the lifecycle channel's prepareQuit.
class VelloranApplication final : public QApplication {
  Q_OBJECT

 public:
  VelloranApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;

 protected:
  bool event(QEvent *event) override;

 private:
  QCoro::Task<> onPlatformQuit();
  void onCommitData(QSessionManager &manager);
  bool platformQuitRunning_ = false;
};

// Brings the client up, every step after the previous one: error reporter, lifecycle channel,
// exit signals, the engine's saved state and clean-up, window, tray, window options, then the
// UI root. Answers false when a quit ended start-up early.
QCoro::Task<bool> startClient(QQmlApplicationEngine &engine, MainWindowHandle &window);

}  // namespace velloran
