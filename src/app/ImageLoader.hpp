#pragma once

#include <cstdint>
#include <string>

#include "app/ActionResult.hpp"
#include "app/SmallDialogs.hpp"
#include "app/Ui.hpp"
#include "data/FileIo.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/LoadTally.hpp"
#include "data/TargetInfo.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// ".HEX" and the like, upper case, with the dot.
std::string UpperExtension(const std::string& path);

// Reads a whole file, or tells the operator why it cannot.
ActionResult ReadFileOrSay(Ui& ui, const std::string& path, data::FileContents& contents);
// Asks the operator about each bad line of an object file.
data::BadLineHandler AskAboutBadLines(Ui& ui);

// What the last object-file load found.
struct LoadReport {
  std::string Path;
  bool Loaded = false;   // its data went into the images
  bool Stopped = false;  // the operator stopped it at a bad line
  std::size_t BadLines = 0;
  std::uint64_t First = UINT64_MAX;     // the lowest and highest address of its data
  std::uint64_t Last = 0;               // (First > Last: none)
  data::LoadCount Count;                // against the chip selected when it was loaded
  std::uint64_t OptionWindowBytes = 0;  // data in the option-byte window, in the chip or not
  std::string SkippedLine;              // the line logged for data that misses the chip
};

// Loads object files into the images and makes sure a job never holds data that is not for
// its chip. A file is read into a copy of the images and taken over only when some of its
// data reaches the chip's memory; otherwise the operator is told and nothing changes. The
// extent of what the loads placed is kept, so a command can check it against the chip
// selected by then.
class ImageLoader {
 public:
  ImageLoader(data::TargetInfo& target, data::JobSettings& job, data::Images& images, Ui& ui,
              view::Presentation& view)
      : target_(target), job_(job), images_(images), ui_(ui), view_(view) {}

  // Into cleared images (fresh) or on top of what they hold; logs what the window logs up to
  // the checksum line, and a line for data that does not reach the chip. Done when the images
  // took the file; refused (the operator told) when they did not.
  ActionResult Load(const std::string& path, bool fresh);
  // Before a command sends the image: refused, with the operator told, when none of the data
  // loaded reaches the chip selected now.
  ActionResult CheckForChip();
  // The images now hold what a chip gave: they are the chip's by definition.
  void TakeFromChip() { judged_ = false; }

  const LoadReport& Last() const { return last_; }

 private:
  ActionResult Place(const std::string& path, data::InputFile& file, data::Images& into,
                     data::FileResult& result);
  std::string ChipFlashRange() const;
  // Logs the line for data that misses the chip, and returns it.
  std::string LogSkipped(const std::string& what, const data::LoadCount& count);

  data::TargetInfo& target_;
  data::JobSettings& job_;
  data::Images& images_;
  Ui& ui_;
  view::Presentation& view_;
  OffsetDialog offsetDialog_;
  LoadReport last_;
  // What the object files placed since the last fresh load, and the chip it was last
  // judged against. Not judged when the images came from elsewhere.
  bool judged_ = false;
  data::LoadTally extent_;
  std::string extentPath_;
  data::ChipMemory judgedFor_;
};

}  // namespace px800::app
