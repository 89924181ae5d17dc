#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Host.hpp"
#include "support/HostInternals.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"

namespace px800::test {

// Channels 1..channels in use, each unit of the bench identified and linked.
inline void ConnectUnits(app::Host& host, UnitBench& bench, int channels) {
  host.DeviceCount = [channels] { return channels; };
  for (int n = 1; n <= channels; ++n) app::HostInternals::Transmitter(host).SendIdentify(n);
  bench.Run();
}

// The lines of the production record the Host writes now.
inline std::vector<nlohmann::json> RecordLines(app::Host& host) {
  std::vector<nlohmann::json> lines;
  std::istringstream file(TempDir::Read(host.Record().CurrentFile().string()));
  for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace px800::test
