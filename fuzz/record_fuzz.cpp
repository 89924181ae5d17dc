// The production record's reader (px800-cli record summary): whatever a record file holds,
// every line is either counted once or reported as skipped, and the counts add up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/RecordCommand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::cli;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RecordSummary summary = SummarizeRecord(text);
  long long ok = 0;
  long long failed = 0;
  for (const auto& [channel, counts] : summary.Channels) {
    ok += counts.Ok;
    failed += counts.Failed;
  }
  long long failures = 0;
  for (const auto& [what, count] : summary.Failures) failures += count;
  std::size_t lines = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    lines += end > 0;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (ok != summary.Total.Ok || failed != summary.Total.Failed || failures != failed ||
      static_cast<std::size_t>(ok + failed) + summary.SkippedLines.size() != lines) {
    __builtin_trap();
  }
  return 0;
}
