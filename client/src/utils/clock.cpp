/*
 * Runs callbacks after a delay, either with one QTimer per call or from a map of due times that
 * moves only by hand. Both clocks drop a timer from their map before running its callback, so the
 * callback can schedule or cancel freely.
 */
#include "utils/clock.h"

#include <QDateTime>
#include <QTimer>
#include <unordered_map>

#include "utils/async.h"

namespace velloran {
namespace {
Clock *g_clock = nullptr;
}

Clock &Clock::instance() {
  if (g_clock) return *g_clock;
  static SystemClock system;
  return system;
}

void Clock::setInstance(Clock *clock) { g_clock = clock; }

QCoro::Task<> Clock::sleep(qint64 delayMs) {
  auto done = std::make_shared<Completion<bool>>();
  // The callback shares ownership of the result, and completing it resumes the sleeper inside the
  // timer callback.
  schedule(delayMs, [done] { done->complete(true); });
  co_await *done;
}

struct SystemClock::Impl {
  TimerId next = 1;
  std::unordered_map<TimerId, QTimer *> timers;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) {}

SystemClock::~SystemClock() {
  for (auto &[id, timer] : d->timers) timer->deleteLater();
}

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

Clock::TimerId SystemClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = d->next++;
  auto *timer = new QTimer();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, [this, id, timer, fn = std::move(fn)] {
    d->timers.erase(id);
    // Deletion must wait for the event loop, because this lambda and its fn belong to the timer's
    // connection and are still running.
    timer->deleteLater();
    fn();
  });
  d->timers.emplace(id, timer);
  // A negative delay becomes 0, which still fires from the event loop and not inside schedule().
  timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
  return id;
}

void SystemClock::cancel(TimerId id) {
  auto it = d->timers.find(id);
  if (it == d->timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  d->timers.erase(it);
}

ManualClock::ManualClock(qint64 startMs) : now_(startMs) {}

Clock::TimerId ManualClock::schedule(qint64 delayMs, std::function<void()> fn) {
  const TimerId id = next_++;
  timers_.emplace(now_ + std::max<qint64>(delayMs, 0), Entry{id, std::move(fn)});
  return id;
}

void ManualClock::cancel(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

void ManualClock::advance(qint64 ms) {
  const qint64 target = now_ + ms;
  while (!timers_.empty() && timers_.begin()->first <= target) {
    auto it = timers_.begin();
    // Callbacks see their own due time: advancing 500 from 1000 runs a timer due at 1200 with now_
    // at 1200. The max keeps time from stepping back when setNow() has already passed that point.
    now_ = std::max(now_, it->first);
    auto fn = std::move(it->second.fn);
    timers_.erase(it);
    fn();  // may schedule further timers, which fire in this same advance when due
  }
  now_ = target;
}

}  // namespace velloran
