#include "app/Host.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/ProjectFingerprint.hpp"
#include "app/texts.hpp"
#include "data/Checksums.hpp"
#include "data/ChipSelection.hpp"
#include "data/FileIo.hpp"
#include "data/JobFingerprint.hpp"
#include "data/ObjectFiles.hpp"

namespace px800::app {
namespace {

constexpr std::uint32_t kOtpBase = 0;
// The result file of unattended downloads, removed at every start.
constexpr const char* kDownloadResultFile = "ResDW.Txt";

}  // namespace

Host::Host(const view::Clock& clock, Ui& ui, link::Transport& transport, link::RandomSource& random)
    : clock_(clock),
      ui_(ui),
      random_(random),
      view_(clock),
      transmitter_(channels_, link::Job{target_, job_, images_}, transport, random),
      operations_(channels_, messages_, transmitter_, target_, job_, images_, view_, ui),
      upgrade_(channels_, messages_, view_, transport, random) {
  receiver_.SetLinkHandler(
      [this](int channel, std::size_t length) { identification_.LinkHandler(channel, length); });
  receiver_.SetResponseHandler(
      [this](int channel, std::size_t length) { operations_.ResponseHandler(channel, length); });
  // After a read-back the images hold what the chip gave.
  operations_.RefreshViews = [this] {
    loader_.TakeFromChip();
    RefreshViews(true);
  };
  operations_.ShowDataView = [this] { ShowDataView(); };
  operations_.LogReadOptionBytes = [this](int channel) {
    optionBytes_.LogReadOptionBytes(channel, channels_.At(channel).ReadData);
  };
  operations_.AdvanceSerialNumber = [this] { serialNumbers_.AdvanceSerialNumber(); };
  // The job each command sends, in the log and in the record.
  dispatch_.Starting = [this](Command) {
    const std::string fingerprint =
        data::FingerprintText(data::JobFingerprint(target_, job_, images_));
    view_.log.LogLine(fmt::format(texts::kJobFingerprint, fingerprint));
    record_.SetFingerprint(fingerprint);
    fingerprint_.Sent = fingerprint;
  };
  // Every operation that ends reaches the production record, and the results shown.
  dispatch_.Started = [this](int channel, Command command) {
    record_.Started(channel, command, dispatch_.Retrying());
    results_.Started(channel, command);
  };
  messages_.OperationEnded = [this](const link::Outcome& outcome) {
    upgrade_.OperationEnded(outcome.Channel);
    record_.Ended(outcome);
    results_.Ended(outcome);
  };
  messages_.ChipCompleted = [this](int channel, std::uint8_t result, std::string_view line) {
    record_.StandAloneChip(channel, result, line);
  };
  // A unit with old firmware, or in its loader, takes the firmware file's; its
  // acknowledgements come to the connected-mode handler.
  identification_.StartUpgrade = [this](int channel) { upgrade_.AutoUpgrade(channel); };
  operations_.OtherStep = [this](int channel, std::uint8_t status) {
    if (channels_.At(channel).OpState == link::kOpUpgrade) upgrade_.UpgradeStep(status, channel);
  };
  firmware_.FindDevices = [this] { Search(true); };
  scans_.Log = [this](const std::string& line) { view_.log.LogLine(line); };
  // A fingerprint that does not match leaves the job loaded now as it is.
  scans_.OpenProject = [this](const std::filesystem::path& project,
                              std::optional<std::uint32_t> expected, std::string& why) {
    if (expected) {
      const auto actual = ProjectFingerprint(project, why);
      if (!actual) return false;
      if (*actual != *expected) {
        why = fmt::format(texts::kFingerprintDiffers, data::FingerprintText(*actual),
                          data::FingerprintText(*expected));
        return false;
      }
    }
    // No box to click away on a line where people scan: the pane has the load's line.
    const bool quiet = std::exchange(projects_.CommandLineMode, true);
    const bool loaded = LoadProject(project.string());
    projects_.CommandLineMode = quiet;
    if (!loaded) why = projects_.LastResult();
    return loaded;
  };
  firmware_.Pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  // The window's start-up: the option-byte defaults, then the device layer's start.
  optionBytes_.SetDefaultOptionBytes();
  ResetChannelState();
}

void Host::ResetChannelState() {
  target_ = data::TargetInfo{};
  data::JobSettings settings;
  settings.BlockSize = 0;
  settings.CountLimitOn = false;
  settings.SnEnabled = false;
  settings.AutoDetect = false;
  job_ = settings;
  identification_.LinkedCount = 0;
  operations_.DownloadDoneCount = 0;
  for (int n = 1; n <= kChannelCount; ++n) {
    link::Channel& ch = channels_.At(n);
    ch.RxLen = 0;
    ch.OpArea = 0;
    ch.BlockIndex = 0;
    ch.BlockCount = 0;
    ch.OkCount = 0;
    ch.NgCount = 0;
    ch.RxTimeout = 200;
    ch.OpState = link::kOpIdle;
    ch.GaugeCreep = false;
    ch.ChannelBusy = false;
    ch.LinkConnected = false;
    ch.AutoChain = false;
  }
}

void Host::FormShow(const std::filesystem::path& appDir, std::span<const std::string> args) {
  appDir_ = appDir;
  firmware_.SetAppDir(appDir);
  logFiles_.SetAppDir(appDir);
  scans_.SetAppDir(appDir);
  record_.SetFolder(appDir / "records");
  view::MainControls& c = view_.controls;
  c.PageControlSet.SetItemIndex(0);
  view_.memo.Append("");
  logFiles_.ReadLogConfig();
  record_.SetEnabled(logFiles_.Dialog().CheckBoxRecord.Checked());
  // The window's first state: no chip, the settings' start values, erased images.
  c.ViewPageCtrl.SetItemIndex(0);
  target_ = data::TargetInfo{};
  job_ = data::JobSettings{};
  c.MCUNameEdit.SetText(std::string(texts::kChooseChip));
  c.TabSheetEEP.SetVisible(false);
  images_.ClearFlashAndEep();
  optionBytes_.SetDefaultOptionBytes();
  target_.ProgModel = 26;
  ResetChannelState();
  if (LoadPortList) LoadPortList();
  std::error_code ec;
  std::filesystem::remove(appDir / kDownloadResultFile, ec);
  view::ArrangeGauges(view_.gauges, DeviceCount());
  view_.log.LogLine(texts::kHello);
  // An unattended run ("OFF") has nobody to close a box: its messages go to the log alone.
  unattended_.TakeCommandLine(args);
  firmware_.ReadFirmwareFile(!unattended_.ExitAfterDownload());
  // The first device search, from the 50-ms timer once the window is up.
  SearchPending = true;
}

void Host::ScanClick(std::string_view text) {
  scans_.Scan(text);
  record_.SetOperator(scans_.Operator());
  record_.SetLot(scans_.Lot());
  view_.controls.StationOperator.SetText(scans_.Operator());
  view_.controls.StationLot.SetText(scans_.Lot());
}

void Host::ConfigLogFile1Click() {
  ui_.ShowLogConfigDialog(logFiles_.Dialog());
  logFiles_.FormClose();
  record_.SetEnabled(logFiles_.Dialog().CheckBoxRecord.Checked());
}

void Host::FormClose() {
  if (ClosePorts) ClosePorts();
  logFiles_.WriteLogFile();
}

void Host::Timer1Timer() {
  replyCountdown_.Tick();
  unattended_.CheckDownloadsEnded(appDir_);
  // Another job: the counters start again.
  if (fingerprint_.Refresh()) results_.JobChanged();
}

bool Host::Timer2Timer() {
  if (SearchPending) {
    SearchPending = false;
    Search();
  }
  if (identification_.LinkedCount >= DeviceCount()) {
    unattended_.AllAnswered();
    return false;
  }
  unattended_.StillWaiting();
  firmware_.SearchAfterUpgrades();
  return true;
}

void Host::Search(bool afterUpgrades) {
  results_.ClearVerdicts();
  if (!afterUpgrades) upgrade_.NewRound();
  unattended_.Searched();
  if (FindDevices) FindDevices();
}

void Host::ReceiveData(int channel, std::span<const std::uint8_t> bytes) {
  receiver_.ReceiveData(channel, bytes);
}

void Host::ChipMenuClick(std::string_view caption) {
  data::SelectMenuChip(target_, job_, caption);
  // The full selection runs even when the entry's name is already shown: the entry itself
  // leaves flash at address 0, which only the selection maps to the chip's real range.
  view_.controls.MCUNameEdit.SetText(target_.ChipName);
  MCUNameEditChange();
  view_.controls.lbFlashSize.SetText(fmt::format(texts::kFlashSizeMenu, target_.FlashSizeKB));
  if (target_.EepSize != 0) {
    view_.controls.lbEEPSize.SetText(fmt::format(texts::kEepSize, target_.EepSize));
  }
}

void Host::MCUNameEditChange() {
  view::MainControls& c = view_.controls;
  if (target_.ChipSelected) {
    c.HexViewer.Clear();
    target_.ImageLoaded = false;
    c.ButtonOpt.SetVisible(true);
    c.CheckBoxOpt.SetEnabled(true);
    c.ChkBoxEnROP.SetVisible(false);
    c.ChkBoxEnROP.SetChecked(false);
    c.ChkBoxTrimHSC.SetVisible(false);
    view_.log.LogLine(fmt::format(texts::kChipSelected, target_.ChipName));
    optionBytes_.SetDefaultOptionBytes();
    ApplyChipSelection();  // interface voltage back to 3.3 V, enabled
    c.CheckBoxOTP.SetChecked(false);
  }
  ShowChipControls();
}

void Host::ShowChipControls() {
  view::MainControls& c = view_.controls;
  if (target_.ChipSelected) {
    for (view::Control* otp :
         {&c.CheckBoxOTP, &c.TabSheetEEP, &c.ReadOTPMemory1, &c.WriteOTPDataMemory1,
          &c.SaveOTPDatatoFile1, &c.LoadOTPDataFile1}) {
      otp->SetVisible(target_.HasOtp);
    }
    c.CheckBoxOpt.SetEnabled(!target_.LowFlashWindow);
    c.ButtonOpt.SetEnabled(!target_.LowFlashWindow);
  }
  const bool hasOptionBytes = target_.OptionByteCount > 0;
  c.CheckBoxOpt.SetVisible(hasOptionBytes);
  // Option bytes that cannot be programmed are never asked for.
  c.CheckBoxOpt.SetChecked(hasOptionBytes && !target_.LowFlashWindow);
  c.WriteOptionByte1.SetVisible(hasOptionBytes);
  c.ReadOptionByte1.SetVisible(hasOptionBytes);
  c.ButtonOpt.SetVisible(target_.ChipSelected && hasOptionBytes);
}

void Host::ApplyChipSelection() {
  data::ApplyChipSelection(target_, job_);
  view_.controls.RadioGpVolt.SetItemIndex(0);
  view_.controls.RadioGpVolt.SetEnabled(true);
  view_.controls.lbFlashSize.SetText(fmt::format(texts::kFlashSizeApplied, target_.FlashSizeKB));
}

void Host::SelectFlashRange(std::uint32_t flashStart, std::uint16_t flashSizeKB) {
  target_.ChipSelected = true;
  target_.ImageLoaded = false;
  target_.FlashStart = flashStart;
  target_.FlashSizeKB = flashSizeKB;
  target_.FlashEnd = flashStart + flashSizeKB * 1024u - 1;
  job_.UsedFlashKB = flashSizeKB;
  job_.FlashSizeCopy = flashSizeKB;
}

void Host::FileOpenBtnClick(const std::string& path) {
  LoadFile(path, true);
}

void Host::SpdBtnLoadMoreClick(const std::string& path) {
  LoadFile(path, false);
}

void Host::LoadFile(const std::string& path, bool fresh) {
  if (!target_.ChipSelected) {
    ui_.Information(texts::kSelectChipFirst);
    return;
  }
  if (!loader_.Load(path, fresh)) return;
  data::TrimFlashEnd(target_, job_, images_);
  ShowFlashSummary(target_.FlashStart, target_.FlashEnd);
  ShowFlashView(target_.FlashStart, target_.FlashEnd);
  ShowDataView();
  view_.controls.ViewPageCtrl.SetItemIndex(0);
  // The file may have filled the option-byte window.
  optionBytes_.UpdateProgramOptionByteCheck();
}

bool Host::WriteFlashImage(FileFormat format, const std::function<void(std::string_view)>& write) {
  if (!target_.ImageLoaded) return false;
  const std::uint32_t first = target_.FlashStart;
  const std::uint32_t last = target_.FlashEnd;
  // Text goes out a piece at a time, as it is made.
  std::string text;
  const data::Flush flush = [&write](std::string_view piece) { write(piece); };
  switch (format) {
    case FileFormat::Bin: {
      const data::ByteView bytes = data::BinFileBytes(images_.FlashImage, 0, last - first);
      write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      break;
    }
    case FileFormat::Hex:
      data::WriteHexFile(text, images_.FlashImage, first, last, first, flush);
      break;
    case FileFormat::Srec:
      data::WriteSrecFile(text, images_.FlashImage, first, last, first, flush);
      break;
  }
  write(text);
  return true;
}

bool Host::FileSaveBtnClick(const std::string& path, FileFormat format) {
  if (!target_.ImageLoaded) return false;
  data::AtomicFile file(path);
  std::string error;
  if (!file.Open(error)) {
    ui_.Error(error);
    return false;
  }
  WriteFlashImage(format, [&file](std::string_view bytes) { file.Write(bytes); });
  if (!file.Commit(error)) {
    ui_.Error(error);
    return false;
  }
  return true;
}

void Host::LoadOTPDataFile1Click(const std::string& path) {
  if (!target_.ChipSelected) {
    ui_.Information(texts::kSelectChipFirst);
    return;
  }
  data::FileContents contents;
  if (!ReadFileOrSay(ui_, path, contents)) return;
  images_.EepImage.fill(data::kErased);
  const view::LocalTime now = clock_.Now();
  view_.memo.Append(fmt::format(
      texts::kOtpLoaded, path, fmt::format("{:04}-{:02}-{:02}", now.Year, now.Month, now.Day),
      fmt::format("{:02}:{:02}:{:02}", now.Hour, now.Minute, now.Second)));
  const data::LoadTarget into{images_.EepImage, kOtpBase, images_.OptionByteImage,
                              target_.OptionByteAddress};
  // Not data::ObjectKindOf: OTP data files have their own rule, older than the object
  // files' (".HEX", exactly ".S19", anything else binary), and files made for it rely on it.
  const std::string extension = UpperExtension(path);
  if (extension == ".HEX") {
    data::ReadHexFile(contents.Text(), into, AskAboutBadLines(ui_));
  } else if (extension == ".S19") {
    data::ReadSrecFile(contents.Text(), into, AskAboutBadLines(ui_));
  } else {
    // A binary file longer than the data image is loaded as far as it fits; the operator is
    // told.
    const std::size_t size = contents.Bytes().size();
    const data::BinResult bin = data::ReadBinFile(contents.Bytes(), images_.EepImage, 0);
    if (bin.Count < size) ui_.Error(fmt::format(texts::kBinaryCut, path, size, bin.Count, 0));
  }
  ShowOtpView();
}

bool Host::SaveOTPDatatoFile1Click(const std::string& path) {
  const data::ByteView bytes = target_.EepSize == 0
                                   ? data::ByteView{}
                                   : data::BinFileBytes(images_.EepImage, 0, target_.EepSize - 1u);
  std::string error;
  if (!data::WriteFileAtomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                 error)) {
    ui_.Error(error);
    return false;
  }
  return true;
}

