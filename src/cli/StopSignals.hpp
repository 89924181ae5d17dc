#pragma once

// While one lives, a request to end the program (Ctrl-C, SIGTERM; on Windows also Ctrl-Break and
// closing the console) sets a flag instead, for a command that runs until told to stop and
// then finishes its work and its report.
namespace px800::cli {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether a stop was asked for since this one began.
  static bool Requested();
};

}  // namespace px800::cli
