#pragma once

#include <cstdint>
#include <ostream>
#include <random>

#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "cli/CliUi.hpp"

namespace px800::cli {

// The Host for the commands that work on files alone: it talks to no unit, and its boxes go
// to the error stream.
class OfflineHost {
 public:
  explicit OfflineHost(std::ostream& err, bool keepGoing = false, std::uint32_t binaryOffset = 0)
      : ui_(err, keepGoing, binaryOffset) {}

  app::Host& Host() { return host_; }
  CliUi& Ui() { return ui_; }

 private:
  class NoPorts : public link::Transport {
   public:
    bool SendData(int, std::span<const std::uint8_t>) override { return false; }
  };

  const app::SystemClock clock_;
  CliUi ui_;
  NoPorts ports_;
  link::SeededRandom random_{std::random_device{}()};
  app::Host host_{clock_, ui_, ports_, random_};
};

}  // namespace px800::cli
