#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "link/Channel.hpp"
#include "link/Messages.hpp"
#include "link/ReplyTimeouts.hpp"
#include "link/Transmitter.hpp"
#include "view/Presentation.hpp"

namespace px800::link {

// OpState: the step a channel's operation is at, and so which handler its reply goes to.
inline constexpr std::uint8_t kOpDownload = 0x00;
inline constexpr std::uint8_t kOpErase = 0x03;
inline constexpr std::uint8_t kOpBlankCheck = 0x05;
inline constexpr std::uint8_t kOpProgram = 0x07;
inline constexpr std::uint8_t kOpVerify = 0x09;
inline constexpr std::uint8_t kOpReadFlash = 0x0D;
inline constexpr std::uint8_t kOpWriteOptionBytes = 0x13;
inline constexpr std::uint8_t kOpReadOptionBytes = 0x15;
inline constexpr std::uint8_t kOpReadChipId = 0x16;
inline constexpr std::uint8_t kOpReadOtp = 0x1B;
inline constexpr std::uint8_t kOpReadAddress = 0x25;
inline constexpr std::uint8_t kOpUpgrade = 0xA0;

// The question a verify difference asks the operator: Yes goes on, Abort stops.
class DifferenceQuestion {
 public:
  virtual ~DifferenceQuestion() = default;
  virtual bool GoOnAfterDifference(std::string_view text) = 0;
};

// The operations on a unit, reply by reply: the starters, the response handler of connected
// mode and the step handlers behind it, the Auto chain.
class Operations {
 public:
  Operations(Channels& channels, Messages& messages, Transmitter& transmitter,
             data::TargetInfo& target, data::JobSettings& settings, data::Images& images,
             view::Presentation& view, DifferenceQuestion& question)
      : channels_(channels),
        messages_(messages),
        tx_(transmitter),
        target_(target),
        settings_(settings),
        images_(images),
        view_(view),
        question_(question) {}

  void StartDownload(int channel);
  void StartBlankCheck(int channel);
  void StartErase(std::string_view line, int channel);
  void StartProgram(int channel);
  void StartVerify(int channel);
  void StartWriteOptionBytes(int channel);
  void StartReadFlash(int channel);
  // Reads the chip's unique ID first, hands it to ChipIdTaken, then starts then (the blank
  // check of Auto, or program).
  void StartWithChipId(int channel, std::uint8_t then);

  void SendDownloadStep(int channel);
  void SendProgramStep(int channel);

  // A frame a channel received in connected mode, in its RxFrame.
  void ResponseHandler(int channel, std::size_t frameLength);

  // Adds the data-area phase to program, verify and download.
  bool EepPhaseEnabled = false;
  // After a download the units wait instead of restarting (unattended runs).
  bool ExitAfterDownload = false;
  int DownloadDoneCount = 0;  // channels that finished a download

  // Wired by the Host.
  std::function<void()> RefreshViews;           // the flash summary and views after a read
  std::function<void()> ShowDataView;           // the data-area view after a read
  std::function<void(int)> LogReadOptionBytes;  // the option bytes a unit read
  std::function<void()> AdvanceSerialNumber;    // after a chip is done in the Auto chain
  // The ID read before a chain, in the channel's ReadData: false when the chip cannot go on,
  // the channel's failure already reported.
  std::function<bool(int channel)> ChipIdTaken;
  // Every other step code goes to this handler (the firmware upgrade).
  std::function<void(int channel, std::uint8_t status)> OtherStep;

 private:
  using Reply = std::span<const std::uint8_t>;  // the reply's data bytes

  void DownloadStep(int channel, std::uint8_t status);
  void EraseDone(int channel, std::uint8_t status);
  void BlankCheckResult(int channel, std::uint8_t status);
  void ProgramStep(int channel, std::uint8_t status);
  void VerifyStep(int channel, std::uint8_t status, Reply reply);
  void VerifyEnd(int channel, bool eepPath);
  void ReadStep(int channel, std::uint8_t status, Reply reply);
  void OptionBytesWritten(int channel, std::uint8_t status);
  void OptionBytesRead(int channel, std::uint8_t status, Reply reply);
  void ChipIdRead(int channel, std::uint8_t status, Reply reply);
  void AddressRead(int channel, std::uint8_t status, Reply reply);
  void OtpRead(int channel, std::uint8_t status, Reply reply);

  // Compares the reply with expected in rows of 16, asking at each difference; Abort stops,
  // and so does the end of the row with the first difference when rows is set. Returns
  // whether anything differed.
  bool Compare(int channel, Reply chip, std::span<const std::uint8_t> expected,
               std::uint32_t address, std::string_view format, bool rows);
  void Begin(int channel, std::uint8_t opState, bool creep, std::string_view line,
             std::uint16_t time, std::uint16_t count, bool countMode);
  void SetGauge(int channel, int position);
  // Loads the channel's reply time-out with the wait of the request just sent.
  void Await(int channel, ReplyWait wait);
  // Sends the next read-back request of a verify or a read.
  void ReadNext(int channel);
  std::uint8_t ReadCode(const Channel& ch) const;
  std::size_t DataAreaOffset() const;  // where the data area lies in the flash image
  std::uint16_t UsedFlashKB() const { return settings_.UsedFlashKB; }

  Channels& channels_;
  Messages& messages_;
  Transmitter& tx_;
  data::TargetInfo& target_;
  data::JobSettings& settings_;
  data::Images& images_;
  view::Presentation& view_;
  DifferenceQuestion& question_;
};

}  // namespace px800::link
