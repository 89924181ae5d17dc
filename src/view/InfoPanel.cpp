/*
 * Holds the panel caption and emits Changed only when a different caption is set.
 */
#include "view/InfoPanel.hpp"

#include <utility>

namespace px800::view {

void InfoPanel::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Changed.Emit();
}

}  // namespace px800::view
