#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/JobSettings.hpp"
#include "view/Control.hpp"

namespace px800::app {

class Ui;

// The read-address dialog (TSetAddressForm, "Specify Read Address"): where the Read Address
// command reads and how much.
class ReadAddressDialog {
 public:
  ReadAddressDialog(data::JobSettings& job, Ui& ui) : job_(job), ui_(ui) {}

  view::Control EditAddr{{.Text = " 0x00000000", .Label = "设置需要读取的首地址：  "}};
  view::Control SpinEditRD{
      {.Label = "设置需要读取的数据长度：  ", .Value = 1024, .Min = 16, .Max = 4096, .Step = 16}};
  static constexpr std::string_view kCaption = "Specify Read Address";

  // The job's address, and its count as the spin edit takes it (0 shows as 16).
  void FormShow();
  // OK: the address (down to a multiple of 16) and the count into the job; an address that
  // is not a number is told and changes neither.
  void BitBtnOKClick();

 private:
  data::JobSettings& job_;
  Ui& ui_;
};

// The BIN offset dialog (TFormOfsAddr, "设置BIN文件偏移地址"): the absolute address a binary
// file's first byte goes to.
class OffsetDialog {
 public:
  view::Control EditOfsAddr{{.Text = "0x00008000", .Label = "设置BIN文件偏移地址：         "}};
  static constexpr std::string_view kCaption = "设置BIN文件偏移地址";

  // Opens showing the flash start.
  void FormShow(std::uint32_t flashStart);
  std::uint32_t FlashStart() const { return flashStart_; }
  // The offset from the flash start the text gives; nothing, with the reason in error, when
  // the text is not a number or lies below the flash start: then nothing is loaded.
  std::optional<std::uint32_t> BitBtn1Click(std::string& error) const;

 private:
  std::uint32_t flashStart_ = 0;
};

// What the About box shows.
struct AboutInfo {
  static constexpr std::string_view kCaption = "About";
  static constexpr std::string_view kProduct = "PX800LTR Flash MCU Programmer";
  static constexpr std::string_view kVersion = "Version V1.1";
};

// The number rule of the small dialogs: a 32-bit integer, blanks before it skipped, an
// optional sign, decimal or hexadecimal after "$", "0x" or "0X".
std::optional<std::uint32_t> DialogNumber(std::string_view text);

}  // namespace px800::app
