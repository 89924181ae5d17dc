#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/ActionResult.hpp"
#include "app/ImageLoader.hpp"
#include "app/OptionByteActions.hpp"
#include "app/SettingsCollector.hpp"
#include "app/Ui.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/ProjectFile.hpp"
#include "data/TargetInfo.hpp"
#include "link/RandomSource.hpp"
#include "view/Clock.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// Project files: a whole job saved, and restored into the chip, the images, the settings and
// the controls. A file is read whole and checked before anything changes: a broken one
// changes nothing and says so.
class ProjectActions {
 public:
  struct Parts {
    data::TargetInfo& Target;
    data::JobSettings& Job;
    data::Images& Images;
    view::Presentation& View;
    const view::Clock& Clock;
    Ui& ui;
    link::RandomSource& Random;
    SettingsCollector& Settings;
    OptionByteActions& OptionBytes;
    ImageLoader& Loader;
    std::function<void()> RefreshViews;      // the summary, the status bar and the grids
    std::function<void()> ShowChipControls;  // the controls that follow the chip
  };
  explicit ProjectActions(Parts parts) : p_(std::move(parts)) {}

  // The menu's "Save to Project File": the checks, the settings, the file. Done says
  // "Created Project File : ..."; refused says why.
  ActionResult SavetoProjectFile1Click(const std::string& path);
  ActionResult SaveProjectFile(const std::string& path);
  // The button "打开工程" and the menu's "Load From Project File". Done says
  // "Project File Open Success!"; refused says why the file cannot be used.
  ActionResult SpdBtnLdPrjClick(const std::string& path) { return LoadProject(path); }
  ActionResult LoadProject(const std::string& path);

  // The settings of a job header back into the job.
  void ApplyJobHeader(std::span<const std::uint8_t> config);
  // The controls from the job's settings: the inverse of collecting them.
  void RestoreSettingsControls();

  // Unattended: results go to the log only, no boxes.
  bool CommandLineMode = false;
  // What travels beside a project file (its serial-number rule): put there before the
  // project is written, taken up after it was read. A refusal stops the save, or is the
  // load's result.
  std::function<std::optional<std::string>(const std::string& project)> SavingBeside;
  std::function<ActionResult(const std::string& project)> LoadedBeside;
  // Whether the station lets this project be loaded at all; a refusal is the load's result.
  std::function<ActionResult(const std::string& project)> Admitting;

 private:
  // The result's line in the log, and its box (information when done) unless unattended.
  ActionResult Said(ActionResult result);
  void Apply(const data::Project& project);

  Parts p_;
};

}  // namespace px800::app
