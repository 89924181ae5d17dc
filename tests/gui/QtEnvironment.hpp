#pragma once

#include <QApplication>
#include <QStandardPaths>

#include <functional>

#include "gui/RunEvents.hpp"

namespace px800::test {

// One QApplication for the suite, on the offscreen platform unless another is asked for.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = [] {
    QStandardPaths::setTestModeEnabled(true);  // remembered settings go to a test folder
    auto* a = new QApplication(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("px800-tests"));
    QApplication::setApplicationDisplayName(QStringLiteral("PX800NAT Flash MCU Programmer"));
    return a;
  }();
  return *app;
}

// Runs the event loop until done holds, at most ms.
inline bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
  return gui::RunEventsUntil(done, ms);
}

}  // namespace px800::test
