#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace velloran::test {

// Runs a task to completion on the current thread's event loop and returns its value.
template <typename T>
T runTask(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// Spins the event loop until pred() holds or timeoutMs passes; returns pred().
template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs = 5000) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(timeoutMs);
  while (!pred() && deadline.isActive()) {
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return pred();
}

}  // namespace velloran::test
