#pragma once
// px800-cli run as a station's script or service runs it: its exit status, what it printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::test {

struct CliOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// px800-cli with args, PX800_DB set to database (unset when empty); runs in the background
// until Finish.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::string& database) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open((files_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((files_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (database.empty()) {
        ::unsetenv("PX800_DB");
      } else {
        ::setenv("PX800_DB", database.c_str(), 1);
      }
      ::setenv("LANGUAGE", "en", 1);
      std::vector<std::string> all{PX800_CLI};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~CliProcess() { Finish(SIGKILL); }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  std::string Errors() const { return TempDir::Read(files_ / "err"); }

  // Sends the signal (0: none) and waits for the end.
  CliOutcome Finish(int signal = 0) {
    CliOutcome o;
    if (pid_ < 0) return o;
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = TempDir::Read(files_ / "out");
    o.err = TempDir::Read(files_ / "err");
    return o;
  }

 private:
  TempDir files_;
  pid_t pid_ = -1;
};

inline CliOutcome RunCli(const std::vector<std::string>& args, const std::string& database = "") {
  return CliProcess(args, database).Finish();
}

// Whether done() came true within the time (checked every 50 ms).
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::seconds within = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How many times needle stands in text.
inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace px800::test