void Host::ShowFlashSummary(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t start = target_.FlashStart;
  job_.FlashCrc = data::DataCrc16(images_.FlashImage, from - start, to - start);
  job_.ChipSum = data::DataSum32(images_.FlashImage, from - start, to - start);

  view::InfoMemo& memo = view_.memo;
  memo.Append("");
  memo.Append(fmt::format(texts::kFlashFirst, start));
  memo.Append(fmt::format(texts::kFlashLast, start + target_.FlashSizeKB * 1024u - 1));
  if (job_.FileFromObject) {
    memo.Append("");
    memo.Append(fmt::format(texts::kFileFirst, job_.FileFirst));
    memo.Append(fmt::format(texts::kFileLast, job_.FileLast));
  }
  memo.Append("");
  memo.Append(fmt::format(texts::kFlashCrc, job_.FlashCrc));
  memo.Append(fmt::format(texts::kFlashAcc, job_.ChipChecksum()));
  if (target_.EepSize != 0) {
    memo.Append("");
    memo.Append(fmt::format(texts::kEepFirst, target_.EepStart));
    memo.Append(fmt::format(texts::kEepLast, target_.EepEnd));
  }
  memo.Append("");
  memo.Append(fmt::format(texts::kDataEnd, target_.FlashEnd));

  view_.controls.StatusBar[0].SetText(fmt::format(texts::kStatusFileSum, job_.FileChecksum()));
  view_.controls.StatusBar[1].SetText(fmt::format(texts::kStatusChipSum, job_.ChipChecksum()));
}

