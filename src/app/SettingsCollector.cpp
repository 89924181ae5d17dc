/*
 * Copies the main window's controls into the job settings: flag bits, delays, the run time, the
 * count limit and the serial-number step, start and address. ReadControls does the reading both
 * for Collected, which works on a copy and leaves the job untouched, and for CollectSettings.
 * CollectSettings writes into the shared job, reports any field it could not take and logs the
 * resulting settings. The click handlers enable or disable the dependent controls and copy their
 * boxes' state into the job's flags.
 */
#include "app/SettingsCollector.hpp"

#include <cstdint>
#include <optional>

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

// Sets the bit when on, else clears it; the other bits stay as they were.
std::uint8_t WithBit(std::uint8_t flags, std::uint8_t bit, bool on) {
  return static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit);
}

// A serial-number field that could not be taken: not a number, or one the job cannot hold as
// written (so that the text shown and the job never differ).
struct BadField {
  const view::Control* Edit = nullptr;
  bool OutOfRange = false;
  std::int64_t Low = 0;
  std::int64_t High = 0;
};

// The controls into s. The first serial-number field that cannot be taken ends the reading and
// is returned, s keeping what was read before it.
BadField ReadControls(const view::MainControls& c, data::JobSettings& s) {
  // Any voltage choice but the first sets bit 0; the first choice clears both voltage bits.
  if (c.RadioGpVolt.ItemIndex() != 0) {
    s.JobFlags2 |= 0x01;
  } else {
    s.JobFlags2 &= static_cast<std::uint8_t>(~kVoltageBits);
  }
  s.JobFlags2 = WithBit(s.JobFlags2, kOptionBytesNotProgrammed, !c.CheckBoxOpt.Checked());
  s.JobFlags2 &= static_cast<std::uint8_t>(~kChipAttributeBits);
  s.JobFlags1 = WithBit(s.JobFlags1, kBigEndianSn, c.SNOrderChk.Checked());

  s.AutoDetect = c.ChkBoxAuto.Checked();
  // Whole-number division truncates: a spin value of 95 gives 3, and 29 gives 0.
  s.InsertDelay = static_cast<std::uint8_t>(c.SpinEditIn.Value() / 30);
  s.RemoveDelay = static_cast<std::uint8_t>(c.SpinEditOut.Value() / 30);
  s.PowerUpDelay = static_cast<std::uint8_t>(c.SpinEditVddTim.Value() / 10);
  s.ResetDelay = static_cast<std::uint8_t>(c.SpinEditPWDTim.Value() / 10);

  // JobFlags3 is rebuilt from the controls rather than edited; the reset choice's index goes into
  // the low bits as it stands.
  s.JobFlags3 = static_cast<std::uint8_t>((c.ChkBoxVDD.Checked() ? 0 : kKeepPower) |
                                          c.RadioGrpRST.ItemIndex() |
                                          (c.CheckBoxRun.Checked() ? kRunAfter : 0));
  s.JobFlags3 = WithBit(s.JobFlags3, kRunAndShut, c.ChkBoxRunSHT.Checked());
  s.JobFlags5 = WithBit(s.JobFlags5, kBlankError, c.ChkBoxBlkEr.Checked());
  s.RunTime = static_cast<std::uint16_t>(c.SpinEditRTM.Value() / 10);

  // A limit of 0 is none.
  s.CountLimit =
      c.CheckBoxCtrl.Checked() ? static_cast<std::uint32_t>(c.SpinEditNum.Value()) : 0xFFFFFFFF;
  s.CountLimitOn = c.CheckBoxCtrl.Checked() && s.CountLimit != 0;

  s.SnEnabled = c.CheckBoxSN.Checked();
  BadField bad;
  // The start may be shown as a signed decimal (a project's value of 0x80000000 or more).
  const auto number = [&bad](const view::Control& edit, int bits, std::int64_t low,
                             std::int64_t high) -> std::optional<std::int64_t> {
    const auto value = data::ParseInteger(edit.Text(), bits);
    if (value && *value >= low && *value <= high) return value;
    // OutOfRange is true only when the text parsed but fell outside low..high; otherwise the text
    // was not a number.
    bad = {&edit, value.has_value(), low, high};
    return std::nullopt;
  };
  const auto step = number(c.GainEdit, 32, 0, UINT16_MAX);
  if (!step) return bad;
  s.SnStep = static_cast<std::uint16_t>(*step);
  // The cast keeps the low 32 bits, so a start of -1 is stored as 0xFFFFFFFF.
  const auto start = number(c.SNEdit1, 64, INT32_MIN, UINT32_MAX);
  if (!start) return bad;
  s.SnStart = static_cast<std::uint32_t>(*start);
  const auto address = number(c.AddrEdit, 64, 0, UINT32_MAX);
  if (!address) return bad;
  s.SnAddress = static_cast<std::uint32_t>(*address);
  // Reached only when all three fields were taken, so a bad field leaves this bit as it was.
  s.JobFlags4 = WithBit(s.JobFlags4, kEraseDirect, c.ChkBoxEras.Checked());
  return bad;
}

}  // namespace

data::JobSettings SettingsCollector::Collected() const {
  // Works on a copy, so the job and the controls stay as they are.
  data::JobSettings settings = job_;
  ReadControls(view_.controls, settings);
  return settings;
}

ActionResult SettingsCollector::CollectSettings() {
  data::JobSettings& s = job_;
  const BadField bad = ReadControls(view_.controls, s);
  // This runs before the bad-field check, so a checked box with a limit of 0 is switched off even
  // when a field is refused.
  if (view_.controls.CheckBoxCtrl.Checked() && s.CountLimit == 0) {
    // A limit of none: the box goes off, and its handler with it.
    view_.controls.CheckBoxCtrl.SetChecked(false);
    CheckBoxCtrlClick();
  }
  if (bad.Edit != nullptr) {
    return Say(ui_, ActionResult::BadInput(
                        bad.OutOfRange ? fmt::format(texts::kNumberOutOfRange, bad.Edit->Label(),
                                                     bad.Edit->Text(), bad.Low, bad.High)
                                       : fmt::format(texts::kNotANumber, bad.Edit->Label(),
                                                     bad.Edit->Text())));
  }
  // Logged only after every field was taken; AutoDetect appears as 0x0F when on and 0 when off.
  view_.memo.Append(s.SnEnabled ? fmt::format(texts::kSnSettings, s.SnStart, s.SnAddress, s.SnStep)
                                : std::string(texts::kNoSn));
  view_.memo.Append("");
  view_.memo.Append(fmt::format(texts::kControlSetting, target_.ChipFamily, target_.ChipSubType,
                                target_.FlashSizeKB, target_.EepSize, s.JobFlags3, s.JobFlags1,
                                s.JobFlags2, s.AutoDetect ? 0x0F : 0, s.JobFlags4, s.JobFlags5,
                                s.JobFlags6, target_.OptionByteCount));
  return ActionResult::Done();
}

void SettingsCollector::ChkBoxAutoClick() {
  view::MainControls& c = view_.controls;
  c.SpinEditIn.SetEnabled(c.ChkBoxAuto.Checked());
  c.SpinEditOut.SetEnabled(c.ChkBoxAuto.Checked());
}

void SettingsCollector::CheckBoxCtrlClick() {
  view::MainControls& c = view_.controls;
  c.SpinEditNum.SetEnabled(c.CheckBoxCtrl.Checked());
  // Sets the job's flag straight from the box without looking at the count; CollectSettings
  // recomputes the flag from the count.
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
