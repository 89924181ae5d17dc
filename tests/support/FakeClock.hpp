#pragma once

#include "view/Clock.hpp"

namespace px800::test {

class FakeClock : public view::Clock {
 public:
  view::LocalTime Now() const override { return time; }
  view::LocalTime time{2026, 12, 12, 9, 5, 7};
};

}  // namespace px800::test
