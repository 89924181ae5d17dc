// The settings controls, their collection into the job settings, and the option-byte actions
// of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Host.hpp"
#include "data/TextNumbers.hpp"
#include "support/HostFixture.hpp"
#include "support/HostInternals.hpp"

namespace px800::app {
namespace {

using Lines = std::vector<std::string>;

// Fixture for the settings tests; `host`, `dir`, `ui`, `Controls()` and `Memo()` come from the
// `HostFixture` base.
class SettingsTest : public test::HostFixture {
 protected:
  // An N32 chip with option bytes, as a project describes one.
  void SelectN32(std::uint8_t family = 0x10, bool g43x = false, bool lowWindow = false) {
    // The target fields are written before `MCUNameEditChange` is called, so the window's reaction
    // to the chip sees them. With the defaults this is an N32x-family chip whose option bytes can
    // be programmed. `lowWindow` set to true gives one whose option bytes cannot.
    data::TargetInfo& t = host.Target();
    t.ChipSelected = true;
    t.ChipName = "N32G452CBL7";
    t.ChipFamily = family;
    t.IsG43xFamily = g43x;
    t.LowFlashWindow = lowWindow;
    t.FlashSizeKB = 128;
    t.OptionByteCount = 20;
    host.MCUNameEditChange();
  }
};

// A nullopt value means the text is refused. Hex gives a bit pattern, so "0xFFFFFFFF" at 32 bits
// is -1. A decimal number must fit the signed range, so "2147483648" is refused at 32 bits but
// "4294967295" fits at 64. Spaces around the number are allowed; a space inside it ("12 3") is
// not.
TEST(TextNumbers, TheEditsConversion) {
  struct Case {
    const char* text;
    int bits;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"0x0000FFF0", 64, 0xFFF0},
      {" 42 ", 32, 42},
      {"$1F", 32, 0x1F},
      {"-1", 64, -1},
      {"0xFFFFFFFF", 32, -1},
      {"4294967295", 64, 4294967295},
      {"2147483648", 32, {}},
      {"0x1FFFFFFFF", 32, {}},
      {"0x1G", 32, {}},
      {"", 32, {}},
      {"0x", 32, {}},
      {"12 3", 32, {}},
      {"-9223372036854775808", 64, INT64_MIN},
  };
  // Streaming the text makes a failing case name itself.
  for (const Case& c : cases) EXPECT_EQ(data::ParseInteger(c.text, c.bits), c.value) << c.text;
}

// Selecting a chip through the menu sets the controls to their defaults. The memo is cleared so
// that only the lines from `CollectSettings` are compared.
TEST_F(SettingsTest, CollectedFromTheControls) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.View().memo.Clear();
  ASSERT_TRUE(host.CollectSettings());
  EXPECT_EQ(Memo(), (Lines{"> 没有使用序列号功能!", "",
                           "> Control Setting(Hex): 80,04,0100,0000,00,60,20,0F,00,00,00,00."}));

  // Each control is set away from its default so that every field of the job and of the hex
  // control line moves.
  auto& c = Controls();
  c.RadioGpVolt.SetItemIndex(1);
  c.ChkBoxAuto.SetChecked(false);
  c.SpinEditIn.SetValue(1000);
  c.SpinEditOut.SetValue(5000);  // clamped to 2000
  c.SpinEditVddTim.SetValue(250);
  c.SpinEditPWDTim.SetValue(30);
  c.ChkBoxVDD.SetChecked(false);
  c.RadioGrpRST.SetItemIndex(2);
  c.CheckBoxRun.SetChecked(true);
  c.ChkBoxRunSHT.SetChecked(true);
  c.ChkBoxBlkEr.SetChecked(true);
  c.SpinEditRTM.SetValue(1230);
  c.ChkBoxEras.SetChecked(true);
  c.CheckBoxCtrl.SetChecked(true);
  host.CheckBoxCtrlClick();
  c.SpinEditNum.SetValue(5000);
  c.CheckBoxSN.SetChecked(true);
  host.CheckBoxSNClick();
  c.SNOrderChk.SetChecked(false);
  // "100" is read as decimal and shows as 0x00000064 in the memo. "$10" is read as hex and shows
  // as 0x10.
  c.SNEdit1.SetText("100");
  c.GainEdit.SetText("$10");
  c.AddrEdit.SetText("0x08001000");
  host.View().memo.Clear();
  ASSERT_TRUE(host.CollectSettings());
  EXPECT_EQ(Memo(),
            (Lines{"> 有设置序列号功能!SN 初值：0x00000064,SN 地址：0x08001000,SN 增量：0x10,", "",
                   "> Control Setting(Hex): 80,04,0100,0000,96,40,21,00,20,01,00,00."}));
  const data::JobSettings& s = host.Job();
  // The delays are scaled from the spin-edit values. Insert and remove are divided by 30: 1000
  // gives 33, and 5000 clamped to 2000 gives 66. Power-up, reset and run time are divided by 10:
  // 250 gives 25, 30 gives 3, 1230 gives 123.
  EXPECT_EQ(s.InsertDelay, 33);
  EXPECT_EQ(s.RemoveDelay, 66);
  EXPECT_EQ(s.PowerUpDelay, 25);
  EXPECT_EQ(s.ResetDelay, 3);
  EXPECT_EQ(s.RunTime, 123);
  EXPECT_TRUE(s.CountLimitOn);
  EXPECT_EQ(s.CountLimit, 5000u);
  EXPECT_EQ(s.SnStart, 100u);

