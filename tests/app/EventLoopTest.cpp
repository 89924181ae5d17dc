/*
 * Checks the event loop on its own: tasks posted from several threads run in the order each thread
 * posted them, a timer ticks until it is disabled and can be created disabled, and RunUntil
 * reports false when its deadline passes before the condition holds. Each test builds its own
 * loop, and every callback and condition is run by RunUntil.
 */
#include "app/EventLoop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace px800::app {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, TasksFromManyThreadsRunInTheirOrder) {
  EventLoop loop;
  constexpr int kThreads = 4;
  constexpr int kTasks = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      // Each task records its index in its own thread's vector, so order can be checked per
      // poster. Tasks from different threads may interleave in any way.
      for (int i = 0; i < kTasks; ++i) loop.Post([&, t, i] { seen[t].push_back(i); });
    });
  }
  const auto all = [&] {
    std::size_t n = 0;
    for (const auto& s : seen) n += s.size();
    return n == kThreads * kTasks;
  };
  // Four threads each post 2000 tasks, so the condition waits for 8000 entries in all.
  EXPECT_TRUE(loop.RunUntil(all, EventLoop::Clock::now() + 10s));
  // Joined after the loop has run every task, so each poster has already made all of its Post
  // calls.
  for (auto& p : posters) p.join();
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kTasks));
    // Within one poster, task i must land at index i: 0, 1, 2 and so on up to 1999.
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(s[i], i);
  }
}

TEST(EventLoop, TimersTickUntilSwitchedOff) {
  EventLoop loop;
  int fast = 0;
  int slow = 0;
  std::size_t fastTimer = 0;
  // fastTimer is captured by reference, so the callback disables the id that AddTimer returned.
  // The timer switches itself off on its third tick.
  fastTimer = loop.AddTimer(10ms, [&] {
    if (++fast == 3) loop.SetTimerEnabled(fastTimer, false);
  });
  // The trailing false creates the timer disabled. Over the first 200 ms it never ticks, so that
  // RunUntil times out with slow still 0.
  const std::size_t slowTimer = loop.AddTimer(
      50ms, [&] { ++slow; }, false);
  EXPECT_FALSE(loop.RunUntil([&] { return slow > 0; }, EventLoop::Clock::now() + 200ms));
  EXPECT_EQ(fast, 3);
  EXPECT_EQ(slow, 0);
  loop.SetTimerEnabled(slowTimer, true);
  // Once enabled, the 50 ms timer ticks. fast stays at 3, which shows the disabled timer stayed
  // off.
  EXPECT_TRUE(loop.RunUntil([&] { return slow > 0; }, EventLoop::Clock::now() + 5s));
  EXPECT_EQ(fast, 3);
}

TEST(EventLoop, ReturnsAtTheDeadlineWhenNothingHappens) {
  EventLoop loop;
  const auto start = EventLoop::Clock::now();
  // A condition that never holds makes RunUntil wait until the deadline and then return false, no
  // earlier.
  EXPECT_FALSE(loop.RunUntil([] { return false; }, start + 30ms));
  EXPECT_GE(EventLoop::Clock::now() - start, 30ms);
}

}  // namespace
}  // namespace px800::app
