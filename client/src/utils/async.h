#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "utils/clock.h"

namespace velloran {

// Thrown by withTimeout when the deadline passes first.
class TimeoutError : public std::runtime_error {
 public:
  TimeoutError() : std::runtime_error("operation timed out") {}
};

namespace detail {
template <typename T>
struct Stored {
  using type = T;
};
template <>
struct Stored<void> {
  using type = std::monostate;
};
}  // namespace detail

// A one-shot result that any number of coroutines can co_await. Waiters resume in the
// order they started waiting, synchronously from complete()/fail().
template <typename T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
 public:
  using Value = typename detail::Stored<T>::type;

  bool isDone() const { return done_; }

  void complete(Value value) {
    if (done_) return;
    value_ = std::move(value);
    finish();
  }
  void fail(std::exception_ptr error) {
    if (done_) return;
    error_ = std::move(error);
    finish();
  }

  struct Awaiter {
    Completion *self;
    bool await_ready() const noexcept { return self->done_; }
    void await_suspend(std::coroutine_handle<> h) { self->waiters_.push_back(h); }
    T await_resume() const {
      if (self->error_) std::rethrow_exception(self->error_);
      if constexpr (!std::is_void_v<T>) return *self->value_;
    }
  };
  Awaiter operator co_await() { return Awaiter{this}; }

 private:
  void finish() {
    done_ = true;
    // Keep ourselves alive while resuming: a waiter may drop the last owner.
    auto keep = this->shared_from_this();
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto h : waiters) h.resume();
  }

  bool done_ = false;
  std::optional<Value> value_;
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiters_;
};

namespace detail {
template <typename T>
QCoro::Task<> pipeInto(QCoro::Task<T> task, std::shared_ptr<Completion<T>> target) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      target->complete(std::monostate{});
    } else {
      target->complete(co_await std::move(task));
    }
  } catch (...) {
    target->fail(std::current_exception());
  }
}
}  // namespace detail

// Starts task at once and returns a Completion that any number of callers can await.
template <typename T>
std::shared_ptr<Completion<T>> share(QCoro::Task<T> task) {
  auto completion = std::make_shared<Completion<T>>();
  detail::pipeInto<T>(std::move(task), completion);
  return completion;
}

// One total deadline over a task (not an inactivity limit). The task itself cannot be
// cancelled; it runs on and its late result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, qint64 timeoutMs, Clock &clock = Clock::instance()) {
  auto result = std::make_shared<Completion<T>>();
  const auto timer = clock.schedule(timeoutMs, [result] {
    result->fail(std::make_exception_ptr(TimeoutError()));
  });
  detail::pipeInto<T>(std::move(task), result);
  struct CancelOnExit {
    Clock &clock;
    Clock::TimerId id;
    ~CancelOnExit() { clock.cancel(id); }
  } cancelTimer{clock, timer};
  co_return co_await *result;
}

// Joins concurrent callers onto one running operation; the next call after it finished
// starts a new one.
template <typename T>
class SingleFlight {
 public:
  bool isRunning() const { return current_ && !current_->isDone(); }

  QCoro::Task<T> run(std::function<QCoro::Task<T>()> start) {
    if (!isRunning()) current_ = share<T>(start());
    auto running = current_;
    co_return co_await *running;
  }

 private:
  std::shared_ptr<Completion<T>> current_;
};

// Operation numbers for work that a newer request can overtake: take a ticket at the start,
// check isCurrent(ticket) after every wait.
class OperationCounter {
 public:
  quint64 next() { return ++current_; }
  void invalidate() { ++current_; }
  bool isCurrent(quint64 ticket) const { return ticket == current_; }
  quint64 current() const { return current_; }

 private:
  quint64 current_ = 0;
};

}  // namespace velloran
