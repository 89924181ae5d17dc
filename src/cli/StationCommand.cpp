/*
 * Runs the station command, which shows or changes the bench PC's station settings, read from and
 * written to a file in the app folder. RunStation first checks the action and the option values,
 * then reads the settings. For set-password or set it applies the changes, writes the file and
 * prints the result through Show. Signed-job keys, the station ID and the central store change
 * only after EngineerOnly checks the stored engineer password, and ChangeKeys edits the trusted
 * key lines. StationVerb declares the three subcommands, stores the chosen one in options_.Action
 * and passes the options to RunStation.
 */
#include "cli/StationCommand.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "app/Station.hpp"
#include "central/Pg.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Secret.hpp"
#include "cli/Verb.hpp"
#include "data/FileIo.hpp"
#include "data/Minisign.hpp"
#include "view/Language.hpp"

namespace px800::cli {
namespace {

// Returns the key ID text of each trusted line that parses as a minisign public key. Lines that do
// not parse are skipped, so the list can be shorter than TrustedKeys.
std::vector<std::string> KeyIds(const app::StationSettings& settings) {
  std::vector<std::string> ids;
  for (const std::string& line : settings.TrustedKeys) {
    std::string ignored;
    if (const auto key = data::minisign::ParsePublicKey(line, ignored)) {
      ids.push_back(data::minisign::KeyIdText(key->Id));
    }
  }
  return ids;
}

// The signed-job settings change only for the engineer: a password must be set and typed.
std::optional<int> EngineerOnly(const app::StationSettings& settings, std::istream& in,
                                std::ostream& err) {
  // With no stored hash no typed password could match, so the change is refused before anyone is
  // asked to type one.
  if (settings.PasswordHash.empty()) {
    err << "The signed-job settings are behind the engineer password, and none is set: "
           "px800-cli station set-password sets one. Nothing changed.\n";
    return kExitUsage;
  }
  const std::optional<std::string> password = ReadSecret(in, err, "Engineer password", false);
  if (!password) return kExitUsage;
  if (!app::CheckPassword(settings.PasswordHash, *password)) {
    err << "The engineer password is wrong: nothing changed.\n";
    return kExitUsage;
  }
  // nullopt lets the caller go on; any value is the exit status it must return.
  return std::nullopt;
}

// --trust and --untrust: the keys the station trusts afterwards, or the exit status.
std::optional<int> ChangeKeys(const StationOptions& options, app::StationSettings& settings,
                              std::ostream& err) {
  // Keys are added first and removed after. The first unreadable file, non-key file or untrusted
  // ID returns a status, and RunStation then returns without writing, so the partly changed
  // settings are dropped.
  for (const std::string& file : options.Trust) {
    data::FileContents text;
    std::string why;
    if (!data::ReadWholeFile(file, text, why, 4096)) {
      err << why << ": nothing changed.\n";
      return kExitUsage;
    }
    const auto key = data::minisign::ParsePublicKey(text.Text(), why);
    if (!key) {
      err << fmt::format("{} is not a minisign public key ({}): nothing changed.\n", file, why);
      return kExitUsage;
    }
    // The stored line is rebuilt from the parsed key by PublicKeyLine rather than copied from the
    // file.
    const std::string line = data::minisign::PublicKeyLine(*key);
    const std::string id = data::minisign::KeyIdText(key->Id);
    // A key whose ID is already trusted is not added again. ids is rebuilt on each pass, so two
    // --trust files holding one key add a single line.
    const auto ids = KeyIds(settings);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) settings.TrustedKeys.push_back(line);
  }
  for (const std::string& id : options.Untrust) {
    auto& keys = settings.TrustedKeys;
    const auto before = keys.size();
    // Every line whose parsed key ID equals id is removed; lines that do not parse never match.
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const std::string& line) {
                                std::string ignored;
                                const auto key = data::minisign::ParsePublicKey(line, ignored);
                                return key && data::minisign::KeyIdText(key->Id) == id;
                              }),
               keys.end());
    // Nothing removed means the ID was not trusted, which fails the whole command. An ID given
    // twice in --untrust therefore fails on its second pass.
    if (keys.size() == before) {
      err << fmt::format("This station does not trust a key {}: nothing changed.\n", id);
      return kExitUsage;
    }
  }
  return std::nullopt;
}

// A stored CentralBlock of 0 means unset and reads as kDefaultCentralBlock.
std::uint64_t CentralBlockOf(const app::StationSettings& settings) {
  return settings.CentralBlock ? settings.CentralBlock : app::kDefaultCentralBlock;
}

