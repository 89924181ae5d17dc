#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace px800::cli {

// px800-cli station: the bench PC's own settings in station.json of the application folder.
//   set-password  the engineer's password: asked twice without echo on a terminal, else one
//                 line of the standard input (echo secret | px800-cli station set-password)
//   set           --operator-mode on|off, --beep on|off; behind the engineer password:
//                 --require-signed on|off, --trust KEY.pub, --untrust KEYID, --id NAME
//   show          the settings; whether a password is set, never its hash
struct StationOptions {
  std::string Action;  // set-password, set, show
  std::string AppDir;
  bool Json = false;
  std::optional<bool> OperatorMode;           // set's --operator-mode
  std::optional<bool> BeepOnNg;               // set's --beep
  std::optional<bool> RequireSigned;          // set's --require-signed
  std::vector<std::string> Trust;             // set's --trust: public key files
  std::vector<std::string> Untrust;           // set's --untrust: key IDs
  std::optional<std::string> Id;              // set's --id
  std::optional<std::string> CentralDb;       // set's --central-db ("" removes it)
  std::optional<std::uint64_t> CentralBlock;  // set's --central-block
};

// The password comes from in; it is asked for on the terminal only when in is std::cin and
// the standard input is a terminal. Prompts and diagnostics go to err.
int RunStation(const StationOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace px800::cli
