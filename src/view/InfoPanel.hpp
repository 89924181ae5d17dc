#pragma once

#include <string>

#include "view/Signal.hpp"
#include "view/texts.hpp"

namespace px800::view {

// The one-line status panel above the information pane (red bold text in the window).
class InfoPanel {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  Signal<> Changed;

 private:
  std::string caption_ = std::string(texts::kInfoPanelStart);
};

}  // namespace px800::view
