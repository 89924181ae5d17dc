// The actions a front end calls say how they ended: done, or refused with the reason the
// operator's box shows and the class a command line exits with.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/HostFixture.hpp"

namespace px800::app {
namespace {

using Why = ActionResult::Why;

class ActionResultTest : public test::HostFixture {
 protected:
  std::string Hex() { return dir.Write("job.hex", ":020000040100F9\n:0400000001020304F2\n"); }
  void ChipWithImage() {
    host.ChipMenuClick("CMT4531KCQ6");
    ASSERT_TRUE(host.FileOpenBtnClick(Hex()).Ok());
  }
};

TEST_F(ActionResultTest, EachRefusalSaysWhyInItsBoxAndItsResult) {
  struct Row {
    const char* name;
    std::function<ActionResult()> act;
    Why why;
    const char* box;  // the box's kind ("info: ", "error: "), or none for a stop
    ActionResult::ExitClass exit;
  };
  using E = ActionResult::ExitClass;
  const Row rows[] = {
      {"a command without a chip", [this] { return host.Start(Command::Auto); }, Why::NotNow,
       "info: ", E::Refused},
      {"a project file that is not there", [this] { return host.LoadProject(dir / "none.pvn"); },
       Why::BadInput, "error: ", E::Refused},
      {"an object file without a chip", [this] { return host.FileOpenBtnClick(Hex()); },
       Why::NotNow, "info: ", E::Refused},
      {"a command that sends the image, without one",
       [this] {
         host.ChipMenuClick("CMT4531KCQ6");
         return host.Start(Command::Program);
       },
       Why::NotNow, "info: ", E::Refused},
      {"a file that is no object file",
       [this] {
         host.ChipMenuClick("CMT4531KCQ6");
         return host.FileOpenBtnClick(dir.Write("notes.txt", "hello"));
       },
       Why::BadInput, "error: ", E::Refused},
      {"a load the operator stopped at a bad line",
       [this] {
         host.ChipMenuClick("CMT4531KCQ6");
         ui.badLineAnswers = {data::BadLineAnswer::Stop};
         return host.FileOpenBtnClick(dir.Write("bad.hex", ":0400000A01020304E8\n"));
       },
       Why::Stopped, nullptr, E::Refused},
      {"a serial number that is not a number",
       [this] {
         ChipWithImage();
         Controls().CheckBoxSN.SetChecked(true);
         host.CheckBoxSNClick();
         Controls().SNEdit1.SetText("zz");
         return host.Start(Command::Auto);
       },
       Why::BadInput, "error: ", E::Refused},
      {"an image saved where no folder is",
       [this] {
         ChipWithImage();
         return host.FileSaveBtnClick(dir / "no/such/image.bin", FileFormat::Bin);
       },
       Why::NotWritten, "error: ", E::Failed},
  };
  // In this order: the rows without a chip first; choosing a chip drops the image.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui.shown.clear();
    const ActionResult result = row.act();
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Reason(), row.why);
    EXPECT_EQ(result.Exit(), row.exit);
    EXPECT_FALSE(result.Text().empty());
    if (row.box == nullptr) {
      EXPECT_TRUE(ui.shown.empty() || ui.shown.back().rfind("bad line: ", 0) == 0)
          << ui.shown.back();
    } else {
      ASSERT_FALSE(ui.shown.empty());
      EXPECT_EQ(ui.shown.back(), row.box + result.Text());
    }
  }
}

TEST_F(ActionResultTest, DoneAfterABoxIsStillDone) {
  // An information box of an earlier action does not make a later one refused.
  EXPECT_FALSE(host.FileOpenBtnClick(Hex()).Ok());
  ASSERT_FALSE(ui.shown.empty());
  ChipWithImage();
  const ActionResult project = host.SavetoProjectFile1Click(dir / "job.pvn");
  EXPECT_TRUE(project.Ok());
  EXPECT_EQ(ui.shown.back(), "info: " + project.Text());
  EXPECT_TRUE(host.LoadProject(dir / "job.pvn").Ok());
  EXPECT_TRUE(host.Start(Command::Verify).Ok());
}

}  // namespace
}  // namespace px800::app
