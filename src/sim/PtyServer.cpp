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

// Writes an answer; gives it up when the line takes nothing for a while (nobody reads the
// other end), as bytes on a real line are lost when nobody listens; false then.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  // No host has the device end open: the bytes would wait in the line and be thrown away when
  // a host opens it, so they are lost now.
  pollfd open{fd, POLLOUT, 0};
  if (::poll(&open, 1, 0) > 0 && (open.revents & POLLHUP) != 0) return false;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
    if (n > 0) {
      offset += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0 || (p.revents & (POLLHUP | POLLERR)) != 0) return false;
    } else {
      return false;
    }
  }
  return true;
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

// The unit goes away: its line hangs up for good.
void PtyServer::HangUp(End& end) {
  ::close(end.Controller);
  end.Controller = -1;
  end.HungUp = true;
  end.Pending.clear();
}

// Reads what the host wrote and hands it to the unit; a read error means the host has
// closed its end.
void PtyServer::Take(End& end, std::uint64_t now, std::vector<std::uint8_t>& buffer) {
  const ssize_t n = ::read(end.Controller, buffer.data(), buffer.size());
  if (n > 0) {
    end.Bytes.FromHost += static_cast<std::uint64_t>(n);
    auto answers = end.Unit->Write({buffer.data(), static_cast<std::size_t>(n)}, now);
    end.Pending.insert(end.Pending.end(), answers.begin(), answers.end());
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    end.HostAway = true;
  }
}

// A unit at work by itself finishes a chip when its time comes; nobody may be listening.
void PtyServer::Produce(End& end, std::uint64_t now) {
  if (produceEvery_ == 0 || end.Controller < 0 || !end.Unit->Producing()) {
    end.NextChipAt = 0;
    return;
  }
  if (end.NextChipAt == 0) end.NextChipAt = now + produceEvery_;
  if (now < end.NextChipAt) return;
  end.NextChipAt = now + produceEvery_;
  ++end.Chips;
  constexpr std::uint8_t kGood = 0x06;
  constexpr std::uint8_t kFailed = 0x15;
  const bool ng = ngEvery_ != 0 && end.Chips % ngEvery_ == 0;
  auto chip = end.Unit->ProduceChip(ng ? kFailed : kGood, now);
  end.Pending.insert(end.Pending.end(), chip.begin(), chip.end());
}

void PtyServer::Serve() {
  // An end whose host went away is looked at again this often for a host that opens it.
  constexpr int kAwayCheckMs = 10;
  std::vector<pollfd> fds(ends_.size() + 1);
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    // Sleep until bytes come, an answer falls due, or we are told to stop.
    std::uint64_t nextDue = UINT64_MAX;
    bool anyAway = false;
    {
      std::lock_guard lock(mutex_);
      for (End& end : ends_) {
        if (end.HostAway && end.Controller >= 0) {
          // The hang-up clears when a host opens the device end again.
          pollfd p{end.Controller, POLLIN, 0};
          if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0) end.HostAway = false;
        }
        anyAway = anyAway || (end.HostAway && end.Controller >= 0);
        for (const auto& d : end.Pending) nextDue = std::min(nextDue, d.AtMicros);
        if (end.NextChipAt != 0) nextDue = std::min(nextDue, end.NextChipAt);
      }
    }
    const std::uint64_t now = NowMicros();
    int timeout = nextDue == UINT64_MAX
                      ? 200
                      : static_cast<int>(nextDue > now ? (nextDue - now + 999) / 1000 : 0);
    if (anyAway) timeout = std::min(timeout, kAwayCheckMs);
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      // An end with no host would report its hang-up at every poll: it is left out.
      fds[i] = {ends_[i].HostAway ? -1 : ends_[i].Controller, POLLIN, 0};
    }
    fds.back() = {stopFd_, POLLIN, 0};
    const int ready = ::poll(fds.data(), fds.size(), std::min(timeout, 200));
    if (ready < 0 && errno != EINTR) return;
    if (fds.back().revents != 0) return;

    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      End& end = ends_[i];
      if (fds[i].revents & POLLIN) Take(end, NowMicros(), buffer);
      Produce(end, NowMicros());
      if ((fds[i].revents & (POLLHUP | POLLIN)) == POLLHUP) end.HostAway = true;
      if (end.HostAway) {
        // Nobody would receive the answers; a unit that goes away still goes.
        const bool goes = std::any_of(end.Pending.begin(), end.Pending.end(),
                                      [](const auto& d) { return d.HangUp; });
        end.Pending.clear();
        if (goes) HangUp(end);
        continue;
      }
      // Send what is due, in order.
      const std::uint64_t at = NowMicros();
      std::size_t sent = 0;
      while (sent < end.Pending.size() && end.Pending[sent].AtMicros <= at) {
        const auto& d = end.Pending[sent];
        if (d.HangUp) {
          HangUp(end);
          sent = 0;
          break;
        }
        if (WriteAll(end.Controller, d.Bytes)) {
          end.Bytes.ToHost += d.Bytes.size();
          if (d.ChipResult >= 0) ++(d.ChipResult == 0x06 ? end.Reported.Good : end.Reported.Failed);
        }
        ++sent;
      }
      end.Pending.erase(end.Pending.begin(),
                        end.Pending.begin() + static_cast<std::ptrdiff_t>(sent));
    }
  }
}

}  // namespace px800::sim
