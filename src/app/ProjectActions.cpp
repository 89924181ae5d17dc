/*
 * Saves the current chip, job settings and images as a project file, and loads one back into the
 * target, job, images and window controls. A save gathers fields from TargetInfo and JobSettings,
 * builds the job header into the first 512 configuration bytes and writes atomically. A load reads
 * the whole file and refuses any code other than kProjectOk. Apply then overwrites state in a
 * fixed order: fields, job header, family flags, images, controls. Said logs every result and,
 * outside command-line mode, also shows it; optional hooks can refuse or follow a save or load.
 */
#include "app/ProjectActions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/FileIo.hpp"
#include "data/Gbk.hpp"
#include "link/Transmitter.hpp"

namespace px800::app {
namespace {

// Widths passed when names go into a project; the model name is cut with substr, and the other two
// go to ToGbk.
constexpr std::size_t kModelWidth = 16;
constexpr std::size_t kChipWidth = 20;
constexpr std::size_t kProductWidth = 48;
constexpr std::size_t kMaxFlash = 0x100000;  // a project holds the first MiB of flash
// Offset of the option-byte image inside the configuration section; Apply reads it back from
// there.
constexpr std::size_t kOptionBytesAt = 0x70;

// Little-endian: bytes 0x34 0x12 give 0x1234. The caller must keep at+1 inside b.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Two little-endian halves: bytes 78 56 34 12 give 0x12345678.
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

}  // namespace

ActionResult ProjectActions::Said(ActionResult result) {
  p_.View.log.LogLine(result.Text());
  // Command-line runs only log, so no box waits for a click.
  if (CommandLineMode) return result;
  // A success gets an information box; a failure is handed to Say.
  if (result) {
    p_.ui.Information(result.Text());
    return result;
  }
  return Say(p_.ui, std::move(result));
}

ActionResult ProjectActions::SavetoProjectFile1Click(const std::string& path) {
  if (!p_.Target.ChipSelected) {
    return Say(p_.ui, ActionResult::NotNow(std::string(texts::kNoChipForProject)));
  }
  if (!p_.Target.ImageLoaded) {
    return Say(p_.ui, ActionResult::NotNow(std::string(texts::kNoDataForProject)));
  }
  const view::MainControls& c = p_.View.controls;
  // Bit 0 comes from ChkBoxSNDP and bit 2 from SNOrderChk, so both checked gives 5;
  // RestoreSettingsControls reads bit 0 back.
  p_.Job.PrjFlags = static_cast<std::uint8_t>((c.ChkBoxSNDP.Checked() ? 1 : 0) |
                                              (c.SNOrderChk.Checked() ? 4 : 0));
  // The checksum must come first because SaveProjectFile copies it from the job; a failed
  // CollectSettings stops the save.
  p_.OptionBytes.ComputeOptionByteChecksum();
  if (ActionResult r = p_.Settings.CollectSettings(); !r) return r;
  return SaveProjectFile(path);
}

ActionResult ProjectActions::SaveProjectFile(const std::string& path) {
  const data::TargetInfo& t = p_.Target;
  const data::JobSettings& s = p_.Job;
  data::Project project;
  project.ProgModel = t.ProgModel;
  project.ModelName = std::string(data::ModelNameOf(t.ProgModel)).substr(0, kModelWidth);
  project.ChipName = data::ToGbk(t.ChipName, kChipWidth);
  project.ProductName = data::ToGbk(t.ProductName, kProductWidth);
  project.ChipSum = s.ChipSum;
  project.FileSum = s.FileSum;
  project.CountLimit = s.CountLimit;
  project.FileFirst = s.FileFirst;
  project.FileLast = s.FileLast;
  project.PrjFlags = s.PrjFlags;
  // Kilobytes to bytes: 64 KB gives 65536.
  project.FlashBytes = t.FlashSizeKB * 1024u;
  project.EepSize = t.EepSize;
  project.FlashStart = t.FlashStart;
  project.EepStart = t.EepStart;
  project.OptionByteAddress = t.OptionByteAddress;
  project.HasOtp = t.HasOtp;
  project.OtpNibble = t.OtpNibble;
  project.ChipChecksum = s.ChipChecksum();
  project.FlashCrc = s.FlashCrc;
  project.OtpSum = s.OtpSum;
  project.OtpCrc = s.OtpCrc;
  project.OptionByteSum = s.OptionByteSum;
  project.OptionByteChecksum = s.OptionByteChecksum;
  // The job header the units would get, as the configuration section.
  link::BuildJobHeader(std::span(project.Config).first<512>(), link::Job{t, s, p_.Images},
                       p_.Random);
  project.Flash.resize(project.FlashBytes);
  for (std::size_t i = 0; i < project.Flash.size(); ++i) {
    // Indexes wrap at kMaxFlash, so a flash larger than 1 MiB repeats the image from its start.
    project.Flash[i] = p_.Images.FlashImage[i % kMaxFlash];
  }
  if (t.HasOtp) {
    // The OTP section is the first EepSize bytes of the EEPROM image, clamped to the image's size.
    project.Otp.assign(
        p_.Images.EepImage.begin(),
        p_.Images.EepImage.begin() + std::min<std::size_t>(t.EepSize, p_.Images.EepImage.size()));
  }
  if (SavingBeside) {
    // Any reason SavingBeside returns stops the save before the file is touched.
    if (auto why = SavingBeside(path)) return Said(ActionResult::NotWritten(*why));
  }
  std::string error;
  if (!data::WriteFileAtomically(
          path, data::WriteProject(project, [this] { return p_.Random.Byte(); }), error)) {
    return Said(ActionResult::NotWritten(error));
  }
  return Said(ActionResult::Done(fmt::format(texts::kProjectCreated, path)));
}

ActionResult ProjectActions::LoadProject(const std::string& path) {
  const view::LocalTime now = p_.Clock.Now();
  // Logged before any check, so a refused load still leaves a line.
  p_.View.log.LogLine(fmt::format(texts::kProjectLoading, path, now.Year, now.Month, now.Day));
  if (Admitting) {
    // Admitting can refuse the file before it is read; its result is logged and shown.
    if (ActionResult admitted = Admitting(path); !admitted) return Said(std::move(admitted));
  }
  data::FileContents contents;
  // A file that cannot be read is said like a broken one: in the log, and in a box unless
  // nobody is there to close it.
  if (std::string error; !data::ReadWholeFile(path, contents, error)) {
    return Said(ActionResult::BadInput(error));
  }
  const data::ProjectRead read = data::ReadProject(contents.Bytes());
  // The result code's text serves both the success and failure messages.
  const std::string said(data::ProjectResultText(read.Code));
  // A broken file changes nothing of the job.
  if (read.Code != data::kProjectOk) return Said(ActionResult::BadInput(said));
  // Said runs before Apply, so the success message comes before the state changes.
  Said(ActionResult::Done(said));
  p_.Job.FileFromObject = false;
  Apply(read.Contents);
  if (LoadedBeside) {
    // LoadedBeside runs after Apply, so a refusal from it comes after the job has already changed.
    if (ActionResult beside = LoadedBeside(path); !beside) return Said(std::move(beside));
  }
  return ActionResult::Done(said);
}

void ProjectActions::Apply(const data::Project& project) {
  data::TargetInfo& t = p_.Target;
  data::JobSettings& s = p_.Job;
  t.ProgModel = project.ProgModel;
  t.ModelName = data::FromGbk(project.ModelName);
  t.ChipName = data::FromGbk(project.ChipName);
  t.ProductName = data::FromGbk(project.ProductName);
  // Bytes to kilobytes: 65536 gives 64.
  t.FlashSizeKB = static_cast<std::uint16_t>(project.FlashBytes / 1024);
  t.EepSize = project.EepSize;
  t.FlashStart = project.FlashStart;
  t.EepStart = project.EepStart;
  t.OptionByteAddress = project.OptionByteAddress;
  t.HasOtp = project.HasOtp;
  t.OtpNibble = project.OtpNibble;
  s.ChipSum = project.ChipSum;
  s.FileSum = project.FileSum;
  s.FileFirst = project.FileFirst;
  s.FileLast = project.FileLast;
  s.PrjFlags = project.PrjFlags;
  s.OptionByteSum = project.OptionByteSum;
  s.OptionByteChecksum = project.OptionByteChecksum;
  // This must follow the FlashStart and EepStart assignments because ApplyJobHeader computes
  // FlashEnd and EepEnd from them; it also sets ProgModel again from header byte 0x07.
  ApplyJobHeader(project.Config);
  // The family flags the job was made for, before anything looks at them.
  t.LowFlashWindow = (s.JobFlags6 & 0x01) != 0;
  t.IsG43xFamily = (s.JobFlags6 & 0x04) != 0;

  // The project is the whole job: images as it holds them, erased elsewhere.
  p_.Images.ClearFlashAndEep();
  for (std::size_t i = 0; i < project.Flash.size(); ++i) {
    // Wraps as the save does, so a flash section of 1 MiB or less lands at its own offsets.
    p_.Images.FlashImage[i % kMaxFlash] = project.Flash[i];
  }
  // Copies OptionByteImage.size() bytes from offset 0x70 of Config, which must reach that far.
  std::copy(project.Config.begin() + kOptionBytesAt,
            project.Config.begin() + kOptionBytesAt + p_.Images.OptionByteImage.size(),
            p_.Images.OptionByteImage.begin());
  for (std::size_t k = 0; k < project.Otp.size(); ++k) {
    // OTP bytes go into flash from EepStart rounded down to 16, wrapped at kMaxFlash: EepStart
    // 0x1F4 starts at 0x1F0. The EEPROM image takes only what fits.
    p_.Images.FlashImage[((t.EepStart & ~0xFu) + k) % kMaxFlash] = project.Otp[k];
    if (k < p_.Images.EepImage.size()) p_.Images.EepImage[k] = project.Otp[k];
  }
  t.ChipSelected = true;
  t.ImageLoaded = true;
  p_.Loader.TakeFromChip();  // the images are the project's own: nothing to judge

  view::MainControls& c = p_.View.controls;
  c.MCUNameEdit.SetText(t.ChipName);
  // The project's sizes, whatever chip was shown before (or none).
  c.lbFlashSize.SetText(fmt::format(texts::kFlashSizeApplied, t.FlashSizeKB));
  // With no EEPROM the label is emptied and hidden.
  c.lbEEPSize.SetText(t.EepSize != 0 ? fmt::format(texts::kEepSize, t.EepSize) : std::string());
  c.lbEEPSize.SetVisible(t.EepSize != 0);
  p_.ShowChipControls();
  if (p_.RefreshViews) p_.RefreshViews();
  p_.OptionBytes.ShowOptionBytes();
  c.ProductEdit.SetText(t.ProductName);
  RestoreSettingsControls();
  c.StatusBar[2].SetText(t.ProductName);
  c.StatusBar[0].SetText(fmt::format(texts::kStatusFileSum, s.FileChecksum()));
  // Shows the checksum stored in the project, not one recomputed from the job.
  c.StatusBar[1].SetText(fmt::format(texts::kStatusChipSum, project.ChipChecksum));
}

void ProjectActions::ApplyJobHeader(std::span<const std::uint8_t> h) {
  data::TargetInfo& t = p_.Target;
  data::JobSettings& s = p_.Job;
  // Offsets into the header built by link::BuildJobHeader; multi-byte fields are little-endian
  // through Get16 and Get32.
  t.ProgModel = h[0x07];
  t.ChipFamily = h[0x08];
  t.ChipSubType = h[0x09];
  s.AutoDetect = h[0x0B] != 0;
  s.PassThroughWord = Get16(h, 0x0C);
  s.UsedFlashKB = Get16(h, 0x18);
  s.FlashSizeCopy = Get16(h, 0x1A);
  s.BlockSize = Get16(h, 0x1C);
  s.JobFlags1 = h[0x24];
  s.JobFlags2 = h[0x25];
  s.JobFlags3 = h[0x26];
  s.JobFlags4 = h[0x27];
  s.JobFlags5 = h[0x28];
  s.JobFlags6 = h[0x29];
  s.PowerUpDelay = h[0x2E];
  s.ResetDelay = h[0x2F];
  s.InsertDelay = h[0x30];
  s.RemoveDelay = h[0x32];
  s.FlashCrc = Get16(h, 0x34);
  s.OtpCrc = Get16(h, 0x38);
  s.OtpSum = Get16(h, 0x3A);
  t.OptionByteCount = h[0x40];
  s.PassThroughByte = h[0x41];
  s.RunTime = Get16(h, 0x42);
  s.SnEnabled = h[0x44] != 0;
  s.SnStep = Get16(h, 0x46);
  s.SnAddress = Get32(h, 0x48);
  s.SnStart = Get32(h, 0x4C);
  s.CountLimitOn = h[0x54] != 0;
  s.CountLimit = Get32(h, 0x56);
  // Ends are inclusive: EepStart 0x1000 with 256 bytes gives 0x10FF. The flash end uses
  // UsedFlashKB: start 0x08000000 with 16 KB gives 0x08003FFF.
  t.EepEnd = t.EepStart + t.EepSize - 1;
  t.FlashEnd = t.FlashStart + s.UsedFlashKB * 1024u - 1;
}

void ProjectActions::RestoreSettingsControls() {
  view::MainControls& c = p_.View.controls;
  const data::JobSettings& s = p_.Job;
  c.ChkBoxSNDP.SetChecked((s.PrjFlags & 0x01) != 0);
  c.ChkBoxBlkEr.SetChecked((s.JobFlags5 & 0x01) != 0);
  c.ChkBoxTrimHSC.SetChecked((s.JobFlags1 & 0x08) != 0);
  // The voltage index is the low two bits capped at 1, so values 2 and 3 both show item 1.
  c.RadioGpVolt.SetItemIndex(std::min(s.JobFlags2 & 0x03, 1));
  // Option bytes are programmed when bit 5 is clear, unlike the OTP test below, which checks that
  // bit 4 is set.
  c.CheckBoxOpt.SetChecked((s.JobFlags2 & 0x20) == 0);
  c.CheckBoxOTP.SetChecked((s.JobFlags2 & 0x10) != 0);
  c.ChkBoxAuto.SetChecked(s.AutoDetect);
  // Each Click call after setting its control lets dependent controls follow, as a user's click
  // would.
  p_.Settings.ChkBoxAutoClick();
  // Delays are stored in units and shown scaled: insert and remove by 30, power-up, reset and run
  // time by 10, so an InsertDelay of 5 shows 150.
  c.SpinEditIn.SetValue(s.InsertDelay * 30);
  c.SpinEditOut.SetValue(s.RemoveDelay * 30);
  c.SpinEditVddTim.SetValue(s.PowerUpDelay * 10);
  c.SpinEditPWDTim.SetValue(s.ResetDelay * 10);
  c.SpinEditRTM.SetValue(s.RunTime * 10);
  // The reset index is the low two bits capped at 2.
  c.RadioGrpRST.SetItemIndex(std::min(s.JobFlags3 & 0x03, 2));
  c.ChkBoxVDD.SetChecked((s.JobFlags3 & 0x10) == 0);
  c.CheckBoxRun.SetChecked((s.JobFlags3 & 0x04) != 0);
  c.ChkBoxRunSHT.SetChecked((s.JobFlags3 & 0x80) != 0);
  // Erase directly travels in the job too; collecting it again must not lose it.
  c.ChkBoxEras.SetChecked((s.JobFlags4 & 0x20) != 0);
  // 0xFFFFFFFF shows as a count of 0 with the box cleared, the same as a limit of 0.
  if (s.CountLimit == 0xFFFFFFFF) {
    c.SpinEditNum.SetValue(0);
    c.CheckBoxCtrl.SetChecked(false);
  } else {
    c.SpinEditNum.SetValue(s.CountLimit);
    c.CheckBoxCtrl.SetChecked(s.CountLimit != 0);
  }
  p_.Settings.CheckBoxCtrlClick();
  c.SNOrderChk.SetChecked((s.JobFlags1 & 0x20) != 0);
  c.CheckBoxSN.SetChecked(s.SnEnabled);
  p_.Settings.CheckBoxSNClick();
  c.GainEdit.SetText(fmt::format("{}", s.SnStep));
  // ChkBoxSNDP was set from PrjFlags above; when checked, the start shows as signed decimal
  // (0xFFFFFFFF shows -1), otherwise as eight hex digits.
  c.SNEdit1.SetText(c.ChkBoxSNDP.Checked() ? fmt::format("{}", static_cast<std::int32_t>(s.SnStart))
                                           : fmt::format("0x{:08X}", s.SnStart));
  c.AddrEdit.SetText(fmt::format("0x{:08X}", s.SnAddress));
}

}  // namespace px800::app
