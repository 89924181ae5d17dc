/*
 * Runs posted tasks and repeating timers on one thread. Post queues a task under the mutex and
 * wakes a waiting loop. RunUntil alternates between ticking due timers and taking one task at a
 * time from the queue. Timers are touched without the lock, so only the loop's thread may use
 * them, and each is addressed by its index in the vector.
 */
#include "app/EventLoop.hpp"

#include <utility>

namespace px800::app {

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
}

std::size_t EventLoop::AddTimer(std::chrono::milliseconds period, std::function<void()> tick,
                                bool enabled) {
  timers_.push_back(Timer{period, std::move(tick), enabled, Clock::now() + period});
  // Timers are never removed, so the returned index stays valid for the loop's life.
  return timers_.size() - 1;
}

void EventLoop::SetTimerEnabled(std::size_t timer, bool enabled) {
  Timer& t = timers_.at(timer);
  // Only a disabled-to-enabled change restarts the period; enabling a running timer keeps its due
  // time.
  if (enabled && !t.Enabled) t.Due = Clock::now() + t.Period;
  t.Enabled = enabled;
}

bool EventLoop::RunDueTimers() {
  bool ticked = false;
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    const auto now = Clock::now();
    if (!timers_[i].Enabled || timers_[i].Due > now) continue;
    // A late loop does not tick twice to catch up: a tick is a tick.
    timers_[i].Due = now + timers_[i].Period;
    ticked = true;
    const std::function<void()> tick = timers_[i].Tick;  // the tick may add timers
    tick();
  }
  return ticked;
}

EventLoop::Clock::time_point EventLoop::NextDue(Clock::time_point deadline) const {
  Clock::time_point next = deadline;
  for (const Timer& t : timers_) {
    if (t.Enabled && t.Due < next) next = t.Due;
  }
  return next;
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    // After any tick, done() is checked again before a task is taken.
    if (RunDueTimers()) continue;
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (tasks_.empty()) {
        if (Clock::now() >= deadline) return done();
        // Sleeps until the earliest enabled timer or the deadline, whichever is sooner; a Post
        // wakes it early.
        posted_.wait_until(lock, NextDue(deadline), [this] { return !tasks_.empty(); });
        if (tasks_.empty()) continue;  // a timer is due, or the deadline has come
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return true;
}

}  // namespace px800::app
