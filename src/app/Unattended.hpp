#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/CommandDispatch.hpp"
#include "app/ProjectActions.hpp"
#include "app/Ui.hpp"
#include "link/Channel.hpp"
#include "link/FirmwareUpgrade.hpp"
#include "link/Identification.hpp"
#include "link/Operations.hpp"
#include "view/Clock.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The window run from the command line: a project file, and "OFF" to end the program once it
// is downloaded. The download starts when every unit in use has answered the search; with
// "OFF", the run ends with the result file "ResDW.Txt" when every download succeeded, and
// without it, naming the channels, when one failed or a unit never answered.
class Unattended {
 public:
  struct Parts {
    link::Channels& Channels;
    link::Identification& Identification;
    link::Operations& Operations;
    link::FirmwareUpgrade& Upgrade;
    view::Presentation& View;
    const view::Clock& Clock;
    Ui& ui;
    ProjectActions& Projects;
    CommandDispatch& Dispatch;
    const std::function<int()>& DeviceCount;  // the channels in use
  };
  explicit Unattended(Parts parts) : p_(parts) {}

  // The start-up's command line: the project file, then perhaps "OFF" (any case). With
  // parameters only the buttons Exit and Download stay on the tool bar.
  void TakeCommandLine(std::span<const std::string> args);
  bool CommandLineMode = false;
  std::string CommandLineProject;
  bool ExitAfterDownload() const { return p_.Operations.ExitAfterDownload; }

  // A device search started: the wait for answers starts again.
  void Searched();
  // The 50-ms timer, every unit in use having answered: the project and its download.
  void AllAnswered();
  // The station refused the project before any unit was searched for: the run ends with the
  // reason, as one whose project could not be loaded.
  void Refuse(const std::string& reason);
  // The 50-ms timer, units still missing: after AnswerWaitMillis they are named, once; with
  // "OFF" the run ends as failed. Channels whose port could not be opened will never answer:
  // once only they are missing, they are named at once, without the wait.
  void StillWaiting();
  std::int64_t AnswerWaitMillis = 30000;
  // Whether a channel's port is open (the front end's ports); none known: every one is.
  std::function<bool(int channel)> PortOpen;

  // The 10-ms timer: with "OFF", once the downloads have ended, the result file and the end.
  void CheckDownloadsEnded(const std::filesystem::path& appDir);

  // Every unit in use answered and the project's turn came; why it could not be downloaded
  // (missing, or not a project that can be used), if so.
  bool Begun() const { return begun_; }
  const std::string& ProjectProblem() const { return projectProblem_; }

  enum class Outcome { Running, Succeeded, Failed };
  Outcome Result() const { return result_; }
  // With "OFF", the pane's line that ended the run as failed; empty otherwise.
  const std::string& FailureLine() const { return failureLine_; }
  // The channels the unattended download started on; whether they have all ended; the
  // channels in use where it failed, or could not start (a unit gone, or busy).
  const std::vector<int>& Started() const { return started_; }
  bool DownloadsEnded() const;
  std::vector<int> FailedChannels() const;
  // The channels in use that had not answered when the wait ran out.
  const std::vector<int>& Unanswered() const { return unanswered_; }

  // Closes the main window, which closes the ports and ends the program.
  std::function<void()> CloseWindow;

 private:
  void End(Outcome outcome);
  void Fail(const std::string& line);

  Parts p_;
  Outcome result_ = Outcome::Running;
  std::vector<int> started_;
  std::vector<int> notStarted_;
  std::vector<int> unanswered_;
  std::optional<std::int64_t> searchedAt_;
  bool waitReported_ = false;
  bool begun_ = false;
  std::string projectProblem_;
  std::string failureLine_;
};

// "1, 3" for the pane's lines.
std::string ChannelList(const std::vector<int>& channels);

}  // namespace px800::app
