#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace px800::app {

// The headless front ends' main loop: tasks posted from any thread run here one at a time, in
// the order they were posted, and repeating timers tick between them. The GUI's event loop
// stands in for it there.
class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // From any thread.
  void Post(std::function<void()> task);
  std::function<void(std::function<void()>)> Dispatcher() {
    return [this](std::function<void()> task) { Post(std::move(task)); };
  }

  // On the loop's thread. A timer first ticks one period after it is added or enabled.
  std::size_t AddTimer(std::chrono::milliseconds period, std::function<void()> tick,
                       bool enabled = true);
  void SetTimerEnabled(std::size_t timer, bool enabled);
  bool TimerEnabled(std::size_t timer) const { return timers_.at(timer).Enabled; }

  // Runs tasks and timers until done() holds (checked after each) or the deadline passes.
  // Returns done().
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline);

 private:
  struct Timer {
    std::chrono::milliseconds Period;
    std::function<void()> Tick;
    bool Enabled;
    Clock::time_point Due;
  };

  // Ticks every timer that is due; returns whether any ticked.
  bool RunDueTimers();
  Clock::time_point NextDue(Clock::time_point deadline) const;

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Timer> timers_;
};

}  // namespace px800::app
