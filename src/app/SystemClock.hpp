#pragma once

#include "view/Clock.hpp"

namespace px800::app {

// The local wall clock, for front ends to inject into the core.
class SystemClock : public view::Clock {
 public:
  view::LocalTime Now() const override;
  std::int64_t SteadyMillis() const override;
};

}  // namespace px800::app
