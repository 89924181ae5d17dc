/*
 * Ties the option-byte image in data::Images to the window: family defaults, checksums stored in
 * the job, log lines, option-byte files, the Program Option Byte box and one editor per family.
 * Every method works through the target, job and images references given at construction. The
 * three editors are built once and all edit the same shared image. A loaded file replaces the
 * image only when at least one byte was taken. Whether a chip's option bytes count as programmable
 * depends on OptionByteCount and LowFlashWindow.
 */
#include "app/OptionByteActions.hpp"

#include <fmt/format.h>

#include "app/ImageLoader.hpp"
#include "app/texts.hpp"
#include "data/FileIo.hpp"
#include "data/ObjectKind.hpp"
#include "optionbytes/OptionByteFile.hpp"
#include "optionbytes/OptionBytes.hpp"

namespace px800::app {

using optionbytes::OptionByteEditor;

OptionByteActions::OptionByteActions(data::TargetInfo& target, data::JobSettings& job,
                                     data::Images& images, view::Presentation& view, Ui& ui)
    : target_(target), job_(job), images_(images), view_(view), ui_(ui) {
  // Editor() indexes three slots by the kind's numeric value, so each kind listed here must
  // convert to 0, 1 or 2.
  for (const auto kind :
       {OptionByteEditor::Kind::N32x, OptionByteEditor::Kind::G43x, OptionByteEditor::Kind::M0}) {
    editors_[static_cast<std::size_t>(kind)] =
        std::make_unique<OptionByteEditor>(kind, images_.OptionByteImage, ui_);
  }
}

void OptionByteActions::SetDefaultOptionBytes() {
  optionbytes::SetDefaultOptionBytes(images_.OptionByteImage, target_);
}

void OptionByteActions::ComputeOptionByteChecksum() {
  // Stored in the job because SaveProjectFile copies OptionByteSum and OptionByteChecksum from
  // there.
  const optionbytes::Sums sums = optionbytes::ComputeOptionByteChecksum(images_.OptionByteImage);
  job_.OptionByteSum = sums.Sum;
  job_.OptionByteChecksum = sums.Checksum;
}

void OptionByteActions::LogOptionBytes() {
  view_.log.LogLine(optionbytes::SettingLine(images_.OptionByteImage));
  view_.log.LogLine(optionbytes::BufferLine(images_.OptionByteImage, target_.OptionByteCount));
}

void OptionByteActions::ShowOptionBytes() {
  if (!target_.LowFlashWindow) LogOptionBytes();
}

void OptionByteActions::LogReadOptionBytes(int channel, std::span<const std::uint8_t> image) {
  std::string bytes;
  for (const std::uint8_t b : optionbytes::ReadValues(image, target_.OptionByteCount)) {
    // Each value becomes two upper-case hex digits and a space: bytes 0xA5 and 0x5A give "A5 5A ".
    bytes += fmt::format("{:02X} ", b);
  }
  view_.log.LogLine(fmt::format(texts::kOptionBytesRead, channel, bytes));
}

ActionResult OptionByteActions::LoadOptionByteFile(const std::string& path, bool show) {
  // The kind comes from the path through ObjectKindOf under ExtensionRule::FirstThree; an unknown
  // kind is refused before the file is read.
  const optionbytes::FileKind kind = data::ObjectKindOf(path, data::ExtensionRule::FirstThree);
  if (kind == optionbytes::FileKind::Unknown) {
    return Say(ui_, ActionResult::BadInput(fmt::format(texts::kNotAnOptionByteFile, path)));
  }
  data::FileContents contents;
  // ReadFileOrSay has already shown the failure, so its result is returned as is.
  if (ActionResult r = ReadFileOrSay(ui_, path, contents); !r) return r;
  // Parsing goes into a value-initialized local image, so the shared image changes only after the
  // checks below.
  optionbytes::Image image{};
  const optionbytes::FileRead read = optionbytes::ReadOptionByteFile(
      kind, contents.Bytes(), target_.OptionByteAddress, image, AskAboutBadLines(ui_));
  // Built once because two paths return it; it is not passed to Say.
  const ActionResult stopped = ActionResult::Stopped(fmt::format(texts::kStoppedAtBadLine, path));
  if (read.Taken == 0) {
    // An all-erased image would read as read protection: nothing changes.
    if (read.Stopped) return stopped;
    // The message names the range searched: address A and kImageSize N give A to A+N-1, the
    // image's last byte.
    return Say(ui_, ActionResult::BadInput(
                        fmt::format(texts::kNoOptionBytesInFile, path, target_.OptionByteAddress,
                                    target_.OptionByteAddress + optionbytes::kImageSize - 1)));
  }
  images_.OptionByteImage = image;
  if (show) ShowOptionBytes();
  return read.Stopped ? stopped : ActionResult::Done();
}

void OptionByteActions::UpdateProgramOptionByteCheck() {
  // Programmable needs at least one option byte and no LowFlashWindow; otherwise the box is
  // cleared whatever the image holds.
  const bool programmable = target_.OptionByteCount > 0 && !target_.LowFlashWindow;
  view_.controls.CheckBoxOpt.SetChecked(programmable &&
                                        optionbytes::DiffersFromErased(images_.OptionByteImage));
}

ActionResult OptionByteActions::LoadOptionByteFile1Click(const std::string& path) {
  // The read depends on target_.OptionByteAddress, so loading is refused until a chip is selected.
  if (!target_.ChipSelected) {
    return Say(ui_, ActionResult::NotNow(std::string(texts::kSelectChipFirst)));
  }
  return LoadOptionByteFile(path, true);
}

ActionResult OptionByteActions::SaveOptionByte1Click(const std::string& path, FileFormat format) {
  // Any FileFormat other than Hex or Srec writes Bin.
  const optionbytes::FileKind kind = format == FileFormat::Hex    ? optionbytes::FileKind::Hex
                                     : format == FileFormat::Srec ? optionbytes::FileKind::Srec
                                                                  : optionbytes::FileKind::Bin;
  std::string error;
  if (!data::WriteFileAtomically(path,
                                 optionbytes::OptionByteFileContents(kind, images_.OptionByteImage,
                                                                     target_.OptionByteAddress),
                                 error)) {
    // A failed write is shown and returned as NotWritten; the image is left unchanged.
    return Say(ui_, ActionResult::NotWritten(error));
  }
  return ActionResult::Done();
}

void OptionByteActions::ButtonOptClick() {
  // The editor is picked from the target and laid out for its option-byte layout before the front
  // end shows it. The box is recomputed afterwards because the editor works on the shared image.
  OptionByteEditor& editor = Editor(OptionByteEditor::KindFor(target_));
  editor.FormShow(target_.OptionByteLayout);
  ui_.EditOptionBytes(editor);
  UpdateProgramOptionByteCheck();
}

}  // namespace px800::app
