/*
 * Implements the option-byte editor model. The constructor builds the per-dialog controls: radio
 * pairs that each stand for one bit of one image byte and point at the value panel of that byte,
 * and bit rows for the Data and WRP bytes. FormShow must run first, because it saves the image
 * into backup_ and fills every control from the image. Each event handler then writes to image_
 * through SetBit, SetValue or SetLevel and refreshes only the controls that byte feeds.
 * BitBtnNGClick copies backup_ back, so a Cancel before FormShow would restore the
 * value-initialized backup.
 */
#include "optionbytes/Editor.hpp"

#include <fmt/format.h>

#include "optionbytes/texts.hpp"

namespace px800::optionbytes {
namespace {

// Masks tested against the layoutBits of FormShow. A set bit hides its group and a clear bit shows
// it.
constexpr std::uint8_t kHideUser2 = 0x04;
constexpr std::uint8_t kHideUserBit3 = 0x10;

// Every value panel is formatted through this function, so all of them show a byte the same way.
std::string ValueText(std::uint8_t value) {
  return fmt::format(texts::kValuePanel, value);
}

}  // namespace

// Any layout other than M0 and G43x falls through to the final return, so N32x, and any value the
// switch does not list, gives Kind::N32x.
OptionByteEditor::Kind OptionByteEditor::KindFor(const data::TargetInfo& target) {
  switch (LayoutOf(target)) {
    case Layout::M0:
      return Kind::M0;
    case Layout::G43x:
      return Kind::G43x;
    case Layout::N32x:
      break;
  }
  return Kind::N32x;
}

// Radios hold raw pointers to UserPanel and User2Panel, members of this object, so a copy would
// point back at the original; this is why copying is deleted. The reserve of 10 covers the largest
// set of radios: 2 shared plus 5 USER plus 3 USER2 for G43x.
OptionByteEditor::OptionByteEditor(Kind kind, Image& image, LevelQuestion& question)
    : kind_(kind), image_(image), question_(question) {
  std::vector<std::string> levels(texts::kLevelItems.begin(), texts::kLevelItems.end());
  ComBoxROP = view::Control({.ItemIndex = 0, .Items = levels});
  LevelPanel = view::Control({.Text = "0xA5/0xFF"});
  UserPanel = view::Control({.Text = "0xFF"});
  // The N32x USER2 starts at 0x8F, which leaves bits 4 to 6, the BOR field that ComBoxBORChange
  // writes, at 0. M0 has no USER2, so the panel is hidden.
  User2Panel =
      view::Control({.Text = kind == Kind::N32x ? "0x8F" : "0xFF", .Visible = kind != Kind::M0});
  std::vector<std::string> bor(texts::kBorItems.begin(), texts::kBorItems.end());
  ComBoxBOR = view::Control({.Visible = kind == Kind::N32x, .ItemIndex = 0, .Items = bor});
  PanelUSER2 = view::Control({.Text = "", .Visible = kind == Kind::N32x});
  PanelRSTPD = view::Control({.Text = "nRST_PD/BOT", .Visible = kind == Kind::N32x});

  Radios.reserve(10);
  // ShowImage treats an index of 0 as "no USER2 byte".
  const std::size_t user2 = User2Index(LayoutOfKind());
  AddRadio("WDG_SW", "RadBtnIWGSW", texts::kSoftwareWatchdog, "RadBtnIWGHW",
           texts::kHardwareWatchdog, kUser, 0x01, &UserPanel);
  AddRadio("nRST_STOP", "RadBtnNtRstStp", texts::kNoReset, "RadBtnRstStp", texts::kResetStop, kUser,
           0x02, &UserPanel);
  switch (kind) {
    case Kind::N32x:
      // AddRow takes its label from rowLabels_ at 4 + Rows.size(), so the six rows below get
      // labels 4 to 9, from "Data 0" to "WPR3". at() throws if more rows are added than there are
      // labels.
      rowLabels_ = {"RDP",    "nRST_STDBY", "nRST_STOP", "WDG_SW", "Data 0",
                    "Data 1", "WRP0",       "WRP1",      "WPR2",   "WPR3"};
      AddRadio("nRST_STDBY", "RadBtnNtRstStb", texts::kNoReset, "RadBtnRstStb",
               texts::kResetStandby, kUser, 0x04, &UserPanel);
      AddRadio("nRST_PD/BOT", "RadioButton1", texts::kNoReset, "RadioButton2",
               texts::kResetPowerDownN32x, kUser, 0x08, &UserPanel);
      // In the N32x USER2 byte, bit 0 is BOOT0, bit 1 is SWBOOT0 and bit 2 is BOOT1. The G43x
      // order below swaps the last two.
      AddRadio(texts::kUser2Labels[3], "RadioButtonBT0", texts::kBoot0One, "RadioButtonnBT0",
               texts::kBoot0Zero, user2, 0x01, &User2Panel);
      AddRadio(texts::kUser2Labels[1], "RadioButtonSB", texts::kSwBoot0One, "RadioButtonNSB",
               texts::kSwBoot0Zero, user2, 0x02, &User2Panel);
      AddRadio(texts::kUser2Labels[2], "RadioButtonBT1", texts::kBoot1One, "RadioButtonnBT1",
               texts::kBoot1Zero, user2, 0x04, &User2Panel);
      Rows.reserve(6);
      AddRow("ATR32xOptD0", "PnlD0", kData0);
      AddRow("ATR32xOptD1", "PnlD1", kData1);
      AddRow("ATR32xOptWP0", "PnlP0", kWrp0);
      AddRow("ATR32xOptWP1", "PnlP1", kWrp1);
      AddRow("ATR32xOptWP2", "PnlP2", kWrp2);
      AddRow("ATR32xOptWP3", "PnlP3", kWrp3);
      break;
    case Kind::G43x:
      rowLabels_ = {"RDP",          "nRST_STDBY",   "nRST_STOP",    "WDG_SW",
                    "Data 0",       "Data 1",       "WRP0",         "WRP1",
                    "IDWGSTOP0FRZ", "IDWGSTOP2FRZ", "IWDGSLEEPFRZ", "IWDGSTDBYFR"};
      AddRadio("nRST_STDBY", "RadBtnNtRstPD", texts::kNoReset, "RadBtnRstPD",
               texts::kResetPowerDown, kUser, 0x04, &UserPanel);
      // The G43x freeze bits use USER bits 0x08 to 0x40: STOP0, STOP2, STDBY (0x20) and SLEEP
      // (0x40), in that order.
      AddRadio("IDWGSTOP0FRZ", "RadBtnIWNFRZ", "1 : IWDG Not Freeze in Stop0", "RadBtnIWFRZ",
               "0 : IWDG Freeze in Stop0 ", kUser, 0x08, &UserPanel);
      AddRadio("IDWGSTOP2FRZ", "RadBtnIWNFRZ2", "1 : WDG Not Freeze in Stop2", "RadBtnIWFRZ2",
               "0 : IWDG Freeze in Stop2", kUser, 0x10, &UserPanel);
      AddRadio("IWDGSTDBYFR", "RadBtnIWFRZNDB", "1 : WDG Not Freeze in SRDBY", "RadBtnIWFRZDB",
               "0 : IWDG Freeze in STDBY", kUser, 0x20, &UserPanel);
      AddRadio("IWDGSLEEPFRZ", "RadBtnNtSWSLPN", "1 : IWDG not Freeze in SLEEP", "RadBtnSWSLP",
               "0 : 0 : IWDG Freeze in SLEEP", kUser, 0x40, &UserPanel);
      // USER2: nBOOT0 is bit 0 and nBOOT1 bit 1, for the display and the buttons alike.
      AddRadio(texts::kUser2Labels[3], "RadioButtBT0N", texts::kBoot0One, "RadioButtBT0",
               texts::kBoot0Zero, user2, 0x01, &User2Panel);
      AddRadio(texts::kUser2Labels[2], "RadioButtBT1N", texts::kBoot1One, "RadioButtBT1",
               texts::kBoot1Zero, user2, 0x02, &User2Panel);
      AddRadio(texts::kUser2Labels[1], "RadioButtSWBTN0", texts::kSwBoot0One, "RadioButtSWBT0",
               texts::kSwBoot0Zero, user2, 0x04, &User2Panel);
      Rows.reserve(4);
      AddRow("N32xOptD0", "PnlD0", kData0);
      AddRow("N32xOptD1", "PnlD1", kData1);
      AddRow("N32xOptWP0", "PnlP0", kWrp0);
      AddRow("N32xOptWP1", "PnlP1", kWrp1);
      break;
    case Kind::M0:
      rowLabels_ = {"RDP",  "nRST_PD", "nRST_STOP", "WDG_SW", "Data 0",  "Data 1",
                    "WRP0", "WRP1",    "nBOOT0",    "nBOOT1", "nSWBOOT0"};
      // The M0 dialog keeps its boot bits in USER (0x08, 0x10 and 0x20) and adds no USER2 radios.
      AddRadio("nRST_PD", "RadBtnNtRstPD", texts::kNoReset, "RadBtnRstPD", texts::kResetPowerDown,
               kUser, 0x04, &UserPanel);
      AddRadio("nBOOT0", "RadBtnNtBT0", texts::kBoot0One, "RadBtnBT0", texts::kBoot0Zero, kUser,
               0x08, &UserPanel);
      AddRadio("nBOOT1", "RadBtnNtBT1", texts::kBoot1One, "RadBtnBT1", texts::kBoot1Zero, kUser,
               0x10, &UserPanel);
      AddRadio("nSWBOOT0", "RadBtnNtSWBT1", texts::kSwBoot0One, "RadBtnSWBT1", texts::kSwBoot0Zero,
               kUser, 0x20, &UserPanel);
      Rows.reserve(4);
      AddRow("ATR32xOptD0", "PnlD0", kData0);
      AddRow("ATR32xOptD1", "PnlD1", kData1);
      AddRow("ATR32xOptWP0", "PnlP0", kWrp0);
      AddRow("ATR32xOptWP1", "PnlP1", kWrp1);
      break;
  }
}

std::string_view OptionByteEditor::Caption() const {
  return texts::kEditorCaption;
}

std::string_view OptionByteEditor::LevelPanelName() const {
  // Every kind except N32x shares one level panel name.
  return kind_ == Kind::N32x ? "PanelATR32xROP" : "PanelNAT32xROP";
}

std::string_view OptionByteEditor::UserPanelName() const {
  switch (kind_) {
    case Kind::N32x:
      return "NATxOptUSER1";
    case Kind::G43x:
      return "N32GxOptUSER";
    case Kind::M0:
      break;
  }
  // Reached for M0 and for any kind the switch does not list.
  return "ATR32xOptUSER";
}

std::string_view OptionByteEditor::User2PanelName() const {
  switch (kind_) {
    case Kind::N32x:
      return "NATxOptUSER2";
    case Kind::G43x:
      return "N32GxOptUSER2";
    case Kind::M0:
      break;
  }
  // An empty view for M0, which matches the hidden User2Panel.
  return {};
}

// The inverse of KindFor, so SetLevel, LevelOf and User2Index see the layout of this dialog.
Layout OptionByteEditor::LayoutOfKind() const {
  switch (kind_) {
    case Kind::G43x:
      return Layout::G43x;
    case Kind::M0:
      return Layout::M0;
    case Kind::N32x:
      break;
  }
  return Layout::N32x;
}

void OptionByteEditor::AddRadio(std::string_view label, std::string_view oneName,
                                std::string_view oneCaption, std::string_view zeroName,
                                std::string_view zeroCaption, std::size_t index, std::uint8_t mask,
                                view::Control* panel) {
  // The One button starts checked until ShowImage sets both buttons from the image.
  Radios.push_back({label, oneName, zeroName, index, mask,
                    view::Control({.Text = std::string(oneCaption), .Checked = true}),
                    view::Control({.Text = std::string(zeroCaption)}), panel});
}

void OptionByteEditor::AddRow(std::string_view valueName, std::string_view panelNames,
                              std::size_t index) {
  // Its caption follows the level's and the USER rows' in the row labels.
  const std::string_view label = rowLabels_.at(4 + Rows.size());
  // The value panel shows "0xFF" and every bit panel shows 1 until ShowImage runs.
  BitRow row{label, valueName, panelNames, index, view::Control({.Text = "0xFF"}), {}};
  for (int bit = 0; bit < 8; ++bit) {
    row.Bits[static_cast<std::size_t>(bit)].SetText(fmt::format(texts::kBitPanel, bit, 1));
  }
  Rows.push_back(std::move(row));
}

// Kinds other than N32x keep the defaults of 560 and 660. For N32x, layoutBits 0x14 hides both the
// USER2 group and the bit-3 row and gives 424 and 520.
void OptionByteEditor::FormShow(std::uint8_t layoutBits) {
  // Only the N32x dialog reads the layout bits.
  if (kind_ == Kind::N32x) {
    const bool user2 = (layoutBits & kHideUser2) == 0;
    PanelUSER2.SetVisible(user2);
    ComBoxBOR.SetVisible(user2);
    User2Panel.SetVisible(user2);
    // Hides the three USER2 radio pairs and the USER 0x08 pair (nRST_PD/BOT), matching the panels
    // they belong to.
    for (RadioPair& pair : Radios) {
      if (pair.Index == User2Index(Layout::N32x)) {
        pair.One.SetVisible(user2);
        pair.Zero.SetVisible(user2);
      }
      if (pair.Index == kUser && pair.Mask == 0x08) {
        pair.One.SetVisible((layoutBits & kHideUserBit3) == 0);
        pair.Zero.SetVisible((layoutBits & kHideUserBit3) == 0);
      }
    }
    PanelRSTPD.SetVisible((layoutBits & kHideUserBit3) == 0);
    ButtonsTop = user2 ? 560 : 424;
    FormHeight = user2 ? 660 : 520;
  }
  // The backup is taken before any edit, so Cancel returns to the image as it was when the dialog
  // opened.
  backup_ = image_;
  ShowImage();
}

void OptionByteEditor::ShowImage() {
  const Layout layout = LayoutOfKind();
  ComBoxROP.SetItemIndex(static_cast<int>(LevelOf(image_, layout)));
  LevelPanel.SetText(LevelBytes(image_, layout));
  for (RadioPair& pair : Radios) {
    const bool one = (image_[pair.Index] & pair.Mask) != 0;
    pair.One.SetChecked(one);
    pair.Zero.SetChecked(!one);
  }
  UserPanel.SetText(ValueText(image_[kUser]));
  // The index is 0 only when the layout has no USER2, which keeps the USER2 panel and the BOR list
  // of M0 untouched.
  if (const std::size_t user2 = User2Index(layout); user2 != 0) {
    User2Panel.SetText(ValueText(image_[user2]));
    // BOR is bits 4 to 6 of USER2: 0xAF gives (0xAF >> 4) & 7 = 2.
    if (kind_ == Kind::N32x) ComBoxBOR.SetItemIndex((image_[user2] >> 4) & 7);
  }
  for (BitRow& row : Rows) {
    row.Value.SetText(ValueText(image_[row.Index]));
    for (int bit = 0; bit < 8; ++bit) {
      row.Bits[static_cast<std::size_t>(bit)].SetText(
          fmt::format(texts::kBitPanel, bit, (image_[row.Index] >> bit) & 1));
    }
  }
}

// Only item 2 asks the question, and it asks before the range check. An index outside 0 to 2
// returns without touching the image or the list.
void OptionByteEditor::ComBoxROPChange(int index) {
  const Layout layout = LayoutOfKind();
  if (index == 2 && !question_.ConfirmIrreversibleLevel(texts::kConfirmL2)) {
    ComBoxROP.SetItemIndex(1);  // the image keeps its level, the panel its text
    return;
  }
  if (index < 0 || index > 2) return;
  SetLevel(image_, layout, static_cast<Level>(index));
  ComBoxROP.SetItemIndex(index);
  LevelPanel.SetText(LevelBytes(image_, layout));
}

// The new byte is computed first and then stored through SetValue. For example, 0xFF with mask
// 0x04 and one false gives 0xFB.
void OptionByteEditor::SetBit(std::size_t index, std::uint8_t mask, bool one) {
  const std::uint8_t value = one ? static_cast<std::uint8_t>(image_[index] | mask)
                                 : static_cast<std::uint8_t>(image_[index] & ~mask);
  SetValue(image_, index, value);
}

// at() throws for an unknown pair index. Both buttons and the value panel of the owning byte are
// refreshed through the stored pointer.
void OptionByteEditor::RadioClick(std::size_t pair, bool one) {
  RadioPair& p = Radios.at(pair);
  SetBit(p.Index, p.Mask, one);
  p.One.SetChecked(one);
  p.Zero.SetChecked(!one);
  p.ValuePanel->SetText(ValueText(image_[p.Index]));
}

// The first pair whose either name matches wins. The click sets the bit to 1 only when the name is
// that of the One button.
bool OptionByteEditor::RadioClick(std::string_view buttonName) {
  for (std::size_t i = 0; i < Radios.size(); ++i) {
    if (Radios[i].OneName == buttonName || Radios[i].ZeroName == buttonName) {
      RadioClick(i, Radios[i].OneName == buttonName);
      return true;
    }
  }
  return false;
}

// The mask 0x8F keeps bits 7 and 0 to 3 and clears the BOR field. For example, USER2 0x8F with
// index 3 gives 0x8F + 48 = 0xBF.
void OptionByteEditor::ComBoxBORChange(int index) {
  const std::size_t user2 = User2Index(Layout::N32x);
  if (kind_ != Kind::N32x || index < 0 || index > 7) return;
  SetValue(image_, user2, static_cast<std::uint8_t>((image_[user2] & 0x8F) + index * 16));
  ComBoxBOR.SetItemIndex(index);
  User2Panel.SetText(ValueText(image_[user2]));
}

// Only records the selection and never changes the image. For example, bit 5 gives mask 0x20.
void OptionByteEditor::BitPanelMouseDown(std::size_t row, int bit) {
  if (row >= Rows.size() || bit < 0 || bit > 7) return;
  SelectedBitByte = static_cast<int>(row);
  SelectedBitMask = 1 << bit;
}

// Refreshes the value panel and only the bit panel of the selected bit.
void OptionByteEditor::ShowByte(std::size_t row) {
  BitRow& r = Rows[row];
  r.Value.SetText(ValueText(image_[r.Index]));
  for (int bit = 0; bit < 8; ++bit) {
    if (SelectedBitMask == 1 << bit) {
      r.Bits[static_cast<std::size_t>(bit)].SetText(
          fmt::format(texts::kBitPanel, bit, (image_[r.Index] >> bit) & 1));
    }
  }
}

// A negative SelectedBitByte turns into a huge size_t and is rejected by the bound check. With no
// panel pressed yet, the mask is 0 and the byte keeps its value.
void OptionByteEditor::N03Click() {
  const auto row = static_cast<std::size_t>(SelectedBitByte);
  if (row >= Rows.size()) return;
  SetBit(Rows[row].Index, static_cast<std::uint8_t>(SelectedBitMask), false);
  ShowByte(row);
}

void OptionByteEditor::N110Click() {
  const auto row = static_cast<std::size_t>(SelectedBitByte);
  if (row >= Rows.size()) return;
  SetBit(Rows[row].Index, static_cast<std::uint8_t>(SelectedBitMask), true);
  ShowByte(row);
}

void OptionByteEditor::BitBtnNGClick() {
  // Only the image is restored. The controls keep the text they showed.
  image_ = backup_;
}

}  // namespace px800::optionbytes
