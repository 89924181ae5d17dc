/*
 * Runs the File menu and dropped files. Each command checks that a chip is selected or an image is
 * loaded, asks the Ui for a file, and hands the chosen path to Host. SaveTargetOf turns a save
 * dialog's name and filter index into the path and format that Host writes.
 */
#include "app/FileMenu.hpp"

#include <algorithm>
#include <filesystem>

#include "app/Host.hpp"
#include "app/ImageLoader.hpp"
#include "app/texts.hpp"
#include "data/ObjectKind.hpp"

namespace px800::app {

SaveTarget SaveTargetOf(const SaveChoice& choice) {
  // A recognised extension wins over the filter, so "a.bin" saved with the Hex filter is still
  // written as binary.
  switch (data::ObjectKindOf(choice.Path, data::ExtensionRule::FirstThree)) {
    case data::ObjectKind::Bin:
      return {choice.Path, FileFormat::Bin};
    case data::ObjectKind::Hex:
      return {choice.Path, FileFormat::Hex};
    case data::ObjectKind::Srec:
      return {choice.Path, FileFormat::Srec};
    case data::ObjectKind::Unknown:
      break;
  }
  // An out-of-range filter index is pulled into 1..3, so 0 gives Bin and 5 gives Srec.
  const auto chosen = static_cast<FileFormat>(std::clamp(choice.Filter, 1, 3));
  SaveTarget target{choice.Path, chosen};
  // The suffix is appended only when the name has none: "out" with filter 2 becomes "out.hex",
  // while "out.txt" with filter 2 stays as it is and is written as hex.
  if (std::filesystem::path(choice.Path).extension().empty()) {
    target.Path += chosen == FileFormat::Hex    ? ".hex"
                   : chosen == FileFormat::Srec ? ".s19"
                                                : ".bin";
  }
  return target;
}

bool FileMenu::ChipSelected() {
  // On refusal the operator is told to select a chip first, and the caller does nothing more.
  if (host_.Target().ChipSelected) return true;
  ui_.Information(texts::kSelectChipFirst);
  return false;
}

void FileMenu::FileOpenBtnClick() {
  if (!ChipSelected()) return;
  if (const auto path = ui_.OpenFileName(dialogs::kOpenObject)) host_.FileOpenBtnClick(*path);
}

void FileMenu::SpdBtnLoadMoreClick() {
  if (!ChipSelected()) return;
  if (const auto path = ui_.OpenFileName(dialogs::kOpenObject)) host_.SpdBtnLoadMoreClick(*path);
}

void FileMenu::FileSaveBtnClick() {
  // With no image loaded, the save dialog never opens and no message is shown.
  if (!host_.Target().ImageLoaded) return;
  if (const auto choice = ui_.SaveFileName(dialogs::kSaveImage)) {
    const SaveTarget target = SaveTargetOf(*choice);
    host_.FileSaveBtnClick(target.Path, target.Format);
  }
}

void FileMenu::LoadOTPDataFile1Click() {
  if (!ChipSelected()) return;
  if (const auto path = ui_.OpenFileName(dialogs::kOpenOtp)) host_.LoadOTPDataFile1Click(*path);
}

void FileMenu::SaveOTPDatatoFile1Click() {
  // OTP data can be saved with no chip selected, unlike the loads.
  if (const auto choice = ui_.SaveFileName(dialogs::kSaveOtp)) {
    host_.SaveOTPDatatoFile1Click(choice->Path);
  }
}

void FileMenu::LoadOptionByteFile1Click() {
  if (!ChipSelected()) return;
  if (const auto path = ui_.OpenFileName(dialogs::kOpenObject)) {
    host_.LoadOptionByteFile1Click(*path);
  }
}

void FileMenu::SaveOptionByte1Click() {
  if (const auto choice = ui_.SaveFileName(dialogs::kSaveImage)) {
    const SaveTarget target = SaveTargetOf(*choice);
    host_.SaveOptionByte1Click(target.Path, target.Format);
  }
}

void FileMenu::SavetoProjectFile1Click() {
  // The checks come before the dialog; the save makes them again.
  if (!host_.Target().ChipSelected) {
    ui_.Information(texts::kNoChipForProject);
    return;
  }
  if (!host_.Target().ImageLoaded) {
    ui_.Information(texts::kNoDataForProject);
    return;
  }
  if (const auto choice = ui_.SaveFileName(dialogs::kSaveProject)) {
    host_.SavetoProjectFile1Click(choice->Path);
  }
}

void FileMenu::SpdBtnLdPrjClick() {
  if (const auto path = ui_.OpenFileName(dialogs::kOpenProject)) host_.SpdBtnLdPrjClick(*path);
}

void FileMenu::DropFile(const std::string& path) {
  // The extension is compared in upper case, so ".pvn" in any case loads as a project, and project
  // loads need no chip selected.
  if (UpperExtension(path) == ".PVN") {
    host_.SpdBtnLdPrjClick(path);
  } else if (ChipSelected()) {
    host_.FileOpenBtnClick(path);
  }
}

}  // namespace px800::app
