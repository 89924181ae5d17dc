#include "app/SettingsCollector.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/TextNumbers.hpp"

namespace px800::app {
namespace {

constexpr std::uint8_t kVoltageBits = 0x03;
constexpr std::uint8_t kOptionBytesNotProgrammed = 0x20;
constexpr std::uint8_t kChipAttributeBits = 0xD0;  // bits 7, 6 and 4: clear for every chip
constexpr std::uint8_t kBigEndianSn = 0x20;
constexpr std::uint8_t kKeepPower = 0x10;
constexpr std::uint8_t kRunAfter = 0x04;
constexpr std::uint8_t kRunAndShut = 0x80;
constexpr std::uint8_t kBlankError = 0x01;
constexpr std::uint8_t kEraseDirect = 0x20;

std::uint8_t WithBit(std::uint8_t flags, std::uint8_t bit, bool on) {
  return static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit);
}

}  // namespace

bool SettingsCollector::Number(const view::Control& edit, int bits, std::int64_t& value) {
  const auto parsed = data::ParseInteger(edit.Text(), bits);
  if (parsed) {
    value = *parsed;
    return true;
  }
  ui_.Error(fmt::format(texts::kNotANumber, edit.Label(), edit.Text()));
  return false;
}

bool SettingsCollector::CollectSettings() {
  const view::MainControls& c = view_.controls;
  data::JobSettings& s = job_;

  if (c.RadioGpVolt.ItemIndex() != 0) {
    s.JobFlags2 |= 0x01;
  } else {
    s.JobFlags2 &= static_cast<std::uint8_t>(~kVoltageBits);
  }
  s.JobFlags2 = WithBit(s.JobFlags2, kOptionBytesNotProgrammed, !c.CheckBoxOpt.Checked());
  s.JobFlags2 &= static_cast<std::uint8_t>(~kChipAttributeBits);
  s.JobFlags1 = WithBit(s.JobFlags1, kBigEndianSn, c.SNOrderChk.Checked());

  s.AutoDetect = c.ChkBoxAuto.Checked();
  s.InsertDelay = static_cast<std::uint8_t>(c.SpinEditIn.Value() / 30);
  s.RemoveDelay = static_cast<std::uint8_t>(c.SpinEditOut.Value() / 30);
  s.PowerUpDelay = static_cast<std::uint8_t>(c.SpinEditVddTim.Value() / 10);
  s.ResetDelay = static_cast<std::uint8_t>(c.SpinEditPWDTim.Value() / 10);

  s.JobFlags3 = static_cast<std::uint8_t>((c.ChkBoxVDD.Checked() ? 0 : kKeepPower) |
                                          c.RadioGrpRST.ItemIndex() |
                                          (c.CheckBoxRun.Checked() ? kRunAfter : 0));
  s.JobFlags3 = WithBit(s.JobFlags3, kRunAndShut, c.ChkBoxRunSHT.Checked());
  s.JobFlags5 = WithBit(s.JobFlags5, kBlankError, c.ChkBoxBlkEr.Checked());
  s.RunTime = static_cast<std::uint16_t>(c.SpinEditRTM.Value() / 10);

  s.CountLimitOn = c.CheckBoxCtrl.Checked();
  s.CountLimit =
      c.CheckBoxCtrl.Checked() ? static_cast<std::uint32_t>(c.SpinEditNum.Value()) : 0xFFFFFFFF;
  if (s.CountLimit == 0) {
    // A limit of none: the box goes off, and its handler with it.
    view_.controls.CheckBoxCtrl.SetChecked(false);
    CheckBoxCtrlClick();
  }

  s.SnEnabled = c.CheckBoxSN.Checked();
  std::int64_t step = 0;
  std::int64_t start = 0;
  std::int64_t address = 0;
  if (!Number(c.GainEdit, 32, step)) return false;
  s.SnStep = static_cast<std::uint16_t>(step);
  if (!Number(c.SNEdit1, 64, start)) return false;
  s.SnStart = static_cast<std::uint32_t>(start);
  if (!Number(c.AddrEdit, 64, address)) return false;
  s.SnAddress = static_cast<std::uint32_t>(address);
  view_.memo.Append(s.SnEnabled ? fmt::format(texts::kSnSettings, s.SnStart, s.SnAddress, s.SnStep)
                                : std::string(texts::kNoSn));
  view_.memo.Append("");

  s.JobFlags4 = WithBit(s.JobFlags4, kEraseDirect, c.ChkBoxEras.Checked());
  view_.memo.Append(fmt::format(texts::kControlSetting, target_.ChipFamily, target_.ChipSubType,
                                target_.FlashSizeKB, target_.EepSize, s.JobFlags3, s.JobFlags1,
                                s.JobFlags2, s.AutoDetect ? 0x0F : 0, s.JobFlags4, s.JobFlags5,
                                s.JobFlags6, target_.OptionByteCount));
  return true;
}

void SettingsCollector::ChkBoxAutoClick() {
  view::MainControls& c = view_.controls;
  c.SpinEditIn.SetEnabled(c.ChkBoxAuto.Checked());
  c.SpinEditOut.SetEnabled(c.ChkBoxAuto.Checked());
}

void SettingsCollector::CheckBoxCtrlClick() {
  view::MainControls& c = view_.controls;
  c.SpinEditNum.SetEnabled(c.CheckBoxCtrl.Checked());
  job_.CountLimitOn = c.CheckBoxCtrl.Checked();
}

void SettingsCollector::CheckBoxSNClick() {
  view::MainControls& c = view_.controls;
  const bool on = c.CheckBoxSN.Checked();
  for (view::Control* control :
       {&c.SNEdit1, &c.GainEdit, &c.AddrEdit, &c.SNOrderChk, &c.ChkBoxPCSN}) {
    control->SetEnabled(on);
  }
  job_.SnEnabled = on;
}

}  // namespace px800::app
