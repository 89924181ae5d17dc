#include "gui/TaskQueue.hpp"

#include <utility>

namespace px800::gui {

void TaskQueue::Post(std::function<void()> task) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = waiting_.empty();
    waiting_.push_back(std::move(task));
  }
  // Tasks already waiting have woken the loop, and it runs until none is left.
  if (!wasEmpty) return;
  QMetaObject::invokeMethod(this, &TaskQueue::RunWaiting, Qt::QueuedConnection);
}

void TaskQueue::RunWaiting() {
  // One at a time from the shared queue: a task that opens a dialog runs a nested event loop,
  // which goes on with the tasks after it, in order.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    task();
  }
}

}  // namespace px800::gui
