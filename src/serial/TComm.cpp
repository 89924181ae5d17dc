/*
 * Keeps the settings, which SetLine pushes to an open line. SendData fills a queue under
 * queueMutex_ that the writer drains through TakeNextBlock. Every event, from either thread, goes
 * through Post. StartThreads and StopThreads bound the threads' lives; stopping_ stops the
 * threads, and writerRunning_ tells SendData whether anything still drains the queue.
 */
#include "serial/TComm.hpp"

#include <system_error>
#include <utility>

// What a port does the same on every system: its settings, its send queue, and its events'
// way to the core's thread. Opening, the line and the two threads' waiting are the system's
// (TCommPosix.cpp, TCommWindows.cpp).
namespace px800::serial {

TComm::TComm(Dispatcher dispatch) : dispatch_(std::move(dispatch)) {}

// Both threads run member functions on this, so they are joined before the members go away.
TComm::~TComm() {
  ClosePort();
}

// A line setting that changes while the port is open applies at once.
template <typename T>
void TComm::SetLine(T& field, T value) {
  // An unchanged value does nothing, so an open line is not set again needlessly.
  if (field == value) return;
  field = value;
  if (IsOpen()) ApplyLineSettings();
}

void TComm::SetBaudRate(std::uint32_t baud) {
  SetLine(baud_, baud);
}
void TComm::SetParityCheck(bool on) {
  SetLine(parityCheck_, on);
}
void TComm::SetOutxCtsFlow(bool on) {
  SetLine(outCtsFlow_, on);
}
void TComm::SetOutxXonXoffFlow(bool on) {
  SetLine(outXonXoff_, on);
}
void TComm::SetInxXonXoffFlow(bool on) {
  SetLine(inXonXoff_, on);
}
void TComm::SetXonChar(char c) {
  SetLine(xonChar_, c);
}
void TComm::SetXoffChar(char c) {
  SetLine(xoffChar_, c);
}
void TComm::SetByteSize(ByteSize size) {
  SetLine(byteSize_, size);
}
void TComm::SetStopBits(StopBits bits) {
  SetLine(stopBits_, bits);
}
void TComm::SetDtrControl(DtrControl control) {
  SetLine(dtr_, control);
}
void TComm::SetRtsControl(RtsControl control) {
  SetLine(rts_, control);
}

// SetParity only stores its value; on an open port it reaches the line only if a setter after it
// here changes something.
void TComm::ProgrammerLine() {
  SetBaudRate(1'000'000);
  SetParityCheck(false);
  SetOutxCtsFlow(false);
  SetOutxXonXoffFlow(false);
  SetInxXonXoffFlow(false);
  SetByteSize(ByteSize::_8);
  SetParity(Parity::None);
  SetStopBits(StopBits::_2);
  SetDtrControl(DtrControl::DtrDisable);
  SetRtsControl(RtsControl::RtsDisable);
  SetReadIntervalTimeout(3);
}

bool TComm::SendData(std::span<const std::uint8_t> bytes) {
  if (!IsOpen() || bytes.empty()) return false;
  {
    std::lock_guard lock(queueMutex_);
    // Once the writer has ended through a stop or a failed write, bytes are refused rather than
    // queued where nothing drains them.
    if (!writerRunning_) return false;
    queue_.emplace_back(bytes.begin(), bytes.end());
    sendDataEmpty_ = false;
  }
  queueReady_.notify_one();
  return true;
}

void TComm::Post(std::function<void(Events&)> call) {
  // The task holds its own copy of the shared Events, so a task still queued after the TComm is
  // gone stays valid; handlers are read when it runs.
  dispatch_([events = events_, call = std::move(call)] { call(*events); });
}

// Each thread passes its own flag, so each posts at most one hangup.
void TComm::PostHangup(bool& posted) {
  if (posted) return;
  posted = true;
  Post([](Events& e) {
    if (e.OnRequestHangup) e.OnRequestHangup();
  });
}

bool TComm::TakeNextBlock(std::vector<std::uint8_t>& bytes, bool& idleNotice) {
  std::unique_lock lock(queueMutex_);
  if (queue_.empty()) {
    sendDataEmpty_ = true;
    // WriteLoop sets idleNotice again after each block, so OnSendDataEmpty is posted once per
    // drain rather than on every wake.
    if (idleNotice) {
      idleNotice = false;
      Post([](Events& e) {
        if (e.OnSendDataEmpty) e.OnSendDataEmpty();
      });
    }
    queueReady_.wait(lock, [this] { return stopping_.load() || !queue_.empty(); });
  }
  // A stop wins over queued bytes; StopThreads then discards them.
  if (stopping_) {
    writerRunning_ = false;
    return false;
  }
  bytes = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void TComm::WriterEnded() {
  std::lock_guard lock(queueMutex_);
  writerRunning_ = false;
}

void TComm::Deliver(std::span<const std::uint8_t> block) {
  if (block.empty()) return;
  Post([bytes = std::vector<std::uint8_t>(block.begin(), block.end())](Events& e) {
    if (e.OnReceiveData) e.OnReceiveData(bytes);
  });
}

void TComm::StartThreads(const std::function<void(const char*)>& fail) {
  stopping_ = false;
  try {
    reader_ = std::thread(&TComm::ReadLoop, this);
  } catch (const std::system_error&) {
    fail("Unable to create read thread");
  }
  {
    std::lock_guard lock(queueMutex_);
    writerRunning_ = true;
  }
  try {
    writer_ = std::thread(&TComm::WriteLoop, this);
  } catch (const std::system_error&) {
    // The reader is already running, so it is woken and joined before fail closes what it waits
    // on.
    WriterEnded();
    stopping_ = true;
    WakeThreads();
    reader_.join();
    fail("Unable to create write thread");
  }
}

void TComm::StopThreads() {
  {
    std::lock_guard lock(queueMutex_);
    // Set under the mutex so that the writer cannot test its predicate between this store and the
    // notify and then sleep for good.
    stopping_ = true;
  }
  queueReady_.notify_all();
  // This reaches threads that wait on the device rather than on the queue.
  WakeThreads();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  {
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    writerRunning_ = false;
  }
  sendDataEmpty_ = true;
}

}  // namespace px800::serial