void Host::ShowFlashView(std::uint32_t from, std::uint32_t to) {
  const std::size_t length = std::size_t{to} + 1 - from;
  const std::size_t rows = to < from ? 0 : (length + 15) / 16;
  const std::uint32_t firstAddress = from & ~0xFu;
  const std::size_t firstIndex = (std::size_t{from - target_.FlashStart} / 16) * 16;
  const data::Images::FlashBuffer& flash = images_.FlashImage;
  view_.controls.HexViewer.Show(rows, [&flash, firstAddress, firstIndex](std::size_t r) {
    view::HexView::RowBytes row;
    row.Address = firstAddress + static_cast<std::uint32_t>(16 * r);
    const std::size_t index = firstIndex + 16 * r;
    row.Count = index < flash.size() ? std::min<std::size_t>(16, flash.size() - index) : 0;
    std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(std::min(index, flash.size())),
                row.Count, row.Bytes.begin());
    return row;
  });
}

void Host::ShowDataView() {
  if (target_.HasOtp) {
    ShowOtpView();
    return;
  }
  view::MainControls& c = view_.controls;
  if (target_.EepSize == 0) {
    c.TabSheetEEP.SetVisible(false);
    return;
  }
  ShowEepRows(target_.EepStart);
}

void Host::ShowEepRows(std::uint32_t firstAddress) {
  view::MainControls& c = view_.controls;
  c.TabSheetEEP.SetText(std::string(texts::kOtpPage));
  c.TabSheetEEP.SetVisible(true);
  const auto& eep = images_.EepImage;
  c.EEPDataView.Show(
      std::min<std::size_t>(target_.EepSize, eep.size()) / 16, [&eep, firstAddress](std::size_t r) {
        view::HexView::RowBytes row;
        row.Address = firstAddress + static_cast<std::uint32_t>(16 * r);
        std::copy_n(eep.begin() + static_cast<std::ptrdiff_t>(16 * r), 16, row.Bytes.begin());
        return row;
      });
}

void Host::ShowOtpView() {
  const std::uint32_t last = target_.EepSize - 1u;  // no range when the chip has no data area
  job_.OtpCrc = data::DataCrc16(images_.EepImage, 0, last);
  job_.OtpSum = static_cast<std::uint16_t>(data::DataSum32(images_.EepImage, 0, last));
  view_.log.LogLine(fmt::format(texts::kOtpCrc, job_.OtpCrc));
  view_.log.LogLine(fmt::format(texts::kOtpAcc, job_.OtpSum));
  ShowEepRows(kOtpBase);
}

void Host::RefreshViews(bool withGrids) {
  fingerprint_.MarkChanged();
  ShowFlashSummary(target_.FlashStart, target_.FlashEnd);
  if (withGrids) {
    ShowFlashView(target_.FlashStart, target_.FlashEnd);
    ShowDataView();
  }
  view_.controls.ViewPageCtrl.SetItemIndex(0);
}

}  // namespace px800::app
