#include "gui/Program.hpp"

#include <random>
#include <thread>

#include "app/AttachDevices.hpp"

namespace px800::gui {

// A port's read and write threads hand their events to the main thread, in order.
Program::Program(const std::string& appDir)
    : devices_([this](std::function<void()> task) { tasks_.Post(std::move(task)); }, appDir, "/sys",
               [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }),
      random_(std::random_device{}()),
      host_(clock_, ui_, devices_, random_) {
  app::AttachDevices(host_, devices_);
}

}  // namespace px800::gui
