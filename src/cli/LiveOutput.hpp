#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "app/Host.hpp"

namespace px800::cli {

// Prints the pane's lines as they come and, on a terminal, a progress bar per channel below
// them; quiet, it prints nothing. It keeps each channel's last line of the search and, after
// Started, of the operation: what a unit that did not answer or is still at work last said.
class LiveOutput {
 public:
  LiveOutput(app::Host& host, std::ostream& out, bool quiet);

  // The operation starts on these channels: lines from now on are its lines.
  void Started(std::vector<int> channels);
  // On a terminal, the line below shows these channels' good and failed chip counts instead
  // of their gauges.
  void ShowCounts(std::vector<int> channels);
  const std::string& SearchLine(int channel) const { return searchLines_[Index(channel)]; }
  const std::string& OperationLine(int channel) const { return operationLines_[Index(channel)]; }
  void Finish();

 private:
  static std::size_t Index(int channel) { return static_cast<std::size_t>(ChannelIndex(channel)); }
  void DrawBar();

  app::Host& host_;
  std::ostream& out_;
  bool quiet_;
  bool terminal_;
  bool barShown_ = false;
  bool started_ = false;
  bool counts_ = false;
  std::vector<int> tracked_;
  std::array<std::string, kChannelCount> searchLines_;
  std::array<std::string, kChannelCount> operationLines_;
};

}  // namespace px800::cli
