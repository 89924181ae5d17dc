#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/Host.hpp"
#include "app/Station.hpp"
#include "gui/StationBar.hpp"

class QAction;
class QMainWindow;

namespace px800::gui {

// The production station in the window: operator mode from the station's settings (what it
// locks is the core's rule, app::LockForOperator, which the widgets follow); engineer mode
// behind the password; the operator asked for at start; the scanner's field; the beep on NG;
// Check Ports.
class StationControl {
 public:
  struct Parts {
    app::Host& Host;
    QMainWindow& Window;
    StationBar* Bar;
    QAction* EngineerMode;
  };
  explicit StationControl(Parts parts);

  // At start-up, once the application folder is known: the station's settings, and in
  // operator mode the operator's ID (typed or scanned) and the focus in the Scan field.
  void Start(const std::filesystem::path& appDir);
  bool OperatorMode() const { return operatorMode_; }
  // Locks or unlocks the window.
  void SetOperatorMode(bool on);
  // "Engineer mode": the password, then the window unlocked; in engineer mode, back to
  // operator mode at once.
  void ToggleMode();
  // "Check Ports": what stands in the way of each port, and the fix.
  void CheckPorts();
  // A file dropped on the window: in operator mode only a project may change the job.
  bool MayOpen(const std::string& path) const;

  // A line of text asked for (a password hidden); nothing when cancelled. Tests answer here.
  std::function<std::optional<QString>(const QString& label, bool password)> Ask;
  // A message shown with its details. Tests read it here.
  std::function<void(const QString& text, const QString& details)> Tell;

 private:
  void AskOperator();

  Parts p_;
  std::filesystem::path appDir_ = ".";
  app::StationSettings settings_;
  bool operatorMode_ = false;
};

}  // namespace px800::gui
