#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "link/Channel.hpp"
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
  // Ends the channel's operation: idle, full gauge, red when failed.
  void FinishGauge(bool failed, int channel);
  // Ends the channel's operation with the line of a result code.
  void ReportResult(std::uint8_t code, int channel);
  // Told when a channel's operation has ended, its last line written: the production record.
  std::function<void(int channel)> OperationEnded;
  // A decoded progress frame (byte 0 = 0xFD). Used only when its first eight bytes sum to 0
  // modulo 256; shorter frames are ignored.
  void ReportProgress(int channel, std::span<const std::uint8_t> frame);
  // Told when a unit working by itself has finished a chip, its result line written and its
  // counts up to date: the result code it reported (6: good).
  std::function<void(int channel, std::uint8_t result)> ChipCompleted;

 private:
  void End(int channel, std::uint8_t result);

  Channels& channels_;
  view::Presentation& view_;
};

}  // namespace px800::link
