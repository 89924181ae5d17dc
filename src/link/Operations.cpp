/*
 * Runs the operations a channel carries out on a connected unit: download, blank check, erase,
 * program, verify, reads of flash, OTP, option bytes, chip ID and addresses, and option-byte
 * writing. Each Start method sets OpState and the gauge through Begin, sends the first request and
 * arms the reply wait. ResponseHandler decodes each reply and dispatches on OpState to a step
 * method. That step sends the next block and waits again, starts the next operation when AutoChain
 * is set, or ends the operation through Messages. Block indices count kilobytes and advance by
 * four per reply, and OpArea selects main flash (0), the data area (1) or, in downloads, the flash
 * blocks after the header (2).
 */
#include "link/Operations.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "data/Checksums.hpp"
#include "data/LoadTally.hpp"
#include "link/Receiver.hpp"
#include "link/ReplyTimeouts.hpp"
#include "link/ResultCodes.hpp"
#include "link/texts.hpp"
#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace px800::link {

using namespace wire;

namespace {

using namespace protocol;

// Passed to StartGauge as tenths, so 500 becomes 50 ticks and the erase's 2000 becomes 200.
constexpr std::uint16_t kTimeout = 500;
constexpr std::uint16_t kEraseTimeout = 2000;
// When this flag is set, an automatic chain ends after verify without writing option bytes.
constexpr std::uint8_t kOptionBytesNotProgrammed = 0x20;  // in JobFlags2
// The OTP checksums are computed with 0 and kOtpChecksumBytes - 1 as bounds.
constexpr std::size_t kOtpChecksumBytes = 528;
constexpr std::size_t kStatusOnlyLimit = 3;  // a reply's data length below this: a status alone

// Statuses that a blank check treats as a protected chip; in a chain, an erase follows.
bool Protected(std::uint8_t status) {
  return status == 0x10 || status == 0x13 || status == 0x5A;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Each byte becomes two upper-case hex digits and a blank: {0x0A, 0xFF} gives "0A FF ".
  for (const std::uint8_t b : bytes) text += fmt::format("{:02X} ", b);
  return text;
}

}  // namespace

void Operations::Begin(int channel, std::uint8_t opState, bool creep, std::string_view line,
                       std::uint16_t time, std::uint16_t count, bool countMode) {
  Channel& ch = channels_.At(channel);
  // StartGauge marks the channel busy and sets its time-out, so callers send their first request
  // only after Begin.
  ch.OpState = opState;
  ch.GaugeCreep = creep;
  messages_.LogChannelLine(line, channel);
  messages_.StartGauge(time, count, countMode, channel);
}

void Operations::Await(int channel, ReplyWait wait) {
  Channel& ch = channels_.At(channel);
  // Overrides the time-out that StartGauge set, giving the reply wait and RxTimeout the same value
  // for this kind of wait.
  ch.ReplyWait = ReplyWaitSteps(wait, settings_);
  ch.RxTimeout = ch.ReplyWait;
}

void Operations::ReadNext(int channel) {
  tx_.SendReadCommand(ReadCode(channels_.At(channel)), channel);
  Await(channel, ReplyWait::Block);
}

void Operations::SetGauge(int channel, int position) {
  view_.gauges.SetPosition(channel, position);
}

std::uint8_t Operations::ReadCode(const Channel& ch) const {
  // Area 0 reads main flash; every other area uses the data read command.
  return ch.OpArea == 0 ? kCmdReadFlash : kCmdReadData;
}

std::size_t Operations::DataAreaOffset() const {
  // Where the data area's bytes sit within FlashImage; verify and read add it to block offsets in
  // area 1.
  return static_cast<std::size_t>(data::DataAreaIndex(target_));
}

void Operations::StartDownload(int channel) {
  // The gauge counts UsedFlashKB blocks; OpArea is still 0 here, so SendDownloadStep sends the
  // header.
  Begin(channel, kOpDownload, false, texts::kStartDownload, kTimeout, UsedFlashKB(), true);
  SendDownloadStep(channel);
  Await(channel, ReplyWait::Start);
}

