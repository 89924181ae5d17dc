#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace px800::test {

// Another process that holds a device open, as a terminal program would: a child that opens
// it, says whether it could, and keeps it open until Release (or the end of the scope).
class HeldDevice {
 public:
  HeldDevice(const std::string& device, const char* name) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::prctl(PR_SET_NAME, name);
      const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
      char c = fd >= 0 ? 'y' : 'n';
      [[maybe_unused]] auto w = ::write(ready_[1], &c, 1);
      [[maybe_unused]] auto r = ::read(release_[0], &c, 1);
      ::_exit(0);
    }
    char opened = 0;
    opened_ = ::read(ready_[0], &opened, 1) == 1 && opened == 'y';
  }
  HeldDevice(const HeldDevice&) = delete;
  HeldDevice& operator=(const HeldDevice&) = delete;
  ~HeldDevice() { Release(); }

  bool Opened() const { return opened_; }
  pid_t Pid() const { return child_; }
  // The child closes the device and ends.
  void Release() {
    if (child_ <= 0) return;
    const char go = 'x';
    [[maybe_unused]] auto w = ::write(release_[1], &go, 1);
    ::waitpid(child_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    child_ = -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool opened_ = false;
};

}  // namespace px800::test
