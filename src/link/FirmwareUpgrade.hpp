#pragma once

#include <array>
#include <cstdint>

#include "link/Channel.hpp"
#include "link/Messages.hpp"
#include "link/RandomSource.hpp"
#include "link/Transport.hpp"
#include "view/Presentation.hpp"
#include "wire/FirmwareFile.hpp"

namespace px800::link {

// Installs the firmware file's firmware on a unit: block by block, each in its own scrambled
// frame and acknowledged, then the end frame that restarts the unit into it.
class FirmwareUpgrade {
 public:
  FirmwareUpgrade(Channels& channels, Messages& messages, view::Presentation& view,
                  Transport& transport, RandomSource& random)
      : channels_(channels),
        messages_(messages),
        view_(view),
        transport_(transport),
        random_(random) {}

  void SetFirmware(const wire::Firmware& firmware) { firmware_ = firmware; }
  const wire::Firmware& Loaded() const { return firmware_; }
  bool FirmwareLoaded() const { return firmware_.Loaded; }

  // An outdated unit, or one in its loader, or the menu's command: the first block.
  void StartUpgrade(int channel);
  // A unit asks for firmware when it is searched for. A channel whose upgrade has already run
  // in this round (it failed, or the unit still runs an older version after it) is not
  // upgraded again, which would go round for ever: the unit is left out, with a line.
  void AutoUpgrade(int channel);
  // A new round: a search other than the one after upgrades.
  void NewRound() { states_.fill(State::None); }
  // A reply of a channel upgrading: the next block, the end, or the failure.
  void UpgradeStep(std::uint8_t code, int channel);
  // A channel's operation has ended: an upgrade that ends otherwise than by its last block (a
  // time-out, a unit gone) has failed, so the search after upgrades does not wait for it.
  void OperationEnded(int channel);
  bool SendFirmwareBlock(int block, int channel);
  bool SendUpgradeEnd(int channel);

  // How a channel's last upgrade went; Running while it goes on.
  enum class State { None, Running, Done, Failed };
  State StateOf(int channel) const { return states_[Index(channel)]; }
  bool Upgrading(int channel) const { return StateOf(channel) == State::Running; }
  bool UpgradeRan = false;  // an upgrade started since the last search after upgrades

 private:
  static std::size_t Index(int channel) { return static_cast<std::size_t>(ChannelIndex(channel)); }
  bool Send(int channel, std::size_t length);

  Channels& channels_;
  Messages& messages_;
  view::Presentation& view_;
  Transport& transport_;
  RandomSource& random_;
  wire::Firmware firmware_;
  std::array<State, kChannelCount> states_{};
};

}  // namespace px800::link
