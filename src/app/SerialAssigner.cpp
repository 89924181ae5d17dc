#include "app/SerialAssigner.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"

namespace px800::app {

ActionResult SerialAssigner::Preparing(Command command, const std::vector<int>& channels) {
  for (const int n : channels) {
    channels_.At(n).OwnBlock.reset();
    GivenTo(n) = {};
  }
  if (command != Command::Download || !job_.SnEnabled || channels.empty()) {
    return ActionResult::Done();
  }
  // Block k starts where block k-1's last chip would have taken the next number.
  const std::uint32_t span = BlockSize * std::uint32_t{job_.SnStep};
  std::uint32_t start = job_.SnStart;
  for (const int n : channels) {
    channels_.At(n).OwnBlock = GivenTo(n).Block = link::SerialBlock{start, BlockSize};
    view_.log.LogLine(fmt::format(texts::kSerialBlock, n, start, BlockSize));
    start += span;  // wraps modulo 2^32, as the units' counter does
  }
  job_.SnStart = start;
  view_.log.LogLine(fmt::format(texts::kSerialNextDownload, start));
  if (StartChanged) StartChanged();
  return ActionResult::Done();
}

void SerialAssigner::Ended(const link::Outcome& outcome) {
  link::Channel& ch = channels_.At(outcome.Channel);
  ch.Own = {};
  ch.OwnBlock.reset();
}

void SerialAssigner::RecordFields(int channel, nlohmann::json& line) const {
  const Given& given = GivenTo(channel);
  if (given.Block) {
    line["serial_block"] = {{"start", fmt::format("0x{:08X}", given.Block->Start)},
                            {"count", given.Block->Count}};
  }
}

void SerialAssigner::Forget(int channel) {
  GivenTo(channel) = {};
}

}  // namespace px800::app
