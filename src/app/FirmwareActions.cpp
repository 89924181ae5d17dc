#include "app/FirmwareActions.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/FileIo.hpp"

namespace px800::app {
namespace {

constexpr const char* kFirmwareFileName = "PX800LTR.FWR";
// The units restart into the new firmware before they are searched for again.
constexpr auto kRestartPause = std::chrono::milliseconds(500);

}  // namespace

std::filesystem::path FirmwareActions::File() const {
  return file_.empty() ? appDir_ / kFirmwareFileName : file_;
}

// No firmware: no upgrade starts, and every version a unit runs is accepted.
void FirmwareActions::Forget() {
  p_.Upgrade.SetFirmware(wire::Firmware{});
}

void FirmwareActions::ReadFirmwareFile(bool operatorPresent) {
  const std::filesystem::path file = File();
  // The default file is named as the operator knows it; another one by its path.
  const std::string name = file_.empty() ? std::string(kFirmwareFileName) : file.string();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    Forget();
    p_.View.log.LogLine(fmt::format(texts::kFirmwareNotFound, name));
    if (BoxWhenMissing && operatorPresent)
      p_.ui.Information(fmt::format(texts::kFirmwareNotFoundBox, name));
    return;
  }
  data::FileContents contents;
  std::string error;
  if (!data::ReadWholeFile(file.string(), contents, error)) {
    // No upgrade starts, and whoever asks why gets the reason.
    wire::Firmware unread;
    unread.Problem = error;
    p_.Upgrade.SetFirmware(unread);
    p_.View.log.LogLine(error);
    return;
  }
  const wire::Firmware firmware = wire::ReadFirmwareFile(contents.Bytes());
  p_.Upgrade.SetFirmware(firmware);
  // Only a file that can upgrade a unit says which units are too old: with a refused one, a
  // unit below its version could be neither upgraded nor used.
  p_.Identification.MinFirmwareVersion =
      firmware.Loaded ? firmware.MinVersion : link::FirmwareVersion{};
  if (!firmware.Loaded) {
    p_.View.log.LogLine(fmt::format(texts::kFirmwareRefused, name, firmware.Problem));
  }
}

int FirmwareActions::DoFirmwareUpgrade1Click() {
  std::error_code ec;
  if (!std::filesystem::exists(File(), ec)) {
    Forget();
    const std::string name = file_.empty() ? std::string(kFirmwareFileName) : File().string();
    p_.ui.Information(fmt::format(texts::kFirmwareNotFoundBox, name));
    return 0;
  }
  if (!p_.Upgrade.FirmwareLoaded()) {
    // A file put there after start-up is read now; one refused says why rather than blame
    // the units.
    ReadFirmwareFile();
    if (!p_.Upgrade.FirmwareLoaded()) {
      p_.ui.Information(
          fmt::format(texts::kFirmwareNotUsable, File().string(), p_.Upgrade.Loaded().Problem));
      return 0;
    }
  }
  int linked = 0;
  int started = 0;
  // Every unit that answered and is not at work, wherever it sits.
  for (int n = 1; n <= std::min(p_.DeviceCount(), kChannelCount); ++n) {
    link::Channel& ch = p_.Channels.At(n);
    if (!ch.LinkConnected) continue;
    ++linked;
    if (ch.ChannelBusy) continue;
    ch.RxLen = 0;
    p_.Upgrade.StartUpgrade(n);
    ++started;
  }
  if (linked == 0) p_.ui.Information(texts::kNoDeviceConnected);
  return started;
}

bool FirmwareActions::SearchAfterUpgrades() {
  link::FirmwareUpgrade& upgrade = p_.Upgrade;
  if (!upgrade.UpgradeRan) return false;
  for (int n = 1; n <= std::min(p_.DeviceCount(), kChannelCount); ++n) {
    if (upgrade.Upgrading(n)) return false;
  }
  upgrade.UpgradeRan = false;
  if (Pause) Pause(kRestartPause);
  if (FindDevices) FindDevices();
  return true;
}

}  // namespace px800::app
