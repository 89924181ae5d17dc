#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/Ui.hpp"
#include "link/Channel.hpp"
#include "link/FirmwareUpgrade.hpp"
#include "link/Identification.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The units' firmware file, read once at start-up; the menu's "Do Firmware Upgrade"; and the
// search again once every upgrade has ended, when the units have restarted into the new
// firmware.
class FirmwareActions {
 public:
  struct Parts {
    link::FirmwareUpgrade& Upgrade;
    link::Identification& Identification;
    link::Channels& Channels;
    view::Presentation& View;
    Ui& ui;
    const std::function<int()>& DeviceCount;  // the channels in use
  };
  explicit FirmwareActions(Parts parts) : p_(parts) {}

  // "PX800LTR.FWR" in the application folder, unless a front end names another file.
  void SetAppDir(const std::filesystem::path& appDir) { appDir_ = appDir; }
  void SetFile(std::filesystem::path file) { file_ = std::move(file); }
  std::filesystem::path File() const;

  // Start-up: reads and checks the file. A missing file is said in the pane and, unless
  // BoxWhenMissing is off or nobody is there to close it, in a box; a refused one in the
  // pane, with the reason.
  void ReadFirmwareFile(bool operatorPresent = true);
  bool BoxWhenMissing = true;

  // Upgrades every unit that is linked and idle; returns how many upgrades started.
  int DoFirmwareUpgrade1Click();

  // The 50-ms timer: when an upgrade has run and none is running any more, waits for the
  // units to restart and searches again. Returns whether it searched.
  bool SearchAfterUpgrades();
  std::function<void()> FindDevices;
  std::function<void(std::chrono::milliseconds)> Pause;

 private:
  void Forget();

  Parts p_;
  std::filesystem::path appDir_ = ".";
  std::filesystem::path file_;  // empty: the application folder's
};

}  // namespace px800::app
