/*
 * Reads the system's local wall time, and a steady millisecond count for measuring waits, for the
 * core's clock interface.
 */
#include "app/SystemClock.hpp"

#include <chrono>
#include <ctime>

namespace px800::app {

view::LocalTime SystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // std::tm counts years from 1900 and months from 0, so 1900 and 1 are added to give the calendar
  // year and a month from 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::int64_t SystemClock::SteadyMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace px800::app
