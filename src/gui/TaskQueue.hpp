#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace px800::gui {

// Hands tasks from other threads (a port's read and write threads) to the thread that made
// this object, through its Qt event loop, in the order they were handed over. The tasks wait
// in a queue of our own, and a queued call wakes the loop: nothing made on a port's thread is
// read on the main thread but through our own lock, which ThreadSanitizer sees (Qt's event
// queue uses locks it cannot see).
class TaskQueue : public QObject {
 public:
  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // From any thread.
  void Post(std::function<void()> task);

 private:
  void RunWaiting();

  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace px800::gui
