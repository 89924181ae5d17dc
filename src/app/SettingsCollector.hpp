#pragma once

#include "app/ActionResult.hpp"
#include "app/Ui.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The job settings the window's controls hold: collected into the settings before a command
// sends them, and the small handlers that keep the controls consistent.
class SettingsCollector {
 public:
  SettingsCollector(const data::TargetInfo& target, data::JobSettings& job,
                    view::Presentation& view, Ui& ui)
      : target_(target), job_(job), view_(view), ui_(ui) {}

  // Reads every control into the settings and logs the serial-number line and the
  // "> Control Setting(Hex)" line. A serial-number field that is not a number, or one the job
  // cannot hold (a step above 65535, a start or address beyond 32 bits), is told to the
  // operator and ends the collection (what was collected before it stays): refused, and the
  // command starts nothing.
  ActionResult CollectSettings();
  // The settings a collection now would give, without telling or changing anything.
  data::JobSettings Collected() const;

  // ChkBoxAuto enables the two settle times.
  void ChkBoxAutoClick();
  // CheckBoxCtrl enables the count and switches the limit.
  void CheckBoxCtrlClick();
  // CheckBoxSN enables the serial-number fields and switches the serial numbers.
  void CheckBoxSNClick();

 private:
  const data::TargetInfo& target_;
  data::JobSettings& job_;
  view::Presentation& view_;
  Ui& ui_;
};

}  // namespace px800::app