void Operations::StartBlankCheck(int channel) {
  Begin(channel, kOpBlankCheck, true, texts::kStartBlankCheck, kTimeout, UsedFlashKB(), false);
  tx_.SendCommand(kCmdService, kSubBlankCheck, channel);
  Await(channel, ReplyWait::Start);
}

void Operations::StartErase(std::string_view line, int channel) {
  Begin(channel, kOpErase, true, line, kEraseTimeout, UsedFlashKB(), false);
  tx_.SendCommand(kCmdService, kSubErase, channel);
  Await(channel, ReplyWait::Erase);
}

// Program and verify begin with main flash, also when a chain reaches them from a step that
// ended in the data area; otherwise a verify after the data area's programming would skip
// main flash.
void Operations::StartProgram(int channel) {
  channels_.At(channel).OpArea = 0;
  Begin(channel, kOpProgram, false, texts::kStartProgram, kTimeout, UsedFlashKB(), true);
  SendProgramStep(channel);
  Await(channel, ReplyWait::Start);
}

void Operations::StartVerify(int channel) {
  channels_.At(channel).OpArea = 0;
  Begin(channel, kOpVerify, false, texts::kStartVerify, kTimeout, UsedFlashKB(), true);
  tx_.SendReadCommand(ReadCode(channels_.At(channel)), channel);
  Await(channel, ReplyWait::Start);
}

void Operations::StartWriteOptionBytes(int channel) {
  Begin(channel, kOpWriteOptionBytes, true, texts::kStartOptionBytes, kTimeout, UsedFlashKB(),
        false);
  tx_.SendOptionBytes(channel);
  Await(channel, ReplyWait::Start);
}

void Operations::StartReadFlash(int channel) {
  // Reading covers the whole flash size, not just the used part, and starts in whichever area
  // OpArea holds.
  Begin(channel, kOpReadFlash, false, texts::kStartReadFlash, kTimeout, target_.FlashSizeKB, true);
  tx_.SendReadCommand(ReadCode(channels_.At(channel)), channel);
  Await(channel, ReplyWait::Start);
}

void Operations::StartWithChipId(int channel, std::uint8_t then) {
  // ChipIdRead takes this value to pick the operation that follows the chip ID.
  channels_.At(channel).AfterChipId = then;
  Begin(channel, kOpReadChipId, true, texts::kStartReadChipId, kTimeout, UsedFlashKB(), false);
  tx_.SendCommand(kCmdService, kSubReadChipId, channel);
  Await(channel, ReplyWait::Start);
}

void Operations::SendDownloadStep(int channel) {
  const Channel& ch = channels_.At(channel);
  // Area 0 sends the header, area 1 a data-area block at EepStart, and area 2 a flash block.
  if (ch.OpArea == 0) {
    tx_.SendDownloadHeader(channel);
  } else if (ch.OpArea == 1) {
    tx_.SendDownloadBlock(kCmdDownloadData, ch.BlockIndex, target_.EepStart, channel);
  } else {
    tx_.SendDownloadBlock(kCmdDownloadBlock, ch.BlockIndex, 0, channel);
  }
}

void Operations::SendProgramStep(int channel) {
  const Channel& ch = channels_.At(channel);
  if (ch.OpArea == 0) {
    tx_.SendFlashBlock(kCmdProgramFlash, ch.BlockIndex, 0, channel);
  } else if (target_.HasOtp) {
    tx_.SendEepBlock(0, channel);
  } else {
    tx_.SendFlashBlock(kCmdProgramData, ch.BlockIndex, target_.EepStart, channel);
  }
}

