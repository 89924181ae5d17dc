/*
 * Loads object files into a staging copy of the images and keeps them only when some data reaches
 * the selected chip's flash. Load checks the file kind and opens the file, then prepares staging:
 * erased images that keep the option bytes for a fresh load, or a copy of the current images
 * otherwise. Place parses HEX or S-record text, or copies a binary at an offset the operator
 * chooses. Load then counts the result against the chip, and on success swaps the staging images
 * in and records the extent. CheckForChip later counts that extent again when the chip selection
 * has changed.
 */
#include "app/ImageLoader.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/Checksums.hpp"
#include "data/ObjectFiles.hpp"
#include "data/ObjectKind.hpp"

namespace px800::app {

// Each character is converted through unsigned char so toupper never receives a negative value.
// For example, "a.hex" gives ".HEX", and a path without an extension gives an empty string.
std::string UpperExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return extension;
}

ActionResult ReadFileOrSay(Ui& ui, const std::string& path, data::FileContents& contents) {
  std::string error;
  if (data::ReadWholeFile(path, contents, error)) return ActionResult::Done();
  return Say(ui, ActionResult::BadInput(error));
}

// The handler holds a reference to ui, so it must not be called once ui is gone; its answer is
// whatever BadObjectLine returns.
data::BadLineHandler AskAboutBadLines(Ui& ui) {
  return [&ui](std::size_t line, int code) {
    return ui.BadObjectLine(fmt::format(texts::kBadLine, line, code));
  };
}

std::string ImageLoader::ChipFlashRange() const {
  const std::uint64_t start = target_.FlashStart;
  // The range is computed in 64 bits so the last address cannot wrap: a start of 0x08000000 with
  // 64 KB gives 0x0800FFFF.
  return fmt::format(texts::kChipFlashRange, start, start + target_.FlashSizeKB * 1024ull - 1);
}

std::string ImageLoader::LogSkipped(const std::string& what, const data::LoadCount& count) {
  std::string line = fmt::format(texts::kSkippedBytes, what, count.Skipped, count.SkippedFirst,
                                 count.SkippedLast, ChipFlashRange());
  view_.log.LogLine(line);
  return line;
}

// Reads the file into the images given; refused (said) when it cannot be read or the
// operator's offset is not one.
ActionResult ImageLoader::Place(const std::string& path, data::InputFile& file, data::Images& into,
                                data::FileResult& result) {
  const data::LoadTarget target{into.FlashImage, target_.FlashStart, into.OptionByteImage,
                                target_.OptionByteAddress};
  std::string error;
  data::FileContents contents;
  switch (data::ObjectKindOf(path)) {
    case data::ObjectKind::Hex:
      if (!file.ReadAll(contents, error)) break;
      result = data::ReadHexFile(contents.Text(), target, AskAboutBadLines(ui_));
      return ActionResult::Done();
    case data::ObjectKind::Srec:
      if (!file.ReadAll(contents, error)) break;
      result = data::ReadSrecFile(contents.Text(), target, AskAboutBadLines(ui_));
      return ActionResult::Done();
    case data::ObjectKind::Bin: {
      offsetDialog_.FormShow(target_.FlashStart);
      ui_.ShowOffsetDialog(offsetDialog_);
      const std::optional<std::uint32_t> offset = offsetDialog_.BitBtn1Click(error);
      if (!offset) break;
      // Straight into the image: a binary file is the image's bytes as they stand.
      const std::uint32_t index = *offset & ~0xFu;
      // The image index is the offset rounded down to 16 bytes, so 0x1234 gives 0x1230. An index
      // past the image's end clamps to an empty span, and then nothing is stored.
      const std::span<std::uint8_t> room =
          std::span(into.FlashImage).subspan(std::min<std::size_t>(index, into.FlashImage.size()));
      std::size_t size = 0;
      if (!file.ReadInto(room, size, error)) break;
      // File bytes beyond the span are not stored; they are tallied as dropped, at the addresses
      // that follow the stored ones.
      const std::size_t taken = std::min(size, room.size());
      result.FileSum = data::Sum32(room.first(taken));
      result.FileFirst = target_.FlashStart + *offset;
      result.FileLast = result.FileFirst + static_cast<std::uint32_t>(taken) - 1;
      const std::uint64_t address = std::uint64_t{target_.FlashStart} + index;
      result.Tally.Stored(address, index, taken);
      result.Tally.Dropped(address + taken, size - taken);
      return ActionResult::Done();
    }
    case data::ObjectKind::Unknown:
      error = fmt::format(texts::kUnknownObjectFile, path);
      break;
  }
  return Say(ui_, ActionResult::BadInput(error));
}

