#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

namespace velloran::test {

// Runs a task detached and keeps its result or failure, so a test can move a ManualClock
// and look at the outcome in between.
template <typename T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr error;

  template <typename E>
  const E *errorAs() const {
    if (!error) return nullptr;
    try {
      std::rethrow_exception(error);
    } catch (const E &e) {
      static thread_local std::optional<E> kept;
      kept.reset();
      kept.emplace(e);
      return &*kept;
    } catch (...) {
      return nullptr;
    }
  }
};

namespace detail {
template <typename T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->value = std::monostate{};
    } else {
      out->value = co_await std::move(task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}
}  // namespace detail

template <typename T>
std::shared_ptr<Outcome<T>> startTask(QCoro::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  detail::captureInto<T>(std::move(task), out);
  return out;
}

}  // namespace velloran::test
