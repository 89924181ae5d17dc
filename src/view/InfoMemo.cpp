/*
 * Appends lines to a bounded deque, drops the oldest when it is full, and reports each change
 * through signals.
 */
#include "view/InfoMemo.hpp"

#include <stdexcept>
#include <utility>

namespace px800::view {

void InfoMemo::Append(std::string line) {
  if (lines_.size() == kept_) {
    // Dropped is emitted before pop_front, while the line still exists; kept_ is at least 1, so
    // front is valid here.
    Dropped.Emit(lines_.front());
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back(std::move(line));
  Changed.Emit(Change{Change::Kind::Appended, lines_.size() - 1});
}

void InfoMemo::Clear() {
  lines_.clear();
  dropped_ = 0;
  Changed.Emit(Change{Change::Kind::Cleared, 0});
}

const std::string& InfoMemo::Last() const {
  if (lines_.empty()) throw std::out_of_range("the information pane is empty");
  return lines_.back();
}

}  // namespace px800::view
