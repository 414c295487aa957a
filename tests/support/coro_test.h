#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace velloran::test {

namespace detail {
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> &value,
                      std::exception_ptr &error, bool &done, QEventLoop &loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      value = true;
    } else {
      value = co_await std::move(task);
    }
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}
}  // namespace detail

// Runs a task to completion on the current thread's event loop and returns its value; a
// failure of the task is rethrown here (QCoro::waitFor would wait forever instead).
template <typename T>
T runTask(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
  detail::runInto<T>(std::move(task), value, error, done, loop);
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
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
