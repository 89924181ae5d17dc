#pragma once

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Host.hpp"
#include "cli/Report.hpp"

namespace px800::cli {

// One JSON object per line as things happen, for the line's test systems: the units the
// search found, the operation's start, each channel's steps, its progress at most every
// 250 ms, its result, and the summary last. Every line is flushed at once.
class EventStream {
 public:
  static constexpr int kSchema = 1;
  static constexpr std::chrono::milliseconds kProgressEvery{250};

  EventStream(app::Host& host, std::ostream& out);

  // What the search found on each listed channel.
  void Searched(const std::vector<int>& listed, const std::vector<std::string>& ports);
  void Started(std::string_view command, const std::vector<int>& channels,
               const std::string& fingerprint);
  void Ended(const ChannelReport& channel);
  void Summary(const RunReport& report, int exitStatus);

 private:
  void Emit(std::string_view event, nlohmann::json fields);
  void Progress(int channel);

  using Clock = std::chrono::steady_clock;
  app::Host& host_;
  std::ostream& out_;
  const Clock::time_point begin_ = Clock::now();
  bool running_ = false;
  std::vector<int> channels_;
  std::array<Clock::time_point, kChannelCount> lastProgress_{};
  std::array<int, kChannelCount> lastPercent_{};
};

}  // namespace px800::cli
