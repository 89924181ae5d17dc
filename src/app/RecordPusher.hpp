#pragma once

#include <cstdint>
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
  // Ended (on Linux SIGTERM, then SIGKILL after two seconds; on Windows at once); nothing
  // when it is not running.
  void Stop();
  bool Running();

 private:
  // The system's part, in RecordPusherPosix.cpp and RecordPusherWindows.cpp.
  std::string ProgramPath() const;
  // Starts program for appDir with its output appended to log: the process's number, or -1
  // and the system's reason in why.
  long Spawn(const std::string& program, const std::filesystem::path& appDir,
             const std::filesystem::path& log, std::string& why);

  // The running process as the system knows it (a pid, a process handle); kNone when none.
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t child_ = kNone;
};

}  // namespace px800::app
