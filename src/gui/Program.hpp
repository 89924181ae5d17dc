#pragma once

#include <string>

#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "gui/QtUi.hpp"
#include "gui/TaskQueue.hpp"
#include "link/RandomSource.hpp"
#include "serial/Devices.hpp"

namespace px800::gui {

// The window's program: its serial ports, whose events reach the core through the Qt event
// loop, and the Host wired to them.
class Program {
 public:
  explicit Program(const std::string& appDir);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  app::Host& Host() { return host_; }
  QtUi& Ui() { return ui_; }
  serial::Devices& Devices() { return devices_; }

 private:
  const app::SystemClock clock_;
  QtUi ui_;
  TaskQueue tasks_;  // made before the ports and gone after them
  serial::Devices devices_;
  link::SeededRandom random_;
  app::Host host_;
};

}  // namespace px800::gui
