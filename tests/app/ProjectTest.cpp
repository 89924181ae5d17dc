// Project files, serial numbers, the small dialogs, log files, start-up and shut-down.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/Host.hpp"
#include "data/FileIo.hpp"
#include "data/ProjectFile.hpp"
#include "support/HostFixture.hpp"
#include "support/HostInternals.hpp"

namespace px800::app {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Each test gets a host from the fixture, along with its temp folder, scripted UI and clock; the
// helpers below work on that host only.
class ProjectTest : public test::HostFixture {
 protected:
  // A CMT4531 job with data, every setting away from its start value.
  void MakeJob() {
    // Almost every setting is moved away from its start value so that a save and load which drops
    // any one of them shows up as a difference in ControlStates.
    host.ChipMenuClick("CMT4531KCQ6");
    host.FileOpenBtnClick(dir.Write("app.hex", ":0400000041427F807A\n:02010000AA55FE\n"));
    auto& c = Controls();
    c.RadioGpVolt.SetItemIndex(1);
    c.ChkBoxAuto.SetChecked(false);
    // SetChecked only changes the box, so the click handler is called next to let the host react
    // as it would to a real click; the same pattern follows for CheckBoxCtrl and CheckBoxSN.
    host.ChkBoxAutoClick();
    c.SpinEditIn.SetValue(900);
    c.SpinEditOut.SetValue(1200);
    c.SpinEditVddTim.SetValue(250);
    c.SpinEditPWDTim.SetValue(40);
    c.SpinEditRTM.SetValue(1500);
    c.ChkBoxVDD.SetChecked(false);
    c.RadioGrpRST.SetItemIndex(2);
    c.CheckBoxRun.SetChecked(true);
    c.ChkBoxRunSHT.SetChecked(true);
    c.ChkBoxBlkEr.SetChecked(true);
    c.ChkBoxEras.SetChecked(true);
    c.CheckBoxCtrl.SetChecked(true);
    host.CheckBoxCtrlClick();
    c.SpinEditNum.SetValue(777);
    c.CheckBoxSN.SetChecked(true);
    host.CheckBoxSNClick();
    c.ChkBoxSNDP.SetChecked(true);
    c.SNOrderChk.SetChecked(false);
    c.SNEdit1.SetText("4660");
    c.GainEdit.SetText("3");
    c.AddrEdit.SetText("0x0103FFF0");
    // A non-blank option byte, so the option-byte image compared after a load is not all erased
    // values.
    host.Images().OptionByteImage[40] = 0x5C;
  }
  // Every control the settings table names, as text.
  Lines ControlStates() {
    auto& c = Controls();
    Lines out;
    // Each entry starts with the control's own text or label, so a mismatch in the compared
    // vectors names the control that differs.
    for (view::Control* box : {&c.ChkBoxAuto, &c.ChkBoxVDD, &c.CheckBoxRun, &c.ChkBoxRunSHT,
                               &c.ChkBoxBlkEr, &c.ChkBoxEras, &c.CheckBoxCtrl, &c.CheckBoxSN,
                               &c.ChkBoxSNDP, &c.SNOrderChk, &c.CheckBoxOpt, &c.CheckBoxOTP}) {
      out.push_back(box->Text() + "=" + (box->Checked() ? "1" : "0"));
    }
    for (view::Control* spin : {&c.SpinEditIn, &c.SpinEditOut, &c.SpinEditVddTim, &c.SpinEditPWDTim,
                                &c.SpinEditRTM, &c.SpinEditNum}) {
      out.push_back(spin->Label() + "=" + std::to_string(spin->Value()));
    }
    out.push_back("volt=" + std::to_string(c.RadioGpVolt.ItemIndex()));
    out.push_back("reset=" + std::to_string(c.RadioGrpRST.ItemIndex()));
    for (view::Control* edit : {&c.SNEdit1, &c.GainEdit, &c.AddrEdit, &c.MCUNameEdit}) {
      out.push_back(edit->Label() + "=" + edit->Text());
    }
    // The first two status-bar panes are compared with the settings, so they must also survive a
    // save and load.
    out.push_back(c.StatusBar[0].Text());
    out.push_back(c.StatusBar[1].Text());
    return out;
  }
};

// Saved, then loaded into a program that has a different job: the chip, every setting's
// control, the images and the status bar come back.
TEST_F(ProjectTest, SaveAndLoadRestoreTheJob) {
  MakeJob();
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "job.pvn"));
  EXPECT_EQ(ui.shown.back(), "info: Created Project File : " + (dir / "job.pvn"));
  const Lines saved = ControlStates();
  const auto flash = host.Images().FlashImage;
  const auto optionBytes = host.Images().OptionByteImage;
  const data::JobSettings job = host.Job();

  test::FakeClock otherClock;
  test::ScriptedUi otherUi;
  test::RecordingTransport otherTransport;
  // A second host with its own clock, UI and transport, starting on a different chip, shows that
  // the project alone carries the job back; only the random source is shared.
  Host other(otherClock, otherUi, otherTransport, random);
  other.ChipMenuClick("CMT4531EQRx");
  ASSERT_TRUE(other.LoadProject(dir / "job.pvn"));
  EXPECT_EQ(otherUi.shown, Lines{"info: Project File Open Success!"});
  // ControlStates reads this fixture's host, so the two control sets are swapped to read the other
  // host's, then swapped back so each host ends with its own controls.
  std::swap(host.View().controls, other.View().controls);  // to read them with ControlStates
  EXPECT_EQ(ControlStates(), saved);
  std::swap(host.View().controls, other.View().controls);
  // The product name came from the loaded file's name, app.hex, and travels in the project.
  EXPECT_EQ(other.View().controls.StatusBar[2].Text(), "app.hex");  // the product's name
  EXPECT_EQ(other.Target().ChipName, "CMT4531KCQ6");
  EXPECT_EQ(other.Target().FlashStart, 0x01000000u);
  EXPECT_TRUE(other.Target().ImageLoaded);
  EXPECT_EQ(other.Images().FlashImage, flash);
  EXPECT_EQ(other.Images().OptionByteImage, optionBytes);
  EXPECT_EQ(other.Job().CountLimit, 777u);
  EXPECT_EQ(other.Job().JobFlags3, job.JobFlags3);
  EXPECT_EQ(other.Job().JobFlags4 & 0x20, 0x20);
  EXPECT_EQ(other.Job().UsedFlashKB, 4);
  // The end follows from the start and the used size: 0x01000000 + 4 KiB − 1 = 0x01000FFF.
  EXPECT_EQ(other.Target().FlashEnd, 0x01000FFFu);
}

