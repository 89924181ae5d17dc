#pragma once
// The real programs over pseudo-terminals: px800-sim serving units in the background and
// px800-cli run as a script would.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::e2e {

using nlohmann::json;

// px800-sim in the background, serving units until Stop or the end of the test.
class Simulator {
 public:
  Simulator(const std::string& appDir, int count, const std::vector<std::string>& faults,
            const std::vector<std::string>& more = {}) {
    out_ = appDir + "/sim.out";
    std::vector<std::string> args{PX800_SIM, "--count", std::to_string(count), "--app-dir", appDir};
    args.insert(args.end(), more.begin(), more.end());
    for (const auto& f : faults) {
      args.push_back("--fault");
      args.push_back(f);
    }
    // What an emulator started before in this folder printed is not this one's readiness.
    std::filesystem::remove(out_);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 200 && Lines().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~Simulator() { Stop(); }
  // Ends the serving; the emulator then prints what crossed each line.
  void Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // "ready", then "unit N PATH" per unit.
  std::vector<std::string> Lines() const {
    std::ifstream in(out_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.empty() || lines[0] != "ready") return {};
    return lines;
  }
  std::string UnitPath(int unit) const {
    const std::string line = Lines().at(static_cast<std::size_t>(unit));
    return line.substr(line.rfind(' ') + 1);
  }
  // The good and failed chips each unit made by itself and reported to a listening host,
  // after Stop.
  std::vector<std::pair<long, long>> ChipsReported() const {
    std::vector<std::pair<long, long>> chips;
    for (const std::string& line : Lines()) {
      int unit = 0;
      long good = 0, failed = 0;
      if (std::sscanf(line.c_str(), "unit %d: %ld good and %ld failed", &unit, &good, &failed) ==
          3) {
        chips.emplace_back(good, failed);
      }
    }
    return chips;
  }
  // Bytes the host sent to each unit, after Stop.
  std::vector<long> FromHost() const {
    std::vector<long> bytes;
    for (const std::string& line : Lines()) {
      int unit = 0;
      long from = 0;
      if (std::sscanf(line.c_str(), "unit %d: %ld bytes from the host", &unit, &from) == 2) {
        bytes.push_back(from);
      }
    }
    return bytes;
  }

 private:
  pid_t pid_ = -1;
  std::string out_;
};

struct Outcome {
  int status = -1;
  json document;
  std::string text;
  std::string errors;
};

inline Outcome RunCli(const std::string& args) {
  Outcome o;
  char errFile[] = "/tmp/px800-e2e-err-XXXXXX";
  const int errFd = ::mkstemp(errFile);
  // The texts as written, whatever language this machine's environment names.
  FILE* pipe = ::popen(
      ("LANGUAGE=zh " + std::string(PX800_CLI) + " " + args + " 2>" + errFile).c_str(), "r");
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.document = json::parse(o.text, nullptr, false);
  std::ifstream in(errFile);
  o.errors.assign(std::istreambuf_iterator<char>(in), {});
  ::close(errFd);
  ::unlink(errFile);
  return o;
}

// px800-cli running in the background until it ends by itself or is told to stop.
class BackgroundCli {
 public:
  explicit BackgroundCli(const std::string& args) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(out_.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      const std::string command = "exec env LANGUAGE=zh " + std::string(PX800_CLI) + " " + args;
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~BackgroundCli() { Finish(SIGKILL); }
  // Sends the signal (0: none) and waits for the end.
  Outcome Finish(int signal) {
    Outcome o;
    if (pid_ < 0) return o;
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.text = test::TempDir::Read(out_.Path());
    o.errors = test::TempDir::Read(err_.Path());
    o.document = json::parse(o.text, nullptr, false);
    return o;
  }

 private:
  struct File {
    test::TempDir dir;
    std::string Path() const { return dir / "out"; }
  };
  File out_, err_;
  pid_t pid_ = -1;
};

// The record lines of an application folder, every day's.
inline std::vector<json> RecordLines(const std::string& appDir) {
  std::vector<json> lines;
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(appDir + "/records", ec)) {
    if (file.path().extension() != ".jsonl") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  }
  return lines;
}

inline std::vector<std::string> Results(const json& document) {
  std::vector<std::string> results;
  for (const auto& ch : document["channels"]) results.push_back(ch["result"]);
  return results;
}

}  // namespace px800::e2e
