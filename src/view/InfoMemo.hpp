#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "view/Signal.hpp"

namespace px800::view {

// The information pane: every line the program logs, oldest first.
class InfoMemo {
 public:
  struct Change {
    enum class Kind { Appended, Cleared };
    Kind What = Kind::Appended;
    std::size_t Index = 0;  // the appended line's index; 0 after a clear
  };

  void Append(std::string line);
  void Clear();

  const std::vector<std::string>& Lines() const { return lines_; }
  std::size_t Size() const { return lines_.size(); }
  const std::string& Last() const;  // throws std::out_of_range on an empty pane

  Signal<const Change&> Changed;

 private:
  std::vector<std::string> lines_;
};

}  // namespace px800::view
