#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "data/WindowsText.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/TComm.hpp"
#include "serial/texts.hpp"

// The port on Windows: opened for overlapped I/O so that the reader and the writer never wait
// for each other (synchronous calls on one handle run one at a time). Neither thread relies on
// WaitCommEvent or the modem lines: USB adapters and emulated ports do not all give them.
namespace px800::serial {
namespace {

using data::SystemMessage;
using data::Utf16;

constexpr std::size_t kReadBlock = 2048;
// How long a read waits for a first byte before it is made again; the stop event ends a wait
// at once, so this only bounds how long one read is outstanding.
constexpr DWORD kFirstByteWaitMs = 200;

HANDLE Handle(void* h) {
  return static_cast<HANDLE>(h);
}

// A read or write in flight: its event and what it did.
struct Overlapped {
  OVERLAPPED ov{};
  Overlapped() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (ov.hEvent != nullptr) ::CloseHandle(ov.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
};

enum class Io { Done, Stop, Failed };

// A read whose time-out passed with no byte: Windows calls it a success with no bytes, Wine an
// error; either way the line was quiet, not gone.
bool TimedOut() {
  return ::GetLastError() == ERROR_TIMEOUT;
}

// Waits for an overlapped call that returned pending, or for stop, which cancels it. bytes is
// what the call moved, also when it was cancelled part-way.
Io Finish(HANDLE port, Overlapped& io, HANDLE stop, DWORD& bytes) {
  const HANDLE events[2] = {io.ov.hEvent, stop};
  const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0) ::CancelIoEx(port, &io.ov);
  const BOOL ok = ::GetOverlappedResult(port, &io.ov, &bytes, TRUE);
  if (woke != WAIT_OBJECT_0) return Io::Stop;
  return ok || TimedOut() ? Io::Done : Io::Failed;
}

// One overlapped read into at (up to room bytes) or one write from it, under the port's
// time-outs; bytes = 0 when a read's wait ended with none.
Io Transfer(bool read, HANDLE port, HANDLE stop, std::uint8_t* at, std::size_t room, DWORD& bytes) {
  Overlapped io;
  bytes = 0;
  if (io.ov.hEvent == nullptr) return Io::Failed;
  const DWORD size = static_cast<DWORD>(room);
  const BOOL done = read ? ::ReadFile(port, at, size, &bytes, &io.ov)
                         : ::WriteFile(port, at, size, &bytes, &io.ov);
  if (done || TimedOut()) return Io::Done;
  if (::GetLastError() != ERROR_IO_PENDING) return Io::Failed;
  return Finish(port, io, stop, bytes);
}

// The time-outs of a read: it waits up to kFirstByteWaitMs for a first byte, then ends once the
// line has been quiet for intervalMs (or the buffer is full). The driver thus cuts the blocks
// (Wine does the same on an emulated port); a block ending a frame still waits the interval.
void SetReadTimeouts(HANDLE port, DWORD intervalMs) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = std::max<DWORD>(1, intervalMs);
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = kFirstByteWaitMs;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;  // a write waits as long as the line needs
  ::SetCommTimeouts(port, &t);
}

}  // namespace

void TComm::ApplyLineSettings() {
  const HANDLE port = Handle(handle_);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
  }
  dcb.BaudRate = baud_;
  dcb.fBinary = TRUE;
  dcb.fParity = parityCheck_ ? TRUE : FALSE;
  dcb.fOutxCtsFlow = outCtsFlow_ || rts_ == RtsControl::RtsHandshake ? TRUE : FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = outXonXoff_ ? TRUE : FALSE;
  dcb.fInX = inXonXoff_ ? TRUE : FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;  // an error must not stop every later read until it is cleared
  dcb.XonChar = xonChar_;
  dcb.XoffChar = xoffChar_;
  constexpr BYTE kSizes[] = {5, 6, 7, 8};
  dcb.ByteSize = kSizes[static_cast<int>(byteSize_)];
  constexpr BYTE kParities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
  dcb.Parity = kParities[static_cast<int>(parity_)];
  constexpr BYTE kStops[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
  dcb.StopBits = kStops[static_cast<int>(stopBits_)];
  switch (dtr_) {  // a two-bit field: constants only
    case DtrControl::DtrEnable:
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
      break;
    case DtrControl::DtrDisable:
      dcb.fDtrControl = DTR_CONTROL_DISABLE;
      break;
    case DtrControl::DtrHandshake:
      dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
      break;
  }
  switch (rts_) {
    case RtsControl::RtsEnable:
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      break;
    case RtsControl::RtsDisable:
      dcb.fRtsControl = RTS_CONTROL_DISABLE;
      break;
    case RtsControl::RtsHandshake:
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
      break;
    case RtsControl::RtsTransmissionAvailable:
      dcb.fRtsControl = RTS_CONTROL_TOGGLE;
      break;
  }
  if (!::SetCommState(port, &dcb)) {
    Post([name = commName_, reason = SystemMessage(::GetLastError()), baud = baud_](Events& e) {
      if (e.OnNotice)
        e.OnNotice(
            fmt::format("{}: the line settings ({} baud) were refused: {}", name, baud, reason));
    });
  }
}

