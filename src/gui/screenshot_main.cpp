// px800-screenshot: the real window on the units of an application folder, with a chip and a
// file loaded and Auto run on every unit that answered, saved as a picture. For the README.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iostream>
#include <string>

#include "gui/MainWindow.hpp"
#include "gui/Program.hpp"
#include "gui/Text.hpp"

namespace {

// Runs the event loop until done holds or ms have passed.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: px800-screenshot APP_DIR CHIP OBJECT_FILE OUT.png\n";
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("px800-screenshot"));
  QApplication::setApplicationDisplayName(QStringLiteral("PX800NAT Flash MCU Programmer"));
  px800::gui::Program program(argv[1]);
  px800::app::Host& host = program.Host();
  px800::gui::MainWindow window(host, [&program](int n) { return program.Devices().PortOf(n); });
  program.Ui().SetParent(&window);
  host.Firmware().BoxWhenMissing = false;  // no box may wait for a click here
  window.SetStartUp(argv[1], {});
  window.resize(1280, 860);
  window.show();
  host.ChipMenuClick(argv[2]);
  host.Files().DropFile(argv[3]);
  if (!WaitFor([&] { return host.Identification().LinkedCount >= host.DeviceCount(); }, 10000)) {
    std::cerr << "px800-screenshot: not every unit answered the search\n";
    return 1;
  }
  host.AutoSpdBtnClick();
  const auto idle = [&] {
    for (int n = 1; n <= px800::kChannelCount; ++n) {
      if (host.Channels().At(n).ChannelBusy) return false;
    }
    return true;
  };
  WaitFor(idle, 60000);
  WaitFor([] { return false; }, 300);  // the last repaints
  if (!window.grab().save(QString::fromLocal8Bit(argv[4]))) {
    std::cerr << "px800-screenshot: cannot write " << argv[4] << '\n';
    return 1;
  }
  window.close();
  return 0;
}
