#pragma once

#include <QTimer>

#include <memory>
#include <vector>

#include "app/Host.hpp"
#include "link/Transport.hpp"
#include "sim/ProgrammerUnit.hpp"

namespace px800::test {

// Ten emulated units joined to the Host through the Qt event loop: what a unit answers
// arrives as a queued event, in order, as a port's would.
class QtLoopback : public link::Transport {
 public:
  QtLoopback() {
    for (int n = 1; n <= kChannelCount; ++n) {
      units_.push_back(std::make_unique<sim::ProgrammerUnit>(
          sim::ProgrammerUnit::Config{.Seed = static_cast<std::uint32_t>(n)}));
    }
  }
  void Attach(app::Host& host) { host_ = &host; }
  sim::ProgrammerUnit& Unit(int channel) { return *units_.at(ChannelIndex(channel)); }

  bool SendData(int channel, std::span<const std::uint8_t> bytes) override {
    for (auto& delivery : Unit(channel).Write(bytes, 0)) {
      if (delivery.HangUp) continue;
      QTimer::singleShot(
          0, [this, channel, b = std::move(delivery.Bytes)] { host_->ReceiveData(channel, b); });
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<sim::ProgrammerUnit>> units_;
  app::Host* host_ = nullptr;
};

}  // namespace px800::test
