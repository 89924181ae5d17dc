// The window's scan field: whatever a scanner types, every scan leaves at most one line, that
// line holds no control character, a project is looked for only inside projects/, and the
// operator and lot never hold a control character either.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/ScanInput.hpp"

namespace {

bool HasControl(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using px800::app::ScanInput;
  static const fs::path appDir = [] {
    const fs::path dir = fs::temp_directory_path() / "px800-scan-fuzz";
    fs::create_directories(dir / "projects");
    for (const char* name : {"Alpha.pvn", "alpha.PVN", "beta.pvn"}) {
      std::ofstream(dir / "projects" / name, std::ios::app);
    }
    return dir;
  }();
  ScanInput scan(appDir);
  int lines = 0;
  scan.Log = [&](const std::string& line) {
    ++lines;
    if (HasControl(line)) __builtin_trap();
  };
  scan.OpenProject = [&](const fs::path& project, auto, std::string&) {
    if (project.parent_path() != appDir / "projects") __builtin_trap();
    return true;
  };
  // The input is several scans, one per line, as a scanner would type them.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    lines = 0;
    scan.Scan(rest.substr(0, end));
    if (lines > 1 || HasControl(scan.Operator()) || HasControl(scan.Lot())) __builtin_trap();
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}