TEST_F(ProjectTest, OtpFlagAndNamesSurviveRounds) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.FileOpenBtnClick(dir.Write("a.hex", ":0100000055AA\n"));
  host.Target().HasOtp = true;
  host.Target().EepSize = 32;
  host.Target().OtpNibble = 0x0B;
  host.Images().EepImage[5] = 0x42;
  host.Target().ProductName = "电机控制器固件版本二号测试产品名称很长很长很长很长很长很长";
  // Three full rounds show that repeated saves and loads do not drift; the EEPROM image is cleared
  // each time, so byte 5 can only come back from the file.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "otp.pvn"));
    host.Images().EepImage.fill(0);
    ASSERT_TRUE(host.LoadProject(dir / "otp.pvn"));
  }
  EXPECT_TRUE(host.Target().HasOtp);
  EXPECT_EQ(host.Target().OtpNibble, 0x0B);
  EXPECT_EQ(host.Images().EepImage[5], 0x42);  // the data view shows the loaded OTP bytes
  // 48 GBK bytes hold 24 of the 30 characters.
  EXPECT_EQ(host.Target().ProductName, "电机控制器固件版本二号测试产品名称很长很长很长很");
}

// A broken file, or one cut short, changes nothing of the job and says so.
TEST_F(ProjectTest, ABrokenProjectChangesNothing) {
  MakeJob();
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "job.pvn"));
  const std::string good = test::TempDir::Read(dir / "job.pvn");
  host.ChipMenuClick("CMT4531EQRx");
  const Lines before = ControlStates();
  const auto flash = host.Images().FlashImage;
  std::string flipped = good;
  // Flipping one bit at offset 3000 assumes the saved project is longer than that; the second
  // content is the same file cut to half its size.
  flipped[3000] = static_cast<char>(flipped[3000] ^ 0x40);
  for (const std::string& contents : {flipped, good.substr(0, good.size() / 2)}) {
    ui.shown.clear();
    EXPECT_FALSE(host.LoadProject(dir.Write("bad.pvn", contents)));
    EXPECT_EQ(ui.shown, Lines{"error: Project File Data Has Been Corrupted!"});
    EXPECT_EQ(ControlStates(), before);
    EXPECT_EQ(host.Images().FlashImage, flash);
    EXPECT_EQ(host.Target().ChipName, "CMT4531EQRx");
    // The broken load must also leave no data marked as loaded, even though MakeJob had loaded an
    // image before the chip change.
    EXPECT_FALSE(host.Target().ImageLoaded);
  }
}

