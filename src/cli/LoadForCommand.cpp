#include "cli/LoadForCommand.hpp"

#include <fmt/format.h>

#include "cli/ExitStatus.hpp"

namespace px800::cli {

std::optional<int> LoadForCommand(app::Host& host, const CliUi& ui, const std::string& path,
                                  bool strict, std::string_view nothingDone, std::ostream& err) {
  host.FileOpenBtnClick(path);
  if (ui.Failed()) return kExitUsage;  // the box that says why is on err already
  const app::LoadReport& load = host.LastLoad();
  if (load.Stopped) {
    err << fmt::format("Stopped at a bad line of \"{}\": {}.\n", path, nothingDone);
    return kExitUsage;
  }
  if (!load.SkippedLine.empty()) {
    err << "warning: " << load.SkippedLine << '\n';
    if (strict) {
      err << fmt::format("--strict: {}.\n", nothingDone);
      return kExitUsage;
    }
  }
  return std::nullopt;
}

std::optional<int> LoadOptionBytesForCommand(app::Host& host, const CliUi& ui,
                                             const std::string& path, bool show,
                                             std::string_view nothingDone, std::ostream& err) {
  const bool loaded = host.OptionBytes().LoadOptionByteFile(path, show);
  if (ui.Failed()) return kExitUsage;  // the box that says why is on err already
  if (host.OptionBytes().StoppedAtBadLine() || !loaded) {
    err << fmt::format("Stopped at a bad line of \"{}\": {}.\n", path, nothingDone);
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace px800::cli
