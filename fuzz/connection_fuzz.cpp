// ConfigKpg.ini text through the port-list reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial/PortList.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const px800::serial::ConnectionFile file = px800::serial::ParseConnectionFile(text);
  // Without a header, the reader must return neither ports nor ignored lines.
  if (!file.HeaderFound && (!file.Ports.empty() || !file.IgnoredLines.empty())) __builtin_trap();
  for (const auto& port : file.Ports) {
    // Every port it keeps must be non-empty, with no space at either end.
    if (port.empty() || port.front() == ' ' || port.back() == ' ') __builtin_trap();
  }
  return 0;
}