// A USB adapter's latency is set in its driver's properties on Windows (FTDI: "Latency
// Timer"), not by a program.
void TComm::AskForLowLatency() {}

void TComm::OpenPort() {
  if (IsOpen()) throw ECommsError("This serial port already opened");
  const std::string path = detail::DevicePath(commName_);
  const std::string cannotOpen = fmt::format("Error opening serial port:{}", commName_);
  // Windows gives a port to one program at a time: another one holding it makes this fail
  // with "access denied".
  const HANDLE port = ::CreateFileW(Utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD reason = ::GetLastError();
    if (reason == ERROR_ACCESS_DENIED || reason == ERROR_SHARING_VIOLATION) {
      throw ECommsError(fmt::format(texts::kPortBusyWindows, cannotOpen));
    }
    throw ECommsError(
        fmt::format(fmt::runtime(texts::kPortError), cannotOpen, SystemMessage(reason)));
  }
  DCB probe{};
  probe.DCBlength = sizeof probe;
  if (::GetFileType(port) != FILE_TYPE_CHAR || !::GetCommState(port, &probe)) {
    ::CloseHandle(port);
    throw ECommsError("File handle is not a comm handle ");
  }
  handle_ = port;
  ::SetupComm(port, 8192, 8192);
  ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  sendDataEmpty_ = true;
  ApplyLineSettings();
  AskForLowLatency();
  SetReadTimeouts(port, readInterval_.load());

  const auto fail = [this](const char* message) {
    if (stopEvent_ != nullptr) ::CloseHandle(Handle(stopEvent_));
    stopEvent_ = nullptr;
    ::CloseHandle(Handle(handle_));
    handle_ = nullptr;
    throw ECommsError(message);
  };
  stopEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent_ == nullptr) fail("Unable to create event");
  StartThreads(fail);
}

void TComm::ClosePort() {
  if (!IsOpen()) return;
  StopThreads();
  ::PurgeComm(Handle(handle_), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  ::CloseHandle(Handle(handle_));
  ::CloseHandle(Handle(stopEvent_));
  handle_ = nullptr;
  stopEvent_ = nullptr;
}

void TComm::WakeThreads() {
  ::SetEvent(Handle(stopEvent_));
}

bool TComm::IsOpen() const {
  return handle_ != nullptr;
}

bool TComm::WaitSent(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!IsOpen()) return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (SendDataEmpty() &&
        (!::ClearCommError(Handle(handle_), &errors, &status) || status.cbOutQue == 0)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TComm::ReadLoop() {
  const HANDLE port = Handle(handle_);
  const HANDLE stop = Handle(stopEvent_);
  bool hungUp = false;
  std::vector<std::uint8_t> block(kReadBlock);
  std::uint32_t interval = readInterval_.load();
  for (;;) {
    if (interval != readInterval_.load()) {
      interval = readInterval_.load();
      SetReadTimeouts(port, interval);
    }
    DWORD got = 0;
    const Io done = Transfer(true, port, stop, block.data(), block.size(), got);
    Deliver({block.data(), got});
    if (done == Io::Stop) return;
    if (done == Io::Failed) {
      PostHangup(hungUp);  // the adapter went away
      return;
    }
  }
}

void TComm::WriteLoop() {
  const HANDLE port = Handle(handle_);
  const HANDLE stop = Handle(stopEvent_);
  bool hungUp = false;
  bool idleNotice = true;
  std::vector<std::uint8_t> bytes;
  while (TakeNextBlock(bytes, idleNotice)) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      DWORD written = 0;
      const Io done =
          Transfer(false, port, stop, bytes.data() + offset, bytes.size() - offset, written);
      if (done == Io::Stop) return WriterEnded();
      if (done == Io::Failed || written == 0) {
        PostHangup(hungUp);
        return WriterEnded();
      }
      offset += written;
    }
    idleNotice = true;
  }
}

}  // namespace px800::serial
