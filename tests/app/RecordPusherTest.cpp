// The log dialog's switch: px800-cli record push --follow runs in the background while the
// window does, and stops with the switch or the window.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/Host.hpp"
#include "app/Station.hpp"
#include "support/HostFixture.hpp"

namespace px800::app {
namespace {

class RecordPusherTest : public test::HostFixture {
 protected:
  RecordPusherTest() {
    // A stand-in for px800-cli that says what it was asked and who it is, then waits.
    const std::string program = dir.Write(
        "fake-cli", "#!/bin/sh\necho \"$@\" > \"$0.args\"\necho $$ > \"$0.pid\"\nexec sleep 60\n");
    ::chmod(program.c_str(), 0755);
    host.Pusher().Program = program;
    std::filesystem::create_directories(dir / "app");
    host.FormShow(dir / "app");
  }
  void Switch(bool on) {
    ui.logConfigDialog = [on](LogConfigDialog& dialog) { dialog.CheckBoxPush.SetChecked(on); };
    host.ConfigLogFile1Click();
  }
  // The stand-in's process, once it said so.
  pid_t Started() {
    for (int i = 0; i < 200 && test::TempDir::Read(dir / "fake-cli.pid").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::stoi(test::TempDir::Read(dir / "fake-cli.pid"));
  }
  static bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }
};

TEST_F(RecordPusherTest, TheSwitchStartsAndStopsThePushAndSoDoesTheWindow) {
  std::string error;
  ASSERT_TRUE(WriteStation(dir / "app", {.CentralDb = "postgresql://db.line/px800"}, error));
  Switch(true);
  const pid_t pid = Started();
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(test::TempDir::Read(dir / "fake-cli.args"),
            "--app-dir " + dir / "app" + " record push --follow\n");
  EXPECT_NE(Memo().back().find("记录推送到中央数据库已启动"), std::string::npos) << Memo().back();
  EXPECT_NE(test::TempDir::Read(dir / "app/GenLogX.cfg").find("PushRecord"), std::string::npos);
  Switch(true);  // still on: the one running goes on
  EXPECT_TRUE(host.Pusher().Running());
  Switch(false);
  EXPECT_FALSE(Alive(pid));
  EXPECT_TRUE(Memo().back().ends_with("记录推送到中央数据库已停止")) << Memo().back();

  // On again, and the window closes.
  std::filesystem::remove(dir / "fake-cli.pid");
  Switch(true);
  const pid_t again = Started();
  EXPECT_NE(again, pid);
  host.FormClose();
  EXPECT_FALSE(Alive(again));
}

TEST_F(RecordPusherTest, AStationWithoutACentralStoreSaysSoAndStartsNothing) {
  ::unsetenv("PX800_DB");
  Switch(true);
  EXPECT_TRUE(Memo().back().ends_with(
      "无法推送记录：本站未设置中央数据库（px800-cli station set --central-db URL）"))
      << Memo().back();
  EXPECT_FALSE(host.Pusher().Running());
  EXPECT_FALSE(std::filesystem::exists(dir / "fake-cli.pid"));
}

}  // namespace
}  // namespace px800::app
