#pragma once

#include <cstdint>
#include <random>

namespace px800::link {

// The random numbers the frames carry. Injected, so a test can replay a run exactly.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t Next() = 0;

  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() % 255); }      // 0 to 254
  std::uint16_t Word() { return static_cast<std::uint16_t>(Next() % 65535); }  // 0 to 65534
};

class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Next() override { return static_cast<std::uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

}  // namespace px800::link
