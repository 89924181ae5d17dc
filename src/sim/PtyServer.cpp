#include "sim/PtyServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace px800::sim {
namespace {

std::uint64_t SteadyMicros() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
    if (n > 0) {
      offset += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;  // nobody at the other end: the answer is lost, as on a real line
    }
  }
}

}  // namespace

PtyServer::PtyServer(std::size_t count, ProgrammerUnit::Config config) {
  for (std::size_t i = 0; i < count; ++i) {
    End end;
    end.Controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (end.Controller < 0 || ::grantpt(end.Controller) != 0 || ::unlockpt(end.Controller) != 0) {
      throw std::system_error(errno, std::generic_category(), "pseudo-terminal");
    }
    end.Path = ::ptsname(end.Controller);
    // While no host has the device end open, the controller end would report a hang-up
    // at every poll; holding it ourselves keeps the line up between the host's opens.
    end.Keeper = ::open(end.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios tio{};
    ::tcgetattr(end.Controller, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(end.Controller, TCSANOW, &tio);
    config.Seed = static_cast<std::uint32_t>(i + 1);
    end.Unit = std::make_unique<ProgrammerUnit>(config);
    ends_.push_back(std::move(end));
  }
}

PtyServer::~PtyServer() {
  Stop();
  for (End& end : ends_) {
    if (end.Controller >= 0) ::close(end.Controller);
    if (end.Keeper >= 0) ::close(end.Keeper);
  }
}

std::uint64_t PtyServer::NowMicros() const {
  return SteadyMicros() - start_;
}

void PtyServer::Start() {
  if (thread_.joinable()) return;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  start_ = SteadyMicros();
  thread_ = std::thread(&PtyServer::Serve, this);
}

void PtyServer::Stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  thread_.join();
  ::close(stopFd_);
  stopFd_ = -1;
}

void PtyServer::Serve() {
  std::vector<pollfd> fds(ends_.size() + 1);
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    // Sleep until bytes come, an answer falls due, or we are told to stop.
    std::uint64_t nextDue = UINT64_MAX;
    {
      std::lock_guard lock(mutex_);
      for (const End& end : ends_) {
        for (const auto& d : end.Pending) nextDue = std::min(nextDue, d.AtMicros);
      }
    }
    const std::uint64_t now = NowMicros();
    const int timeout = nextDue == UINT64_MAX
                            ? 200
                            : static_cast<int>(nextDue > now ? (nextDue - now + 999) / 1000 : 0);
    for (std::size_t i = 0; i < ends_.size(); ++i) fds[i] = {ends_[i].Controller, POLLIN, 0};
    fds.back() = {stopFd_, POLLIN, 0};
    const int ready = ::poll(fds.data(), fds.size(), std::min(timeout, 200));
    if (ready < 0 && errno != EINTR) return;
    if (fds.back().revents != 0) return;

    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      End& end = ends_[i];
      if (fds[i].revents & POLLIN) {
        const ssize_t n = ::read(end.Controller, buffer.data(), buffer.size());
        if (n > 0) {
          end.Bytes.FromHost += static_cast<std::uint64_t>(n);
          auto answers = end.Unit->Write({buffer.data(), static_cast<std::size_t>(n)}, NowMicros());
          end.Pending.insert(end.Pending.end(), answers.begin(), answers.end());
        }
        // A host that closed its end makes reads fail until it opens again: nothing to do.
      }
      // Send what is due, in order.
      const std::uint64_t at = NowMicros();
      std::size_t sent = 0;
      while (sent < end.Pending.size() && end.Pending[sent].AtMicros <= at) {
        const auto& d = end.Pending[sent];
        if (d.HangUp) {
          // The unit goes away: its line hangs up for good.
          ::close(end.Controller);
          end.Controller = -1;
          if (end.Keeper >= 0) ::close(end.Keeper);
          end.Keeper = -1;
          end.HungUp = true;
          end.Pending.clear();
          sent = 0;
          break;
        }
        WriteAll(end.Controller, d.Bytes);
        end.Bytes.ToHost += d.Bytes.size();
        ++sent;
      }
      end.Pending.erase(end.Pending.begin(),
                        end.Pending.begin() + static_cast<std::ptrdiff_t>(sent));
    }
  }
}

}  // namespace px800::sim
