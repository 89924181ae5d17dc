#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/Channel.hpp"
#include "link/Outcome.hpp"
#include "view/Presentation.hpp"

namespace px800::link {

// What the link layer tells the operator about one channel: its lines in the information
// pane, its gauge, the text of a result code, and the progress a unit reports while it runs
// a job by itself, with the channel's good and failed chip counts.
class Messages {
 public:
  Messages(Channels& channels, view::Presentation& view) : channels_(channels), view_(view) {}

  void LogChannelLine(std::string_view text, int channel);

  // Prepares a channel for an operation: busy, block counters, reply time-out
  // (timeoutTimes10 / 10 ticks) and a blue gauge. With countMode the gauge counts blocks.
  void StartGauge(std::uint16_t timeoutTimes10, std::uint16_t count, bool countMode, int channel);
  // Ends the channel's operation well: idle, full gauge. Its outcome's text is the last line
  // the channel was given.
  void Succeed(int channel);
  // Ends it as failed, timed out or gone, with this line: idle, full gauge, red. code: the
  // unit's status, when it gave one.
  void Fail(int channel, std::string_view line, OutcomeKind kind = OutcomeKind::Failed,
            std::optional<std::uint8_t> code = std::nullopt);
  // Ends the channel's operation with the line of a result code.
  void ReportResult(std::uint8_t code, int channel);
  // Told when a channel's operation has ended, its last line written.
  std::function<void(const Outcome&)> OperationEnded;
  const Outcome& LastOutcome(int channel) const {
    return outcomes_[static_cast<std::size_t>(ChannelIndex(channel))];
  }
  // A decoded progress frame (byte 0 = 0xFD). Used only when its first eight bytes sum to 0
  // modulo 256; shorter frames are ignored.
  void ReportProgress(int channel, std::span<const std::uint8_t> frame);
  // Told when a unit working by itself has finished a chip, its result line written and its
  // counts up to date: the result code it reported (6: good) and that line.
  std::function<void(int channel, std::uint8_t result, std::string_view line)> ChipCompleted;

 private:
  void End(Outcome outcome);

  Channels& channels_;
  view::Presentation& view_;
  std::array<std::string, kChannelCount> lastLines_;  // each channel's last line, as given
  std::array<Outcome, kChannelCount> outcomes_;
};

}  // namespace px800::link
