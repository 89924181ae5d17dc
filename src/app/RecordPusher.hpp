#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace px800::app {

// `px800-cli record push --follow` in the background while the window runs and the log
// dialog's switch is on: the record reaches the line's central store without a service being
// set up. The station never waits for it; its own messages go to records/push.log.
class RecordPusher {
 public:
  RecordPusher() = default;
  ~RecordPusher() { Stop(); }
  RecordPusher(const RecordPusher&) = delete;
  RecordPusher& operator=(const RecordPusher&) = delete;

  // The program to run; empty: px800-cli beside this program (or in its build tree), else the
  // one on the PATH.
  std::string Program;

  // Started for the application folder when on and not running, stopped when off. A line for
  // the log when that changed something or could not be done; empty otherwise.
  std::string Apply(bool on, const std::filesystem::path& appDir);
  // Ended (SIGTERM, then SIGKILL after two seconds); nothing when it is not running.
  void Stop();
  bool Running();

 private:
  std::string ProgramPath() const;

  pid_t pid_ = -1;
};

}  // namespace px800::app