void Operations::ResponseHandler(int channel, std::size_t frameLength) {
  Channel& ch = channels_.At(channel);
  std::span<const std::uint8_t> frame;
  if (DecodeRxFrame(ch, frameLength, frame) != kResultOk) {
    // A frame that fails to decode ends a busy operation with kResultBadFrame; on an idle channel
    // it is dropped.
    if (ch.ChannelBusy) messages_.ReportResult(kResultBadFrame, channel);
    return;
  }
  // The status is read before the progress check, but progress frames do not use it.
  const std::uint8_t status = CheckReplyFrame(frame);
  if (frame[0] == kProgressFrame) {
    messages_.ReportProgress(channel, frame);
    return;
  }
  // A reply for an operation that has ended (late, or a duplicate) is not handled again.
  if (!ch.ChannelBusy) return;

  // The data a reply carries, as far as the frame holds it. A reply of fewer than three bytes
  // carries its status alone (the byte CheckReplyFrame read): no data.
  const std::size_t declared = frame[6] | frame[7] << 8;
  // declared comes from bytes 6–7 and is capped by what the frame holds past its overhead. For
  // example, a declared 4100 bytes in a frame holding 2000 gives 2000, and a declared 2 gives 0.
  const std::size_t dataLength =
      declared < kStatusOnlyLimit
          ? 0
          : std::min(declared, frame.size() - std::min(frame.size(), kFrameOverhead));
  // The reply's data starts right after the frame header.
  const Reply reply = frame.subspan(kFrameHeaderSize, dataLength);
  switch (ch.OpState) {
    case kOpDownload:
      return DownloadStep(channel, status);
    case kOpErase:
      return EraseDone(channel, status);
    case kOpBlankCheck:
      return BlankCheckResult(channel, status);
    case kOpProgram:
      return ProgramStep(channel, status);
    case kOpVerify:
      return VerifyStep(channel, status, reply);
    case kOpReadFlash:
      return ReadStep(channel, status, reply);
    case kOpWriteOptionBytes:
      return OptionBytesWritten(channel, status);
    case kOpReadOptionBytes:
      return OptionBytesRead(channel, status, reply);
    case kOpReadChipId:
      return ChipIdRead(channel, status, reply);
    case kOpReadOtp:
      return OtpRead(channel, status, reply);
    case kOpReadAddress:
      return AddressRead(channel, status, reply);
    case kOpIdle:
      return;
    default:
      // States not handled here go to OtherStep when it is set; otherwise the reply is dropped.
      if (OtherStep) OtherStep(channel, status);
      return;
  }
}

void Operations::DownloadStep(int channel, std::uint8_t status) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  Channel& ch = channels_.At(channel);
  bool complete = false;
  // When the header is acknowledged, flash blocks follow from block 0 as area 2.
  if (ch.OpArea == 0) {  // the header was taken
    ch.BlockIndex = 0;
    ch.OpArea = 2;
    SendDownloadStep(channel);
    SetGauge(channel, 1);
  } else if (ch.OpArea == 2) {
    // Each reply covers 4 KB; with BlockCount 64 there are 16 block replies before the data area
    // or the end.
    ch.BlockIndex = static_cast<std::uint16_t>(ch.BlockIndex + 4);
    SetGauge(channel, ch.BlockIndex + 1);
    if (ch.BlockIndex < ch.BlockCount) {
      SendDownloadStep(channel);
    } else if (EepPhaseEnabled) {
      ch.OpArea = 1;
      ch.BlockIndex = 0;
      messages_.LogChannelLine(texts::kFlashDownloaded, channel);
      // Data-area blocks are numbered after the flash blocks, starting at BlockCount.
      tx_.SendDownloadDataBlock(ch.BlockCount, channel);
    } else {
      complete = true;
    }
  } else {
    ch.BlockIndex = static_cast<std::uint16_t>(ch.BlockIndex + 4);
    // Continues while BlockIndex kilobytes is below EepSize. With EepSize 8192, blocks at 0 and 4
    // are sent and 8 ends the phase.
    if (ch.BlockIndex * 1024u < target_.EepSize) {
      tx_.SendDownloadDataBlock(static_cast<std::uint16_t>(ch.BlockCount + ch.BlockIndex), channel);
    } else {
      complete = true;
    }
    // The gauge carries on past the flash blocks.
    SetGauge(channel, ch.BlockCount + ch.BlockIndex + 1);
  }
  if (!complete) return Await(channel, ReplyWait::Block);
  ++DownloadDoneCount;
  messages_.LogChannelLine(texts::kDownloadDone, channel);
  messages_.Succeed(channel);
  // The restart is sent after Succeed, so OperationEnded listeners have already run.
  if (!ExitAfterDownload) tx_.SendRestart(channel);
}

