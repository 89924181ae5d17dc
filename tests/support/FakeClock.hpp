/*
 * A clock whose local time and steady milliseconds stay put until a test sets them.
 */
#pragma once

#include "view/Clock.hpp"

namespace px800::test {

class FakeClock : public view::Clock {
 public:
  view::LocalTime Now() const override { return time; }
  std::int64_t SteadyMillis() const override { return millis; }
  view::LocalTime time{2026, 12, 12, 9, 5, 7};
  std::int64_t millis = 0;
};

}  // namespace px800::test
