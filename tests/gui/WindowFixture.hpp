#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/Host.hpp"
#include "gui/MainWindow.hpp"
#include "gui/QtEnvironment.hpp"
#include "gui/QtLoopback.hpp"
#include "gui/QtUi.hpp"
#include "link/RandomSource.hpp"
#include "support/FakeClock.hpp"
#include "support/HostInternals.hpp"
#include "support/RecordingTransport.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"

namespace px800::test {

// The window over a Host on four emulated units that answer through the event loop. The Ui
// answers the window's questions: a script, or the real Qt dialogs (QtUi).
template <typename UiType>
class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() {
    App();
    units.Attach(host);
    host.DeviceCount = [] { return 4; };
    host.LoadPortList = [] {};
    host.FindDevices = [this] {
      app::HostInternals::Identification(host).LinkedCount = 0;
      for (int n = 1; n <= 4; ++n) {
        app::HostInternals::Channels(host).At(n).LinkConnected = false;
        app::HostInternals::Transmitter(host).SendIdentify(n);
      }
    };
    host.Firmware().Pause = [](std::chrono::milliseconds) {};
    host.Firmware().BoxWhenMissing = false;  // no firmware file here, and nobody to close a box
  }

  // The window shown, its start-up run, and every unit found by the first search; before runs
  // on the window before it is shown.
  void Open(std::vector<std::string> args = {},
            const std::function<void(gui::MainWindow&)>& before = {}) {
    window =
        std::make_unique<gui::MainWindow>(host, [](int n) { return "loop" + std::to_string(n); });
    if constexpr (std::is_same_v<UiType, gui::QtUi>) ui.SetParent(window.get());
    window->SetStartUp(dir / "", std::move(args));
    if (before) before(*window);
    window->show();
    ASSERT_TRUE(RunUntil([this] { return host.LinkedCount() == 4; }));
  }

  template <typename T>
  T* Find(const char* name) {
    T* widget = window->template findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // The pane's lines once it shows every line of the core (it takes them in batches).
  QStringList PaneLines() {
    auto* pane = Find<QPlainTextEdit>("InfoMemo");
    RunUntil([&] {
      return static_cast<std::size_t>(pane->toPlainText().split('\n').size()) ==
             std::max<std::size_t>(host.View().memo.Size(), 1);
    });
    return pane->toPlainText().split('\n');
  }

  void ChooseChip(const char* chip) {
    for (QAction* action : Find<QMenu>("PopupMenuCP")->actions()) {
      if (action->text() == QString::fromLatin1(chip)) action->trigger();
    }
  }
  // A project of the demo job saved by another Host, as an engineer would have made it; change
  // alters the job before it is saved.
  std::string SaveDemoProject(const std::string& name,
                              const std::function<void(app::Host&)>& change = {}) {
    RecordingTransport none;
    ScriptedUi makerUi;
    link::SeededRandom makerRandom{1};
    app::Host maker{clock, makerUi, none, makerRandom};
    maker.ChipMenuClick("CMT4531KCQ6");
    maker.FileOpenBtnClick(PX800_EXAMPLES "/demo-firmware.hex");
    if (change) change(maker);
    const std::string path = dir / name;
    EXPECT_TRUE(maker.SavetoProjectFile1Click(path));
    return path;
  }
  bool AllIdle() {
    for (int n = 1; n <= 4; ++n) {
      if (host.Channels().At(n).ChannelBusy) return false;
    }
    return true;
  }

  FakeClock clock;
  UiType ui;
  QtLoopback units;
  link::SeededRandom random{3};
  app::Host host{clock, ui, units, random};
  TempDir dir;
  std::unique_ptr<gui::MainWindow> window;
};

}  // namespace px800::test
