#pragma once

#include <string>
#include <string_view>

#include "app/FileFormat.hpp"
#include "app/Ui.hpp"

namespace px800::app {

class Host;

// The window's file dialogs, as the commands ask for them.
namespace dialogs {
inline constexpr FileDialogSpec kOpenObject{
    "",
    "All Files (*.*)|*.*|All Binary Files (*.Bin)|*.Bin|All Intel Hex Files (*.Hex)|*.Hex|All "
    "Motorola Hex Files(*.S19)|*.S19;|All Hex/Binary Files (*.Hex,*.S1*,*.Bin)|*.Hex;*.S1*;*.Bin",
    5, "*.BIN"};
// The format follows the name's extension; a name without one gets the filter's (SaveTargetOf).
inline constexpr FileDialogSpec kSaveImage{
    "",
    "All Binary Files(*.BIN)|*.BIN|Intel Hex Files(*.HEX)|*.HEX|Motorola S-record "
    "Files(*.mot)|*.S19",
    1, ""};
inline constexpr FileDialogSpec kSaveOtp{
    "",
    "All Binary Files(*.BIN)|*.BIN|Intel Hex Files(*.HEX)|*.HEX|Motorola S-record "
    "Files(*.mot)|*.S19",
    1, "*.bin"};
inline constexpr FileDialogSpec kOpenOtp{
    "",
    "All Binary Files (*.Bin)|*.bin|All Object Files(*.S19,*.HEX)|*.S19;*.HEX|All Hex/Binary "
    "Files (*.HEX,*.S1*,*.Bin)|*.Hex;*.S1*;*.Bin",
    1, ""};
inline constexpr FileDialogSpec kOpenProject{
    "Open Ostrel200xx Project File", "Ostrelxx Project Files(*.pvn)|*.pvn|All FIles(*.*)|*.*", 1,
    ""};
inline constexpr FileDialogSpec kSaveProject{
    "Save to Ostrel200xx Project File", "Ostrelxx Project File(*.pvn)|*.pvn|All FIles(*.*)|*.*", 1,
    "*.pvn"};
}  // namespace dialogs

// Where a save dialog's image or option bytes are written, and in what format. The name's
// extension decides when it names a format, as a load of the file will read it (a ".bin" is
// written binary whatever filter was chosen); a name without an extension gets the chosen
// filter's; any other name is written in the chosen filter's format as it stands.
struct SaveTarget {
  std::string Path;
  FileFormat Format = FileFormat::Bin;
};
SaveTarget SaveTargetOf(const SaveChoice& choice);

// The File menu's commands as the window runs them: each command's check, its file dialog,
// then the action on the file chosen. A cancelled dialog does nothing.
class FileMenu {
 public:
  FileMenu(Host& host, Ui& ui) : host_(host), ui_(ui) {}

  void FileOpenBtnClick();
  void SpdBtnLoadMoreClick();
  void FileSaveBtnClick();
  void LoadOTPDataFile1Click();
  void SaveOTPDatatoFile1Click();
  void LoadOptionByteFile1Click();
  void SaveOptionByte1Click();
  void SavetoProjectFile1Click();
  void SpdBtnLdPrjClick();
  // A file dropped on the window: a project file loads as "Load From Project File" would, any
  // other file as "Load Object File" would.
  void DropFile(const std::string& path);

 private:
  bool ChipSelected();

  Host& host_;
  Ui& ui_;
};

}  // namespace px800::app
