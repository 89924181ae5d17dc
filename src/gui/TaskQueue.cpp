#include "gui/TaskQueue.hpp"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace px800::gui {

TaskQueue::TaskQueue() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_ < 0) {
    throw std::runtime_error(std::string("Cannot make the main thread's task queue: ") +
                             std::strerror(errno));
  }
  notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TaskQueue::RunWaiting);
}

TaskQueue::~TaskQueue() {
  delete notifier_;
  ::close(wake_);
}

void TaskQueue::Post(std::function<void()> task) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = waiting_.empty();
    waiting_.push_back(std::move(task));
  }
  // Tasks already waiting have woken the loop, and it runs until none is left.
  if (!wasEmpty) return;
  const std::uint64_t one = 1;
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TaskQueue::RunWaiting() {
  std::uint64_t count = 0;
  while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
  }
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
