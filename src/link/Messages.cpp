/*
 * Keeps the operator's view of each channel: the last line written to it, its gauge, and the
 * Outcome with which its operation ended. StartGauge readies a channel when an operation begins.
 * Succeed, Fail and ReportResult all end an operation through End, which idles the channel, fills
 * its gauge and hands the stored outcome to OperationEnded. ReportProgress is separate: it reads
 * the progress frames a unit sends while it runs a job by itself, moves the gauge for each stage,
 * and counts good and failed chips when a chip completes.
 */
#include "link/Messages.hpp"

#include <numeric>
#include <string>

#include <fmt/format.h>

#include "link/ResultCodes.hpp"
#include "link/texts.hpp"

namespace px800::link {

using namespace wire;

namespace {

using view::GaugeColour;

// Progress header: stage at byte 1, result at byte 2, block at bytes 3–4 and block count at bytes
// 5–6, both little-endian.
constexpr std::size_t kProgressHeaderSize = 8;

// Stage codes of a progress frame.
constexpr std::uint8_t kStageInitInterface = 0x10;
constexpr std::uint8_t kStageBlankCheck = 0x20;
constexpr std::uint8_t kStageErase = 0x30;
constexpr std::uint8_t kStageFlashProgram = 0x40;
constexpr std::uint8_t kStageEepProgram = 0x50;
constexpr std::uint8_t kStageFlashVerify = 0x70;
constexpr std::uint8_t kStageEepVerify = 0x80;
constexpr std::uint8_t kStageOptionBytes = 0xA0;
constexpr std::uint8_t kStageCompleted = 0xF0;

}  // namespace

void Messages::LogChannelLine(std::string_view text, int channel) {
  // The text is kept so that Succeed can make it the outcome's text.
  lastLines_[static_cast<std::size_t>(ChannelIndex(channel))] = std::string(text);
  view_.log.LogChannelLine(text, channel);
}

void Messages::StartGauge(std::uint16_t timeoutTimes10, std::uint16_t count, bool countMode,
                          int channel) {
  Channel& ch = channels_.At(channel);
  ch.BlockIndex = 0;
  ch.ReadData.clear();
  // The time-out arrives in tenths: timeoutTimes10 = 500 gives RxTimeout 50, and the reply wait is
  // set to the same value.
  ch.RxTimeout = static_cast<std::uint16_t>(timeoutTimes10 / 10);
  ch.ReplyWait = ch.RxTimeout;
  ch.ChannelBusy = true;
  // With no count given, two blocks are assumed.
  ch.BlockCount = count != 0 ? count : 2;

  if (!countMode) {
    // Without countMode the gauge range comes from the time-out: 500 gives 15 and 500.
    view_.gauges.SetRange(channel, timeoutTimes10 / 100 + 10, timeoutTimes10);
  } else if (count != 0) {
    view_.gauges.SetRange(channel, 4, count);
  } else {
    // countMode without a count uses the fixed range 2 to 4.
    view_.gauges.SetRange(channel, 2, 4);
  }
  view_.gauges.SetColour(channel, GaugeColour::Blue);
}

void Messages::End(Outcome outcome) {
  const int channel = outcome.Channel;
  Channel& ch = channels_.At(channel);
  // Step and LastStep are taken from OpState before it is reset to idle below, so they record
  // where the operation ended.
  outcome.Step = ch.OpState;
  ch.ChannelBusy = false;
  ch.ReplyWait = 0;
  ch.LastResult = outcome.ResultByte();
  ch.LastStep = ch.OpState;
  view_.gauges.SetColour(channel, outcome.Ok() ? GaugeColour::Blue : GaugeColour::Red);
  // The gauge goes to its maximum on success and on failure alike; only the colour tells them
  // apart.
  view_.gauges.SetPosition(channel, view_.gauges.At(channel).Maximum);
  ch.OpState = kOpIdle;
  ch.AfterChipId = kOpIdle;
  // The outcome is stored before OperationEnded runs, so a listener calling LastOutcome sees it.
  // The stored copy is passed on, not the moved-from parameter.
  Outcome& kept = outcomes_[static_cast<std::size_t>(ChannelIndex(channel))];
  kept = std::move(outcome);
  if (OperationEnded) OperationEnded(kept);
}

void Messages::Succeed(int channel) {
  // The outcome's text is the channel's last line, which is why ReportResult logs the success line
  // before calling this.
  End({channel, OutcomeKind::Ok, kOpIdle, std::nullopt,
       lastLines_[static_cast<std::size_t>(ChannelIndex(channel))]});
}

void Messages::Fail(int channel, std::string_view line, OutcomeKind kind,
                    std::optional<std::uint8_t> code) {
  // Logging first puts this line into lastLines_ before End runs.
  LogChannelLine(line, channel);
  End({channel, kind, kOpIdle, code, std::string(line)});
}

// The line first, so that whoever hears of the end finds it.
void Messages::ReportResult(std::uint8_t code, int channel) {
  const std::string line = ResultMessage(code);
  if (IsSuccess(code)) {
    LogChannelLine(line, channel);
    return Succeed(channel);
  }
  Fail(channel, line, OutcomeKind::Failed, code);
}

void Messages::ReportProgress(int channel, std::span<const std::uint8_t> frame) {
  Channel& ch = channels_.At(channel);
  if (frame.size() < kProgressHeaderSize) return;
  const auto header = frame.first(kProgressHeaderSize);
  // The header's eight bytes must sum to a multiple of 256: a sum of 0x200 passes and 0x1FF does
  // not.
  if ((std::accumulate(header.begin(), header.end(), 0u) & 0xFF) != 0) return;

  const std::uint8_t stage = frame[1];
  const std::uint8_t result = frame[2];
  const int block = frame[3] | frame[4] << 8;
  const int blocks = frame[5] | frame[6] << 8;
  view::Gauges& gauges = view_.gauges;

  // A stage with its own line and a half-way gauge.
  const auto halfWay = [&](std::string_view line) {
    LogChannelLine(line, channel);
    gauges.SetRange(channel, 50, 100);
  };
  // A programming stage: the gauge counts the unit's blocks; the line comes once, at block 0.
  const auto blockStage = [&](std::string_view line) {
    if (block == 0) LogChannelLine(line, channel);
    // For example, block 4 of 64 gives the range 6 to 64.
    gauges.SetRange(channel, block + 2, blocks);
  };

  switch (stage) {
    case kStageInitInterface:
      LogChannelLine(texts::kStageInitInterface, channel);
      // A fresh job resets the gauge to 5 of 100 in blue, clearing the red left by a failed chip.
      gauges.SetRange(channel, 5, 100);
      gauges.SetColour(channel, GaugeColour::Blue);
      break;
    case kStageBlankCheck:
      halfWay(texts::kStageBlankCheck);
      break;
    case kStageErase:
      halfWay(texts::kStageErase);
      break;
    case kStageFlashProgram:
      blockStage(texts::kStageFlashProgram);
      gauges.SetColour(channel, GaugeColour::Blue);
      break;
    case kStageEepProgram:
      blockStage(texts::kStageEepProgram);
      break;
    case kStageFlashVerify:
      halfWay(texts::kStageFlashVerify);
      gauges.SetColour(channel, GaugeColour::Blue);
      break;
    case kStageEepVerify:
      halfWay(texts::kStageEepVerify);
      break;
    case kStageOptionBytes:
      halfWay(texts::kStageOptionBytes);
      break;
    case kStageCompleted: {
      std::string line(texts::kJobCompleted);
      // kResultDone marks a good chip; any other result counts as failed and is shown in the line.
      if (result == kResultDone) {
        ++ch.OkCount;
        gauges.SetColour(channel, GaugeColour::Blue);
        line += texts::kJobSucceeded;
      } else {
        ++ch.NgCount;
        gauges.SetColour(channel, GaugeColour::Red);
        line += fmt::format(texts::kJobFailed, result);
      }
      LogChannelLine(line, channel);
      // ChipCompleted runs after the result line and the counts are updated, but before the totals
      // line is written.
      if (ChipCompleted) ChipCompleted(channel, result, line);
      LogChannelLine(fmt::format(texts::kJobCounts, ch.OkCount, ch.NgCount), channel);
      gauges.SetPosition(channel, gauges.At(channel).Maximum);
      break;
    }
    default:
      // Unknown stage codes change nothing.
      break;
  }
}

}  // namespace px800::link
