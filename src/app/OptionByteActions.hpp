#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/ActionResult.hpp"
#include "app/FileFormat.hpp"
#include "app/Ui.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "optionbytes/Editor.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The window's actions on the option-byte image: the family defaults, the lines it logs,
// option-byte files, the "Program Option Byte" box, and the editor of the chip's family.
class OptionByteActions {
 public:
  OptionByteActions(data::TargetInfo& target, data::JobSettings& job, data::Images& images,
                    view::Presentation& view, Ui& ui);

  void SetDefaultOptionBytes();
  // The sum and its complement that a project keeps (frames compute their own).
  void ComputeOptionByteChecksum();
  void LogOptionBytes();
  // The two lines, unless the chip's option bytes cannot be programmed.
  void ShowOptionBytes();
  // The values of an image a unit read on a channel.
  void LogReadOptionBytes(int channel, std::span<const std::uint8_t> image);
  // Reads an option-byte file into the image; a file that cannot be read, or holds no
  // option bytes, is told and leaves the image as it was (refused). A read the operator
  // stopped at a bad line is refused as stopped: what came before the line may have been
  // taken, as the operator's Abort leaves it.
  ActionResult LoadOptionByteFile(const std::string& path, bool show);
  // "Program Option Byte" follows the image: checked when it differs from an erased L0 one,
  // and never for a chip whose option bytes cannot be programmed.
  void UpdateProgramOptionByteCheck();

  void ShowOptionByte1Click() { ShowOptionBytes(); }
  ActionResult LoadOptionByteFile1Click(const std::string& path);
  // Writes the image in the format chosen (raw for binary, records at the chip addresses for
  // HEX and S-record), so that the file loads back to the same image.
  ActionResult SaveOptionByte1Click(const std::string& path, FileFormat format);
  // The editor of the chip's family, shown by the front end.
  void ButtonOptClick();

  optionbytes::OptionByteEditor& Editor(optionbytes::OptionByteEditor::Kind kind) {
    return *editors_[static_cast<std::size_t>(kind)];
  }

 private:
  data::TargetInfo& target_;
  data::JobSettings& job_;
  data::Images& images_;
  view::Presentation& view_;
  Ui& ui_;
  std::array<std::unique_ptr<optionbytes::OptionByteEditor>, 3> editors_;
};

}  // namespace px800::app
