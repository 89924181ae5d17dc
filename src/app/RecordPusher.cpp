/*
 * Brings the background push process in line with the log dialog's switch. It stops the process
 * when the switch is off, and starts it when the switch is on and a central store is known. It
 * returns a log line only when something changed or could not be done.
 */
#include "app/RecordPusher.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "app/Station.hpp"
#include "app/texts.hpp"
#include "data/Utf8Path.hpp"

namespace px800::app {

std::string RecordPusher::Apply(bool on, const std::filesystem::path& appDir) {
  if (!on) {
    if (!Running()) return {};
    Stop();
    return std::string(texts::kPushStopped);
  }
  if (Running()) return {};
  std::string ignored;
  const char* environment = std::getenv("PX800_DB");
  // A store must come from the station's settings or from a non-empty PX800_DB. Without either,
  // nothing is spawned.
  if (ReadStation(appDir, ignored).CentralDb.empty() &&
      (environment == nullptr || *environment == '\0')) {
    return std::string(texts::kPushNoStore);
  }
  const std::filesystem::path log = appDir / "records" / "push.log";
  std::error_code ec;
  // The records folder is created so that the child's log can be opened. An error here shows up at
  // spawn.
  std::filesystem::create_directories(log.parent_path(), ec);
  const std::string program = ProgramPath();
  std::string why;
  const long id = Spawn(program, appDir, log, why);
  if (id < 0) return fmt::format(texts::kPushNotStarted, program, why);
  return fmt::format(texts::kPushStarted, id, data::PathText(log));
}

}  // namespace px800::app