void Operations::EraseDone(int channel, std::uint8_t status) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  messages_.LogChannelLine(texts::kEraseDone, channel);
  // In a chain, programming follows the erase.
  if (channels_.At(channel).AutoChain) {
    StartProgram(channel);
  } else {
    messages_.Succeed(channel);
  }
}

void Operations::BlankCheckResult(int channel, std::uint8_t status) {
  const bool chain = channels_.At(channel).AutoChain;
  if (IsSuccess(status)) {
    messages_.LogChannelLine(texts::kBlank, channel);
    if (chain) {
      StartProgram(channel);
    } else {
      messages_.Succeed(channel);
    }
  } else if (status == kResultNotBlank) {
    // Not blank: a chain erases first, and otherwise the step fails with kResultNotBlank as its
    // code.
    if (chain) {
      StartErase(texts::kEraseNotBlank, channel);
    } else {
      messages_.Fail(channel, texts::kNotBlank, OutcomeKind::Failed, kResultNotBlank);
    }
  } else if (Protected(status)) {
    if (chain) {
      StartErase(texts::kEraseProtected, channel);
    } else {
      // The protection line is logged first, so the result line that follows becomes the outcome's
      // text.
      messages_.LogChannelLine(texts::kProtected, channel);
      messages_.ReportResult(status, channel);
    }
  } else {
    messages_.ReportResult(status, channel);
  }
}

void Operations::ProgramStep(int channel, std::uint8_t status) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  Channel& ch = channels_.At(channel);
  // The index advances by four before the end test, so the reply for the last block reaches the
  // test with the index at or past BlockCount.
  ch.BlockIndex = static_cast<std::uint16_t>(ch.BlockIndex + 4);
  const auto next = [&](ReplyWait wait) {
    SendProgramStep(channel);
    Await(channel, wait);
  };
  if (ch.OpArea == 0) {
    SetGauge(channel, ch.BlockIndex + 1);
    if (ch.BlockIndex < ch.BlockCount) return next(ReplyWait::Block);
    ch.BlockIndex = 0;
    if (EepPhaseEnabled && target_.EepSize != 0) {
      ch.OpArea = 1;
      // Rounds EepSize up to whole kilobytes: 2500 bytes gives 3, which one 4 KB step then passes.
      ch.BlockCount = static_cast<std::uint16_t>((target_.EepSize + 1023u) / 1024);
      messages_.LogChannelLine(target_.HasOtp ? texts::kWriteOtp : texts::kWriteEep, channel);
      // The whole OTP image may come in one frame: it gets the wait of a first request.
      next(target_.HasOtp ? ReplyWait::Start : ReplyWait::Block);
      // The gauge range for the data area is set after its first request has gone out.
      view_.gauges.SetRange(channel, 2, ch.BlockCount + 1);
      return;
    }
  } else {
    // The gauge position in area 1 is offset by 2 against the range set above.
    SetGauge(channel, ch.BlockIndex + 2);
    if (ch.BlockIndex < ch.BlockCount) return next(ReplyWait::Block);
  }
  messages_.LogChannelLine(texts::kProgramDone, channel);
  if (ch.AutoChain) {
    StartVerify(channel);
  } else {
    messages_.Succeed(channel);
  }
}

