#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace px800::view {

// Listeners of one piece of presentation state. The GUI binds its widgets here and the CLI
// its renderer; listeners run synchronously on the core thread, right after the change.
template <typename... Args>
class Signal {
 public:
  using Slot = std::function<void(Args...)>;

  int Connect(Slot slot) {
    slots_.emplace_back(++lastId_, std::move(slot));
    return lastId_;
  }

  void Disconnect(int id) {
    std::erase_if(slots_, [id](const auto& entry) { return entry.first == id; });
  }

  void Emit(Args... args) const {
    if (slots_.empty()) return;
    // A listener may connect or disconnect listeners while it runs: call a snapshot.
    const auto snapshot = slots_;
    for (const auto& entry : snapshot) entry.second(args...);
  }

 private:
  std::vector<std::pair<int, Slot>> slots_;
  int lastId_ = 0;
};

}  // namespace px800::view
