/*
 * Turns front-end commands into runs on the channels. Each button handler shows the chip page,
 * then checks chip, image and settings in that order; StartOnChannels resets the chosen channels,
 * keeps those connected and idle, lets Preparing refuse the round, then calls Starting once and
 * Started and the start callback per channel. The last round command and its channels are kept so
 * RetryFailed can rerun it where the result was nonzero. The single-channel reads skip
 * StartOnChannels and send to one channel.
 */
#include "app/CommandDispatch.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/texts.hpp"
#include "link/texts.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {

namespace protocol = wire::protocol;

ActionResult CommandDispatch::CheckChip() {
  if (p_.Target.ChipSelected) return ActionResult::Done();
  return Say(p_.ui, ActionResult::NotNow(std::string(texts::kConfirmChip)));
}

ActionResult CommandDispatch::CheckImage() {
  if (!p_.Target.ImageLoaded) {
    return Say(p_.ui, ActionResult::NotNow(std::string(texts::kLoadTargetFile)));
  }
  // A chip chosen after the load may not hold what was loaded.
  return p_.Loader.CheckForChip();
}

void CommandDispatch::ShowChipPage() {
  p_.View.controls.ViewPageCtrl.SetItemIndex(0);
}

// An empty chosen_ means every channel; RetryFailed narrows it to the failed ones for one round
// only.
bool CommandDispatch::Chosen(int channel) const {
  return chosen_.empty() || std::find(chosen_.begin(), chosen_.end(), channel) != chosen_.end();
}

ActionResult CommandDispatch::StartOnChannels(Command command, Reset reset,
                                              const std::function<void(int)>& start) {
  // Both are overwritten before Preparing can refuse, so a refused round leaves lastChannels_
  // empty and nothing to retry.
  lastCommand_ = command;
  lastChannels_.clear();
  std::vector<int> ready;
  // Clamped to 0..kChannelCount, so a device count out of range never reaches a channel that does
  // not exist.
  const int count = std::clamp(p_.DeviceCount(), 0, kChannelCount);
  for (int n = 1; n <= count; ++n) {
    if (!Chosen(n)) continue;
    link::Channel& ch = p_.Channels.At(n);
    // The resets reach every chosen channel up to the count, not only those that start; an empty
    // AutoChain keeps each channel's current flag.
    ch.RxLen = 0;
    if (reset.OpArea) ch.OpArea = 0;
    if (reset.AutoChain) ch.AutoChain = *reset.AutoChain;
    // Only a channel that answered the search and runs nothing joins the round.
    if (ch.LinkConnected && !ch.ChannelBusy) ready.push_back(n);
  }
  // Nothing has gone to a unit yet: a round whose numbers cannot be given does not start.
  if (Preparing) {
    if (ActionResult r = Preparing(command, ready); !r) {
      p_.View.log.LogLine(r.Text());
      return Say(p_.ui, r);
    }
  }
  // Starting runs once, before any Started; each channel is recorded in lastChannels_ before its
  // start callback runs.
  if (Starting) Starting(command);
  for (const int n : ready) {
    if (Started) Started(n, command);
    lastChannels_.push_back(n);
    start(n);
  }
  return ActionResult::Done();
}

ActionResult CommandDispatch::Start(Command command, int channel) {
  switch (command) {
    case Command::Auto:
      return AutoSpdBtnClick();
    case Command::Program:
      return SpdBtnProgClick();
    case Command::Verify:
      return SpdBtnVerifyClick();
    case Command::Download:
      return SpdBtnDownLoadClick();
    case Command::Erase:
      return SpdBtnEraseClick();
    case Command::BlankCheck:
      return SpdBtnBlankChkClick();
    case Command::WriteOptionBytes:
      return SpdBtnWrtOPBClick();
    case Command::ReadChipId:
      return ReadMG32xxChipID1Click(channel);
    case Command::ReadMemory:
      return ReadChipMemory1Click(channel);
    case Command::ReadOptionBytes:
      return ReadOptionByte1Click(channel);
    case Command::ReadOtp:
      return ReadOTPMemory1Click(channel);
    case Command::ReadAddress:
      return ReadAddress1Click(channel);
  }
  // The channel argument matters only to the single-channel reads; round commands go to every
  // chosen channel.
  return ActionResult::Done();  // every command is above
}