bool Operations::Compare(int channel, Reply chip, std::span<const std::uint8_t> expected,
                         std::uint32_t address, std::string_view format, bool rows) {
  // Only as many bytes as the shorter span holds are compared.
  const std::size_t count = std::min(chip.size(), expected.size());
  bool differed = false;
  for (std::size_t row = 0; row < count; row += 16) {
    const std::size_t end = std::min(row + 16, count);
    for (std::size_t i = row; i < end; ++i) {
      if (chip[i] == expected[i]) continue;
      differed = true;
      const std::string text =
          fmt::format(fmt::runtime(format), channel, address + static_cast<std::uint32_t>(i),
                      expected[i], chip[i]);
      // The operator is asked at each differing byte; declining stops the comparison at once and
      // reports a difference.
      if (!question_.GoOnAfterDifference(text)) return true;
    }
    // With rows set, comparison stops after the first 16-byte row that holds a difference; without
    // it, comparison runs through every byte the operator allows.
    if (differed && rows) return true;
  }
  return differed;
}

// Status 6 to a verify read-back is the unit's own word that the chip verified: the step
// ends with it, as the units expect. Any other status but 0 is the step's error.
void Operations::VerifyStep(int channel, std::uint8_t status, Reply reply) {
  if (status != kResultOk) return messages_.ReportResult(status, channel);
  Channel& ch = channels_.At(channel);
  const std::span<const std::uint8_t> flash(images_.FlashImage);

  // An OTP data area comes back whole in one reply and is compared without stopping at rows.
  if (ch.OpArea != 0 && target_.HasOtp) {
    const std::size_t size = std::min<std::size_t>(target_.EepSize, data::kEepImageSize);
    if (reply.size() < size) return messages_.ReportResult(kResultBadFrame, channel);
    if (Compare(channel, reply.first(size), images_.EepImage, target_.EepStart,
                texts::kOtpDifference, false)) {
      return messages_.ReportResult(kResultCompareMismatch, channel);
    }
    messages_.LogChannelLine(texts::kFlashVerified, channel);
    return VerifyEnd(channel, false);
  }

  // A block of 4096 bytes, of main flash or of the data area.
  if (reply.size() < kBlockBytes) return messages_.ReportResult(kResultBadFrame, channel);
  // For example, BlockIndex 8 in area 0 gives offset 8192; in area 1 the data area's offset within
  // the image is added.
  const std::size_t offset =
      std::size_t{ch.BlockIndex} * 1024 + (ch.OpArea == 0 ? 0 : DataAreaOffset());
  std::span<const std::uint8_t> expected =
      flash.subspan(std::min(offset, flash.size()),
                    std::min(kBlockBytes, flash.size() - std::min(offset, flash.size())));
  std::array<std::uint8_t, kBlockBytes> own{};  // the block with the chip's own bytes in it
  // The chip's own bytes are overlaid onto a copy of the expected block, and the copy is used only
  // when Overlay reports that it changed something.
  if (!ch.Own.Empty()) {
    std::copy(expected.begin(), expected.end(), own.begin());
    if (ch.Own.Overlay(std::span(own).first(expected.size()), offset)) {
      expected = std::span(own).first(expected.size());
    }
  }
  // Flash addresses use the image offset, while data-area addresses count from EepStart without
  // the data area's image offset.
  const std::uint32_t address = ch.OpArea == 0
                                    ? target_.FlashStart + static_cast<std::uint32_t>(offset)
                                    : target_.EepStart + ch.BlockIndex * 1024u;
  if (Compare(channel, reply.first(kBlockBytes), expected, address,
              ch.OpArea == 0 ? texts::kFlashDifference : texts::kEepDifference, true)) {
    return messages_.ReportResult(kResultCompareMismatch, channel);
  }

  ch.BlockIndex = static_cast<std::uint16_t>(ch.BlockIndex + 4);
  if (ch.OpArea == 0) {
    SetGauge(channel, ch.BlockIndex + 1);
    if (ch.BlockIndex < ch.BlockCount) return ReadNext(channel);
    ch.BlockIndex = 0;
    messages_.LogChannelLine(texts::kFlashVerified, channel);
    if (target_.EepSize != 0 && EepPhaseEnabled) {
      ch.OpArea = 1;
      // The data area's gauge range runs from 3 to its size in whole kilobytes.
      view_.gauges.SetRange(channel, 3, target_.EepSize / 1024);
      messages_.LogChannelLine(texts::kStartEepVerify, channel);
      return ReadNext(channel);
    }
    return VerifyEnd(channel, false);
  }
  SetGauge(channel, ch.BlockIndex + 3);
  // Data-area verify ends at EepSize / 1024 kilobytes: with EepSize 8192, blocks 0 and 4 are read.
  if (ch.BlockIndex < target_.EepSize / 1024) return ReadNext(channel);
  messages_.LogChannelLine(texts::kEepVerified, channel);
  VerifyEnd(channel, true);
}

