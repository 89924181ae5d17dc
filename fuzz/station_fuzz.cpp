// The station file (station.json of the application folder): whatever it holds, reading it
// either gives settings or says why not, and a password hash it accepts is one whose cost a
// bench PC can pay.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/Station.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::app;
  StationSettings settings;
  const std::string why =
      ParseStation(std::string_view(reinterpret_cast<const char*>(data), size), settings);
  // A hash naming gigabytes of memory would pass only if the cost check were broken: the
  // password check would then try to allocate them and the fuzzer's memory limit would stop it.
  if (why.empty() && !settings.PasswordHash.empty()) CheckPassword(settings.PasswordHash, "x");
  return 0;
}