bool CommandDispatch::RetryFailed() {
  std::vector<int> failed;
  for (const int n : lastChannels_) {
    const link::Channel& ch = p_.Channels.At(n);
    // Only channels that have finished with a nonzero LastResult are retried; one still running is
    // left out.
    if (!ch.ChannelBusy && ch.LastResult != 0) failed.push_back(n);
  }
  // The commands on every channel, by the buttons the operator knows them by.
  using C = view::MainControls;
  // Only round commands have a button here; after a failed lookup (no command yet, or none in this
  // map) nothing is retried.
  const std::map<Command, view::Control C::*> buttons{
      {Command::Auto, &C::AutoSpdBtn},
      {Command::Program, &C::SpdBtnProg},
      {Command::Verify, &C::SpdBtnVerify},
      {Command::Download, &C::SpdBtnDownLoad},
      {Command::Erase, &C::SpdBtnErase},
      {Command::BlankCheck, &C::SpdBtnBlankChk},
      {Command::WriteOptionBytes, &C::SpdBtnWrtOPB}};
  const auto button = lastCommand_ ? buttons.find(*lastCommand_) : buttons.end();
  if (failed.empty() || button == buttons.end()) {
    p_.View.log.LogLine(texts::kNothingToRetry);
    return false;
  }
  // The caption is read from the live control, so the log names the button as the window shows it.
  const std::string& caption = (p_.View.controls.*button->second).Text();
  p_.View.log.LogLine(fmt::format(texts::kRetrying, caption, fmt::join(failed, ",")));
  // chosen_ holds the failed list only during Start and is restored afterwards, so later rounds
  // are not narrowed; channel 1 is passed because round commands ignore it.
  const std::vector<int> chosen = std::exchange(chosen_, failed);
  // retrying_ is true only for the duration of this Start.
  retrying_ = true;
  Start(button->first, 1);
  retrying_ = false;
  chosen_ = chosen;
  return true;
}

ActionResult CommandDispatch::SpdBtnDownLoadClick() {
  p_.View.memo.Append("");
  ShowChipPage();
  // The option bytes are shown before the checks, so they appear even when the download is
  // refused.
  if (p_.Target.OptionByteCount > 0) p_.OptionBytes.ShowOptionBytes();
  if (ActionResult r = CheckChip(); !r) return r;
  if (ActionResult r = CheckImage(); !r) return r;
  // The checksum is computed after the image check and before the settings are collected.
  p_.OptionBytes.ComputeOptionByteChecksum();
  if (ActionResult r = p_.Settings.CollectSettings(); !r) return r;
  return StartOnChannels(Command::Download, {true, std::nullopt},
                         [this](int n) { p_.Operations.StartDownload(n); });
}

// Starts a download on the chosen channels without the button's chip, image and settings checks;
// Preparing still applies, and the result is dropped.
void CommandDispatch::CommandLineDownload() {
  StartOnChannels(Command::Download, {true, std::nullopt},
                  [this](int n) { p_.Operations.StartDownload(n); });
}

// Checks the chip, then the image when asked, then the settings when asked; the first refusal is
// returned and the later checks do not run.
ActionResult CommandDispatch::Checked(bool image, bool settings) {
  if (ActionResult r = CheckChip(); !r) return r;
  if (image) {
    if (ActionResult r = CheckImage(); !r) return r;
  }
  if (settings) return p_.Settings.CollectSettings();
  return ActionResult::Done();
}

ActionResult CommandDispatch::AutoSpdBtnClick() {
  p_.View.memo.Append("");
  ShowChipPage();
  if (p_.Target.OptionByteCount > 0) p_.OptionBytes.ShowOptionBytes();
  if (ActionResult r = Checked(true, true); !r) return r;
  // Auto clears OpArea and sets AutoChain on every chosen channel; when ChipIdFirst agrees, the
  // chip ID is read before the blank check.
  return StartOnChannels(Command::Auto, {true, true}, [this](int n) {
    if (ChipIdFirst && ChipIdFirst(Command::Auto)) {
      p_.Operations.StartWithChipId(n, link::kOpBlankCheck);
    } else {
      p_.Operations.StartBlankCheck(n);
    }
  });
}

ActionResult CommandDispatch::SpdBtnBlankChkClick() {
  ShowChipPage();
  if (ActionResult r = Checked(false, true); !r) return r;
  // A blank check keeps OpArea and turns AutoChain off.
  return StartOnChannels(Command::BlankCheck, {false, false},
                         [this](int n) { p_.Operations.StartBlankCheck(n); });
}

ActionResult CommandDispatch::SpdBtnEraseClick() {
  ShowChipPage();
  if (ActionResult r = Checked(false, true); !r) return r;
  return StartOnChannels(Command::Erase, {true, false},
                         [this](int n) { p_.Operations.StartErase(link::texts::kStartErase, n); });
}

// Program runs with the settings the last command collected.
ActionResult CommandDispatch::SpdBtnProgClick() {
  ShowChipPage();
  if (ActionResult r = Checked(true, false); !r) return r;
  return StartOnChannels(Command::Program, {true, false}, [this](int n) {
    if (ChipIdFirst && ChipIdFirst(Command::Program)) {
      p_.Operations.StartWithChipId(n, link::kOpProgram);
    } else {
      p_.Operations.StartProgram(n);
    }
  });
}

