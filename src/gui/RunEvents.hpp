#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace px800::gui {

// Runs the Qt event loop until done holds or ms have passed, pausing between rounds; whether
// done holds at the end. For programs and tests that drive the window from outside it.
inline bool RunEventsUntil(const std::function<bool()>& done, int ms,
                           std::chrono::microseconds pause = std::chrono::milliseconds(1)) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::usleep(static_cast<unsigned long>(pause.count()));
  }
  return done();
}

}  // namespace px800::gui
