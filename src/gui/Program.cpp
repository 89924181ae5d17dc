#include "gui/Program.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <random>
#include <thread>

#include "app/AttachDevices.hpp"

namespace px800::gui {
namespace {

// A port's read and write threads hand their events to the main thread, in order.
void Post(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

Program::Program(const std::string& appDir)
    : devices_(Post, appDir, "/sys",
               [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }),
      random_(std::random_device{}()),
      host_(clock_, ui_, devices_, random_) {
  app::AttachDevices(host_, devices_);
}

}  // namespace px800::gui