ActionResult CommandDispatch::SpdBtnVerifyClick() {
  ShowChipPage();
  if (ActionResult r = Checked(true, true); !r) return r;
  return StartOnChannels(Command::Verify, {true, false},
                         [this](int n) { p_.Operations.StartVerify(n); });
}

ActionResult CommandDispatch::SpdBtnWrtOPBClick() {
  ShowChipPage();
  if (ActionResult r = Checked(false, true); !r) return r;
  return StartOnChannels(Command::WriteOptionBytes, {false, false},
                         [this](int n) { p_.Operations.StartWriteOptionBytes(n); });
}

ActionResult CommandDispatch::ReadOptionByte1Click(int channel) {
  ShowChipPage();
  if (ActionResult r = Checked(false, true); !r) return r;
  // The single-channel reads call Started but neither Preparing nor Starting, and leave
  // lastCommand_ untouched, so RetryFailed never reruns them.
  if (Started) Started(channel, Command::ReadOptionBytes);
  link::Channel& ch = p_.Channels.At(channel);
  ch.OpState = link::kOpReadOptionBytes;
  p_.View.memo.Append("");
  p_.View.log.LogLine(texts::kReadOptionBytes);
  p_.Messages.StartGauge(500, p_.Target.FlashSizeKB, false, channel);
  p_.Transmitter.SendCommand(protocol::kCmdService, protocol::kSubReadOptionBytes, channel);
  return ActionResult::Done();
}

ActionResult CommandDispatch::ReadMG32xxChipID1Click(int channel) {
  ShowChipPage();
  if (ActionResult r = CheckChip(); !r) return r;
  if (Started) Started(channel, Command::ReadChipId);
  p_.Channels.At(channel).OpState = link::kOpReadChipId;
  p_.View.log.LogLine(texts::kReadChip);
  p_.Messages.StartGauge(500, p_.Target.FlashSizeKB, false, channel);
  p_.Transmitter.SendCommand(protocol::kCmdService, protocol::kSubReadChipId, channel);
  return ActionResult::Done();
}

// The channel need not have answered the search: only a running operation keeps it out.
ActionResult CommandDispatch::ReadChipMemory1Click(int channel) {
  ShowChipPage();
  // The settings are collected before the chip is checked, as the window always did.
  if (ActionResult r = p_.Settings.CollectSettings(); !r) return r;
  if (ActionResult r = CheckChip(); !r) return r;
  link::Channel& ch = p_.Channels.At(channel);
  // No box: the gauge of the channel shows it working.
  if (ch.ChannelBusy) return ActionResult::Stopped(std::string(texts::kChannelBusy));
  // Resets the channel as a round would, with AutoChain off, but without requiring LinkConnected.
  ch.OpArea = 0;
  ch.RxLen = 0;
  ch.AutoChain = false;
  if (Started) Started(channel, Command::ReadMemory);
  p_.Operations.StartReadFlash(channel);
  return ActionResult::Done();
}

ActionResult CommandDispatch::ReadOTPMemory1Click(int channel) {
  if (ActionResult r = CheckChip(); !r) return r;
  link::Channel& ch = p_.Channels.At(channel);
  // Unlike the memory read, an OTP read needs a channel that answered the search.
  if (!ch.LinkConnected) {
    return Say(p_.ui, ActionResult::NotNow(std::string(texts::kConnectDevice)));
  }
  if (Started) Started(channel, Command::ReadOtp);
  ch.OpState = link::kOpReadOtp;
  ch.RxTimeout = 500;
  ch.AutoChain = false;
  p_.View.log.LogLine(fmt::format(texts::kReadOtp, channel));
  p_.Messages.StartGauge(500, p_.Target.FlashSizeKB, false, channel);
  // The block index already on the channel goes out as the command's argument.
  p_.Transmitter.SendCommand(protocol::kCmdReadData, ch.BlockIndex, channel);
  return ActionResult::Done();
}

ActionResult CommandDispatch::ReadAddress1Click(int channel) {
  // The read is sent once the dialog call returns, with no chip check.
  readAddress_.FormShow();
  p_.ui.ShowReadAddressDialog(readAddress_);
  if (Started) Started(channel, Command::ReadAddress);
  p_.Channels.At(channel).OpState = link::kOpReadAddress;
  p_.Messages.StartGauge(500, p_.Target.FlashSizeKB, false, channel);
  p_.View.gauges.SetPosition(channel, 250);
  p_.Transmitter.SendReadAddress(channel);
  return ActionResult::Done();
}

void CommandDispatch::FormKeyPress(char key) {
  // Space, Enter or a line feed starts an Auto round; refusals show their boxes through the
  // checks, and the result is dropped.
  if (key == ' ' || key == '\r' || key == '\n') AutoSpdBtnClick();
}

}  // namespace px800::app
