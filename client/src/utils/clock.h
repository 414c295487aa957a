#pragma once

#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace velloran {

// Wall clock and timers. Production uses the system clock; tests install a ManualClock so
// rules measured in minutes run in microseconds.
class Clock {
 public:
  using TimerId = quint64;
  virtual ~Clock() = default;

  virtual qint64 nowMs() const = 0;  // wall clock, epoch milliseconds
  // Runs fn once after delayMs on the event loop. cancel() of a fired or unknown id is a no-op.
  virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;

  // Suspends the calling coroutine for delayMs.
  QCoro::Task<> sleep(qint64 delayMs);

  // The process-wide clock (the system clock unless a test installed another).
  static Clock &instance();
  static void setInstance(Clock *clock);  // nullptr restores the system clock
};

class SystemClock final : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  qint64 nowMs() const override;
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// Time moves only when advance() is called; due timers fire in order of their due time.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000);
  qint64 nowMs() const override { return now_; }
  TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  void advance(qint64 ms);
  void setNow(qint64 ms) { now_ = ms; }
  int pendingTimers() const { return static_cast<int>(timers_.size()); }

 private:
  struct Entry {
    TimerId id;
    std::function<void()> fn;
  };
  qint64 now_;
  TimerId next_ = 1;
  std::multimap<qint64, Entry> timers_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock &clock) { Clock::setInstance(&clock); }
  ~ScopedClock() { Clock::setInstance(nullptr); }
  ScopedClock(const ScopedClock &) = delete;
  ScopedClock &operator=(const ScopedClock &) = delete;
};

}  // namespace velloran
