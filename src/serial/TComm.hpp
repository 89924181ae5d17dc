#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace px800::serial {

// Raised by OpenPort, with the message the operator sees.
class ECommsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a task on the core's thread, after those posted before it. Called from any thread.
using Dispatcher = std::function<void(std::function<void()>)>;

enum class DtrControl { DtrEnable, DtrDisable, DtrHandshake };
enum class RtsControl { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };
enum class ByteSize { _5, _6, _7, _8 };
enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { _1, _1_5, _2 };

// One serial port: open, close, send, and its events delivered through the dispatcher on the
// core's thread, in line order. A read thread and a write thread do the waiting; the core
// never blocks on the line.
class TComm {
 public:
  explicit TComm(Dispatcher dispatch);
  ~TComm();  // closes the port
  TComm(const TComm&) = delete;
  TComm& operator=(const TComm&) = delete;

  // A device path; a bare name means /dev/NAME (on Windows a port name: COM3, \\.\COM12).
  void SetCommName(std::string name) { commName_ = std::move(name); }
  const std::string& CommName() const { return commName_; }
  // Line settings; a change while open applies at once. Parity takes effect at the next
  // application. The start values are the component's own; a programmer line gets
  // ProgrammerLine().
  void SetBaudRate(std::uint32_t baud);
  void SetParityCheck(bool on);
  void SetOutxCtsFlow(bool on);
  void SetOutxXonXoffFlow(bool on);
  void SetInxXonXoffFlow(bool on);
  void SetXonChar(char c);
  void SetXoffChar(char c);
  void SetByteSize(ByteSize size);
  void SetParity(Parity parity) { parity_ = parity; }
  void SetStopBits(StopBits bits);
  void SetDtrControl(DtrControl control);
  void SetRtsControl(RtsControl control);
  // After the first byte of a block, the block ends once the line has been quiet this long
  // (or 2048 bytes have come, or the bytes end a frame).
  void SetReadIntervalTimeout(std::uint32_t ms) { readInterval_.store(ms); }
  std::uint32_t BaudRate() const { return baud_; }
  StopBits StopBitsSetting() const { return stopBits_; }
  DtrControl Dtr() const { return dtr_; }
  RtsControl Rts() const { return rts_; }
  bool OutxXonXoffFlow() const { return outXonXoff_; }
  bool InxXonXoffFlow() const { return inXonXoff_; }
  std::uint32_t ReadIntervalTimeout() const { return readInterval_.load(); }

  // 1,000,000 baud, 8 data bits, no parity, 2 stop bits, no flow control, DTR and RTS held
  // inactive, blocks ending after 3 ms of quiet: how every programmer line runs.
  void ProgrammerLine();

  // Opens exclusively with the line settings and starts both threads. Throws ECommsError.
  void OpenPort();
  // Stops both threads (each woken, then joined) and closes the device. Harmless when closed.
  void ClosePort();
  // Queues a copy of the bytes; false on a closed port or for no bytes. Never waits.
  bool SendData(std::span<const std::uint8_t> bytes);
  bool IsOpen() const;
  bool SendDataEmpty() const { return sendDataEmpty_.load(); }
  // Waits, at most timeout, until what was queued has left the port's output buffer too: a
  // close discards what it still holds. Returns whether all of it left.
  bool WaitSent(std::chrono::milliseconds timeout);

  // Events, on the core's thread.
  struct Events {
    std::function<void(std::span<const std::uint8_t>)> OnReceiveData;
    std::function<void()> OnRequestHangup;  // the device went away; the port stays open
    std::function<void()> OnSendDataEmpty;
    std::function<void(const std::string&)> OnNotice;  // a line for the operator's log
  };
  Events& Handlers() { return *events_; }

 private:
  template <typename T>
  void SetLine(T& field, T value);
  void ApplyLineSettings();
  void AskForLowLatency();
  void ReadLoop();
  void WriteLoop();
  void Post(std::function<void(Events&)> call);
  void PostHangup(bool& posted);
  void Deliver(std::span<const std::uint8_t> block);
  // The writer's next bytes, waiting for them; false when the port is closing. Tells the
  // core once each time the queue runs dry (idleNotice).
  bool TakeNextBlock(std::vector<std::uint8_t>& bytes, bool& idleNotice);
  void WriterEnded();
  // Starts the reader and the writer; fail (which throws) undoes the open when one cannot
  // start.
  void StartThreads(const std::function<void(const char*)>& fail);
  // Wakes both threads to stop, joins them and empties the queue.
  void StopThreads();
  void WakeThreads();  // the system's wake-up of a waiting thread

  Dispatcher dispatch_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::string commName_ = "COM2";
  std::uint32_t baud_ = 9600;
  bool parityCheck_ = false;
  bool outCtsFlow_ = false;
  bool outXonXoff_ = true;
  bool inXonXoff_ = true;
  char xonChar_ = 0x11;
  char xoffChar_ = 0x13;
  ByteSize byteSize_ = ByteSize::_8;
  Parity parity_ = Parity::None;
  StopBits stopBits_ = StopBits::_1;
  DtrControl dtr_ = DtrControl::DtrEnable;
  RtsControl rts_ = RtsControl::RtsEnable;
  std::atomic<std::uint32_t> readInterval_{100};

#ifdef _WIN32
  void* handle_ = nullptr;     // the port, opened for overlapped reads and writes
  void* stopEvent_ = nullptr;  // set to wake both threads to stop
#else
  int fd_ = -1;
  int stopFd_ = -1;  // an eventfd that wakes both threads to stop
#endif
  std::atomic<bool> stopping_{false};
  std::atomic<bool> sendDataEmpty_{true};
  std::thread reader_;
  std::thread writer_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool writerRunning_ = false;
};

}  // namespace px800::serial
