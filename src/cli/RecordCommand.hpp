#pragma once

#include <ostream>
#include <string>

namespace px800::cli {

// px800-cli record summary [FILE]: chips ok and failed per channel and in all, the yield, and
// the most frequent failures, from a production record (the day's when no file is named).
struct RecordOptions {
  std::string File;
  std::string AppDir;
  bool Json = false;
};

int RunRecordSummary(const RecordOptions& options, std::ostream& out, std::ostream& err);

}  // namespace px800::cli
