#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "link/Channel.hpp"
#include "link/Messages.hpp"
#include "view/Presentation.hpp"

namespace px800::link {

enum class DeviceCheck { Accepted, TooOld, NoMatch };

// The lowest firmware version accepted, as text ("V2.05"), zero-padded; all zero accepts
// every version.
using FirmwareVersion = std::array<char, 8>;

// Checks an identification reply: the product name at textOffset and the version word after
// it against minimum. On Accepted, identText holds the reply's text.
DeviceCheck CheckDeviceReply(std::span<const std::uint8_t> frame, std::string_view expected,
                             const FirmwareVersion& minimum, std::string& identText,
                             std::size_t textOffset);
// The firmware version a unit's identification text names: the first word after a blank that
// starts with "V", at most eight characters ("V2.05"); empty when there is none.
std::string_view FirmwareVersionOf(std::string_view identText);
// Whether the reply's text starts with name (a unit running its loader).
bool CheckUpgradeName(std::span<const std::uint8_t> frame, std::string_view name,
                      std::size_t textOffset);

// Frames a channel receives in link mode: a unit that identifies itself is connected, one
// with old firmware or in its loader is handed to the firmware upgrade, anything else is
// refused.
class Identification {
 public:
  Identification(Channels& channels, Messages& messages, view::Presentation& view)
      : channels_(channels), messages_(messages), view_(view) {}

  void LinkHandler(int channel, std::size_t frameLength);

  // Wired by the Host: starts a channel's firmware upgrade.
  std::function<void(int channel)> StartUpgrade;

  FirmwareVersion MinFirmwareVersion{};
  std::string IdentText;  // the last accepted unit's text
  int LinkedCount = 0;    // units accepted since the last search

 private:
  Channels& channels_;
  Messages& messages_;
  view::Presentation& view_;
};

}  // namespace px800::link
