#pragma once

#include <cstdint>

#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// What the window shows of the images: the summary lines and their check values, the
// status bar's checksums, and the rows of the flash and data views.
class ImageViews {
 public:
  ImageViews(const data::TargetInfo& target, data::JobSettings& job, const data::Images& images,
             view::Presentation& view)
      : target_(target), job_(job), images_(images), view_(view) {}

  // The flash's check values over from..to into the job, the summary lines, the status bar.
  void ShowFlashSummary(std::uint32_t from, std::uint32_t to);
  // The flash view's rows from..to.
  void ShowFlashView(std::uint32_t from, std::uint32_t to);
  // The data page: the OTP rows of a chip with OTP, the EEPROM rows of one with EEPROM, no
  // page otherwise.
  void ShowDataView();
  // The OTP's check values into the job and the log, and its rows.
  void ShowOtpView();
  // After the images changed: the summary, the grids when asked, the chip page in front.
  void Refresh(bool withGrids);

 private:
  void ShowEepRows(std::uint32_t firstAddress);

  const data::TargetInfo& target_;
  data::JobSettings& job_;
  const data::Images& images_;
  view::Presentation& view_;
};

}  // namespace px800::app
