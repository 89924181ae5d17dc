/*
 * Works out the fingerprint of a project's job by loading the file into a Host of its own, so the
 * job loaded in the window stays as it is. That Host gets a UI that shows nothing and answers
 * every question no, a transport whose every send fails, and a random source with a fixed seed.
 * ProjectHasFingerprint checks the expected text first, then loads, and on a mismatch puts both
 * values in why.
 */
#include "app/ProjectFingerprint.hpp"

#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "data/JobFingerprint.hpp"

#include <fmt/format.h>

namespace px800::app {
namespace {

// Nobody to ask: no box, every question answered no.
class QuietUi : public Ui {
 public:
  void Information(std::string_view) override {}
  void Error(std::string_view) override {}
  // A bad object line ends the load with Stop, since there is nobody to ask whether to go on.
  data::BadLineAnswer BadObjectLine(std::string_view) override { return data::BadLineAnswer::Stop; }
  void ShowOffsetDialog(OffsetDialog&) override {}
  void ShowReadAddressDialog(ReadAddressDialog&) override {}
  void ShowFixedDataDialog(FixedDataDialog&) override {}
  void ShowLogConfigDialog(LogConfigDialog&) override {}
  std::optional<std::string> OpenFileName(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<SaveChoice> SaveFileName(const FileDialogSpec&) override { return std::nullopt; }
  void EditOptionBytes(optionbytes::OptionByteEditor&) override {}
  void EditSerialRule(SerialRuleEditor&) override {}
  // Each of these three questions is answered false, so any step that needs a yes is refused.
  bool GoOnAfterDifference(std::string_view) override { return false; }
  bool ConfirmIrreversibleLevel(std::string_view) override { return false; }
  bool Confirm(std::string_view) override { return false; }
};

class NoPorts : public link::Transport {
 public:
  // Every send fails: working out a fingerprint needs no chip.
  bool SendData(int, std::span<const std::uint8_t>) override { return false; }
};

}  // namespace

std::optional<std::uint32_t> ProjectFingerprint(const std::filesystem::path& project,
                                                std::string& why) {
  const SystemClock clock;
  QuietUi ui;
  NoPorts ports;
  // A fixed seed, so that each call builds its host the same way.
  link::SeededRandom random(0);
  Host host(clock, ui, ports, random);
  // Results go to the log only, so a load shows no boxes.
  host.Projects().CommandLineMode = true;
  // A refused load's result text becomes the reason given to the caller.
  if (const ActionResult loaded = host.LoadProject(project.string()); !loaded) {
    why = loaded.Text();
    return std::nullopt;
  }
  return host.Fingerprint().Value();
}

bool ProjectHasFingerprint(const std::filesystem::path& project, std::string_view expected,
                           std::string& why) {
  // The text is checked before the file is loaded, so a bad expectation costs no load.
  const auto wanted = data::ParseFingerprint(expected);
  if (!wanted) {
    why = fmt::format("the expected fingerprint \"{}\" is not 8 hex digits", expected);
    return false;
  }
  std::string problem;
  const auto actual = ProjectFingerprint(project, problem);
  if (!actual) {
    why = fmt::format("{}: {}", project.string(), problem);
    return false;
  }
  if (*actual == *wanted) return true;
  why = fmt::format("{}: the job's fingerprint is {}, not {} as expected", project.string(),
                    data::FingerprintText(*actual), data::FingerprintText(*wanted));
  return false;
}

}  // namespace px800::app
