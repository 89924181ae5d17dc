#pragma once

#include "view/Clock.hpp"

namespace px800::test {

class FakeClock : public view::Clock {
 public:
  view::TimeOfDay Now() const override { return time; }
  view::TimeOfDay time{9, 5, 7};
};

}  // namespace px800::test
