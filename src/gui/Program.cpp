#include "gui/Program.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <random>
#include <thread>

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
  devices_.Bind({&host_.Channels(), &host_.Messages(), &host_.Identification(), &host_.View(),
                 [this](int n) { host_.Transmitter().SendIdentify(n); },
                 [this](int n, std::span<const std::uint8_t> b) { host_.ReceiveData(n, b); },
                 [this](int n) { host_.Transmitter().SendRestart(n); }});
  host_.DeviceCount = [this] { return devices_.DeviceCount(); };
  host_.LoadPortList = [this] { devices_.LoadPortList(); };
  host_.ClosePorts = [this] { devices_.CloseAll(); };
  host_.FindDevices = [this] { devices_.BitBtnFindDevClick(); };
  host_.StartOffline = [this] { devices_.StartOfflineProgrm(); };
  host_.Record().PortName = [this](int n) { return devices_.PortOf(n); };
}

}  // namespace px800::gui