// Prints the settings as indented JSON or as aligned text lines. Only whether a password hash is
// set is shown, never the hash. The central store appears as what DatabaseName returns for it, and
// error enters the JSON only when non-empty.
void Show(const std::string& command, const std::filesystem::path& file,
          const app::StationSettings& settings, const std::string& error, bool json,
          std::ostream& out) {
  if (json) {
    nlohmann::json document{
        {"command", command},
        {"file", file.string()},
        {"operator_mode", settings.OperatorMode},
        {"password_set", !settings.PasswordHash.empty()},
        {"beep_on_ng", settings.BeepOnNg},
        {"station_id", app::StationIdOf(settings)},
        {"require_signed", settings.RequireSigned},
        {"trusted_keys", KeyIds(settings)},
        {"central_db", settings.CentralDb.empty()
                           ? nlohmann::json()
                           : nlohmann::json(central::DatabaseName(settings.CentralDb))},
        {"central_block", CentralBlockOf(settings)}};
    if (!error.empty()) document["error"] = error;
    // error_handler_t::replace makes dump write replacement characters for invalid UTF-8 instead
    // of throwing.
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  const auto onOff = [](bool on) { return on ? "on" : "off"; };
  out << fmt::format("station file   {}\n", file.string())
      << fmt::format("operator mode  {}\n", onOff(settings.OperatorMode))
      << fmt::format("password       {}\n", settings.PasswordHash.empty() ? "not set" : "set")
      << fmt::format("beep on NG     {}\n", onOff(settings.BeepOnNg))
      << fmt::format("station ID     {}\n", app::StationIdOf(settings))
      << fmt::format("signed jobs    {}\n", settings.RequireSigned ? "required" : "not required")
      << fmt::format("trusted keys   {}\n",
                     KeyIds(settings).empty()
                         ? std::string("none")
                         : fmt::format("{}", fmt::join(KeyIds(settings), ", ")))
      << fmt::format("central store  {}\n", settings.CentralDb.empty()
                                                ? std::string("none")
                                                : central::DatabaseName(settings.CentralDb))
      << fmt::format("central block  {} serial numbers\n", CentralBlockOf(settings));
}

}  // namespace

