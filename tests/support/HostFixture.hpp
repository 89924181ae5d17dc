#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Host.hpp"
#include "support/FakeClock.hpp"
#include "support/RecordingTransport.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"

namespace px800::test {

// A Host on a fake clock, with scripted answers, frames recorded instead of sent, and a
// folder of its own.
class HostFixture : public ::testing::Test {
 protected:
  std::vector<std::string> Memo() {
    const auto& lines = host.View().memo.Lines();
    return {lines.begin(), lines.end()};
  }
  view::MainControls& Controls() { return host.View().controls; }

  FakeClock clock;
  ScriptedUi ui;
  RecordingTransport transport;
  link::SeededRandom random{7};
  app::Host host{clock, ui, transport, random};
  TempDir dir;
};

}  // namespace px800::test
