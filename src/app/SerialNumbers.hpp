#pragma once

#include <functional>
#include <string_view>

#include "app/Ui.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The fixed serial data dialog (TConfigSNForm, "Config S/N Constant"): a constant text or
// byte sequence written into the flash image at an address before programming. Made once and
// reused, so its choices and text keep their last state.
class FixedDataDialog {
 public:
  FixedDataDialog(const data::TargetInfo& target, data::Images& images, Ui& ui,
                  std::function<void()> showFlashView)
      : target_(target), images_(images), ui_(ui), showFlashView_(std::move(showFlashView)) {}

  view::Control AddrEditSN{{.Text = "0x00000000", .Label = "数据存储首地址：   "}};
  view::Control RadioGrpSN{
      {.Text = " SN地址区域 ", .ItemIndex = 0, .Items = {"主数据地址区", "EEP数据地址区"}}};
  view::Control RadioGroupFM{
      {.Text = "数据格式", .ItemIndex = 0, .Items = {"字符串数据", "16进制数据"}}};
  view::Control EditDataSN{{.Label = "数据内容(16进制格式以空格分隔）：   "}};    // upper case
  view::Control ChkBoxSNEndin{{.Text = "数据保存为大端模式", .Visible = false}};  // no effect
  static constexpr std::string_view kCaption = "Config S/N Constant";

  // The address resets to the flash start; the rest keeps its last state.
  void FormShow();
  // The address follows the area chosen: the flash start, or the data area's.
  void RadioGrpSNClick();
  // OK: an empty text, or an address that is not a number, is told and the dialog stays open
  // (false); otherwise the data goes into the image and the dialog closes (true).
  bool BitBtnOKClick();
  // The bytes at the address's offset from the flash start, whichever area is chosen.
  // False, with a box, when the text has a character the chips cannot hold.
  bool ApplyFixedData(std::uint32_t address);

 private:
  const data::TargetInfo& target_;
  data::Images& images_;
  Ui& ui_;
  std::function<void()> showFlashView_;
};

// The serial numbers: the decimal display, the advance after each chip, the fixed data.
class SerialNumbers {
 public:
  SerialNumbers(const data::TargetInfo& target, data::JobSettings& job, data::Images& images,
                view::Presentation& view, Ui& ui, std::function<void()> showFlashView)
      : target_(target),
        job_(job),
        view_(view),
        ui_(ui),
        fixedData_(target, images, ui, std::move(showFlashView)) {}

  // SNEdit1 again in the other notation.
  void ChkBoxSNDPClick();
  // After the Auto sequence has completed a chip, with on-line numbering on: the next number.
  void AdvanceSerialNumber();
  // Opens the fixed-data dialog, once a chip and its data are there.
  void ButtonCfgSNClick();
  // "0x%08X", or the unsigned decimal when ChkBoxSNDP is checked.
  std::string SerialText(std::uint32_t value) const;

  FixedDataDialog& FixedData() { return fixedData_; }

 private:
  const data::TargetInfo& target_;
  data::JobSettings& job_;
  view::Presentation& view_;
  Ui& ui_;
  FixedDataDialog fixedData_;
};

}  // namespace px800::app