void Operations::VerifyEnd(int channel, bool eepPath) {
  Channel& ch = channels_.At(channel);
  if (!ch.AutoChain) return messages_.Succeed(channel);
  // With option-byte writing turned off, the serial number still advances before success.
  if (settings_.JobFlags2 & kOptionBytesNotProgrammed) {
    if (AdvanceSerialNumber) AdvanceSerialNumber();
    return messages_.Succeed(channel);
  }
  if (!eepPath) return StartWriteOptionBytes(channel);
  // After the data area the option bytes follow with the gauge creeping as it did.
  ch.OpState = kOpWriteOptionBytes;
  messages_.LogChannelLine(texts::kStartOptionBytes, channel);
  messages_.StartGauge(kTimeout, target_.FlashSizeKB, false, channel);
  tx_.SendOptionBytes(channel);
  Await(channel, ReplyWait::Start);
}

// A read answered with a success status alone brought nothing to store: it falls through to
// the length checks and fails as a frame without its data, never as a read that went well.
void Operations::ReadStep(int channel, std::uint8_t status, Reply reply) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  Channel& ch = channels_.At(channel);
  if (ch.OpArea != 0 && target_.HasOtp) {
    const std::size_t size = std::min<std::size_t>(target_.EepSize, data::kEepImageSize);
    if (reply.size() < size) return messages_.ReportResult(kResultBadFrame, channel);
    std::copy_n(reply.begin(), size, images_.EepImage.begin());
    messages_.LogChannelLine(texts::kOtpRead, channel);
    messages_.Succeed(channel);
    // The checksums are stored after Succeed has already reported the end of the operation.
    settings_.OtpCrc = data::DataCrc16(images_.EepImage, 0, kOtpChecksumBytes - 1);
    const std::uint32_t sum = data::DataSum32(images_.EepImage, 0, kOtpChecksumBytes - 1);
    // Only the low 16 bits of the 32-bit sum are stored, while the log line shows the full sum.
    settings_.OtpSum = static_cast<std::uint16_t>(sum);
    messages_.LogChannelLine(fmt::format(texts::kOtpReadSum, sum), channel);
    return;
  }
  if (reply.size() < kBlockBytes) return messages_.ReportResult(kResultBadFrame, channel);
  const std::size_t offset =
      std::size_t{ch.BlockIndex} * 1024 + (ch.OpArea == 0 ? 0 : DataAreaOffset());
  // The copy is clipped to the image: with an image of 10000 bytes, offset 8192 copies 1808 bytes.
  if (offset < images_.FlashImage.size()) {
    std::copy_n(reply.begin(), std::min(kBlockBytes, images_.FlashImage.size() - offset),
                images_.FlashImage.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  ch.BlockIndex = static_cast<std::uint16_t>(ch.BlockIndex + 4);
  if (ch.OpArea == 0) {
    SetGauge(channel, ch.BlockIndex + 1);
    if (ch.BlockIndex >= ch.BlockCount) {
      messages_.LogChannelLine(texts::kFlashRead, channel);
      if (!target_.ImageLoaded) {
        // On a first read without a loaded image, FlashEnd is derived from the flash size: 64 KB
        // gives FlashStart + 65535.
        target_.FlashEnd = target_.FlashStart + target_.FlashSizeKB * 1024u - 1;
        target_.ImageLoaded = true;
      }
      if (RefreshViews) RefreshViews();
      if (target_.EepSize == 0) return messages_.Succeed(channel);
      ch.BlockIndex = 0;
      ch.OpArea = 1;
    }
    // After the switch to area 1, ReadCode picks the data read command for the same call.
    return ReadNext(channel);
  }
  if (ch.BlockIndex * 1024u < target_.EepSize) return ReadNext(channel);
  messages_.LogChannelLine(texts::kEepRead, channel);
  messages_.Succeed(channel);
  if (ShowDataView) ShowDataView();
}

void Operations::OptionBytesWritten(int channel, std::uint8_t status) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  messages_.LogChannelLine(texts::kOptionBytesWritten, channel);
  // The serial number advances only when option bytes were written as part of a chain.
  if (channels_.At(channel).AutoChain && AdvanceSerialNumber) AdvanceSerialNumber();
  messages_.Succeed(channel);
}

