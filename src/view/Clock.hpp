#pragma once

namespace px800::view {

struct TimeOfDay {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// The wall clock as the information pane needs it. Injected, so that the core never reads
// the real clock and a test can fix the time of every line.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() const = 0;
};

}  // namespace px800::view
