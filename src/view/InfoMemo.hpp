#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "view/Signal.hpp"

namespace px800::view {

// The information pane: the lines the program logs, oldest first. It holds the last
// kKeptLines; an older line leaves the front as a new one comes, told through Dropped first,
// so that a unit working by itself for days cannot fill the memory with its progress lines.
class InfoMemo {
 public:
  static constexpr std::size_t kKeptLines = 50'000;

  struct Change {
    enum class Kind { Appended, Cleared };
    Kind What = Kind::Appended;
    std::size_t Index = 0;  // the appended line's index in Lines(); 0 after a clear
  };

  explicit InfoMemo(std::size_t kept = kKeptLines) : kept_(kept < 1 ? 1 : kept) {}

  void Append(std::string line);
  void Clear();

  const std::deque<std::string>& Lines() const { return lines_; }
  std::size_t Size() const { return lines_.size(); }
  // Lines that left the front since the last clear.
  std::size_t DroppedCount() const { return dropped_; }
  const std::string& Last() const;  // throws std::out_of_range on an empty pane

  Signal<const Change&> Changed;
  Signal<const std::string&> Dropped;  // the oldest line, as it leaves

 private:
  std::size_t kept_;
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

}  // namespace px800::view