void Operations::OptionBytesRead(int channel, std::uint8_t status, Reply reply) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  // A value and its complement for each option byte.
  if (reply.size() < target_.OptionByteCount || reply.empty()) {
    return messages_.ReportResult(kResultBadFrame, channel);
  }
  // The whole reply is kept, even when it holds more bytes than the option bytes.
  channels_.At(channel).ReadData.assign(reply.begin(), reply.end());
  messages_.Succeed(channel);
  if (LogReadOptionBytes) LogReadOptionBytes(channel);
}

void Operations::ChipIdRead(int channel, std::uint8_t status, Reply reply) {
  constexpr std::size_t kIdBytes = 12;
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  if (reply.size() < kIdBytes) return messages_.ReportResult(kResultBadFrame, channel);
  Channel& ch = channels_.At(channel);
  ch.ReadData.assign(reply.begin(), reply.begin() + kIdBytes);
  messages_.LogChannelLine(fmt::format(texts::kChipId, HexBytes(reply.first(kIdBytes))), channel);
  // AfterChipId is cleared here, so a later chip ID read ends plainly unless a new follow-up is
  // set.
  const std::uint8_t then = std::exchange(ch.AfterChipId, kOpIdle);
  if (then == kOpIdle) return messages_.Succeed(channel);
  // When ChipIdTaken refuses, this method neither ends the operation nor starts another.
  if (ChipIdTaken && !ChipIdTaken(channel)) return;
  if (then == kOpProgram) return StartProgram(channel);
  // Any follow-up other than program starts a blank check.
  StartBlankCheck(channel);
}

void Operations::AddressRead(int channel, std::uint8_t status, Reply reply) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  if (reply.empty()) return messages_.ReportResult(kResultBadFrame, channel);
  // Success is reported before the memo lines are written.
  messages_.Succeed(channel);
  // As many bytes as the reply holds of the count asked for, in rows of 16 and a last
  // shorter row.
  const std::size_t count = std::min<std::size_t>(settings_.ReadCount, reply.size());
  channels_.At(channel).ReadData.assign(reply.begin(), reply.begin() + count);
  for (std::size_t at = 0; at < count; at += 16) {
    view_.memo.Append(
        fmt::format(texts::kAddressLine, settings_.ReadAddress + static_cast<std::uint32_t>(at),
                    HexBytes(reply.subspan(at, std::min<std::size_t>(16, count - at)))));
  }
}

// The OTP data read on its own: stored and shown like the read-back's, which the channel
// would otherwise wait for forever.
void Operations::OtpRead(int channel, std::uint8_t status, Reply reply) {
  if (!IsSuccess(status)) return messages_.ReportResult(status, channel);
  // Takes the smaller of EepSize and the image buffer's size, as the read-back does.
  const std::size_t size = std::min<std::size_t>(target_.EepSize, data::kEepImageSize);
  if (reply.size() < size) return messages_.ReportResult(kResultBadFrame, channel);
  std::copy_n(reply.begin(), size, images_.EepImage.begin());
  messages_.LogChannelLine(texts::kOtpRead, channel);
  messages_.Succeed(channel);
  if (ShowDataView) ShowDataView();
}

}  // namespace px800::link
