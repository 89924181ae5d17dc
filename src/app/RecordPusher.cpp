#include "app/RecordPusher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/Station.hpp"
#include "app/texts.hpp"

extern char** environ;

namespace px800::app {

std::string RecordPusher::ProgramPath() const {
  if (!Program.empty()) return Program;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const auto& candidate :
         {self.parent_path() / "px800-cli", self.parent_path().parent_path() / "cli/px800-cli"}) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "px800-cli";
}

bool RecordPusher::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // it ended by itself
  return pid_ >= 0;
}

std::string RecordPusher::Apply(bool on, const std::filesystem::path& appDir) {
  if (!on) {
    if (!Running()) return {};
    Stop();
    return std::string(texts::kPushStopped);
  }
  if (Running()) return {};
  std::string ignored;
  const char* environment = std::getenv("PX800_DB");
  if (ReadStation(appDir, ignored).CentralDb.empty() &&
      (environment == nullptr || *environment == '\0')) {
    return std::string(texts::kPushNoStore);
  }
  const std::filesystem::path log = appDir / "records" / "push.log";
  std::error_code ec;
  std::filesystem::create_directories(log.parent_path(), ec);
  const std::string program = ProgramPath();
  std::vector<std::string> args{program,  "--app-dir", appDir.string(),
                                "record", "push",      "--follow"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) return fmt::format(texts::kPushNotStarted, program, std::strerror(failed));
  pid_ = pid;
  return fmt::format(texts::kPushStarted, pid_, log.string());
}

void RecordPusher::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace px800::app
