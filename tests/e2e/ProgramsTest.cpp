#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.hpp"

namespace {

using nlohmann::json;

// px800-sim in the background, serving units until the test ends.
class Simulator {
 public:
  Simulator(const std::string& appDir, int count, const std::vector<std::string>& faults) {
    out_ = appDir + "/sim.out";
    std::vector<std::string> args{PX800_SIM, "--count", std::to_string(count), "--app-dir", appDir};
    for (const auto& f : faults) {
      args.push_back("--fault");
      args.push_back(f);
    }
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
  ~Simulator() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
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

 private:
  pid_t pid_ = -1;
  std::string out_;
};

struct Outcome {
  int status = -1;
  json document;
  std::string text;
};

Outcome RunCli(const std::string& args) {
  Outcome o;
  FILE* pipe = ::popen((std::string(PX800_CLI) + " " + args + " 2>/dev/null").c_str(), "r");
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.document = json::parse(o.text, nullptr, false);
  return o;
}

std::string Auto(const std::string& appDir) {
  return "--app-dir " + appDir +
         " --json auto --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex";
}

std::vector<std::string> Results(const json& document) {
  std::vector<std::string> results;
  for (const auto& ch : document["channels"]) results.push_back(ch["result"]);
  return results;
}

TEST(Programs, AutoOnFourUnits) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 4, {});
  ASSERT_EQ(sim.Lines().size(), 5u);
  const Outcome o = RunCli(Auto(dir / ""));
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.document["command"], "auto");
  EXPECT_EQ(o.document["ok"], 4);
  EXPECT_EQ(o.document["failed"], 0);
  for (const auto& ch : o.document["channels"]) {
    EXPECT_EQ(ch["result"], "ok");
    EXPECT_EQ(ch["message"], "写Option Byte操作成功！");
    EXPECT_EQ(ch["ident"], "PX800LTR V2.10,emulated unit");
    EXPECT_EQ(ch["port"], sim.UnitPath(ch["channel"].get<int>()));
  }
}

TEST(Programs, FaultyUnitsFailAloneAndTheOthersFinish) {
  px800::test::TempDir dir;
  // Unit 2's chip is not blank: erased, then programmed. Unit 3 corrupts every reply's check
  // value (its identification's is not looked at). Unit 4 goes away in the middle of
  // programming.
  Simulator sim(dir / "", 4, {"2:dirty", "3:badcheck", "4:hangup:3"});
  const Outcome o = RunCli(Auto(dir / "") + " --timeout 60");
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "ok", "failed", "failed"}));
  const auto& channels = o.document["channels"];
  EXPECT_EQ(channels[1]["message"], "写Option Byte操作成功！");
  EXPECT_EQ(channels[2]["message"], "操作失败！错误代码: 0x23/035");
  EXPECT_EQ(channels[2]["code"], 0x23);
  EXPECT_EQ(channels[3]["message"], "设备已断开连接！");
  EXPECT_EQ(o.document["ok"], 2);
  EXPECT_EQ(o.document["failed"], 2);
}

TEST(Programs, AnErrorStatusFailsWithItsMessage) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 2, {"2:status:0x95=0xE2"});
  const Outcome o = RunCli(Auto(dir / ""));
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "failed"}));
  EXPECT_EQ(o.document["channels"][1]["message"], "Program Error!");
  EXPECT_EQ(o.document["channels"][1]["code"], 0xE2);
}

TEST(Programs, APortHeldByAnotherProgramIsReported) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 3, {});
  const int held = ::open(sim.UnitPath(2).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const Outcome o = RunCli(Auto(dir / ""));
  ::close(held);
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "not-connected", "ok"}));
  EXPECT_EQ(o.document["channels"][1]["message"], "Error opening serial port:" + sim.UnitPath(2));
  EXPECT_EQ(o.status, 0);  // every started channel is fine
}

TEST(Programs, NoUnitAnswers) {
  px800::test::TempDir dir;
  dir.Write("ConfigKpg.ini", "x\n[Connection]\nDEV1=/dev/px800-none\n");
  const Outcome o = RunCli(Auto(dir / ""));
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " auto --chip NOPE --file x.hex").status, 2);
}

}  // namespace
