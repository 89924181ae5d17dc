#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/ActionResult.hpp"
#include "app/FileFormat.hpp"
#include "app/ImageLoader.hpp"
#include "app/ImageViews.hpp"
#include "app/OptionByteActions.hpp"
#include "app/Ui.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "view/Clock.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The images' files: object files loaded into the flash image and the flash image saved
// again, the OTP data loaded and saved.
class ImageFiles {
 public:
  struct Parts {
    data::TargetInfo& Target;
    data::JobSettings& Job;
    data::Images& Images;
    view::Presentation& View;
    const view::Clock& Clock;
    Ui& ui;
    ImageLoader& Loader;
    ImageViews& Views;
    OptionByteActions& OptionBytes;
  };
  explicit ImageFiles(Parts parts) : p_(parts) {}

  // An object file into cleared images (fresh), or on top of what they hold; the summary and
  // the views follow. Refused, with its box, without a chip or when the file cannot be used.
  ActionResult Load(const std::string& path, bool fresh);
  // The flash image over the loaded range, written whole or not at all.
  ActionResult SaveFlash(const std::string& path, FileFormat format);
  // The same bytes, handed to write piece by piece; false when no image is loaded.
  bool WriteFlash(FileFormat format, const std::function<void(std::string_view)>& write) const;
  // An OTP data file into the data image: ".HEX", ".S19", anything else binary.
  ActionResult LoadOtp(const std::string& path);

  // Whether the station lets a loose file be loaded as the job; a refusal is the load's
  // result, said in the log and its box.
  std::function<ActionResult(const std::string& path)> Admitting;
  // The data image, the chip's data size of it, as a binary file.
  ActionResult SaveOtp(const std::string& path);

 private:
  ActionResult Admitted(const std::string& path);
  Parts p_;
};

}  // namespace px800::app
