#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <span>
#include <vector>

#include "app/Host.hpp"
#include "link/Transport.hpp"
#include "sim/ProgrammerUnit.hpp"

namespace px800::test {

// Ten emulated units on the host's ten channels, joined by a loopback with a virtual clock:
// what the host sends reaches its unit at once, the unit's answers are queued by the time
// they would arrive, and Run delivers them in that order, one at a time, like the port's
// events on the main thread.
class UnitBench : public link::Transport {
 public:
  explicit UnitBench(sim::ProgrammerUnit::Config config = {}) {
    for (int i = 0; i < kChannelCount; ++i) {
      config.Seed = static_cast<std::uint32_t>(i + 1);
      units_.push_back(std::make_unique<sim::ProgrammerUnit>(config));
    }
  }

  void Attach(app::Host& host) { host_ = &host; }
  sim::ProgrammerUnit& Unit(int channel) { return *units_.at(ChannelIndex(channel)); }
  void Replace(int channel, sim::ProgrammerUnit::Config config) {
    units_.at(ChannelIndex(channel)) = std::make_unique<sim::ProgrammerUnit>(std::move(config));
  }
  void Unplug(int channel) { unplugged_.push_back(channel); }

  bool SendData(int channel, std::span<const std::uint8_t> bytes) override {
    if (std::find(unplugged_.begin(), unplugged_.end(), channel) != unplugged_.end()) {
      return false;
    }
    Queue(channel, Unit(channel).Write(bytes, now_));
    return true;
  }

  // The unit of a channel programs one chip by itself after a download.
  void Produce(int channel, std::uint8_t result) {
    Queue(channel, Unit(channel).ProduceChip(result, now_));
  }

  // Delivers every queued answer, and those they cause, in time order.
  void Run() {
    while (!events_.empty()) DeliverNext();
  }

  // As Run, with the window's 10-ms timer ticking on the same virtual clock, until the
  // virtual time reaches untilMicros.
  void RunTicking(const std::function<void()>& tick, std::uint64_t untilMicros) {
    constexpr std::uint64_t kTick = 10'000;
    std::uint64_t nextTick = now_ - now_ % kTick + kTick;
    while (now_ < untilMicros) {
      if (!events_.empty() && events_.top().Delivery.AtMicros <= nextTick) {
        DeliverNext();
      } else {
        now_ = nextTick;
        nextTick += kTick;
        tick();
      }
    }
  }

  std::uint64_t NowMicros() const { return now_; }
  std::vector<int> hangUps;

 private:
  struct Event {
    int Channel;
    std::uint64_t Order;
    sim::ProgrammerUnit::Delivery Delivery;
    bool operator>(const Event& other) const {
      return Delivery.AtMicros != other.Delivery.AtMicros
                 ? Delivery.AtMicros > other.Delivery.AtMicros
                 : Order > other.Order;
    }
  };

  void DeliverNext() {
    Event event = events_.top();
    events_.pop();
    now_ = std::max(now_, event.Delivery.AtMicros);
    if (event.Delivery.HangUp) {
      hangUps.push_back(event.Channel);
    } else {
      host_->ReceiveData(event.Channel, event.Delivery.Bytes);
    }
  }

  void Queue(int channel, std::vector<sim::ProgrammerUnit::Delivery> deliveries) {
    for (auto& d : deliveries) events_.push(Event{channel, order_++, std::move(d)});
  }

  std::vector<std::unique_ptr<sim::ProgrammerUnit>> units_;
  std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
  std::vector<int> unplugged_;
  app::Host* host_ = nullptr;
  std::uint64_t now_ = 0;
  std::uint64_t order_ = 0;
};

}  // namespace px800::test