TEST_F(ProjectTest, AFailedSaveLeavesTheOldFile) {
  MakeJob();
  const std::string folder = dir / "locked";
  fs::create_directory(folder);
  const std::string old = dir.Write("locked/job.pvn", "the old project");
  // Root ignores permission bits, so as root the folder is made immutable with chattr; otherwise
  // its write permission is removed. If neither works, the test is skipped rather than failed.
  const std::string lock = ::geteuid() == 0 ? "chattr +i " + folder : "chmod 0555 " + folder;
  if (std::system((lock + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "cannot lock a folder";
  const app::ActionResult saved = host.SavetoProjectFile1Click(old);
  // The folder is unlocked before the checks, so the old file can be read and the temp folder
  // removed whatever the expectations find.
  const std::string unlock = (::geteuid() == 0 ? "chattr -i " : "chmod 0755 ") + folder;
  EXPECT_EQ(std::system(unlock.c_str()), 0);
  EXPECT_FALSE(saved.Ok());
  EXPECT_EQ(saved.Reason(), app::ActionResult::Why::NotWritten);
  EXPECT_EQ(test::TempDir::Read(old), "the old project");
  // rfind at position 0 tests that the last box starts with the message; the text after it may
  // vary.
  EXPECT_EQ(ui.shown.back().rfind("error: Cannot write file", 0), 0u) << ui.shown.back();
}

// On-line serial numbers count on after each chip the Auto sequence completes.
TEST_F(ProjectTest, SerialNumbersAndFixedData) {
  auto& c = Controls();
  c.CheckBoxSN.SetChecked(true);
  host.CheckBoxSNClick();
  c.ChkBoxPCSN.SetChecked(true);
  c.SNEdit1.SetText("0x00000010");
  c.GainEdit.SetText("2");
  // The settings are collected from the controls first, so the advances start from the start value
  // and step entered above.
  ASSERT_TRUE(host.CollectSettings());
  for (int chip = 0; chip < 3; ++chip) app::HostInternals::Operations(host).AdvanceSerialNumber();
  // Start 0x10, step 2, three chips: 0x10 + 3 × 2 = 0x16, still shown in hex.
  EXPECT_EQ(c.SNEdit1.Text(), "0x00000016");
  c.ChkBoxSNDP.SetChecked(true);
  host.ChkBoxSNDPClick();
  // With decimal display switched on, the same value 0x16 shows as 22.
  EXPECT_EQ(c.SNEdit1.Text(), "22");
  c.SNEdit1.SetText("0x80000000");
  host.ChkBoxSNDPClick();
  // 0x80000000 = 2147483648, so the conversion does not go negative at the top bit.
  EXPECT_EQ(c.SNEdit1.Text(), "2147483648");
  host.Job().SnStart = 0xFFFFFFFF;
  host.Job().SnStep = 1;
  app::HostInternals::Operations(host).AdvanceSerialNumber();
  // The serial number is 32 bits wide: 0xFFFFFFFF + 1 wraps round to 0.
  EXPECT_EQ(host.Job().SnStart, 0u);

  host.ButtonCfgSNClick();
  // Fixed data needs a chip and loaded data, so the first try only shows this box.
  EXPECT_EQ(ui.shown.back(), "info: 请先选择芯片并加载数据文件！");
  host.SelectFlashRange(0x08000000, 1024);
  host.FileOpenBtnClick(dir.Write("a.hex", ":020000040800F2\n:0100000055AA\n"));
  host.Target().EepStart = 0x08080000;
  FixedDataDialog& d = host.FixedData();
  ui.fixedDataDialog = [](FixedDataDialog& dialog) {
    dialog.AddrEditSN.SetText("0x08080000");
    dialog.RadioGroupFM.SetItemIndex(1);
    dialog.EditDataSN.SetText("12 34 56");
    dialog.BitBtnOKClick();
  };
  host.ButtonCfgSNClick();
  // The range starts at 0x08000000, so the address 0x08080000 entered in the dialog lands at
  // offset 0x80000 in the flash image.
  EXPECT_EQ(host.Images().FlashImage[0x80000], 0x12);
  EXPECT_EQ(host.Images().FlashImage[0x80001], 0x34);
  // The byte after the two that are expected stays at its erased value 0xFF.
  EXPECT_EQ(host.Images().FlashImage[0x80002], 0xFF);
  d.RadioGrpSN.SetItemIndex(1);
  d.RadioGrpSNClick();
  EXPECT_EQ(d.AddrEditSN.Text(), "0x08080000");
  d.EditDataSN.SetText("");
  // Empty data is refused, the OK click returns false and a box says why.
  EXPECT_FALSE(d.BitBtnOKClick());
  EXPECT_EQ(ui.shown.back(), "info: 请输入有效的序列号数据!");
  // Text goes into the chip in GBK; a character it has no form for writes nothing.
  d.RadioGroupFM.SetItemIndex(0);
  d.RadioGrpSN.SetItemIndex(0);
  d.AddrEditSN.SetText("0x08000010");
  d.EditDataSN.SetText("批A");
  EXPECT_TRUE(d.BitBtnOKClick());
  // 批 takes two GBK bytes at 0x10 and 0x11, so 'A' lands at 0x12.
  EXPECT_EQ(host.Images().FlashImage[0x10], 0xC5);
  EXPECT_EQ(host.Images().FlashImage[0x12], 'A');
  d.AddrEditSN.SetText("0x08000020");
  d.EditDataSN.SetText("A\u00A9B");  // ©
  // The check covers the whole text before writing: 'A' comes before the ©, yet 0x20 stays 0xFF.
  EXPECT_FALSE(d.BitBtnOKClick());
  EXPECT_EQ(ui.shown.back(), "error: “©”没有GBK编码，无法写入芯片：数据未写入。");
  EXPECT_EQ(host.Images().FlashImage[0x20], 0xFF);
}

// What a project brings belongs to it: its flash size shows, whatever chip was shown before, and
// its pass-through byte goes with its chip, not into the next chip's jobs.
TEST_F(ProjectTest, AProjectsSizeAndPassThroughByteBelongToIt) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.FileOpenBtnClick(dir.Write("app.hex", ":0400000041427F807A\n"));
  host.Target().FlashSizeKB = 128;
  host.Job().PassThroughByte = 0x5A;
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "small.pvn"));
  host.ChipMenuClick("CMT4531KCQ6");
  // A fresh choice of the chip shows its own size in its own format; the loaded project then shows
  // its 128 KB instead.
  EXPECT_EQ(Controls().lbFlashSize.Text(), "256K");
  ASSERT_TRUE(host.LoadProject(dir / "small.pvn"));
  EXPECT_EQ(Controls().lbFlashSize.Text(), "128 KB.");
  EXPECT_EQ(host.Job().PassThroughByte, 0x5A);

  host.ChipMenuClick("CMT4531EQRx");
  host.FileOpenBtnClick(dir / "app.hex");
  // Choosing another chip leaves the pass-through byte at 0 rather than carrying the last
  // project's value.
  EXPECT_EQ(host.Job().PassThroughByte, 0);
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "next.pvn"));
  data::FileContents file;
  std::string error;
  // The file is read back with the data layer, not through the host, so the check sees what was
  // actually written to disk.
  ASSERT_TRUE(data::ReadWholeFile(dir / "next.pvn", file, error)) << error;
  EXPECT_EQ(data::ReadProject(file.Bytes()).Contents.Config[0x41], 0);
}

