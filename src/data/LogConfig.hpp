#pragma once

#include <string>
#include <string_view>

namespace px800::data {

// The log configuration ("GenLogX.cfg"): whether the run's log is written, and how.
struct LogConfig {
  bool Enabled = true;
  int Mode = 0;          // 0 System (a new file per run), 1 Customer (a named file)
  int CustomerMode = 0;  // 0 a new file, 1 replace it, 2 append to it
  std::string FileName = "VizEDUv2021.uva";
  bool Record = true;  // the production record, beside the log
  bool Push = false;   // the record pushed to the line's central store while the window runs
};

// Applies the lines of a configuration text to config: nothing when the text is empty or
// its first line is not "[ConfigLog]". Returns whether the text was a configuration.
bool ParseLogConfig(std::string_view text, LogConfig& config);
// The text of a configuration, lines ended by CR LF.
std::string FormatLogConfig(const LogConfig& config);

}  // namespace px800::data
