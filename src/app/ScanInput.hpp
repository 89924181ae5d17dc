#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace px800::app {

// The window's scan field: a barcode scanner types a line and Enter, and the line says what
// it is. "OP:<id>" names the operator; a project's name in the application folder's projects/
// (NAME or NAME.pvn, optionally NAME@FINGERPRINT with the job's 8 hexadecimal digits) loads
// it; anything else is the lot of the chips that follow. Every scan leaves one line in the
// information pane, saying what it did or why it was refused; a blank line is passed over.
class ScanInput {
 public:
  explicit ScanInput(std::filesystem::path appDir = ".") : appDir_(std::move(appDir)) {}

  void SetAppDir(std::filesystem::path appDir) { appDir_ = std::move(appDir); }

  enum class Outcome { Ignored, Operator, Lot, Project, Refused };
  Outcome Scan(std::string_view text);

  const std::string& Operator() const { return operator_; }
  const std::string& Lot() const { return lot_; }

  // Loads the project file, checking the job's fingerprint when one is expected; false with
  // the reason in why when it did not load.
  std::function<bool(const std::filesystem::path& project, std::optional<std::uint32_t> expected,
                     std::string& why)>
      OpenProject;
  // The scan's line for the information pane.
  std::function<void(const std::string&)> Log;

  static constexpr std::size_t kMaxLength = 200;  // characters

 private:
  Outcome Apply(const std::string& text);
  Outcome ScanProject(const std::string& text, std::string_view name,
                      std::optional<std::string_view> fingerprint);
  Outcome Refuse(const std::string& line);
  void Say(const std::string& line);

  std::filesystem::path appDir_;
  std::string operator_;
  std::string lot_;
  // The scan before, and whether it took effect: the same text again is a double scan. A scan
  // that was refused may be repeated (a project file copied in meanwhile).
  std::string last_;
  bool lastApplied_ = false;
};

}  // namespace px800::app
