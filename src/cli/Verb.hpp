#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace px800::cli {

// The options every verb takes, before or after its name.
struct GlobalOptions {
  std::string AppDir;           // --app-dir
  bool Json = false;            // --json
  bool Events = false;          // --events, only with a verb that TakesEvents
  double TimeoutSeconds = 600;  // --timeout
};

// A verb of px800-cli: the name and line of help `px800-cli --help` lists, its own options and
// its run. Only the verb on the command line declares its options, so a run pays for no other
// verb's.
class Verb {
 public:
  Verb(std::string_view name, std::string_view help, bool takesEvents = false)
      : name_(name), help_(help), takesEvents_(takesEvents) {}
  virtual ~Verb() = default;
  Verb(const Verb&) = delete;
  Verb& operator=(const Verb&) = delete;

  std::string_view Name() const { return name_; }
  std::string_view Help() const { return help_; }
  // Whether it prints the event stream of --events (docs/events.md).
  bool TakesEvents() const { return takesEvents_; }

  // Adds the verb's options, arguments and sub-verbs to sub. What CLI11 cannot check by itself
  // (an address, say) sub's callback turns into the verb's options once the line is parsed,
  // throwing CLI::ValidationError for a value that cannot be used.
  virtual void Declare(CLI::App& sub) = 0;
  // Runs the parsed verb; returns the exit status.
  virtual int Run(const GlobalOptions& global, std::istream& in, std::ostream& out,
                  std::ostream& err) = 0;

 private:
  std::string_view name_;
  std::string_view help_;
  bool takesEvents_;
};

using Verbs = std::vector<std::unique_ptr<Verb>>;

// Every verb, in the order `px800-cli --help` lists them.
Verbs AllVerbs();

// Each made in the file of its command.
std::unique_ptr<Verb> MakeConvertVerb();
Verbs MakeUnitVerbs();  // ports, search, the chip operations and the service reads
std::unique_ptr<Verb> MakeOptionBytesVerb();
std::unique_ptr<Verb> MakeProjectVerb();
std::unique_ptr<Verb> MakeRecordVerb();
std::unique_ptr<Verb> MakeDbVerb();
std::unique_ptr<Verb> MakeDoctorVerb();
std::unique_ptr<Verb> MakeStationVerb();
std::unique_ptr<Verb> MakeSerialVerb();
std::unique_ptr<Verb> MakeJobVerb();
std::unique_ptr<Verb> MakeUpgradeVerb();
std::unique_ptr<Verb> MakeOfflineStartVerb();
std::unique_ptr<Verb> MakeWatchVerb();
std::unique_ptr<Verb> MakeRunProjectVerb();

}  // namespace px800::cli