  // A limit of 0 switches the limit off, and the count's spin edit with it; the job keeps 0,
  // which the units get at 0x56 of the download's header (off is 0xFFFFFFFF there otherwise).
  c.SpinEditNum.SetValue(0);
  ASSERT_TRUE(host.CollectSettings());
  EXPECT_FALSE(c.CheckBoxCtrl.Checked());
  EXPECT_FALSE(c.SpinEditNum.Enabled());
  EXPECT_FALSE(host.Job().CountLimitOn);
  EXPECT_EQ(host.Job().CountLimit, 0u);
  // Rebuilds the job header for channel 1 and reads the limit as little-endian at offset 86 of the
  // header. The header starts 8 bytes into the frame.
  const auto limitSent = [this] {
    app::HostInternals::Transmitter(host).BuildJobHeader(1);
    const auto& frame = host.Channels().At(1).TxFrame;
    return static_cast<std::uint32_t>(frame[8 + 86] | frame[8 + 87] << 8 | frame[8 + 88] << 16 |
                                      static_cast<std::uint32_t>(frame[8 + 89]) << 24);
  };
  // Right after the limit was switched off by the 0, the job still holds 0 and that 0 is what is
  // sent.
  EXPECT_EQ(limitSent(), 0u);
  // A second collect with the box unchecked now sends the off value.
  ASSERT_TRUE(host.CollectSettings());  // the box is off now
  EXPECT_EQ(limitSent(), 0xFFFFFFFFu);
}

TEST_F(SettingsTest, SmallHandlersEnableWhatTheyGovern) {
  auto& c = Controls();
  EXPECT_TRUE(c.SpinEditIn.Enabled());
  // The click handler is called by hand after the state change, as a click would call it.
  c.ChkBoxAuto.SetChecked(false);
  host.ChkBoxAutoClick();
  EXPECT_FALSE(c.SpinEditIn.Enabled());
  EXPECT_FALSE(c.SpinEditOut.Enabled());
  c.CheckBoxSN.SetChecked(true);
  host.CheckBoxSNClick();
  for (view::Control* control :
       {&c.SNEdit1, &c.GainEdit, &c.AddrEdit, &c.SNOrderChk, &c.ChkBoxPCSN}) {
    EXPECT_TRUE(control->Enabled());
  }
  EXPECT_TRUE(host.Job().SnEnabled);
  // A line is put in the memo first so that clearing it can be seen.
  host.View().memo.Append("x");
  host.ClearInformation1Click();
  EXPECT_TRUE(Memo().empty());
}

