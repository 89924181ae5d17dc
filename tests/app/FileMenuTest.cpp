// The File menu's commands as the window runs them: the check before the dialog, a cancelled
// dialog, and the action on the file chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"

namespace px800::app {
namespace {

using Lines = std::vector<std::string>;

class FileMenuTest : public test::HostFixture {
 protected:
  std::string Hex() { return dir.Write("app.hex", ":0400000041427F807A\n:02010000AA55FE\n"); }
};

TEST_F(FileMenuTest, ChecksComeBeforeTheDialog) {
  struct Case {
    const char* name;
    void (FileMenu::*command)();
    const char* box;
  };
  const Case cases[] = {
      {"load object file", &FileMenu::FileOpenBtnClick, "info: 请先选择芯片型号！"},
      {"load more", &FileMenu::SpdBtnLoadMoreClick, "info: 请先选择芯片型号！"},
      {"load OTP data", &FileMenu::LoadOTPDataFile1Click, "info: 请先选择芯片型号！"},
      {"load option bytes", &FileMenu::LoadOptionByteFile1Click, "info: 请先选择芯片型号！"},
      {"save project", &FileMenu::SavetoProjectFile1Click, "info: 未选择芯片型号！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.shown.clear();
    (host.Files().*c.command)();
    EXPECT_EQ(ui.shown, Lines{c.box});  // no dialog
  }
  ui.shown.clear();
  host.Files().FileSaveBtnClick();  // nothing loaded: nothing happens
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(FileMenuTest, TheFileChosenIsLoadedAndSavedInTheFormatOfItsFilter) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.Files().FileOpenBtnClick();  // cancelled
  EXPECT_FALSE(host.Target().ImageLoaded);
  EXPECT_EQ(ui.lastFilter.substr(0, 22), "All Files (*.*)|*.*|Al");
  ui.fileToOpen = Hex();
  host.Files().FileOpenBtnClick();
  EXPECT_TRUE(host.Target().ImageLoaded);

  ui.fileToSave = SaveChoice{dir / "out.hex", 2};
  host.Files().FileSaveBtnClick();
  EXPECT_EQ(test::TempDir::Read(dir / "out.hex").substr(0, 1), ":");
  ui.fileToSave = SaveChoice{dir / "job.pvn", 1};
  ui.shown.clear();
  host.Files().SavetoProjectFile1Click();
  EXPECT_EQ(ui.shown.front(), "save: Save to Ostrel200xx Project File");
  EXPECT_TRUE(std::filesystem::exists(dir / "job.pvn"));
}

// A dropped project loads as the project command would; any other file as an object file,
// once a chip is chosen.
TEST_F(FileMenuTest, DroppedFiles) {
  host.Files().DropFile(Hex());
  EXPECT_EQ(ui.shown.back(), "info: 请先选择芯片型号！");
  host.ChipMenuClick("CMT4531KCQ6");
  host.Files().DropFile(dir / "app.hex");
  EXPECT_TRUE(host.Target().ImageLoaded);
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "job.pvn"));
  host.ChipMenuClick("CMT4531EQRx");
  EXPECT_FALSE(host.Target().ImageLoaded);
  host.Files().DropFile(dir / "job.pvn");
  EXPECT_TRUE(host.Target().ImageLoaded);
  EXPECT_EQ(host.Target().ChipName, "CMT4531KCQ6");
}

}  // namespace
}  // namespace px800::app
