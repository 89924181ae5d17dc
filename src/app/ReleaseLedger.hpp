#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/SqliteStore.hpp"

namespace px800::app {

// What a station that runs signed jobs keeps of them, an SQLite file in the application
// folder, as durable as the serial-number ledger: the highest version of each product it has
// run (an older release is refused after a newer one ran), and how many chips of each counted
// release it has taken.
//
// A release is named by the key that signed it, its product and its version. Chips are taken
// before they are made and given back when they did not turn out good; a program that dies in
// between leaves them taken, so a line makes fewer chips than released, never more.
//
// One object is used on one thread. Errors are English sentences in error; nothing throws.
class ReleaseLedger {
 public:
  static constexpr std::string_view kFileName = "released-jobs.sqlite3";

  struct Release {
    std::string KeyId;
    std::string Product;
    std::uint64_t Version = 0;
    std::optional<std::uint64_t> Count;  // none: as many chips as the line makes
  };

  static std::unique_ptr<ReleaseLedger> Open(const std::filesystem::path& file, std::string& error);

  const std::filesystem::path& File() const { return file_; }

  // The highest version of product that has run here; 0 when none has.
  std::optional<std::uint64_t> HighestVersion(std::string_view product, std::string& error);
  // The release has run: its product's highest version is at least its version.
  bool NoteRun(const Release& release, std::string_view time, std::string& error);

  // How many chips of a counted release are still to be made (its count when it never ran).
  // A release signed again with another count under the same version is refused.
  std::optional<std::uint64_t> Left(const Release& release, std::string& error);
  // Takes chips of a counted release, all or none: false, and error gives the figures, when
  // fewer are left. A release without a count takes any number.
  bool Take(const Release& release, std::uint64_t chips, std::string& error);
  // Gives back chips taken that did not turn out good.
  bool GiveBack(const Release& release, std::uint64_t chips, std::string& error);

 private:
  explicit ReleaseLedger(std::filesystem::path file) : file_(std::move(file)) {}
  bool Failed(std::string& error) const;
  // The release's row, made when missing; its count and chips taken, in a write transaction.
  bool Row(const Release& release, std::uint64_t& count, std::uint64_t& used, std::string& error);

  std::filesystem::path file_;
  sqlite::Db db_;
};

}  // namespace px800::app
