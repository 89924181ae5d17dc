#pragma once
// The line's record in its central store: the lines of a chip or a job, and the yield.
#include <optional>
#include <ostream>
#include <string>

#include "cli/RecordQueries.hpp"

namespace px800::cli {

// px800-cli record find ... --db URL: the matching lines of every station, as each station
// wrote them, by station and number; kExitFailed when none matches.
int RunRecordFindCentral(const std::string& url, const RecordQuery& query, bool json,
                         std::ostream& out, std::ostream& err);

// px800-cli record report --db URL [--since DAY] [--by station|channel|cause]: chips ok and
// failed and the yield per station (per station and channel; per failure text).
struct ReportOptions {
  std::string Since;  // YYYY-MM-DD[THH:MM:SS], the stations' local time; empty: all
  std::string By = "station";
  bool Json = false;
};
int RunRecordReport(const std::string& url, const ReportOptions& options, std::ostream& out,
                    std::ostream& err);

}  // namespace px800::cli