ActionResult ImageLoader::Load(const std::string& path, bool fresh) {
  // A file that cannot be read leaves no report of the one before it.
  last_ = LoadReport{path};
  // Read and check the file before anything changes, so a bad choice loses nothing.
  if (data::ObjectKindOf(path) == data::ObjectKind::Unknown) {
    return Say(ui_, ActionResult::BadInput(fmt::format(texts::kUnknownObjectFile, path)));
  }
  data::InputFile file;
  if (std::string error; !file.Open(path, error)) {
    return Say(ui_, ActionResult::BadInput(error));
  }

  // A fresh load starts from erased images; the option bytes stay unless the file has some.
  data::Images staging;
  // Place writes into staging and never into images_. A refusal from Place, or from the chip check
  // below, discards staging and leaves the images as they were.
  if (fresh) {
    staging.OptionByteImage = images_.OptionByteImage;
  } else {
    staging = images_;
  }
  data::FileResult result;
  if (ActionResult placed = Place(path, file, staging, result); !placed) return placed;
  const data::ChipMemory chip = data::ChipMemoryOf(target_);
  last_ = LoadReport{path,
                     false,
                     result.Stopped,
                     result.BadLines,
                     result.Tally.First(),
                     result.Tally.Last(),
                     data::CountLoad(result.Tally, chip),
                     result.Tally.OptionByteCount(),
                     {}};
  // InChip is counted against the chip selected now. When it is zero, staging is dropped and
  // last_.Loaded stays false.
  if (last_.Count.InChip == 0) {
    // Stopped by the operator before anything for the chip came: they know why.
    if (result.Stopped) return ActionResult::Stopped(fmt::format(texts::kStoppedAtBadLine, path));
    return Say(ui_,
               ActionResult::BadInput(result.Tally.Empty()
                                          ? fmt::format(texts::kNoData, path)
                                          : fmt::format(texts::kNothingForChip, path, last_.First,
                                                        last_.Last, ChipFlashRange())));
  }

  // From here the load is committed. The extent restarts with this file's tally on a fresh load,
  // or grows by it otherwise. judgedFor_ records the chip it was counted against, so CheckForChip
  // can skip a selection that has not changed.
  images_ = std::move(staging);
  last_.Loaded = true;
  if (fresh) {
    extent_ = result.Tally;
    extentPath_ = path;
  } else {
    extent_.Merge(result.Tally);
  }
  judged_ = true;
  judgedFor_ = chip;
  target_.ImageLoaded = true;
  job_.FileSum = result.FileSum;
  job_.FileFirst = result.FileFirst;
  job_.FileLast = result.FileLast;

  view_.log.LogLine(fmt::format(texts::kFileLoaded, path));
  if (fresh) {
    // Only a fresh load replaces the product name and the status bar's path; a load on top keeps
    // the name already shown.
    target_.ProductName = std::filesystem::path(path).filename().string();
    view_.controls.ProductEdit.SetText(target_.ProductName);
    view_.controls.StatusBar[2].SetText(path);
  }
  job_.FileFromObject = true;
  view_.log.LogLine(fmt::format(texts::kFileAccSum, job_.FileSum));
  if (last_.Count.Skipped > 0) {
    last_.SkippedLine = LogSkipped(fmt::format(texts::kFileNamed, path), last_.Count);
  }
  return ActionResult::Done();
}

ActionResult ImageLoader::CheckForChip() {
  // Images taken from a chip, or never loaded from a file, have no extent to judge, so they pass.
  if (!judged_) return ActionResult::Done();
  const data::ChipMemory chip = data::ChipMemoryOf(target_);
  if (chip == judgedFor_) return ActionResult::Done();
  const data::LoadCount count = data::CountLoad(extent_, chip);
  // On a refusal judgedFor_ is left as it was, so the next command with the same chip is checked
  // and refused again.
  if (count.InChip == 0) {
    return Say(ui_, ActionResult::BadInput(fmt::format(texts::kNothingForChipNow, extentPath_,
                                                       extent_.First(), extent_.Last(),
                                                       ChipFlashRange())));
  }
  // The skipped-bytes line is logged again for the new chip but is not stored in last_, which
  // stays about the chip selected at load time.
  judgedFor_ = chip;
  if (count.Skipped > 0) LogSkipped(fmt::format(texts::kLoadedFrom, extentPath_), count);
  return ActionResult::Done();
}

}  // namespace px800::app
