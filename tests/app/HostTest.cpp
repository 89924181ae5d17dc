/*
 * Runs the host's chip selection and file loading and saving without hardware, and checks what it
 * logs to the memo, shows in boxes and controls, and stores in the images and job totals. Boxes
 * land in ui.shown and sent frames in transport.frames, so a test can prove no box appeared or
 * nothing was sent. Where a test needs a flash range but no named chip, SelectFlashRange sets one
 * directly. A test like that never calls ChipMenuClick.
 */
#include "app/Host.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/HostFixture.hpp"
#include "support/HostInternals.hpp"

namespace px800::app {
namespace {

using Lines = std::vector<std::string>;

class HostTest : public test::HostFixture {
 protected:
  // Compares the bytes of a string with the flash image from index on. Each char is cast to
  // uint8_t because char may be signed, so '\x80' would otherwise not equal 0x80.
  bool FlashEquals(std::size_t index, std::string_view bytes) {
    return std::equal(bytes.begin(), bytes.end(),
                      host.Images().FlashImage.begin() + static_cast<std::ptrdiff_t>(index),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  }
};

// Choosing a chip sets its address map and logs one memo line but loads no image. This chip's OTP,
// EEP and option-byte controls are hidden, and the option box is left unchecked.
TEST_F(HostTest, ChipMenuOnAFreshStart) {
  host.ChipMenuClick("CMT4531KCQ6");
  const data::TargetInfo& t = host.Target();
  EXPECT_EQ(t.FlashStart, 0x01000000u);
  EXPECT_EQ(t.FlashEnd, 0x0103FFFFu);
  EXPECT_TRUE(t.ChipSelected);
  EXPECT_FALSE(t.ImageLoaded);
  EXPECT_EQ(Memo(), Lines{"> 09:05:07 Chip \"CMT4531KCQ6\" is Selected!"});
  auto& c = Controls();
  EXPECT_EQ(c.MCUNameEdit.Text(), "CMT4531KCQ6");
  EXPECT_EQ(c.lbFlashSize.Text(), "256K");
  EXPECT_EQ(c.RadioGpVolt.ItemIndex(), 0);
  for (view::Control* hidden :
       {&c.CheckBoxOTP, &c.TabSheetEEP, &c.ReadOTPMemory1, &c.LoadOTPDataFile1, &c.CheckBoxOpt,
        &c.ButtonOpt, &c.WriteOptionByte1, &c.ReadOptionByte1, &c.ChkBoxEnROP}) {
    EXPECT_FALSE(hidden->Visible());
  }
  EXPECT_FALSE(c.CheckBoxOpt.Checked());
}

TEST_F(HostTest, ChoosingTheShownChipAgainKeepsItsAddressMap) {
  host.ChipMenuClick("CMT4531EQRx");
  // Choosing the chip already shown must not clear or shift its flash range.
  host.ChipMenuClick("CMT4531EQRx");
  EXPECT_EQ(host.Target().FlashStart, 0x01000000u);
  EXPECT_EQ(host.Target().FlashEnd, 0x0103FFFFu);
}

TEST_F(HostTest, LoadingNeedsAChip) {
  const std::string file = dir.Write("a.hex", ":0100000055AA\r\n");
  host.FileOpenBtnClick(file);
  host.LoadOTPDataFile1Click(file);
  // Both loads refuse with the same box and log nothing.
  EXPECT_EQ(ui.shown, (Lines{"info: 请先选择芯片型号！", "info: 请先选择芯片型号！"}));
  EXPECT_TRUE(Memo().empty());
  EXPECT_FALSE(host.Target().ImageLoaded);
}

TEST_F(HostTest, LoadHexLogsTheSummaryAndShowsTheImage) {
  // A 256 KB range from 0x08000000 gives the flash end 0x0803FFFF that the memo reports.
  host.SelectFlashRange(0x08000000, 256);
  // The type-04 record sets the base to 0x08000000, and the data record puts 41 42 7F 80 at offset
  // 0, so the file spans 0x08000000..0x08000003.
  const std::string file =
      dir.Write("app.hex", ":020000040800F2\n:0400000041427F807A\n:00000001FF\n");
  host.FileOpenBtnClick(file);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(Memo(),
            (Lines{
                "> 09:05:07 File \"" + file + "\" has been loaded!",
                "> 09:05:07 目标文件 ACC CheckSum = 0x00000182",
                "",
                "目标Flash首地址 = 0x8000000.",
                "目标Flash尾地址 = 0x803FFFF.",
                "",
                "目标文件首地址 = 0x8000000.",
                "目标文件尾地址 = 0x8000003.",
                "",
                // Over 41 42 7F 80 and 4092 bytes 0xFF, worked out by hand from the rule (per
                // byte: shift right, XOR the byte and, when the low bit was set, 0x4A12).
                "主Flash CRC CheckSum = 0x0588",
                "主Flash ACC CheckSum = 0xED86",
                "",
                "目标芯片有效数据尾地址 = 0x08000FFF",
            }));
  // The file sum is 0x41+0x42+0x7F+0x80 = 0x182. The chip sum adds 0xFF for each of the other 4092
  // bytes of the single 4 KiB block the data uses, which is why UsedFlashKB is 4.
  EXPECT_EQ(host.Job().ChipSum, 0x182u + 0xFFu * (0x1000 - 4));
  EXPECT_EQ(host.Job().UsedFlashKB, 4);
  EXPECT_TRUE(host.Target().ImageLoaded);
  EXPECT_EQ(host.Target().ProductName, "app.hex");
  auto& c = Controls();
  EXPECT_EQ(c.StatusBar[0].Text(), "文件校验和：0x0182");
  EXPECT_EQ(c.StatusBar[2].Text(), file);
  // 0x100 rows of 16 bytes cover that one 4 KiB block. In the characters column 0x7F is kept and
  // 0x80 and 0xFF show as dots.
  ASSERT_EQ(c.HexViewer.RowCount(), 0x100u);
  const view::HexView::Row row = c.HexViewer.RowAt(0);
  EXPECT_EQ(row.Address, "0x08000000");
  EXPECT_EQ(row.Cells[0], "41");
  EXPECT_EQ(row.Cells[3], "80");
  EXPECT_EQ(row.Characters, "AB\x7F.............");
}

TEST_F(HostTest, FlashViewRowsStartOnA16ByteBoundary) {
  host.SelectFlashRange(0x08000000, 256);
  host.Images().FlashImage[0] = 0x30;
  // A start of 0x08000008 is rounded down to 0x08000000, so the view's rows run 0x00, 0x10 and
  // 0x20, three in all.
  host.Views().ShowFlashView(0x08000008, 0x08000028);
  const auto& viewer = Controls().HexViewer;
  ASSERT_EQ(viewer.RowCount(), 3u);
  EXPECT_EQ(viewer.RowAt(0).Address, "0x08000000");
  EXPECT_EQ(viewer.RowAt(0).Cells[0], "30");
  EXPECT_EQ(viewer.RowAt(2).Address, "0x08000020");
  EXPECT_EQ(view::HexView::Header()[10], "  A");
}

TEST_F(HostTest, BadLinesAskTheOperator) {
  host.SelectFlashRange(0x08000000, 256);
  // The first record stores 0x55 at 0. The second line has record type 0x0A, and the operator
  // stops there, so the third line never writes byte 1, which keeps its 0xFF.
  const std::string file = dir.Write("bad.hex", ":0100000055AA\n:0400000A01020304E8\n:0100010066");
  ui.badLineAnswers = {data::BadLineAnswer::Stop};
  host.FileOpenBtnClick(file);
  EXPECT_EQ(ui.shown, Lines{"bad line: Line 2 Data Error : 5."});
  EXPECT_TRUE(host.LastLoad().Stopped);
  EXPECT_EQ(host.Images().FlashImage[0], 0x55);
  EXPECT_EQ(host.Images().FlashImage[1], 0xFF);
}

TEST_F(HostTest, AFileThatCannotBeReadChangesNothing) {
  host.SelectFlashRange(0x08000000, 256);
  const std::string good = dir.Write("good.hex", ":0100000055AA\n");
  host.FileOpenBtnClick(good);
  const Lines before = Memo();
  std::filesystem::create_directory(dir / "folder.hex");
  // Each unusable path gives a single error box naming it, and no memo line. The folder case is
  // last, so its box is the one left in ui.shown[0].
  for (const std::string& path : {dir / "missing.hex", dir / "notes.txt", dir / "folder.hex"}) {
    ui.shown.clear();
    host.FileOpenBtnClick(path);
    ASSERT_EQ(ui.shown.size(), 1u) << path;
    EXPECT_NE(ui.shown[0].find(path), std::string::npos) << ui.shown[0];
    EXPECT_EQ(ui.shown[0].rfind("error: ", 0), 0u) << ui.shown[0];
  }
  EXPECT_NE(ui.shown[0].find("it is a folder"), std::string::npos) << ui.shown[0];  // the last
  EXPECT_EQ(Memo(), before);
  EXPECT_EQ(host.Images().FlashImage[0], 0x55);
  EXPECT_EQ(host.Target().ProductName, "good.hex");
}

TEST_F(HostTest, LoadMoreKeepsTheFirstFileOutsideTheSecond) {
  host.SelectFlashRange(0x08000000, 256);
  // 11 22 goes to bytes 0 and 1. The S1 record then writes 33 at address 1, so byte 0 keeps 11.
  // The job's first address and sum then describe the second file alone, while the product name
  // stays the first file's.
  host.FileOpenBtnClick(dir.Write("first.hex", ":020000001122CB\n"));
  host.SpdBtnLoadMoreClick(dir.Write("second.s19", "S104000133C7\n"));
  EXPECT_TRUE(FlashEquals(0, "\x11\x33"));
  EXPECT_EQ(host.Target().ProductName, "first.hex");
  EXPECT_EQ(host.Job().FileFirst, 1u);
  EXPECT_EQ(host.Job().FileSum, 0x33u);
}

TEST_F(HostTest, BinaryFileAtAnOffset) {
  host.SelectFlashRange(0x08000000, 256);
  // The offset dialog is recorded in ui.shown, so it is the only entry expected.
  ui.binaryOffset = 0x105;
  host.FileOpenBtnClick(dir.Write("raw.BIN", "xyz"));
  EXPECT_EQ(ui.shown, Lines{"offset dialog"});
  EXPECT_TRUE(FlashEquals(0x100, "xyz"));  // the offset rounded down to 16
  EXPECT_EQ(host.Job().FileFirst, 0x08000105u);
  EXPECT_EQ(host.Job().FileLast, 0x08000107u);
  EXPECT_EQ(host.Job().FileSum, static_cast<std::uint32_t>('x' + 'y' + 'z'));
}

TEST_F(HostTest, BinaryFileLongerThanTheImageIsCutAndSaidSo) {
  // 4096 KB ends at 0x083FFFFF. From 0x3FFFF0, 16 of the 40 bytes fit, and the other 24 fall at
  // 0x08400000..0x08400017.
  host.SelectFlashRange(0x08000000, 4096);
  ui.binaryOffset = 0x3FFFF0;
  host.FileOpenBtnClick(dir.Write("big.bin", std::string(40, 'b')));
  EXPECT_EQ(ui.shown, Lines{"offset dialog"});
  EXPECT_TRUE(FlashEquals(0x3FFFF0, std::string(16, 'b')));
  EXPECT_EQ(Memo()[2], "> 09:05:07 File \"" + (dir / "big.bin") +
                           "\": 24 bytes between 0x08400000 and 0x08400017 lie outside the chip's "
                           "memory (flash 0x08000000..0x083FFFFF) and are not programmed");
}

// A file whose data misses the chip is never taken as its job: nothing for the chip is an
// error and changes nothing; data partly outside is logged and the rest loads.
TEST_F(HostTest, LoadsAreJudgedAgainstTheChip) {
  struct Case {
    const char* name;
    const char* file;
    std::string contents;
    std::uint32_t offset;  // for .bin
    const char* box;       // nullptr: loads; else the box's text after the file's name
    const char* logged;    // a line about skipped data, after the file's name
  };
  // For this chip, flash is 0x01000000..0x0103FFFF. Offset 0x40000 is exactly 256 KiB, the first
  // address past it. In the last case the S1 record's two bytes load and the S3 record's four
  // bytes at 0x01040000 lie outside, so the count is 2.
  const Case cases[] = {
      {"linked for another chip", "other.hex", ":020000040800F2\n:0400000041427F807A\n", 0,
       "\" holds data at 0x08000000..0x08000003, none of it in the chip's memory (flash "
       "0x01000000..0x0103FFFF): nothing was loaded.",
       nullptr},
      {"binary past the flash", "far.bin", "abcd", 0x40000,
       "\" holds data at 0x01040000..0x01040003, none of it in the chip's memory (flash "
       "0x01000000..0x0103FFFF): nothing was loaded.",
       nullptr},
      {"binary past the whole image", "farther.bin", "abcd", 0x500000,
       "\" holds data at 0x01500000..0x01500003, none of it in the chip's memory (flash "
       "0x01000000..0x0103FFFF): nothing was loaded.",
       nullptr},
      {"empty", "empty.hex", "", 0, "\" holds no data: nothing was loaded.", nullptr},
      {"partly outside", "part.s19", "S1050100414276\nS3090104000041424344E7\n", 0, nullptr,
       "\": 4 bytes between 0x01040000 and 0x01040003 lie outside the chip's memory (flash "
       "0x01000000..0x0103FFFF) and are not programmed"},
  };
  host.ChipMenuClick("CMT4531KCQ6");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The load state is reset for each case, so an image loaded in an earlier case cannot hide a
    // refusal.
    host.Target().ImageLoaded = false;
    host.Images().ClearFlashAndEep();
    ui.shown.clear();
    host.View().memo.Clear();
    ui.binaryOffset = c.offset;
    const std::string path = dir.Write(c.file, c.contents);
    host.FileOpenBtnClick(path);
    // The offset dialog's entry is not a box, so only real boxes are counted.
    const auto boxes = std::count_if(ui.shown.begin(), ui.shown.end(),
                                     [](const std::string& s) { return s != "offset dialog"; });
    if (c.box != nullptr) {
      ASSERT_EQ(boxes, 1);
      EXPECT_EQ(ui.shown.back(), "error: File \"" + path + c.box);
      EXPECT_FALSE(host.Target().ImageLoaded);
      EXPECT_TRUE(Memo().empty());
      // After a refused load, Program refuses for lack of a file instead of sending.
      host.SpdBtnProgClick();
      EXPECT_EQ(ui.shown.back(), "info: 请加载目标文件！");
    } else {
      EXPECT_EQ(boxes, 0);
      EXPECT_TRUE(host.Target().ImageLoaded);
      EXPECT_EQ(Memo()[2], "> 09:05:07 File \"" + path + c.logged);
      EXPECT_EQ(host.LastLoad().Count.InChip, 2u);
    }
  }
  // Across every case, nothing was sent to a unit.
  EXPECT_TRUE(transport.frames.empty());
}

TEST_F(HostTest, AFileWithNothingForTheChipKeepsTheJobLoadedBefore) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.FileOpenBtnClick(dir.Write("good.hex", ":0100000055AA\n"));
  const Lines before = Memo();
  // other.hex puts its byte at 0x08000000, outside this chip. Both open and load-more refuse, one
  // box each, and the earlier job stays as it was.
  host.FileOpenBtnClick(dir.Write("other.hex", ":020000040800F2\n:010000006699\n"));
  host.SpdBtnLoadMoreClick(dir / "other.hex");
  EXPECT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(Memo(), before);
  EXPECT_TRUE(host.Target().ImageLoaded);
  EXPECT_EQ(host.Target().ProductName, "good.hex");
  EXPECT_EQ(host.Images().FlashImage[0], 0x55);
  EXPECT_EQ(host.Job().FileSum, 0x55u);
}

// A chip that changes after the load (a project, later) is checked again when a command
// starts: with nothing of the data in it, nothing is sent.
TEST_F(HostTest, CommandsCheckTheDataAgainstTheChipSelectedThen) {
  host.SelectFlashRange(0x08000000, 1024);
  // The base 0x0808 places the data at 0x08080000, 512 KiB into a 1024 KB range, so the load
  // succeeds.
  host.FileOpenBtnClick(dir.Write("far.hex", ":020000040808EA\n:0400000041427F807A\n"));
  ASSERT_TRUE(host.Target().ImageLoaded);
  // A linked unit on channel 1 and a device count of 1 let the command reach the data check.
  // Shrinking the flash to 256 KB then ends it at 0x0803FFFF, below the data.
  app::HostInternals::Channels(host).At(1).LinkConnected = true;
  host.DeviceCount = [] { return 1; };
  host.Target().FlashSizeKB = 256;  // the data at 512 KiB is past this chip's flash
  host.SpdBtnProgClick();
  EXPECT_EQ(ui.shown, Lines{"error: The data loaded from \"" + (dir / "far.hex") +
                            "\" lies at 0x08080000..0x08080003, none of it in the memory of the "
                            "chip selected now (flash 0x08000000..0x0803FFFF): nothing was sent."});
  EXPECT_TRUE(transport.frames.empty());
}

TEST_F(HostTest, SavedImagesReadBackInEveryFormat) {
  host.SelectFlashRange(0x08000000, 256);
  // With no image loaded, saving fails and creates no file.
  EXPECT_FALSE(host.FileSaveBtnClick(dir / "nothing.bin", FileFormat::Bin));
  EXPECT_FALSE(std::filesystem::exists(dir / "nothing.bin"));
  host.FileOpenBtnClick(dir.Write("a.hex", ":020000040801F1\n:0400100041427F806A\n"));
  const auto image = host.Images().FlashImage;
  // The data at 0x08010010 uses the 4 KiB block from 0x08010000, so the flash end becomes
  // 0x08010FFF.
  ASSERT_EQ(host.Target().FlashEnd, 0x08010FFFu);
  const std::pair<const char*, FileFormat> formats[] = {
      {"out.bin", FileFormat::Bin}, {"out.hex", FileFormat::Hex}, {"out.s19", FileFormat::Srec}};
  for (const auto& [name, format] : formats) {
    ASSERT_TRUE(host.FileSaveBtnClick(dir / name, format)) << name;
    // Offset 0 reloads the .bin at the flash start, so every format must give the same image and
    // span.
    ui.binaryOffset = 0;
    host.FileOpenBtnClick(dir / name);
    EXPECT_EQ(host.Images().FlashImage, image) << name;
    EXPECT_EQ(host.Job().FileFirst, 0x08000000u) << name;
    EXPECT_EQ(host.Job().FileLast, 0x08010FFFu) << name;
  }
  // The binary holds the whole span from 0x08000000 to 0x08010FFF, which is 0x11000 bytes.
  EXPECT_EQ(test::TempDir::Read(dir / "out.bin").size(), 0x11000u);
}

TEST_F(HostTest, OtpDataLoadAndSave) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.Target().HasOtp = true;
  host.Target().EepSize = 32;
  host.View().memo.Clear();
  host.LoadOTPDataFile1Click(dir.Write("otp.bin", "\x01\x02\x03"));
  EXPECT_EQ(Memo()[0],
            "> Load OTP Data file of \"" + (dir / "otp.bin") + "\" at 2026-12-12,09:05:07");
  // The 32-byte area holds 1+2+3 = 6 from the file and 29 unfilled 0xFF bytes, and both are in the
  // sum.
  EXPECT_EQ(host.Job().OtpSum, 6 + 29 * 0xFF);
  EXPECT_EQ(Memo()[2], fmt::format("> 09:05:07 OTP Data AccChkSum = 0x{:04X}", 6 + 29 * 0xFF));
  // 32 bytes make two rows of 16, the second at 0x10.
  EXPECT_EQ(Controls().EEPDataView.RowCount(), 2u);
  EXPECT_EQ(Controls().EEPDataView.RowAt(1).Address, "0x00000010");
  EXPECT_TRUE(Controls().TabSheetEEP.Visible());
  ASSERT_TRUE(host.SaveOTPDatatoFile1Click(dir / "saved.bin"));
  // Saving writes the whole 32-byte area, padding included.
  EXPECT_EQ(test::TempDir::Read(dir / "saved.bin"),
            std::string("\x01\x02\x03", 3) + std::string(29, '\xFF'));

  // A record that runs past the 4,096-byte data image stores only what fits.
  host.LoadOTPDataFile1Click(dir.Write("otp.hex", ":040FFE00A1A2A3A465\n"));
  // Byte 0 is 0xFF again although the earlier file put 0x01 there, so a new load clears the image
  // first. Of the record at 0x0FFE only A1 and A2 fit, and no box is shown.
  EXPECT_EQ(host.Images().EepImage[0], 0xFF);
  EXPECT_EQ(host.Images().EepImage[4094], 0xA1);
  EXPECT_EQ(host.Images().EepImage[4095], 0xA2);
  EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace px800::app
