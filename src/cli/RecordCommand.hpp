#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace px800::cli {

// px800-cli record summary [FILE]: chips ok and failed per channel and in all, the yield, and
// the most frequent failures, from a production record (the day's when no file is named).
struct RecordOptions {
  std::string File;
  std::string AppDir;
  bool Json = false;
};

int RunRecordSummary(const RecordOptions& options, std::ostream& out, std::ostream& err);

// What a record's text holds: chips ok and failed per channel and in all, the failures' texts
// by count, and the numbers of the lines that are not whole records (a line torn by a power
// cut, a field of the wrong kind), which are passed over.
struct RecordCounts {
  int Ok = 0;
  int Failed = 0;
  double Yield() const { return Ok + Failed == 0 ? 0 : 100.0 * Ok / (Ok + Failed); }
};
struct RecordSummary {
  std::map<long long, RecordCounts> Channels;
  RecordCounts Total;
  std::map<std::string, int> Failures;
  std::vector<std::size_t> SkippedLines;
};
RecordSummary SummarizeRecord(std::string_view text);

}  // namespace px800::cli