TEST_F(ProjectTest, SmallDialogs) {
  ReadAddressDialog& read = host.ReadAddress();
  read.FormShow();
  EXPECT_EQ(read.EditAddr.Text(), "0x00000000");
  // A count of 0 is shown as 16 when the dialog opens.
  EXPECT_EQ(read.SpinEditRD.Value(), 16);  // a count of 0 shows as 16
  read.EditAddr.SetText("0x08000123");
  read.SpinEditRD.SetValue(100);
  read.BitBtnOKClick();
  // The address keeps its upper bits with the low four cleared: 0x08000123 becomes 0x08000120.
  EXPECT_EQ(host.Job().ReadAddress, 0x08000120u);
  EXPECT_EQ(host.Job().ReadCount, 100);
  read.EditAddr.SetText("08x0");
  read.SpinEditRD.SetValue(10);
  read.BitBtnOKClick();
  // "08x0" is not a valid address, and the whole dialog is refused, so even the valid count of 10
  // is not taken.
  EXPECT_EQ(host.Job().ReadAddress, 0x08000120u);  // neither changes
  EXPECT_EQ(host.Job().ReadCount, 100);

  host.SelectFlashRange(0x08000000, 256);
  struct Case {
    const char* text;
    std::size_t index;  // where "abc" lands; npos: nothing loaded, a box says why
  };
  // Indexes are offsets from the range start 0x08000000: "$8001000" is read as hex, giving 0x1000;
  // leading spaces and "0X" are accepted; an address below the range, or a word, loads nothing.
  const Case cases[] = {{"0x08000000", 0},
                        {"$8001000", 0x1000},
                        {" 0X08000040", 0x40},
                        {"0x07FFFFF0", std::string::npos},
                        {"eight", std::string::npos}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host.Images().ClearFlashAndEep();
    ui.shown.clear();
    // The scripted UI answers the host's offset prompt with this text when the raw file is opened.
    ui.offsetText = c.text;
    host.FileOpenBtnClick(dir.Write("raw.bin", "abc"));
    if (c.index == std::string::npos) {
      // A refused offset gives two boxes, and the second says that no data was loaded.
      ASSERT_EQ(ui.shown.size(), 2u);
      EXPECT_NE(ui.shown[1].find("未加载任何数据"), std::string::npos) << ui.shown[1];
    } else {
      EXPECT_EQ(host.Images().FlashImage[c.index], 'a');
    }
  }
}

