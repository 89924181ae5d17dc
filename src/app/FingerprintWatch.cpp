/*
 * Keeps the shown job fingerprint current without recomputing it on every change. The constructor
 * connects each covered control's Changed signal, including the hex and EEPROM views, to set
 * stale_. Refresh recomputes only when stale, and it writes the fingerprint control only when the
 * text differs from what it last showed.
 */
#include "app/FingerprintWatch.hpp"

#include "data/JobFingerprint.hpp"

namespace px800::app {

FingerprintWatch::FingerprintWatch(const data::TargetInfo& target, const data::Images& images,
                                   const SettingsCollector& settings, view::Presentation& view)
    : target_(target), images_(images), settings_(settings), view_(view) {
  view::MainControls& c = view.controls;
  for (view::Control* control :
       {&c.MCUNameEdit,  &c.RadioGpVolt,  &c.CheckBoxOpt,    &c.SNOrderChk,     &c.ChkBoxAuto,
        &c.SpinEditIn,   &c.SpinEditOut,  &c.SpinEditVddTim, &c.SpinEditPWDTim, &c.ChkBoxVDD,
        &c.RadioGrpRST,  &c.CheckBoxRun,  &c.ChkBoxRunSHT,   &c.ChkBoxBlkEr,    &c.SpinEditRTM,
        &c.CheckBoxCtrl, &c.SpinEditNum,  &c.CheckBoxSN,     &c.GainEdit,       &c.AddrEdit,
        &c.ChkBoxEras,   &c.StatusBar[0], &c.StatusBar[1],   &c.StatusBar[2]}) {
    control->Changed.Connect([this] { stale_ = true; });
  }
  c.HexViewer.Changed.Connect([this] { stale_ = true; });
  c.EEPDataView.Changed.Connect([this] { stale_ = true; });
}

std::uint32_t FingerprintWatch::Value() const {
  return data::JobFingerprint(target_, settings_.Collected(), images_,
                              RuleBytes ? RuleBytes() : std::string());
}

std::string FingerprintWatch::Text() const {
  return data::FingerprintText(Value());
}

bool FingerprintWatch::Refresh() {
  if (!stale_) return false;
  // Cleared before computing, so any change that comes in later marks the value stale again.
  stale_ = false;
  // Without a chip and its data there is no job to tell apart.
  const std::string text =
      target_.ChipSelected && target_.ImageLoaded ? Text() : std::string(kNoJob);
  // A setting changed and then changed back yields the same text, so the control is left alone and
  // false is returned.
  if (text == shown_) return false;
  shown_ = text;
  view_.controls.JobFingerprint.SetText(text);
  return true;
}

}  // namespace px800::app
