#include "serial/TComm.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "serial/PortHolders.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/texts.hpp"
#include "wire/FrameCodec.hpp"

namespace px800::serial {
namespace {

constexpr std::size_t kReadBlock = 2048;

enum class Wait { Ready, Timeout, Stop, Failed };

speed_t SpeedOf(std::uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    default:
      return B0;
  }
}

// Waits until fd is ready for events, stop is signalled, or timeoutMs pass (-1: no limit).
Wait WaitFor(int fd, short events, int stopFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::Failed;
    if (fds[1].revents != 0) return Wait::Stop;
    if (n == 0) return Wait::Timeout;
    return Wait::Ready;  // readable, writable, or hung up: the read or write will tell
  }
}

}  // namespace

void TComm::ApplyLineSettings() {
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[static_cast<int>(byteSize_)];
  if (stopBits_ != StopBits::_1) tio.c_cflag |= CSTOPB;
  switch (parity_) {
    case Parity::None:
      break;
    case Parity::Odd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case Parity::Even:
      tio.c_cflag |= PARENB;
      break;
    case Parity::Mark:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case Parity::Space:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (outCtsFlow_ || rts_ == RtsControl::RtsHandshake) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  if (outXonXoff_) tio.c_iflag |= IXON;
  if (inXonXoff_) tio.c_iflag |= IXOFF;
  if (parityCheck_) tio.c_iflag |= INPCK;
  tio.c_cc[VSTART] = static_cast<cc_t>(xonChar_);
  tio.c_cc[VSTOP] = static_cast<cc_t>(xoffChar_);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t speed = SpeedOf(baud_);
  if (speed != B0) {
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
  } else {
    Post([baud = baud_, name = commName_](Events& e) {
      if (e.OnNotice) e.OnNotice(fmt::format("{}: {} baud is not supported", name, baud));
    });
  }
  ::tcsetattr(fd_, TCSANOW, &tio);  // as a line takes it; a pseudo-terminal ignores the speed

  int bits = TIOCM_DTR;
  ::ioctl(fd_, dtr_ == DtrControl::DtrDisable ? TIOCMBIC : TIOCMBIS, &bits);
  bits = TIOCM_RTS;
  ::ioctl(fd_, rts_ == RtsControl::RtsDisable ? TIOCMBIC : TIOCMBIS, &bits);
}

// Every block is one request and one reply, so a USB adapter's latency timer is paid per
// block: ask for the shortest. A device that is not a UART (a pseudo-terminal) has none.
void TComm::AskForLowLatency() {
  serial_struct info{};
  if (::ioctl(fd_, TIOCGSERIAL, &info) == 0) {
    info.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd_, TIOCSSERIAL, &info) != 0) {
      Post([name = commName_, reason = std::string(std::strerror(errno))](Events& e) {
        if (e.OnNotice) e.OnNotice(fmt::format("{}: low latency refused: {}", name, reason));
      });
    }
  }
  const std::filesystem::path timer =
      std::filesystem::path("/sys/class/tty") /
      std::filesystem::path(detail::DevicePath(commName_)).filename() / "device" / "latency_timer";
  std::error_code ec;
  if (std::filesystem::exists(timer, ec)) {
    std::ofstream out(timer);
    out << "1\n";
    if (!out.flush()) {
      Post([name = commName_](Events& e) {
        if (e.OnNotice)
          e.OnNotice(fmt::format("{}: the adapter's latency timer cannot be set", name));
      });
    }
  }
}

void TComm::OpenPort() {
  if (IsOpen()) throw ECommsError("This serial port already opened");
  const std::string path = detail::DevicePath(commName_);
  const std::string cannotOpen = fmt::format("Error opening serial port:{}", commName_);
  // A port another program has open is left alone: opening it would set its line and could
  // write into that program's conversation.
  if (const auto holder = FindOtherHolder(path)) {
    throw ECommsError(fmt::format(texts::kPortInUseBy, cannotOpen, holder->Name, holder->Pid));
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;
    throw ECommsError(
        fmt::format(fmt::runtime(reason == EACCES ? texts::kPortNotPermitted : texts::kPortError),
                    cannotOpen, std::strerror(reason)));
  }
  if (!::isatty(fd)) {
    ::close(fd);
    throw ECommsError("File handle is not a comm handle ");
  }
  // Exclusive: another program holding the port makes the lock fail (TIOCEXCL alone does
  // not stop root).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw ECommsError(fmt::format(texts::kPortLocked, cannotOpen));
  }
  ::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  ::tcflush(fd_, TCIOFLUSH);
  sendDataEmpty_ = true;
  ApplyLineSettings();
  AskForLowLatency();

  const auto fail = [this](const char* message) {
    if (stopFd_ >= 0) ::close(stopFd_);
    stopFd_ = -1;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    throw ECommsError(message);
  };
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) fail("Unable to create event");
  StartThreads(fail);
}

void TComm::ClosePort() {
  if (!IsOpen()) return;
  StopThreads();
  ::tcflush(fd_, TCIOFLUSH);
  ::ioctl(fd_, TIOCNXCL);  // so that our own next open is not locked out
  ::close(fd_);
  ::close(stopFd_);
  fd_ = -1;
  stopFd_ = -1;
}

void TComm::WakeThreads() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
}

bool TComm::IsOpen() const {
  return fd_ >= 0;
}

bool TComm::WaitSent(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int queued = 0;
    if (!IsOpen()) return false;
    if (SendDataEmpty() && (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TComm::ReadLoop() {
  bool hungUp = false;
  std::vector<std::uint8_t> block(kReadBlock);
  // Reads what is there into block from length; false when the device is gone.
  const auto readSome = [&](std::size_t& length) {
    for (;;) {
      const ssize_t n = ::read(fd_, block.data() + length, block.size() - length);
      if (n > 0) {
        length += static_cast<std::size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;  // end of file on a tty, EIO: the device went away
    }
  };
  const auto deliver = [&](std::size_t length) { Deliver({block.data(), length}); };

  for (;;) {
    const Wait first = WaitFor(fd_, POLLIN, stopFd_, -1);
    if (first == Wait::Stop) return;
    std::size_t length = 0;
    if (first == Wait::Failed || !readSome(length)) {
      PostHangup(hungUp);
      return;
    }
    // A block ends when the line has been quiet for the read interval, when it is full, or
    // at once when it ends a frame: the receive path copes with any split.
    bool gone = false;
    while (length > 0 && length < block.size() && block[length - 1] != wire::kFrameEnd) {
      const Wait more = WaitFor(fd_, POLLIN, stopFd_, static_cast<int>(readInterval_.load()));
      if (more == Wait::Timeout) break;
      if (more == Wait::Stop) {
        deliver(length);
        return;
      }
      if (more == Wait::Failed || !readSome(length)) {
        gone = true;
        break;
      }
    }
    deliver(length);
    if (gone) {
      PostHangup(hungUp);
      return;
    }
  }
}

void TComm::WriteLoop() {
  bool hungUp = false;
  bool idleNotice = true;
  std::vector<std::uint8_t> bytes;
  while (TakeNextBlock(bytes, idleNotice)) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + offset, bytes.size() - offset);
      if (n > 0) {
        offset += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        const Wait w = WaitFor(fd_, POLLOUT, stopFd_, -1);
        if (w == Wait::Stop) return WriterEnded();
        if (w == Wait::Ready) continue;
      }
      PostHangup(hungUp);
      return WriterEnded();
    }
    idleNotice = true;
  }
}

}  // namespace px800::serial
