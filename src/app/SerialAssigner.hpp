#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ActionResult.hpp"
#include "app/Commands.hpp"
#include "data/JobSettings.hpp"
#include "link/Channel.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// Who gets which serial number. A download gives each unit a block of numbers of its own, so
// that units counting up by themselves never write the same number twice; the next download
// starts after the blocks given.
class SerialAssigner {
 public:
  SerialAssigner(link::Channels& channels, data::JobSettings& job, view::Presentation& view)
      : channels_(channels), job_(job), view_(view) {}

  // Chips a unit may make from one block of a download.
  static constexpr std::uint32_t kDefaultBlockSize = 1000;
  std::uint32_t BlockSize = kDefaultBlockSize;

  // A command is about to start on these channels, its settings collected: each channel's
  // numbers are given. Refused when they cannot be.
  ActionResult Preparing(Command command, const std::vector<int>& channels);
  // The channel's operation has ended: its numbers are settled before its record line.
  void Ended(const link::Outcome& outcome);
  // What the channel's record line says of its serial numbers: nothing when its chip got none.
  void RecordFields(int channel, nlohmann::json& line) const;
  // The record line is written: what the channel got is no longer news.
  void Forget(int channel);

  // After SnStart changed here: the window's start value follows.
  std::function<void()> StartChanged;

 private:
  // What a channel's last operation gave, for its record line.
  struct Given {
    std::optional<link::SerialBlock> Block;
  };
  Given& GivenTo(int channel) { return given_[static_cast<std::size_t>(ChannelIndex(channel))]; }
  const Given& GivenTo(int channel) const {
    return given_[static_cast<std::size_t>(ChannelIndex(channel))];
  }

  link::Channels& channels_;
  data::JobSettings& job_;
  view::Presentation& view_;
  std::array<Given, kChannelCount> given_{};
};

}  // namespace px800::app
