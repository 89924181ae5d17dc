// px800-cli: the headless front end of the PX800LTR host for scripts and line-side PCs.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ExitStatus.hpp"
#include "cli/Terminal.hpp"
#include "cli/Verb.hpp"
#include "data/AppFolder.hpp"
#include "view/Language.hpp"

namespace {

int Main(int argc, char** argv) {
  CLI::App app{"Host program of the PX800LTR gang flash-MCU programmer", "px800-cli"};
  app.set_version_flag("--version", std::string("px800-cli ") + PX800_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // the global options may follow the command too
  app.footer(std::string(px800::cli::kExitStatusHelp) +
             "\n\nThe global options may stand before or after the command. "
             "`px800-cli COMMAND --help` lists a command's own options.");

  px800::cli::GlobalOptions global;
  app.add_option("--app-dir", global.AppDir, std::string(px800::data::kAppFolderHelp));
  app.add_flag("--json", global.Json, "Print one JSON document instead of lines and a table");
  app.add_flag("--events", global.Events,
               "Commands on the units print one JSON object per line as things happen "
               "(docs/events.md), and never ask: a verify difference is Abort unless "
               "--continue-on-difference");
  app.add_option("--timeout", global.TimeoutSeconds,
                 "Seconds a command on the units may take in all (600)");
  std::string language;
  app.add_option("--lang", language,
                 "Language of the messages: zh (as the units and the window write them) or en; "
                 "default from LANGUAGE, LC_ALL, LC_MESSAGES or LANG. Logs, ResDW.Txt and "
                 "--json keep the texts as written")
      ->check(CLI::IsMember({"zh", "en"}));

  // Every verb is listed; only the one CLI11 finds on the command line declares its options.
  const px800::cli::Verbs verbs = px800::cli::AllVerbs();
  for (const auto& verb : verbs) {
    CLI::App* sub = app.add_subcommand(std::string(verb->Name()), std::string(verb->Help()));
    sub->preparse_callback([&verb = *verb, sub](std::size_t) { verb.Declare(*sub); });
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; anything else the command line got wrong is a usage error.
    return app.exit(e) == 0 ? px800::cli::kExitOk : px800::cli::kExitUsage;
  }
  px800::view::SetLanguage(language.empty() ? px800::view::LanguageFromEnvironment()
                                            : *px800::view::ParseLanguage(language));
  std::ios::sync_with_stdio(false);
  const std::string name = app.get_subcommands().front()->get_name();
  px800::cli::Verb& verb = **std::find_if(verbs.begin(), verbs.end(),
                                          [&name](const auto& v) { return v->Name() == name; });
  // The stream is what the commands on the units print; any other command would ignore it.
  if (global.Events && !verb.TakesEvents()) {
    std::cerr << "px800-cli: --events goes with search, the chip operations and the service "
                 "reads (docs/events.md).\n";
    return px800::cli::kExitUsage;
  }
  return verb.Run(global, std::cin, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (a pipe into head) must not end a run before its log and record
  // are written: writes to it fail instead.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // Windows has no such signal: the write fails by itself
#endif
  std::vector<std::string> arguments = px800::cli::terminal::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  try {
    return Main(static_cast<int>(arguments.size()), pointers.data());
  } catch (const std::exception& e) {
    std::cerr << "px800-cli: " << e.what() << '\n';
    return px800::cli::kExitFailed;
  }
}
