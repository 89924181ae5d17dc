#include "cli/DoctorCommand.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/ExitStatus.hpp"
#include "support/TempDir.hpp"

namespace px800::cli {
namespace {

// The real /dev and /proc with an empty sysfs, so only ConfigKpg.ini's ports are looked at;
// a pseudo-terminal's device end stands for a free unit.
TEST(Doctor, ExitStatusAndJson) {
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(::grantpt(controller), 0);
  ASSERT_EQ(::unlockpt(controller), 0);
  const std::string pty = ::ptsname(controller);
  struct Case {
    const char* name;
    std::string devLines;  // empty: no ConfigKpg.ini
    int status;
    std::size_t ports;
    const char* firstKind;  // of the first port's first problem, "" for none
    const char* textLine;   // a line of the text form
  };
  const Case cases[] = {
      {"no port at all", "", kExitNoUnit, 0, "", "no port in the port list"},
      {"a free port", "DEV1=" + pty + "\n", kExitOk, 1, "", "1 of 1 listed ports usable: ready"},
      {"a missing port beside it", "DEV1=/dev/px800-no-such-port\nDEV2=" + pty + "\n", kExitFailed,
       2, "missing",
       "  problem: /dev/px800-no-such-port does not exist\n"
       "    fix: plug the unit in, or correct DEV1 in ConfigKpg.ini\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "sys");
    if (!c.devLines.empty()) dir.Write("ConfigKpg.ini", "; px800\n[Connection]\n" + c.devLines);
    DoctorOptions options{dir / "", dir / "sys", true};
    std::ostringstream out, err;
    EXPECT_EQ(RunDoctor(options, out, err), c.status) << c.name << err.str();
    const auto doc = nlohmann::json::parse(out.str());
    EXPECT_EQ(doc["command"], "doctor") << c.name;
    EXPECT_EQ(doc["usable"], c.status == kExitOk) << c.name;
    ASSERT_EQ(doc["ports"].size(), c.ports) << c.name;
    if (c.ports > 0) {
      EXPECT_EQ(doc["ports"][0]["sources"][0], "ConfigKpg.ini DEV1") << c.name;
      const auto& problems = doc["ports"][0]["problems"];
      EXPECT_EQ(problems.empty() ? "" : problems[0]["kind"].get<std::string>(), c.firstKind)
          << c.name;
    }
    EXPECT_TRUE(doc["system"].contains("udev_rule")) << c.name;

    // The same findings as text end in the verdict.
    options.Json = false;
    std::ostringstream text;
    EXPECT_EQ(RunDoctor(options, text, err), c.status) << c.name;
    EXPECT_NE(text.str().find(c.textLine), std::string::npos) << c.name << text.str();
  }
  ::close(controller);

  std::ostringstream out, err;
  EXPECT_EQ(RunDoctor({"/nonexistent/px800", "/sys", false}, out, err), kExitUsage);
}

}  // namespace
}  // namespace px800::cli