// Closing while units work cuts their run: the operator is asked first, and a close that cuts
// a run is in the log with the channels at work. An unattended run asks nobody.
TEST_F(ProjectTest, ClosingWhileUnitsWorkAsksAndIsLogged) {
  struct Case {
    const char* name;
    std::vector<int> busy;
    bool unattended;
    bool answer;
    bool closes;
    const char* question;  // nullptr: none asked
    const char* logged;    // nullptr: nothing logged
  };
  // Only a busy close asks, and only Yes closes it; an unattended run closes without asking, but
  // every close that cuts a run is logged.
  const Case cases[] = {
      {"idle", {}, false, false, true, nullptr, nullptr},
      {"busy, No",
       {2, 5},
       false,
       false,
       false,
       "question: 编程器 2,5 仍在工作，现在退出会中断它们的操作。确定退出吗？",
       nullptr},
      {"busy, Yes",
       {2, 5},
       false,
       true,
       true,
       "question: 编程器 2,5 仍在工作，现在退出会中断它们的操作。确定退出吗？",
       "> 09:05:07 退出时中断了运行：编程器 2,5 仍在工作。"},
      {"busy, unattended",
       {3},
       true,
       false,
       true,
       nullptr,
       "> 09:05:07 退出时中断了运行：编程器 3 仍在工作。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one host, so every channel is cleared first and only this case's channels are
    // marked busy.
    for (int n = 1; n <= kChannelCount; ++n)
      app::HostInternals::Channels(host).At(n).ChannelBusy = false;
    for (const int n : c.busy) app::HostInternals::Channels(host).At(n).ChannelBusy = true;
    app::HostInternals::Operations(host).ExitAfterDownload = c.unattended;
    ui.shown.clear();
    ui.confirmAnswer = c.answer;
    host.View().memo.Clear();
    EXPECT_EQ(host.FormCloseQuery(), c.closes);
    EXPECT_EQ(ui.shown, c.question ? Lines{c.question} : Lines{});
    EXPECT_EQ(Memo(), c.logged ? Lines{c.logged} : Lines{});
  }
}

TEST_F(ProjectTest, StartUpAndShutDownWriteTheLog) {
  // The config turns the log on and sends it to run.log in the temp folder, with CRLF line ends.
  dir.Write("GenLogX.cfg", "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=" +
                               (dir / "run.log") + "\r\n[EndCfg]\r\n");
  dir.Write("ResDW.Txt", "Download Success");
  bool portsLoaded = false;
  bool portsClosed = false;
  host.LoadPortList = [&] { portsLoaded = true; };
  host.ClosePorts = [&] { portsClosed = true; };
  host.DeviceCount = [] { return 3; };
  host.FormShow(dir / "");
  EXPECT_TRUE(portsLoaded);
  EXPECT_TRUE(host.SearchPending);
  // A leftover ResDW.Txt is deleted at start-up.
  EXPECT_FALSE(fs::exists(dir / "ResDW.Txt"));
  // No firmware file in the folder: said in the pane and in a box; start-up goes on.
  EXPECT_EQ(Memo(), (Lines{"", "> 09:05:07 Hello PX800LTR User! ------ ",
                           "> 09:05:07 File of \"PX800LTR.FWR\" not Found!"}));
  EXPECT_EQ(ui.shown, (Lines{"info: 文件\"PX800LTR.FWR\"没有找到，请确认！"}));
  EXPECT_TRUE(host.View().gauges.At(4).Visible);
  EXPECT_FALSE(host.View().gauges.At(5).Visible);
  EXPECT_EQ(host.Logs().Dialog().RadioGrpMod.ItemIndex(), 2);
  host.FormClose();
  // The file header appears once; the second close adds a blank line and the pane's lines again.
  host.FormClose();  // a second run appends without a second header
  EXPECT_TRUE(portsClosed);
  EXPECT_EQ(test::TempDir::Read(dir / "run.log"),
            "Vantor Log File!\r\n\r\n> 09:05:07 Hello PX800LTR User! ------ \r\n"
            "> 09:05:07 File of \"PX800LTR.FWR\" not Found!\r\n"
            "\r\n> 09:05:07 Hello PX800LTR User! ------ \r\n"
            "> 09:05:07 File of \"PX800LTR.FWR\" not Found!\r\n");
}

TEST_F(ProjectTest, LogConfigurationDialogAndSystemLogs) {
  LogConfigDialog& d = host.Logs().Dialog();
  // Choosing index 1 enables the name box, and an empty name is then refused.
  d.RadioGrpCreat.SetItemIndex(1);
  d.RadioGrpCreatClick();
  EXPECT_TRUE(d.EditLogName.Enabled());
  d.EditLogName.SetText("");
  EXPECT_FALSE(d.OKClick());
  EXPECT_EQ(ui.shown.back(), "info: 请输入有效的Log文件名称！");
  ui.fileToOpen = dir / "chosen.log";
  // The open button fills the name box with the file the scripted UI picks.
  d.SpeedButtonOPClick();
  EXPECT_EQ(d.EditLogName.Text(), dir / "chosen.log");
  d.RadioGrpCreat.SetItemIndex(0);
  d.RadioGrpCreatClick();
  EXPECT_FALSE(d.EditLogName.Enabled());
  // The menu command: whatever the dialog leaves is written, and the record follows it.
  host.Logs().SetAppDir(dir / "");
  // The scripted dialog unchecks the record box; the written config then carries NoRecord and the
  // record is switched off.
  ui.logConfigDialog = [](LogConfigDialog& dialog) { dialog.CheckBoxRecord.SetChecked(false); };
  host.ConfigLogFile1Click();
  EXPECT_EQ(test::TempDir::Read(dir / "GenLogX.cfg"),
            "[ConfigLog]\r\nEnLog\r\nSystem\r\nNoRecord\r\n[EndCfg]\r\n");
  EXPECT_FALSE(host.Record().Enabled());

  // A System log needs more than six lines; it is named after the time it is written.
  for (int i = 0; i < 6; ++i) host.View().memo.Append("line");
  host.Logs().WriteLogFile();
  // Six lines are not enough, so the folder exists but holds no file.
  EXPECT_TRUE(fs::is_empty(dir / "LTRxLogS"));
  host.View().memo.Append("seventh");
  // The file name is taken from the clock at the moment of writing.
  clock.time = {2026, 12, 7, 11, 23, 16};
  host.Logs().WriteLogFile();
  EXPECT_TRUE(fs::exists(dir / "LTRxLogS/VNxLTRx_2026_12_07_11_23_16.log"));
}

// Units working by themselves for a day log more lines than the pane keeps; the log written at
// the end still has every one of them, in order, and a cleared pane starts the log afresh.
TEST_F(ProjectTest, TheLogKeepsTheLinesThePaneLetGo) {
  const std::size_t kept = view::InfoMemo::kKeptLines;
  dir.Write("GenLogX.cfg", "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef1\r\nSpcFile=" +
                               (dir / "run.log") + "\r\n[EndCfg]\r\n");
  host.Logs().SetAppDir(dir / "");
  host.Logs().ReadLogConfig();
  view::InfoMemo& memo = host.View().memo;
  memo.Clear();
  std::string expected;
  // 25 more lines than the pane keeps: the pane drops the first 25 ("chip 0" to "chip 24"), but
  // the log must hold every line from "chip 0" on.
  for (std::size_t i = 0; i < kept + 25; ++i) {
    memo.Append(fmt::format("chip {}", i));
    expected += fmt::format("chip {}\r\n", i);
  }
  ASSERT_EQ(memo.Size(), kept);
  EXPECT_EQ(memo.Lines().front(), "chip 25");
  host.Logs().WriteLogFile();
  EXPECT_EQ(test::TempDir::Read(dir / "run.log"), expected);

  memo.Clear();
  for (int i = 0; i < 3; ++i) memo.Append(fmt::format("after {}", i));
  host.Logs().WriteLogFile();
  // After the pane is cleared, the file holds only the new lines, not the earlier ones followed by
  // these.
  EXPECT_EQ(test::TempDir::Read(dir / "run.log"), "after 0\r\nafter 1\r\nafter 2\r\n");
}

}  // namespace
}  // namespace px800::app
