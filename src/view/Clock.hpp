#pragma once

#include <cstdint>

namespace px800::view {

struct LocalTime {
  int Year = 2000;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// The wall clock as the information pane needs it, and a steady count of milliseconds for
// durations. Injected, so that the core never reads the real clock and a test can fix the
// time of every line.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
  virtual std::int64_t SteadyMillis() const = 0;
};

}  // namespace px800::view
