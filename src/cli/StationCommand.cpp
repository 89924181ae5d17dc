#include "cli/StationCommand.hpp"

#include <CLI/CLI.hpp>

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/Station.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Verb.hpp"
#include "view/Language.hpp"

namespace px800::cli {
namespace {

// The terminal's echo is off while the password is typed. A signal in between (Ctrl-C) puts
// the terminal back as it was before the program ends, or the shell would stay blind.
termios savedTerminal{};

extern "C" void RestoreTerminalAndDie(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class NoEcho {
 public:
  NoEcho() {
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      ::sigaction(kSignals[k], &restore, &oldActions_[k]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      ::sigaction(kSignals[k], &oldActions_[k], nullptr);
    }
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction oldActions_[std::size(kSignals)]{};
  bool active_ = false;
};

// The new password, or nothing (the reason on err).
std::optional<std::string> ReadNewPassword(std::istream& in, std::ostream& err) {
  std::string first;
  if (&in != &std::cin || ::isatty(STDIN_FILENO) == 0) {
    if (!std::getline(in, first)) {
      err << "No password on the standard input: nothing changed.\n";
      return std::nullopt;
    }
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first;
  }
  std::string second;
  {
    NoEcho quiet;
    err << "New engineer password: " << std::flush;
    std::getline(in, first);
    err << "The same again: " << std::flush;
    std::getline(in, second);
  }
  if (!in) {
    err << "The password was not typed to the end: nothing changed.\n";
    return std::nullopt;
  }
  if (first != second) {
    err << "The two passwords differ: nothing changed.\n";
    return std::nullopt;
  }
  return first;
}

void Show(const std::string& command, const std::filesystem::path& file,
          const app::StationSettings& settings, const std::string& error, bool json,
          std::ostream& out) {
  if (json) {
    nlohmann::json document{{"command", command},
                            {"file", file.string()},
                            {"operator_mode", settings.OperatorMode},
                            {"password_set", !settings.PasswordHash.empty()},
                            {"beep_on_ng", settings.BeepOnNg}};
    if (!error.empty()) document["error"] = error;
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  const auto onOff = [](bool on) { return on ? "on" : "off"; };
  out << fmt::format("station file   {}\n", file.string())
      << fmt::format("operator mode  {}\n", onOff(settings.OperatorMode))
      << fmt::format("password       {}\n", settings.PasswordHash.empty() ? "not set" : "set")
      << fmt::format("beep on NG     {}\n", onOff(settings.BeepOnNg));
}

}  // namespace

int RunStation(const StationOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err) {
  const bool show = options.Action == "show";
  const bool set = options.Action == "set";
  const bool setPassword = options.Action == "set-password";
  if (!show && !set && !setPassword) {
    err << fmt::format("Unknown station command \"{}\".\n", options.Action);
    return kExitUsage;
  }
  if (set && !options.OperatorMode && !options.BeepOnNg) {
    err << "station set needs --operator-mode or --beep: nothing changed.\n";
    return kExitUsage;
  }
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  const std::filesystem::path file = std::filesystem::path(*appDir) / app::kStationFileName;

  std::string error;
  app::StationSettings settings = app::ReadStation(*appDir, error);
  if (show) {
    if (!error.empty()) err << view::Shown(error) << '\n';
    Show("station show", file, settings, error, options.Json, out);
    return error.empty() ? kExitOk : kExitUsage;
  }

  if (setPassword) {
    const std::optional<std::string> password = ReadNewPassword(in, err);
    if (!password) return kExitUsage;
    if (password->empty()) {
      err << "An empty password is refused: nothing changed.\n";
      return kExitUsage;
    }
    settings.PasswordHash = app::HashPassword(*password);
    if (settings.PasswordHash.empty()) {
      err << "The password could not be hashed (out of memory?): nothing changed.\n";
      return kExitFailed;
    }
  } else {
    if (options.OperatorMode) settings.OperatorMode = *options.OperatorMode;
    if (options.BeepOnNg) settings.BeepOnNg = *options.BeepOnNg;
  }
  // Writing is how a damaged file is mended; what it held that could be read is lost.
  if (!error.empty()) {
    err << "warning: " << view::Shown(error) << '\n'
        << fmt::format("warning: {} is written anew.\n", file.string());
  }
  std::string writeError;
  if (!app::WriteStation(*appDir, settings, writeError)) {
    err << writeError << ": nothing changed.\n";
    return kExitUsage;
  }
  if (settings.OperatorMode && settings.PasswordHash.empty()) {
    err << "warning: operator mode is on and no engineer password is set, so nobody can unlock "
           "the window: px800-cli station set-password sets one.\n";
  } else if (setPassword && !settings.OperatorMode) {
    err << "note: operator mode is off: px800-cli station set --operator-mode on locks the "
           "window.\n";
  }
  Show(std::string("station ") + options.Action, file, settings, {}, options.Json, out);
  return kExitOk;
}

namespace {

class StationVerb final : public Verb {
 public:
  StationVerb()
      : Verb("station", "This bench PC's station settings (needs set-password, set or show)") {}

  void Declare(CLI::App& sub) override {
    sub.require_subcommand(1);
    sub.add_subcommand(
        "set-password",
        "Set the engineer's password: typed twice without echo on a terminal, else one line of "
        "the standard input (echo SECRET | px800-cli station set-password)");
    CLI::App* set =
        sub.add_subcommand("set", "Change the settings given (needs --operator-mode or --beep)");
    const auto onOff = [set](const char* name, std::optional<bool>& into, const char* help) {
      set->add_option_function<std::string>(
             name, [&into](const std::string& value) { into = value == "on"; }, help)
          ->check(CLI::IsMember({"on", "off"}));
    };
    onOff("--operator-mode", options_.OperatorMode,
          "on: the window starts locked for operators, and the engineer's password unlocks it");
    onOff("--beep", options_.BeepOnNg, "on: a beep when a chip fails");
    sub.add_subcommand("show",
                       "The station settings, and whether a password is set (never the password)");
    sub.final_callback(
        [this, &sub] { options_.Action = sub.get_subcommands().front()->get_name(); });
  }

  int Run(const GlobalOptions& global, std::istream& in, std::ostream& out,
          std::ostream& err) override {
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    return RunStation(options_, in, out, err);
  }

 private:
  StationOptions options_;
};

}  // namespace

std::unique_ptr<Verb> MakeStationVerb() {
  return std::make_unique<StationVerb>();
}

}  // namespace px800::cli
