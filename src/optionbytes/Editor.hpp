#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "optionbytes/OptionBytes.hpp"
#include "view/Control.hpp"

namespace px800::optionbytes {

// The question the L2 level asks before it is taken: OK (true) or Cancel.
class LevelQuestion {
 public:
  virtual ~LevelQuestion() = default;
  virtual bool ConfirmIrreversibleLevel(std::string_view text) = 0;
};

// The editing rules of the option-byte dialogs, one model per dialog (TN32xOptBForm,
// TN32G430xOptBForm, TNxM0OptBForm), for the windows to bind to. The model works directly on
// the image: every change writes a field's value and complement at once and shows the value
// again; Cancel puts back the copy taken when the dialog opened.
class OptionByteEditor {
 public:
  enum class Kind { N32x, G43x, M0 };  // TN32xOptBForm, TN32G430xOptBForm, TNxM0OptBForm

  // One bit of a byte, shown as a pair of radio buttons: the one that sets it to 1 first.
  struct RadioPair {
    std::string_view Label;  // the row's caption ("WDG_SW")
    std::string_view OneName;
    std::string_view ZeroName;
    std::size_t Index;  // the image byte
    std::uint8_t Mask;  // the bit
    view::Control One;
    view::Control Zero;
    view::Control* ValuePanel;  // the byte's value panel
  };
  // A byte edited bit by bit (Data0, Data1, WRP0...): its value panel and eight bit panels,
  // Bits[n] for bit n.
  struct BitRow {
    std::string_view Label;       // "Data 0"
    std::string_view ValueName;   // "ATR32xOptD0"
    std::string_view PanelNames;  // "PnlD0": its panels are PnlD0B7 ... PnlD0B0
    std::size_t Index;
    view::Control Value;
    std::array<view::Control, 8> Bits;
  };

  OptionByteEditor(Kind kind, Image& image, LevelQuestion& question);
  OptionByteEditor(const OptionByteEditor&) = delete;
  OptionByteEditor& operator=(const OptionByteEditor&) = delete;

  // The editor a chip gets: M0 for family 0x20, G43x for the N32G43x family, else N32x.
  static Kind KindFor(const data::TargetInfo& target);

  Kind GetKind() const { return kind_; }
  std::string_view Caption() const;
  const std::vector<std::string_view>& RowLabels() const { return rowLabels_; }
  std::string_view LevelPanelName() const;
  std::string_view UserPanelName() const;
  std::string_view User2PanelName() const;  // empty for the M0 dialog

  // The dialog's controls.
  view::Control ComBoxROP;
  view::Control LevelPanel;
  view::Control UserPanel;
  view::Control User2Panel;  // N32x and G43x
  view::Control ComBoxBOR;   // N32x only
  view::Control PanelUSER2;  // the USER2 group of the N32x dialog
  view::Control PanelRSTPD;  // the USER bit 3 row of the N32x dialog (and PanelRstPBT)
  int ButtonsTop = 560;      // OK and Cancel, and the dialog's height, by the layout bits
  int FormHeight = 660;
  std::vector<RadioPair> Radios;
  std::vector<BitRow> Rows;

  // Opening: the layout bits of the chip (N32x: 0x04 hides the USER2 group, 0x10 the USER
  // bit 3 row), the backup, every control from the image.
  void FormShow(std::uint8_t layoutBits);
  void ShowImage();
  // Level item 0 to 2; L2 asks first, and a Cancel leaves the image and shows item 1.
  void ComBoxROPChange(int index);
  void RadioClick(std::size_t pair, bool one);
  // By a button's name ("RadBtnIWGSW"); false when the dialog has no such button.
  bool RadioClick(std::string_view buttonName);
  void ComBoxBORChange(int index);
  // A press on a bit panel: row 0 to 5 (Data0, Data1, WRP0 ... WRP3), bit 0 to 7.
  void BitPanelMouseDown(std::size_t row, int bit);
  void N03Click();   // "0": clears the selected bit
  void N110Click();  // "1": sets it
  void BitBtnOKClick() {}
  void BitBtnNGClick();  // Cancel: the image as it was at opening

  int SelectedBitByte = 0;
  int SelectedBitMask = 0;

 private:
  void AddRadio(std::string_view label, std::string_view oneName, std::string_view oneCaption,
                std::string_view zeroName, std::string_view zeroCaption, std::size_t index,
                std::uint8_t mask, view::Control* panel);
  void AddRow(std::string_view valueName, std::string_view panelNames, std::size_t index);
  void ShowByte(std::size_t index);
  void SetBit(std::size_t index, std::uint8_t mask, bool one);
  Layout LayoutOfKind() const;

  Kind kind_;
  Image& image_;
  LevelQuestion& question_;
  Image backup_{};
  std::vector<std::string_view> rowLabels_;
};

}  // namespace px800::optionbytes
