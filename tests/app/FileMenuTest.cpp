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

// Option bytes and images are written as the name's extension says, which is how they load
// back (a ".bin" saved with the Intel HEX filter once read back as read protection); a name
// without an extension gets the chosen filter's.
TEST_F(FileMenuTest, SavedFilesTakeTheFormatTheirNameSays) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.Target().OptionByteCount = 16;
  struct Case {
    const char* name;
    int filter;  // 1 binary, 2 Intel HEX, 3 S-record
    const char* written;
    char first;  // the file's first character
  };
  const Case cases[] = {
      {"ob.bin", 2, "ob.bin", '\xA5'}, {"ob.hex", 1, "ob.hex", ':'}, {"ob.S19", 2, "ob.S19", 'S'},
      {"ob", 2, "ob.hex", ':'},        {"ob", 3, "ob.s19", 'S'},     {"ob", 1, "ob.bin", '\xA5'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.filter));
    const auto image = host.Images().OptionByteImage;
    std::filesystem::remove(dir / c.written);
    ui.fileToSave = SaveChoice{dir / c.name, c.filter};
    host.Files().SaveOptionByte1Click();
    ASSERT_TRUE(std::filesystem::exists(dir / c.written));
    EXPECT_EQ(test::TempDir::Read(dir / c.written).front(), c.first);
    host.Images().OptionByteImage.fill(0);
    host.LoadOptionByteFile1Click(dir / c.written);
    EXPECT_EQ(host.Images().OptionByteImage, image);
  }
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
