/*
 * Tests the option-byte editor dialog. Open writes a family's defaults into the shared image,
 * builds an editor of the given kind over it with Answers standing in for the confirmation prompt,
 * and calls FormShow with layout bits. Tests then call the handlers (combo changes, bit-menu
 * clicks, radio clicks, Cancel) and check both the image bytes and the shown texts. In every write
 * checked here, a value's complement lands in the following byte; for example, 0xFE at 14 brings
 * 0x01 at 15.
 */
#include "optionbytes/Editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace px800::optionbytes {
namespace {

using Kind = OptionByteEditor::Kind;

class Answers : public LevelQuestion {
 public:
  // Records every prompt text and answers with `ok`, so a test can decline a level change.
  bool ConfirmIrreversibleLevel(std::string_view text) override {
    asked.emplace_back(text);
    return ok;
  }
  bool ok = true;
  std::vector<std::string> asked;
};

class EditorTest : public ::testing::Test {
 protected:
  // The defaults of the family the dialog serves, and the dialog opened on them.
  OptionByteEditor& Open(Kind kind, std::uint8_t layoutBits = 0x14) {
    data::TargetInfo chip;
    // M0 dialogs get family 0x20 and the others 0x10. Only G43x sets the G43x flag.
    chip.ChipFamily = kind == Kind::M0 ? 0x20 : 0x10;
    chip.IsG43xFamily = kind == Kind::G43x;
    SetDefaultOptionBytes(image, chip);
    // Each Open rewrites the image and replaces the editor, so a reference returned by an earlier
    // Open must not be used afterwards.
    editor = std::make_unique<OptionByteEditor>(kind, image, answers);
    editor->FormShow(layoutBits);
    return *editor;
  }
  // Finds a pair by either of its button names. Throws when neither matches, which fails the test.
  const OptionByteEditor::RadioPair& Pair(std::string_view name) {
    for (const auto& p : editor->Radios) {
      if (p.OneName == name || p.ZeroName == name) return p;
    }
    throw std::runtime_error("no pair " + std::string(name));
  }

