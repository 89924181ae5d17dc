#include "cli/LoadForCommand.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"
#include "cli/ExitStatus.hpp"

namespace px800::cli {
namespace {

// A refusal's box is on err already; a stop at a bad line has none, and is told here.
std::optional<int> EndOn(const app::ActionResult& result, std::string_view nothingDone,
                         std::ostream& err) {
  if (result.Reason() == app::ActionResult::Why::Stopped) {
    err << fmt::format("{}: {}.\n", result.Text(), nothingDone);
  }
  if (!result) return ExitStatusOf(result);
  return std::nullopt;
}

}  // namespace

std::optional<int> LoadForCommand(app::Host& host, const std::string& path, bool strict,
                                  std::string_view nothingDone, std::ostream& err) {
  const app::ActionResult loaded = host.FileOpenBtnClick(path);
  if (const auto status = EndOn(loaded, nothingDone, err)) return status;
  const app::LoadReport& load = host.LastLoad();
  // Stopped at a bad line after some data for the chip: the images took what came before.
  if (load.Stopped) {
    return EndOn(app::ActionResult::Stopped(fmt::format(app::texts::kStoppedAtBadLine, path)),
                 nothingDone, err);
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

std::optional<int> LoadOptionBytesForCommand(app::Host& host, const std::string& path, bool show,
                                             std::string_view nothingDone, std::ostream& err) {
  return EndOn(host.OptionBytes().LoadOptionByteFile(path, show), nothingDone, err);
}

}  // namespace px800::cli
