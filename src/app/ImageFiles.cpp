/*
 * Loads object files and OTP data files into the images, and saves the flash and OTP images. Every
 * load first needs a chosen chip, then passes the Admitting hook when one is set, before any byte
 * is read. Flash saving goes through WriteFlash, which hands the chosen format's bytes to any
 * writer. SaveFlash gives it an AtomicFile opened before and committed after, so the target is
 * only replaced by Commit.
 */
#include "app/ImageFiles.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/ChipSelection.hpp"
#include "data/FileIo.hpp"
#include "data/ObjectFiles.hpp"

namespace px800::app {

// With no Admitting hook every file passes. A refusal is logged in the pane and then handed to Say
// with the ui.
ActionResult ImageFiles::Admitted(const std::string& path) {
  if (!Admitting) return ActionResult::Done();
  ActionResult admitted = Admitting(path);
  if (!admitted) p_.View.log.LogLine(admitted.Text());
  return Say(p_.ui, std::move(admitted));
}

// The fresh flag goes to the loader as it is. After a good load the flash range is trimmed, and
// the summary, the flash and data views and the first view page all follow it.
ActionResult ImageFiles::Load(const std::string& path, bool fresh) {
  if (!p_.Target.ChipSelected) {
    return Say(p_.ui, ActionResult::NotNow(std::string(texts::kSelectChipFirst)));
  }
  if (ActionResult admitted = Admitted(path); !admitted) return admitted;
  if (ActionResult loaded = p_.Loader.Load(path, fresh); !loaded) return loaded;
  data::TrimFlashEnd(p_.Target, p_.Job, p_.Images);
  p_.Views.ShowFlashSummary(p_.Target.FlashStart, p_.Target.FlashEnd);
  p_.Views.ShowFlashView(p_.Target.FlashStart, p_.Target.FlashEnd);
  p_.Views.ShowDataView();
  p_.View.controls.ViewPageCtrl.SetItemIndex(0);
  // The file may have filled the option-byte window.
  p_.OptionBytes.UpdateProgramOptionByteCheck();
  return ActionResult::Done();
}

// The image is indexed from 0 at FlashStart. For Bin the bytes at offsets 0 to last minus first go
// out in one write; for a range 0x8000 to 0xBFFF that is offsets 0 to 0x3FFF.
bool ImageFiles::WriteFlash(FileFormat format,
                            const std::function<void(std::string_view)>& write) const {
  if (!p_.Target.ImageLoaded) return false;
  const std::uint32_t first = p_.Target.FlashStart;
  const std::uint32_t last = p_.Target.FlashEnd;
  // Text goes out a piece at a time, as it is made.
  std::string text;
  const data::Flush flush = [&write](std::string_view piece) { write(piece); };
  switch (format) {
    case FileFormat::Bin: {
      const data::ByteView bytes = data::BinFileBytes(p_.Images.FlashImage, 0, last - first);
      write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      break;
    }
    case FileFormat::Hex:
      data::WriteHexFile(text, p_.Images.FlashImage, first, last, first, flush);
      break;
    case FileFormat::Srec:
      data::WriteSrecFile(text, p_.Images.FlashImage, first, last, first, flush);
      break;
  }
  // What the hex or S-record writer left in text after its last flush goes out here. For Bin, text
  // is empty and an empty piece is written.
  write(text);
  return true;
}

ActionResult ImageFiles::SaveFlash(const std::string& path, FileFormat format) {
  // This refusal returns without Say, unlike the write errors below.
  if (!p_.Target.ImageLoaded) return ActionResult::NotNow(std::string(texts::kLoadTargetFile));
  data::AtomicFile file(path);
  std::string error;
  if (!file.Open(error)) return Say(p_.ui, ActionResult::NotWritten(error));
  WriteFlash(format, [&file](std::string_view bytes) { file.Write(bytes); });
  if (!file.Commit(error)) return Say(p_.ui, ActionResult::NotWritten(error));
  return ActionResult::Done();
}

ActionResult ImageFiles::LoadOtp(const std::string& path) {
  if (!p_.Target.ChipSelected) {
    return Say(p_.ui, ActionResult::NotNow(std::string(texts::kSelectChipFirst)));
  }
  if (ActionResult admitted = Admitted(path); !admitted) return admitted;
  data::FileContents contents;
  if (ActionResult read = ReadFileOrSay(p_.ui, path, contents); !read) return read;
  data::Images& images = p_.Images;
  // Erased first, so every byte the file does not cover reads as erased.
  images.EepImage.fill(data::kErased);
  const view::LocalTime now = p_.Clock.Now();
  p_.View.memo.Append(fmt::format(
      texts::kOtpLoaded, path, fmt::format("{:04}-{:02}-{:02}", now.Year, now.Month, now.Day),
      fmt::format("{:02}:{:02}:{:02}", now.Hour, now.Minute, now.Second)));
  // The data image starts at address 0; the option-byte image sits at the target's option-byte
  // address.
  const data::LoadTarget into{images.EepImage, 0, images.OptionByteImage,
                              p_.Target.OptionByteAddress};
  // Not data::ObjectKindOf: OTP data files have their own rule, older than the object
  // files' (".HEX", exactly ".S19", anything else binary), and files made for it rely on it.
  const std::string extension = UpperExtension(path);
  if (extension == ".HEX") {
    data::ReadHexFile(contents.Text(), into, AskAboutBadLines(p_.ui));
  } else if (extension == ".S19") {
    data::ReadSrecFile(contents.Text(), into, AskAboutBadLines(p_.ui));
  } else {
    // A binary file longer than the data image is loaded as far as it fits; the operator is
    // told.
    const std::size_t size = contents.Bytes().size();
    const data::BinResult bin = data::ReadBinFile(contents.Bytes(), images.EepImage, 0);
    // If a 10000-byte file meets an image that takes 4096, Count is 4096. The error names 10000,
    // 4096 and offset 0, and the loaded part stays.
    if (bin.Count < size) {
      p_.ui.Error(fmt::format(texts::kBinaryCut, path, size, bin.Count, 0));
    }
  }
  p_.Views.ShowOtpView();
  return ActionResult::Done();
}

ActionResult ImageFiles::SaveOtp(const std::string& path) {
  // With EepSize 0 an empty file is written; the check keeps size - 1u from wrapping to
  // 0xFFFFFFFF. Otherwise offsets 0 to EepSize - 1 are saved.
  const std::uint32_t size = p_.Target.EepSize;
  const data::ByteView bytes =
      size == 0 ? data::ByteView{} : data::BinFileBytes(p_.Images.EepImage, 0, size - 1u);
  std::string error;
  if (!data::WriteFileAtomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                 error)) {
    return Say(p_.ui, ActionResult::NotWritten(error));
  }
  return ActionResult::Done();
}

}  // namespace px800::app
