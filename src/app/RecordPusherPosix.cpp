/*
 * Runs RecordPusher on POSIX systems. It finds px800-cli and spawns it, with stdout and stderr
 * appended to push.log and stdin read from /dev/null. Running polls with a non-blocking waitpid,
 * so a child that exited by itself is reaped and forgotten. Stop starts from Running, asks the
 * child to end, and forces it after a grace period.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/RecordPusher.hpp"

extern char** environ;

namespace px800::app {

std::string RecordPusher::ProgramPath() const {
  if (!Program.empty()) return Program;
  std::error_code ec;
  // This link exists on Linux only. If it cannot be read, the name alone is used, looked up on the
  // PATH.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const auto& candidate :
         {self.parent_path() / "px800-cli", self.parent_path().parent_path() / "cli/px800-cli"}) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "px800-cli";
}

long RecordPusher::Spawn(const std::string& program, const std::filesystem::path& appDir,
                         const std::filesystem::path& log, std::string& why) {
  std::vector<std::string> args{program,  "--app-dir", appDir.string(),
                                "record", "push",      "--follow"};
  // The argv pointers point into args, which must stay alive until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The log is opened on descriptor 1 first, then duplicated onto 2, so stderr joins stdout in the
  // log.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches the PATH when program has no slash, and returns an error number rather
  // than setting errno.
  const int failed = ::posix_spawnp(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) {
    why = std::strerror(failed);
    return -1;
  }
  child_ = pid;
  return pid;
}

bool RecordPusher::Running() {
  if (child_ == kNone) return false;
  int status = 0;
  const auto pid = static_cast<pid_t>(child_);
  // Reaping here clears the ended child, so that no zombie is left behind.
  if (::waitpid(pid, &status, WNOHANG) == pid) child_ = kNone;  // it ended by itself
  return child_ != kNone;
}

void RecordPusher::Stop() {
  if (!Running()) return;
  const auto pid = static_cast<pid_t>(child_);
  ::kill(pid, SIGTERM);
  int status = 0;
  // 200 polls of 10 ms each give the two seconds' grace after SIGTERM.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      child_ = kNone;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  child_ = kNone;
}

}  // namespace px800::app