  Image image{};
  Answers answers;
  std::unique_ptr<OptionByteEditor> editor;
};

TEST_F(EditorTest, OpensOnTheDefaultsShowingThem) {
  OptionByteEditor& e = Open(Kind::N32x, 0);
  EXPECT_EQ(e.ComBoxROP.ItemIndex(), 0);
  EXPECT_EQ(e.ComBoxROP.Items()[0], "RDP1=5A / RDP2=FF : L0级--------未读保护");
  // RDP from byte 0, then RDP2, which is 0xFF by default.
  EXPECT_EQ(e.LevelPanel.Text(), "0xA5/0xFF");
  EXPECT_EQ(e.User2Panel.Text(), "0x8F");
  EXPECT_EQ(e.ComBoxBOR.ItemIndex(), 0);
  EXPECT_EQ(e.ComBoxBOR.Items()[5], "101\u3000：BOR Level \uFF15");
  EXPECT_EQ(e.Rows.size(), 6u);
  for (const auto& row : e.Rows) {
    EXPECT_EQ(row.Value.Text(), "0xFF");
    EXPECT_EQ(row.Bits[7].Text(), "Bit7=1");
  }
  for (const auto& pair : e.Radios) EXPECT_TRUE(pair.One.Checked()) << pair.OneName;
  EXPECT_EQ(e.FormHeight, 660);
  EXPECT_TRUE(e.PanelUSER2.Visible());
}

TEST_F(EditorTest, LevelTwoAsksAndCancelKeepsTheLevel) {
  OptionByteEditor& e = Open(Kind::N32x);
  answers.ok = false;
  // Declining leaves RDP at 0xA5 and the panel unchanged, though the combo ends on index 1.
  e.ComBoxROPChange(2);
  EXPECT_EQ(answers.asked, std::vector<std::string>{"改选项会导致芯片将不可再继续烧写，请确认！"});
  EXPECT_EQ(e.ComBoxROP.ItemIndex(), 1);
  EXPECT_EQ(e.LevelPanel.Text(), "0xA5/0xFF");
  EXPECT_EQ(image[0], 0xA5);

  answers.ok = true;
  // Level 2 writes 0xCC/0x33 at bytes 0-1 and 0x33/0xCC at bytes 16-17.
  e.ComBoxROPChange(2);
  EXPECT_EQ((std::vector<int>{image[0], image[1], image[16], image[17]}),
            (std::vector<int>{0xCC, 0x33, 0x33, 0xCC}));
  EXPECT_EQ(e.LevelPanel.Text(), "0xCC/0x33");
  e.BitBtnNGClick();  // Cancel puts back the image as it was at opening
  EXPECT_EQ((std::vector<int>{image[0], image[1], image[16], image[17]}),
            (std::vector<int>{0xA5, 0x5A, 0xFF, 0x00}));
}

TEST_F(EditorTest, BitsRadiosAndBrownOut) {
  OptionByteEditor& e = Open(Kind::N32x);
  e.BitPanelMouseDown(5, 0);  // PnlP3B0, then "0" from its menu
  // Row 5 bit 0 is image byte 14. Clearing it turns 0xFF into 0xFE with complement 0x01, and
  // N110Click sets it again.
  e.N03Click();
  EXPECT_EQ(image[14], 0xFE);
  EXPECT_EQ(image[15], 0x01);
  EXPECT_EQ(e.Rows[5].Value.Text(), "0xFE");
  EXPECT_EQ(e.Rows[5].Bits[0].Text(), "Bit0=0");
  e.N110Click();
  EXPECT_EQ(image[14], 0xFF);

  // BOR index 5 writes 0xDF to USER2 at byte 18. Index 0 restores the default 0x8F.
  e.ComBoxBORChange(5);
  EXPECT_EQ(image[18], 0xDF);
  EXPECT_EQ(image[19], 0x20);
  e.ComBoxBORChange(0);
  EXPECT_EQ(image[18], 0x8F);

  // RadioButton2 clears bit 3 of USER at byte 2: 0xFF becomes 0xF7. An unknown name returns false
  // and changes nothing.
  ASSERT_TRUE(e.RadioClick("RadioButton2"));
  EXPECT_EQ(image[2], 0xF7);
  EXPECT_EQ(e.UserPanel.Text(), "0xF7");
  EXPECT_FALSE(e.RadioClick("NoSuchButton"));
}

TEST_F(EditorTest, User2IsShownBitByBit) {
  OptionByteEditor& e = Open(Kind::N32x);
  // 0xAE is expected to read back as BOR index 2 together with the three boot radios below.
  SetValue(image, 18, 0xAE);
  e.ShowImage();
  EXPECT_EQ(e.ComBoxBOR.ItemIndex(), 2);
  EXPECT_TRUE(Pair("RadioButtonnBT0").Zero.Checked());  // "0 : nBOOT0=0"
  EXPECT_TRUE(Pair("RadioButtonSB").One.Checked());     // "1 : nSWBOOT0=1"
  EXPECT_TRUE(Pair("RadioButtonBT1").One.Checked());    // "1 : nBOOT1=1"
  EXPECT_EQ(e.User2Panel.Text(), "0xAE");

  // The G43x dialog: USER2 at 14, nBOOT0 bit 0 and nBOOT1 bit 1 both ways.
  OptionByteEditor& g = Open(Kind::G43x);
  SetValue(image, 14, 0xFE);
  g.ShowImage();
  EXPECT_TRUE(Pair("RadioButtBT0").Zero.Checked());
  EXPECT_TRUE(Pair("RadioButtBT1N").One.Checked());
  g.RadioClick("RadioButtBT0N");
  g.RadioClick("RadioButtBT1");
  // The G43x boot radios set bit 0 back and clear bit 1: 0xFE becomes 0xFD.
  EXPECT_EQ(image[14], 0xFD);
  EXPECT_EQ(g.User2Panel.Text(), "0xFD");
  EXPECT_EQ(g.Rows.size(), 4u);
}

TEST_F(EditorTest, LayoutBitsHideGroupsOfTheN32xDialog) {
  // Layout bits 0x14 hide USER2, RSTPD and one radio, which shrinks the form from 660 to 520.
  OptionByteEditor& e = Open(Kind::N32x, 0x14);
  EXPECT_FALSE(e.PanelUSER2.Visible());
  EXPECT_FALSE(e.PanelRSTPD.Visible());
  EXPECT_FALSE(Pair("RadioButton1").One.Visible());
  EXPECT_EQ(e.FormHeight, 520);
  EXPECT_EQ(e.ButtonsTop, 424);
  // The other dialogs do not read the bits.
  OptionByteEditor& m = Open(Kind::M0, 0x14);
  EXPECT_FALSE(m.User2Panel.Visible());
  ASSERT_TRUE(m.RadioClick("RadBtnBT1"));  // nBOOT1, USER bit 4
  EXPECT_EQ(image[2], 0xEF);
  m.ComBoxROPChange(1);
  // On M0, level 1 is expected to write 0x00 at byte 0 and 0xFF at byte 16.
  EXPECT_EQ((std::vector<int>{image[0], image[16]}), (std::vector<int>{0x00, 0xFF}));
}

}  // namespace
}  // namespace px800::optionbytes
