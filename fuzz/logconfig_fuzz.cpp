// GenLogX.cfg through its reader; what it reads writes back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/LogConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::data;
  LogConfig config;
  if (!ParseLogConfig({reinterpret_cast<const char*>(data), size}, config)) return 0;
  // A name with a line break cannot stand in one line; the rest must survive.
  if (config.FileName.find_first_of("\r\n") != std::string::npos) return 0;
  LogConfig back;
  if (!ParseLogConfig(FormatLogConfig(config), back) ||
      FormatLogConfig(back) != FormatLogConfig(config)) {
    __builtin_trap();
  }
  return 0;
}