// Each case selects a chip, edits the option-byte image and asks for the program-option-byte box
// to be recomputed. The case's flag is the state expected afterwards.
TEST_F(SettingsTest, ProgramOptionByteFollowsTheChipAndTheImage) {
  struct Case {
    const char* name;
    std::uint8_t family;
    bool lowWindow;
    std::function<void(optionbytes::Image&)> edit;
    bool checked;
  };
  // Neither the defaults nor a change to USER2 (index 18) alone ask for programming. Level L2, or
  // a cleared WRP bit at index 10, do. On a chip whose option bytes cannot be programmed, the box
  // stays unchecked whatever the image holds.
  const Case cases[] = {
      {"defaults", 0x10, false, [](auto&) {}, false},
      {"L2", 0x10, false,
       [](auto& i) { optionbytes::SetLevel(i, optionbytes::Layout::N32x, optionbytes::Level::L2); },
       true},
      {"USER2 alone", 0x10, false, [](auto& i) { optionbytes::SetValue(i, 18, 0x0F); }, false},
      {"a WRP bit", 0x20, false, [](auto& i) { optionbytes::SetValue(i, 10, 0x7F); }, true},
      {"a chip whose option bytes cannot be programmed", 0x10, true,
       [](auto& i) { optionbytes::SetValue(i, 10, 0x7F); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectN32(c.family, false, c.lowWindow);
    EXPECT_EQ(Controls().CheckBoxOpt.Checked(), !c.lowWindow);  // as the selection leaves it
    c.edit(host.Images().OptionByteImage);
    // The recomputation is explicit because the image was edited directly, not through the window.
    host.OptionBytes().UpdateProgramOptionByteCheck();
    EXPECT_EQ(Controls().CheckBoxOpt.Checked(), c.checked);
  }
  // A chip without option bytes never asks for them, whatever an object file put there.
  host.ChipMenuClick("CMT4531KCQ6");
  // An object file loaded after choosing a chip without option bytes leaves the box unchecked.
  host.FileOpenBtnClick(dir.Write("ob.s19", "S1050100414276\nS3061FFFF8000001\n"));
  EXPECT_FALSE(Controls().CheckBoxOpt.Checked());
}

// The image is saved in each format, zeroed, and loaded back; the reloaded image must equal the
// copy taken before.
TEST_F(SettingsTest, OptionByteFilesSavedInEveryFormatLoadBack) {
  SelectN32();
  optionbytes::Image& image = host.Images().OptionByteImage;
  optionbytes::SetLevel(image, optionbytes::Layout::N32x, optionbytes::Level::L1);
  optionbytes::SetValue(image, 8, 0x3C);
  const optionbytes::Image saved = image;
  for (const auto& [name, format] :
       {std::pair{"ob.bin", FileFormat::Bin}, std::pair{"ob.hex", FileFormat::Hex},
        std::pair{"ob.s19", FileFormat::Srec}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(host.SaveOptionByte1Click(dir / name, format));
    // Zeroing the image means the load must restore every byte, not just the changed ones.
    image.fill(0);
    host.View().memo.Clear();
    host.LoadOptionByteFile1Click(dir / name);
    EXPECT_EQ(image, saved);
    EXPECT_EQ(Memo().size(), 2u);  // the two lines
  }
  // The binary file is 128 bytes, the size of the 0x1FFFF800..0x1FFFF87F range.
  EXPECT_EQ(test::TempDir::Read(dir / "ob.bin").size(), 128u);
  // The Intel HEX file opens with an extended linear address record whose upper address is 0x1FFF,
  // the option-byte range.
  EXPECT_EQ(test::TempDir::Read(dir / "ob.hex").substr(0, 15), ":020000041FFFDC");
  // None of the three round trips showed a message box.
  EXPECT_TRUE(ui.shown.empty());
}

// A file that is not one, or that holds no option bytes, would leave an all-erased image:
// read protection. It is refused and the image stays.
TEST_F(SettingsTest, OptionByteFilesThatWouldChangeTheImageWronglyAreRefused) {
  SelectN32();
  const optionbytes::Image before = host.Images().OptionByteImage;
  // Three refusals: an unknown extension, a hex file with data only outside the option-byte range,
  // and an empty binary file. Only the first two messages are compared word for word.
  host.LoadOptionByteFile1Click(dir.Write("ob.txt", "A5 5A"));
  host.LoadOptionByteFile1Click(dir.Write("flash.hex", ":020000040800F2\n:0100000055AA\n"));
  host.LoadOptionByteFile1Click(dir.Write("empty.bin", ""));
  ASSERT_EQ(ui.shown.size(), 3u);
  EXPECT_EQ(ui.shown[0], "error: File \"" + (dir / "ob.txt") +
                             "\" is not an option-byte file this program reads (.bin, .hex, "
                             ".s19): the option bytes stay as they were.");
  EXPECT_EQ(ui.shown[1], "error: File \"" + (dir / "flash.hex") +
                             "\" holds no option bytes (nothing at 0x1FFFF800..0x1FFFF87F): the "
                             "option bytes stay as they were.");
  EXPECT_EQ(host.Images().OptionByteImage, before);
  // `ob.bin` is never written in this test. After `ResetChannelState`, the single info line shows
  // the load is refused before the file's contents matter.
  host.ResetChannelState();
  ui.shown.clear();
  host.LoadOptionByteFile1Click(dir / "ob.bin");
  EXPECT_EQ(ui.shown, Lines{"info: 请先选择芯片型号！"});
}

// Each family and G43x flag must open its own editor kind. The edit made in the editor must reach
// the image and check the program box.
TEST_F(SettingsTest, TheEditorOfTheChipsFamilyEditsTheImage) {
  struct Case {
    std::uint8_t family;
    bool g43x;
    optionbytes::OptionByteEditor::Kind kind;
  };
  const Case cases[] = {{0x10, false, optionbytes::OptionByteEditor::Kind::N32x},
                        {0x10, true, optionbytes::OptionByteEditor::Kind::G43x},
                        {0x20, false, optionbytes::OptionByteEditor::Kind::M0}};
  for (const Case& c : cases) {
    SelectN32(c.family, c.g43x);
    optionbytes::OptionByteEditor::Kind shown{};
    // The callback plays the part of the dialog: it records the editor's kind, clears WRP0 bit 7
    // on the bit panel, then calls `N03Click`.
    ui.editOptionBytes = [&](optionbytes::OptionByteEditor& editor) {
      shown = editor.GetKind();
      editor.BitPanelMouseDown(2, 7);  // WRP0 bit 7 to 0
      editor.N03Click();
    };
    host.ButtonOptClick();
    EXPECT_EQ(shown, c.kind);
    // Index 8 holds WRP0. Expecting 0x7F after clearing bit 7 means the other seven bits are
    // expected to be set.
    EXPECT_EQ(host.Images().OptionByteImage[8], 0x7F);
    EXPECT_TRUE(Controls().CheckBoxOpt.Checked());
  }
}

}  // namespace
}  // namespace px800::app