// Returns kExitUsage for an unknown action, a bad option, a settings file error on show or on an
// engineer-only change, a refused password, a key problem or a failed write. It returns
// kExitFailed only when hashing fails, and kExitOk otherwise.
int RunStation(const StationOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err) {
  const bool show = options.Action == "show";
  const bool set = options.Action == "set";
  const bool setPassword = options.Action == "set-password";
  if (!show && !set && !setPassword) {
    err << fmt::format("Unknown station command \"{}\".\n", options.Action);
    return kExitUsage;
  }
  // What only an engineer changes: which jobs run, and where numbers and records come from.
  const bool signedJobs = options.RequireSigned || !options.Trust.empty() ||
                          !options.Untrust.empty() || options.Id || options.CentralDb ||
                          options.CentralBlock;
  // An optional counts here when it was given at all, so --require-signed off is still an
  // engineer-only change. set with none of the options changes nothing and is refused.
  if (set && !options.OperatorMode && !options.BeepOnNg && !signedJobs) {
    err << "station set needs --operator-mode, --beep, --require-signed, --trust, --untrust, "
           "--id, --central-db or --central-block: nothing changed.\n";
    return kExitUsage;
  }
  // Example: --central-block 0 or any value above kMostCentralBlock is refused before the settings
  // file is read.
  if (options.CentralBlock &&
      (*options.CentralBlock == 0 || *options.CentralBlock > app::kMostCentralBlock)) {
    err << "--central-block takes a number from 1 to 1000000000: nothing changed.\n";
    return kExitUsage;
  }
  if (options.Id && !app::ValidStationId(*options.Id)) {
    err << fmt::format(
        "--id \"{}\" is not a station ID (1 to 64 letters, digits, '.', '_' or '-'): nothing "
        "changed.\n",
        *options.Id);
    return kExitUsage;
  }
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  const std::filesystem::path file = std::filesystem::path(*appDir) / app::kStationFileName;

  std::string error;
  // ReadStation returns settings even when it sets error, and each action decides below what to do
  // with them.
  app::StationSettings settings = app::ReadStation(*appDir, error);
  // show prints whatever could be read, with the error in the JSON too, and exits kExitUsage if
  // there was one.
  if (show) {
    if (!error.empty()) err << view::Shown(error) << '\n';
    Show("station show", file, settings, error, options.Json, out);
    return error.empty() ? kExitOk : kExitUsage;
  }

  // The new password's hash replaces any stored one. HashPassword returning an empty hash is taken
  // as failure.
  if (setPassword) {
    const std::optional<std::string> password = ReadSecret(in, err, "New engineer password", true);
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
    // Engineer-only changes are refused on a settings error, before any password is asked for.
    if (signedJobs) {
      if (!error.empty()) {
        err << view::Shown(error) << '\n';
        return kExitUsage;
      }
      // The password is checked before ChangeKeys, so no key file is read until it passes.
      if (const auto status = EngineerOnly(settings, in, err)) return *status;
      if (const auto status = ChangeKeys(options, settings, err)) return *status;
      if (options.RequireSigned) settings.RequireSigned = *options.RequireSigned;
      if (options.Id) settings.StationId = *options.Id;
      // An empty --central-db is stored as given, so CentralDb becomes empty and Show prints none.
      if (options.CentralDb) settings.CentralDb = *options.CentralDb;
      if (options.CentralBlock) settings.CentralBlock = *options.CentralBlock;
    }
    // Operator mode and beep need no password and go through even when error is set. The file is
    // then written anew.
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
  // Only the first matching warning is printed: operator mode without a password is checked before
  // signed jobs without a trusted key.
  if (settings.OperatorMode && settings.PasswordHash.empty()) {
    err << "warning: operator mode is on and no engineer password is set, so nobody can unlock "
           "the window: px800-cli station set-password sets one.\n";
  } else if (settings.RequireSigned && settings.TrustedKeys.empty()) {
    err << "warning: signed jobs are required and no key is trusted, so no job runs: "
           "px800-cli station set --trust KEY.pub trusts one.\n";
  } else if (setPassword && !settings.OperatorMode) {
    err << "note: operator mode is off: px800-cli station set --operator-mode on locks the "
           "window.\n";
  }
  // The error passed here is empty, so the JSON shows no error even when the file read before
  // writing was damaged.
  Show(std::string("station ") + options.Action, file, settings, {}, options.Json, out);
  return kExitOk;
}

namespace {

class StationVerb final : public Verb {
 public:
  StationVerb()
      : Verb("station", "This bench PC's station settings (needs set-password, set or show)") {}

  void Declare(CLI::App& sub) override {
    // Exactly one of set-password, set and show must be given.
    sub.require_subcommand(1);
    sub.add_subcommand(
        "set-password",
        "Set the engineer's password: typed twice without echo on a terminal, else one line of "
        "the standard input (echo SECRET | px800-cli station set-password)");
    CLI::App* set =
        sub.add_subcommand("set", "Change the settings given (at least one of the options below)");
    // Stores on as true and off as false; the check rejects any other word. The optional stays
    // empty when the option is absent, so RunStation can tell off from not given.
    const auto onOff = [set](const char* name, std::optional<bool>& into, const char* help) {
      set->add_option_function<std::string>(
             name, [&into](const std::string& value) { into = value == "on"; }, help)
          ->check(CLI::IsMember({"on", "off"}));
    };
    onOff("--operator-mode", options_.OperatorMode,
          "on: the window starts locked for operators, and the engineer's password unlocks it");
    onOff("--beep", options_.BeepOnNg, "on: a beep when a chip fails");
    onOff("--require-signed", options_.RequireSigned,
          "on: only projects signed by a trusted key run (asks for the engineer password)");
    set->add_option("--trust", options_.Trust,
                    "KEY.pub: trust this minisign public key's signatures (engineer password)");
    set->add_option("--untrust", options_.Untrust,
                    "KEYID: trust this key no more (engineer password)");
    set->add_option("--id", options_.Id,
                    "NAME: this station's ID in signed jobs' station lists (engineer password; "
                    "default the host name)");
    set->add_option("--central-db", options_.CentralDb,
                    "URL: the line's central PostgreSQL store; serial numbers then come from it "
                    "in blocks, and record push sends there (engineer password; \"\" removes it)");
    set->add_option("--central-block", options_.CentralBlock,
                    "N: serial numbers in a block from the central store (engineer password; "
                    "default 1000)");
    sub.add_subcommand("show",
                       "The station settings, and whether a password is set (never the password)");
    // Runs after parsing and stores the name of the one subcommand given, which RunStation then
    // matches against set-password, set and show.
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
