#pragma once

#include "view/Clock.hpp"
#include "view/Gauges.hpp"
#include "view/InfoMemo.hpp"
#include "view/InfoPanel.hpp"
#include "view/Logger.hpp"
#include "view/MainControls.hpp"
#include "view/Tally.hpp"

namespace px800::view {

// What the main window shows, as plain data owned by the core. Front ends bind to the
// pieces' Changed signals and render them; the core writes only here.
struct Presentation {
  explicit Presentation(const Clock& clock) : log(memo, clock) {}
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  InfoMemo memo;
  Gauges gauges;
  InfoPanel infoPanel;
  MainControls controls;
  Logger log;  // writes into memo
  Tally tally;
};

}  // namespace px800::view
