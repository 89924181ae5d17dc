#pragma once
// px800-cli record push [--db URL] [--follow]: the station's record files to the line's shared
// database, each line once.
#include <ostream>
#include <string>

#include "cli/Verb.hpp"

namespace px800::cli {

class RecordPushCommand {
 public:
  // Adds `push` to the record verb.
  void Declare(CLI::App& record);
  // Whether the command line chose it.
  bool Chosen() const;
  int Run(const GlobalOptions& global, std::ostream& out, std::ostream& err);

 private:
  CLI::App* command_ = nullptr;
  std::string url_;
  bool follow_ = false;
};

}  // namespace px800::cli
