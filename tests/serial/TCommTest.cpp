/*
 * Drives TComm against a pseudo-terminal: the test writes and reads the controller end while the
 * port opens the device end. TComm hands received data and hang-ups to its handlers through a
 * Dispatcher, and TaskQueue collects those tasks so the test runs them on its own thread with
 * RunUntil. The tests cover the start values and the programmer line, termios reaching the device,
 * ordered sending and receiving, where received blocks end, hang-up reports, open errors and
 * refusing a port that another process holds.
 */
#include "serial/TComm.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "serial/PortHolders.hpp"
#include "support/HeldDevice.hpp"
#include "support/TempDir.hpp"

namespace px800::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The core's thread in miniature: tasks posted from any thread, run here in order.
class TaskQueue {
 public:
  // Each task is appended under the lock and wakes one waiter; the queue must outlive every TComm
  // given this dispatcher.
  Dispatcher Dispatch() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
      }
      ready_.notify_one();
    };
  }
  // Runs tasks until done() holds or the time is up; returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Waits for a task until the deadline; on time-out the result is done() as it stands then,
      // so a condition met at the last moment still counts.
      if (!ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is released before the task runs, so a task may post further tasks.
      lock.unlock();
      task();
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds time) {
    // The condition never holds, so this runs tasks for the whole time.
    RunUntil([] { return false; }, time);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// A pseudo-terminal: the test holds the controller end, the port opens the device end.
class Pty {
 public:
  Pty() {
    controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(controller_);
    ::unlockpt(controller_);
    path_ = ::ptsname(controller_);
    // Raw mode lets the controller end pass bytes unchanged, with no echo or line editing.
    termios tio{};
    ::tcgetattr(controller_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(controller_, TCSANOW, &tio);
  }
  ~Pty() { Close(); }
  const std::string& Path() const { return path_; }
  void Write(const Bytes& bytes) {
    ASSERT_EQ(::write(controller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Bytes Read(std::size_t count) {
    Bytes out;
    while (out.size() < count) {
      pollfd p{controller_, POLLIN, 0};
      // Waits up to 5 s per round and returns what it has on time-out or end of file, so a short
      // result fails the comparison instead of hanging.
      if (::poll(&p, 1, 5000) <= 0) break;
      std::uint8_t buf[4096];
      const ssize_t n = ::read(controller_, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Closing the controller hangs up the device end; the -1 makes a second Close, such as the
  // destructor's, do nothing.
  void Close() {
    if (controller_ >= 0) ::close(controller_);
    controller_ = -1;
  }

 private:
  int controller_ = -1;
  std::string path_;
};

class TCommTest : public ::testing::Test {
 protected:
  TCommTest() {
    port.ProgrammerLine();
    port.SetCommName(pty.Path());
    // Each delivery is stored as its own block, so tests can see where blocks end.
    port.Handlers().OnReceiveData = [this](std::span<const std::uint8_t> b) {
      blocks.emplace_back(b.begin(), b.end());
    };
    port.Handlers().OnRequestHangup = [this] { ++hangUps; };
  }
  Bytes All() const {
    Bytes all;
    for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
  }

  TaskQueue tasks;
  Pty pty;
  // Declared after tasks and pty, so the port is destroyed first, while its dispatcher and device
  // still exist.
  TComm port{tasks.Dispatch()};
  std::vector<Bytes> blocks;
  int hangUps = 0;
};

TEST(TComm, StartValuesAndTheProgrammerLine) {
  TaskQueue tasks;
  TComm port(tasks.Dispatch());
  EXPECT_EQ(port.CommName(), "COM2");
  EXPECT_EQ(port.BaudRate(), 9600u);
  EXPECT_EQ(port.StopBitsSetting(), StopBits::_1);
  EXPECT_EQ(port.Dtr(), DtrControl::DtrEnable);
  EXPECT_TRUE(port.OutxXonXoffFlow());
  EXPECT_EQ(port.ReadIntervalTimeout(), 100u);
  port.ProgrammerLine();
  // ProgrammerLine switches to 1 000 000 baud, two stop bits, DTR and RTS off, no XON/XOFF in
  // either direction and a read interval of 3.
  EXPECT_EQ(port.BaudRate(), 1'000'000u);
  EXPECT_EQ(port.StopBitsSetting(), StopBits::_2);
  EXPECT_EQ(port.Dtr(), DtrControl::DtrDisable);
  EXPECT_EQ(port.Rts(), RtsControl::RtsDisable);
  EXPECT_FALSE(port.OutxXonXoffFlow());
  EXPECT_FALSE(port.InxXonXoffFlow());
  EXPECT_EQ(port.ReadIntervalTimeout(), 3u);
}

// The line settings reach the device, and a change while open applies at once.
TEST_F(TCommTest, LineSettingsReachTheDevice) {
  port.OpenPort();
  // The port holds the device exclusively; only root may look at it beside.
  const int fd = ::open(pty.Path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) GTEST_SKIP() << "the device is held exclusively (run as root to look)";
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // The two stop bits come from ProgrammerLine.
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  EXPECT_FALSE(tio.c_cflag & PARENB);
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
  // Changes made while the port is open must reach the device without a reopen.
  port.SetStopBits(StopBits::_1);
  port.SetOutxXonXoffFlow(true);
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  EXPECT_FALSE(tio.c_cflag & CSTOPB);
  EXPECT_TRUE(tio.c_iflag & IXON);
  ::close(fd);
}

TEST_F(TCommTest, SendsAndReceivesInOrder) {
  port.OpenPort();
  ASSERT_TRUE(port.IsOpen());
  Bytes big(20000);
  // i*31 cut to 8 bits gives a varied pattern; for example, i = 9 gives 279 mod 256 = 23.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(port.SendData(Bytes{1, 2, 3}));
  ASSERT_TRUE(port.SendData(big));
  Bytes expected{1, 2, 3};
  expected.insert(expected.end(), big.begin(), big.end());
  // All 20003 bytes must arrive in the order they were sent.
  EXPECT_EQ(pty.Read(expected.size()), expected);

  Bytes sent;
  for (int i = 0; i < 50; ++i) {
    // 50 pieces of 97 bytes, 4850 in all; however the port splits them, no block may exceed 2048
    // bytes.
    const Bytes piece(97, static_cast<std::uint8_t>(i));
    pty.Write(piece);
    sent.insert(sent.end(), piece.begin(), piece.end());
  }
  ASSERT_TRUE(tasks.RunUntil([&] { return All().size() >= sent.size(); }));
  EXPECT_EQ(All(), sent);
  for (const auto& b : blocks) EXPECT_LE(b.size(), 2048u);
  EXPECT_TRUE(tasks.RunUntil([&] { return port.SendDataEmpty(); }));
}

TEST_F(TCommTest, BlocksEndWhenTheLineIsQuietOrAFrameEnds) {
  port.SetReadIntervalTimeout(300);
  port.OpenPort();
  pty.Write({'a', 'b', 'c'});
  // The 30 ms gap is well under the 300 ms interval, so both writes end up in one block.
  std::this_thread::sleep_for(30ms);
  pty.Write({'d', 'e', 'f'});
  ASSERT_TRUE(tasks.RunUntil([&] { return !blocks.empty(); }));
  EXPECT_EQ(blocks[0], (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));  // one block: no 300 ms gap

  port.SetReadIntervalTimeout(60'000);
  pty.Write({0xC0, 1, 2, 0xC0});
  // A frame's end is handed over at once, not a minute later.
  ASSERT_TRUE(tasks.RunUntil([&] { return blocks.size() == 2; }, 5s));
  EXPECT_EQ(blocks[1], (Bytes{0xC0, 1, 2, 0xC0}));
}

TEST_F(TCommTest, HangUpIsReportedOnceAndThePortStaysOpenUntilClosed) {
  port.OpenPort();
  // Closing the controller hangs up the line under the open port.
  pty.Close();
  ASSERT_TRUE(tasks.RunUntil([&] { return hangUps > 0; }));
  port.SendData(Bytes{1, 2, 3});  // the writer may report it too, once
  tasks.RunFor(100ms);
  // The reader and the writer may each report the hang-up once, so one or two reports.
  EXPECT_GE(hangUps, 1);
  EXPECT_LE(hangUps, 2);
  EXPECT_TRUE(port.IsOpen());
  port.ClosePort();
  // A second ClosePort is accepted and leaves the port closed.
  port.ClosePort();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(TCommTest, ClosedPortsAndEmptySendsSendNothing) {
  // A closed port and an empty buffer both return false and send nothing.
  EXPECT_FALSE(port.SendData(Bytes{1}));
  port.OpenPort();
  EXPECT_FALSE(port.SendData(Bytes{}));
  port.ClosePort();
  EXPECT_FALSE(port.SendData(Bytes{1}));
  port.OpenPort();  // open again after a close
  EXPECT_TRUE(port.SendData(Bytes{7}));
  EXPECT_EQ(pty.Read(1), Bytes{7});
}

TEST_F(TCommTest, OpenErrors) {
  test::TempDir dir;
  const std::string file = dir.Write("plain", "x");
  struct Case {
    const char* name;
    std::string commName;
    std::string message;
  };
  // A missing path and a bare name report the system error text; a plain file is refused as not a
  // terminal.
  const Case cases[] = {
      {"no such device", "/dev/px800-none",
       "Error opening serial port:/dev/px800-none: No such file or directory"},
      {"bare name", "px800-none",
       "Error opening serial port:px800-none: No such file or directory"},
      {"not a terminal", file, "File handle is not a comm handle "},
  };
  for (const Case& c : cases) {
    TComm other(tasks.Dispatch());
    other.SetCommName(c.commName);
    try {
      other.OpenPort();
      ADD_FAILURE() << c.name << ": opened";
    } catch (const ECommsError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    // A failed open leaves the port closed.
    EXPECT_FALSE(other.IsOpen());
  }

  port.OpenPort();
  try {
    // A second OpenPort on an open port throws but leaves the first opening working.
    port.OpenPort();
    ADD_FAILURE() << "opened twice";
  } catch (const ECommsError& e) {
    EXPECT_EQ(std::string(e.what()), "This serial port already opened");
  }
  EXPECT_TRUE(port.SendData(Bytes{9}));  // still working
  EXPECT_EQ(pty.Read(1), Bytes{9});

  // A port that another component of this program holds: its lock keeps the second out.
  TComm second(tasks.Dispatch());
  second.SetCommName(pty.Path());
  try {
    second.OpenPort();
    ADD_FAILURE() << "opened a held port";
  } catch (const ECommsError& e) {
    EXPECT_EQ(std::string(e.what()), "Error opening serial port:" + pty.Path() +
                                         ": in use by another program (it holds "
                                         "the lock)");
  }
  EXPECT_FALSE(second.IsOpen());
}

// Another program that has the device open (a terminal program, say) takes no lock; it is
// found among the processes' open files and named, and the port is not touched.
TEST_F(TCommTest, APortAnotherProcessHasOpenIsRefusedWithItsName) {
  test::HeldDevice held(pty.Path(), "px800-holder");
  ASSERT_TRUE(held.Opened());
  const pid_t child = held.Pid();
  // Looked up before OpenPort, while the child still holds the device.
  const auto holder = FindOtherHolder(pty.Path());
  std::string message;
  // The exception text is kept in a string, so Release runs before any check.
  try {
    port.OpenPort();
  } catch (const ECommsError& e) {
    message = e.what();
  }
  held.Release();

  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->Pid, child);
  EXPECT_EQ(message, fmt::format("Error opening serial port:{}: in use by {} (pid {})", pty.Path(),
                                 holder->Name, child));
  EXPECT_FALSE(port.IsOpen());
  // After Release the holder search finds nothing, and the same port then opens.
  EXPECT_FALSE(FindOtherHolder(pty.Path()).has_value());  // gone with the child
  port.OpenPort();
  EXPECT_TRUE(port.IsOpen());
}

}  // namespace
}  // namespace px800::serial
