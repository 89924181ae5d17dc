// px800-cli's verbs as a script meets them: the options each one takes, and which of them take
// --events. A verb declares its options only when it is the one run, so these run the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace {

using Names = std::set<std::string>;

// Exit status and merged output of one run of px800-cli.
struct Outcome {
  // -1 when the program did not exit normally.
  int status = -1;
  std::string text;  // the standard output and the error stream
};

Outcome RunCli(const std::string& args) {
  Outcome o;
  // 2>&1 sends the error stream down the same pipe, so text holds both streams.
  FILE* pipe = ::popen((std::string(PX800_CLI) + " " + args + " 2>&1").c_str(), "r");
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // Reads until end of file, so the program has finished writing before pclose waits for it.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, which is decoded the same way as in the tests that use
  // std::system.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// The arguments, options and sub-verbs a --help lists, but -h,--help itself.
Names Listed(const std::string& help) {
  Names names;
  std::istringstream lines(help);
  bool inList = false;
  for (std::string line; std::getline(lines, line);) {
    // Each of these headers starts a list that runs until the next blank line.
    if (line == "Positionals:" || line == "Options:" || line == "Subcommands:") {
      inList = true;
    } else if (line.empty()) {
      inList = false;
    } else if (inList && line.starts_with("  ") && line[2] != ' ') {
      // The name runs up to the first space: for example "  --file TEXT ..." gives "--file".
      const std::string name = line.substr(2, line.find(' ', 2) - 2);
      if (name != "-h,--help") names.insert(name);
    }
  }
  return names;
}

// A set union, so options shared by two groups, like --search-timeout in everyUnit and oneChannel,
// appear only once.
Names Join(std::initializer_list<std::vector<std::string>> groups) {
  Names names;
  for (const auto& group : groups) names.insert(group.begin(), group.end());
  return names;
}

// The verbs `px800-cli --help` lists.
Names VerbsListed() {
  // Positionals and sub-verbs are the listed names that do not start with "-".
  Names verbs;
  for (const std::string& name : Listed(RunCli("--help").text)) {
    if (!name.starts_with("-")) verbs.insert(name);
  }
  return verbs;
}

TEST(Verbs, EachHelpListsTheOptionsItsVerbTakes) {
  // Option groups shared by several verbs; each case below joins the groups that its verb takes.
  const std::vector<std::string> everyUnit{"--search-timeout", "--allow-missing", "--channels"};
  const std::vector<std::string> job{"--chip", "--project", "--record", "--no-record",
                                     "--expect-fingerprint"};
  const std::vector<std::string> image{"--file", "--offset", "--keep-going", "--strict"};
  const std::vector<std::string> oneChannel{"--search-timeout", "--channel"};
  const std::vector<std::string> settings{
      "--no-auto-detect", "--insert-delay", "--remove-delay",         "--power-up-delay",
      "--reset-delay",    "--keep-power",   "--reset-mode",           "--run-after",
      "--run-time",       "--run-and-shut", "--blank-error",          "--erase-direct",
      "--voltage",        "--count-limit",  "--program-option-bytes", "--no-program-option-bytes"};
  const std::vector<std::string> serialNumbers{"--sn-start", "--sn-step", "--sn-address"};
  const std::vector<std::string> serialRule{"--sn-rule", "--sn-block", "--sn-reuse-failed"};
  const struct {
    const char* verb;
    Names options;
  } cases[] = {
      {"convert",
       {"IN", "OUT", "--base", "--size-kb", "--format", "--offset", "--keep-going", "--strict",
        "--sync"}},
      {"ports", {}},
      {"search", Join({everyUnit})},
      {"auto", Join({everyUnit,
                     job,
                     image,
                     {"--continue-on-difference"},
                     settings,
                     {"--option-bytes"},
                     serialRule})},
      {"program", Join({everyUnit, job, image, serialRule})},
      {"verify", Join({everyUnit, job, image, {"--continue-on-difference"}, settings, serialRule})},
      {"download",
       Join({everyUnit, job, image, settings, {"--option-bytes"}, serialNumbers, serialRule})},
      {"erase", Join({everyUnit, job, settings})},
      {"blank-check", Join({everyUnit, job, settings})},
      {"write-option-bytes", Join({everyUnit, job, settings, {"--option-bytes"}})},
      {"read-chip-id", Join({oneChannel, job})},
      {"read-option-bytes", Join({oneChannel, job, settings})},
      {"read-memory", Join({oneChannel, job, settings, {"--out"}})},
      {"read-address", Join({oneChannel, job, {"ADDR", "COUNT"}})},
      {"option-bytes", {"show", "convert"}},
      {"option-bytes show", {"--chip", "--file"}},
      {"option-bytes convert", {"IN", "OUT", "--format"}},
      {"project", {"save", "show"}},
      {"project save", Join({{"OUT", "--chip", "--from", "--file", "--offset", "--keep-going",
                              "--strict", "--option-bytes", "--sn-rule"},
                             settings,
                             serialNumbers})},
      {"project show", {"FILE"}},
      {"record", {"summary", "verify", "find", "report", "push"}},
      {"record summary", {"FILE"}},
      {"record verify", {"FILE"}},
      {"record find", {"--sn", "--uid", "--lot", "--fingerprint", "--db", "FILE"}},
      {"record report", {"--db", "--since", "--by"}},
      {"record push", {"--db", "--follow"}},
      {"db", {"init"}},
      {"db init", {"--db"}},
      {"doctor", {}},
      {"station", {"set-password", "set", "show"}},
      {"station set",
       {"--operator-mode", "--beep", "--require-signed", "--trust", "--untrust", "--id",
        "--central-db", "--central-block"}},
      {"job", {"keygen", "sign", "show"}},
      {"job keygen", {"--out", "--no-passphrase", "--force"}},
      {"job sign",
       {"PROJECT", "--key", "--product", "--version", "--valid-from", "--valid-until", "--count",
        "--station"}},
      {"job show", {"PROJECT"}},
      {"sn", {"preview", "status", "export"}},
      {"sn preview", {"--sn-rule", "--project", "--next", "--channels"}},
      {"sn status", {"--sn-rule", "--project"}},
      {"sn export", {"--csv", "--out"}},
      {"upgrade", {"--firmware", "--force", "--search-timeout", "--allow-missing"}},
      {"offline-start", {}},
      {"watch", {"--seconds", "--until-count", "--record", "--no-record", "--restart"}},
      {"run-project",
       {"FILE", "OFF", "--answer-wait", "--record", "--no-record", "--expect-fingerprint"}},
  };
  // The first word of each case; comparing them with the top-level help makes a verb added without
  // a case here fail.
  Names verbs;
  for (const auto& c : cases) {
    // Sub-verbs such as "option-bytes show" are passed as two words in front of --help.
    const Outcome o = RunCli(std::string(c.verb) + " --help");
    EXPECT_EQ(o.status, 0) << c.verb << '\n' << o.text;
    EXPECT_EQ(Listed(o.text), c.options) << c.verb << '\n' << o.text;
    const std::string verb = c.verb;
    verbs.insert(verb.substr(0, verb.find(' ')));
  }
  EXPECT_EQ(verbs, VerbsListed()) << "a verb of px800-cli --help has no case here";
}

TEST(Verbs, OnlyTheVerbsOnTheUnitsTakeEvents) {
  // Each verb with what it needs to be parsed. The app folder does not exist: a verb that takes
  // --events stops there, before a port is opened.
  const px800::test::TempDir dir;
  // A folder that does not exist, so a verb that takes --events fails at that check before it
  // opens a port.
  const std::string appDir = "--app-dir " + (dir / "none");
  const struct {
    const char* args;
    bool takesEvents;
  } cases[] = {
      {"convert in.hex out.bin", false},
      {"ports", false},
      {"search", true},
      {"auto", true},
      {"program", true},
      {"verify", true},
      {"download", true},
      {"erase", true},
      {"blank-check", true},
      {"write-option-bytes", true},
      {"read-chip-id", true},
      {"read-option-bytes", true},
      {"read-memory --out x.bin", true},
      {"read-address 0 16", true},
      {"option-bytes show", false},
      {"project show x.pvn", false},
      {"record summary", false},
      {"record push", false},
      {"db init", false},
      {"doctor", false},
      {"station show", false},
      {"job show x.pvn", false},
      {"sn status", false},
      {"upgrade", false},
      {"offline-start", false},
      {"watch", false},
      {"run-project x.pvn", false},
  };
  Names verbs;
  for (const auto& c : cases) {
    // The global options go before the verb or after it.
    for (const std::string& args :
         {"--events " + appDir + " " + c.args, std::string(c.args) + " " + appDir + " --events"}) {
      const Outcome o = RunCli(args);
      // Every case ends with status 2: refused for --events, or stopped at the missing folder.
      EXPECT_EQ(o.status, 2) << args << '\n' << o.text;
      // A verb that does not take --events prints "--events goes with"; a verb that takes it gets
      // as far as the folder check and prints "is not a folder".
      EXPECT_EQ(o.text.find("--events goes with") == std::string::npos, c.takesEvents)
          << args << '\n'
          << o.text;
      EXPECT_EQ(o.text.find("is not a folder") != std::string::npos, c.takesEvents) << args << '\n'
                                                                                    << o.text;
    }
    const std::string verb = c.args;
    // Collects each first word, so this table also has to cover every verb of the top-level help.
    verbs.insert(verb.substr(0, verb.find(' ')));
  }
  EXPECT_EQ(verbs, VerbsListed()) << "a verb of px800-cli --help has no case here";
}

}  // namespace
