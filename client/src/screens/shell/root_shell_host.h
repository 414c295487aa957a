#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "screens/shell/root_shell.h"

namespace velloran {

// Owns the signed-in shell's controller for as long as the gate's root route shows it: starts
// it once the view is built and disposes of it when the route goes (sign-out).
class RootShellHost : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(velloran::RootShellState *shell READ shell CONSTANT)
  // The window the shell hides on a close request and shows from the tray.
  Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)

 public:
  explicit RootShellHost(QObject *parent = nullptr);
  ~RootShellHost() override;

  RootShellState *shell() const { return state_; }
  QWindow *window() const { return window_; }
  void setWindow(QWindow *window);
  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void windowChanged();

 private:
  RootShellState *state_;
  QPointer<QWindow> window_;
};

}  // namespace velloran
