#include "data/FileIo.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/Utf8Path.hpp"
#include "support/TempDir.hpp"

namespace px800::data {
namespace {

namespace fs = std::filesystem;

// What the system calls a device any program may open: read, it gives nothing or no end.
#ifdef _WIN32
const std::string kDevice = "NUL";
#else
const std::string kDevice = "/dev/null";
#endif

std::size_t EntriesIn(const std::string& folder) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(PathOf(folder))) {
    ++entries;
  }
  return entries;
}

std::string Contents(const std::string& path) {
  FileContents contents;
  std::string error;
  EXPECT_TRUE(ReadWholeFile(path, contents, error)) << error;
  return std::string(contents.Text());
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}
#endif

// A file is read whole whatever its size says: exactly its size, empty, and a file that says
// it is empty while it is not (as those of /proc do).
TEST(FileIo, FilesAreReadWhole) {
  test::TempDir dir;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    FileContents contents;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(dir.Write("f.bin", bytes), contents, error)) << error;
    EXPECT_TRUE(contents.Text() == bytes) << size;
  }
#ifndef _WIN32  // Windows has no /proc
  FileContents maps;
  std::string error;
  ASSERT_TRUE(ReadWholeFile("/proc/self/maps", maps, error)) << error;
  EXPECT_GT(maps.Text().size(), 0u);
  EXPECT_EQ(maps.Text().back(), '\n');
#endif
}

TEST(FileIo, InputsThatAreNotRegularFilesAreRefused) {
  test::TempDir dir;
  fs::create_directory(dir / "folder.hex");
  struct Case {
    std::string path;
    const char* kind;
  };
#ifdef _WIN32
  // A named pipe that a server offers: reading it would wait for its writes.
  const std::string name = "px800-test-" + std::to_string(::GetCurrentProcessId());
  const std::string pipe = "\\\\.\\pipe\\" + name;
  HANDLE server =
      ::CreateNamedPipeW((L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end())).c_str(),
                         PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const Case cases[] = {{kDevice, "a device"}, {pipe, "a pipe"}, {dir / "folder.hex", "a folder"}};
#else
  const std::string fifo = dir / "pipe.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero would be read for ever, and a pipe with no writer waited on.
  const Case cases[] = {
      {"/dev/zero", "a device"}, {fifo, "a pipe"}, {dir / "folder.hex", "a folder"}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileContents contents;
    std::string error;
    EXPECT_FALSE(ReadWholeFile(c.path, contents, error));
    EXPECT_EQ(error,
              "Cannot read file \"" + c.path + "\": it is " + c.kind + ", not a regular file");
    EXPECT_TRUE(contents.Bytes().empty());
  }
#ifdef _WIN32
  ::CloseHandle(server);
#endif
}

// A folder or a device in the place of a file is neither read nor written, by any of the ways
// there are, and nothing is left behind.
TEST(FileIo, WhatIsNotAFileIsNeitherReadNorWritten) {
  test::TempDir dir;
  const std::string folder = dir / "folder.bin";
  fs::create_directory(folder);
  for (const auto& [path, kind] : {std::pair{folder, "a folder"}, std::pair{kDevice, "a device"}}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "x", error));
    EXPECT_EQ(error, "Cannot write file \"" + path + "\": it is " + kind + ", not a regular file");
    FileTail tail;
    EXPECT_FALSE(ReadTail(path, tail, error));
    EXPECT_EQ(error, "Cannot open file \"" + path + "\": not a regular file");
  }
  std::string error;
  EXPECT_FALSE(AppendToFile(folder, "header\n", "line\n", error));
  EXPECT_EQ(error.rfind("Cannot write file \"" + folder + "\": ", 0), 0u) << error;
  EXPECT_EQ(EntriesIn(dir / ""), 1u);  // the folder alone
}

#ifndef _WIN32
// Symbolic links and permission bits are Linux's: on Windows a link takes administrator rights
// to make, and a new file takes its folder's access rules.
TEST(FileIo, WritesGoThroughLinksKeepModesAndRefuseWhatIsNotAFile) {
  test::TempDir dir;
  const std::string real = dir.Write("real.bin", "old");
  ::chmod(real.c_str(), 0640);
  fs::create_directory(dir / "sub");
  fs::create_symlink("../real.bin", dir / "sub/link.bin");  // relative to the link's folder
  std::string error;

  ASSERT_TRUE(WriteFileAtomically(dir / "sub/link.bin", "new", error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "sub/link.bin"));
  EXPECT_EQ(test::TempDir::Read(real), "new");
  EXPECT_EQ(ModeOf(real), 0640u);

  // A new file gets the mode a plain create gives; no temporary file stays behind.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteFileAtomically(dir / "fresh.bin", "x", error)) << error;
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir / "fresh.bin"), 0644u);

  fs::create_directory(dir / "folder.bin");
  const std::pair<std::string, const char*> refused[] = {{dir / "folder.bin", "a folder"},
                                                         {"/dev/null", "a device"}};
  for (const auto& [path, kind] : refused) {
    EXPECT_FALSE(WriteFileAtomically(path, "x", error)) << path;
    EXPECT_EQ(error, "Cannot write file \"" + path + "\": it is " + kind + ", not a regular file");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir / "")) ++entries;
  EXPECT_EQ(entries, 5u);  // real.bin, sub, sub/link.bin, fresh.bin, folder.bin
}
#endif

// A file that another reader holds open is replaced all the same, again and again: the reader
// keeps what it opened, the next one gets the new contents, and no temporary file stays.
TEST(FileIo, AFileIsReplacedWhileAReaderHoldsIt) {
  test::TempDir dir;
  const std::string path = dir.Write("settings.json", "first");
  for (const std::string next : {"second", "third, longer than the others"}) {
    SCOPED_TRACE(next);
    const std::string before = Contents(path);
    InputFile reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    ASSERT_TRUE(WriteFileAtomically(path, next, error)) << error;
    FileContents held;
    ASSERT_TRUE(reader.ReadAll(held, error)) << error;
    EXPECT_EQ(held.Text(), before);
    EXPECT_EQ(Contents(path), next);
  }
  EXPECT_EQ(EntriesIn(dir / ""), 1u);
}

// Without a Commit nothing changes and the temporary file goes; a file whose write failed
// keeps its old contents.
TEST(FileIo, AnUncommittedWriteChangesNothing) {
  test::TempDir dir;
  const std::string path = dir.Write("record.csv", "kept");
  {
    AtomicFile file(path);
    std::string error;
    ASSERT_TRUE(file.Open(error)) << error;
    file.Write("lost");
    EXPECT_EQ(EntriesIn(dir / ""), 2u);  // the temporary file beside it
  }
  EXPECT_EQ(Contents(path), "kept");
  EXPECT_EQ(EntriesIn(dir / ""), 1u);

  AtomicFile missing(dir / "no-folder/record.csv");
  std::string error;
  EXPECT_FALSE(missing.Open(error));
  EXPECT_EQ(error.rfind("Cannot write file \"" + (dir / "no-folder/record.csv") + "\": ", 0), 0u)
      << error;
  EXPECT_FALSE(missing.Commit(error));
}

// Paths are UTF-8 on every system: a name outside ASCII is written, appended to, read and
// locked under that name, not under its bytes read in some code page.
TEST(FileIo, NamesOutsideAsciiAreTheirOwn) {
  test::TempDir dir;
  const std::string folder = dir / "" + "数据";
  ASSERT_TRUE(fs::create_directory(PathOf(folder)));
  const std::string hex = folder + "/固件.hex";
  const std::string log = folder + "/日志 é.csv";
  const std::string number = folder + "/序号";
  std::string error;

  ASSERT_TRUE(WriteFileAtomically(hex, ":00000001FF\n", error)) << error;
  EXPECT_EQ(Contents(hex), ":00000001FF\n");
  ASSERT_TRUE(AppendToFile(log, "time,result\n", "09:00,OK\n", error)) << error;
  FileTail tail;
  ASSERT_TRUE(ReadTail(log, tail, error)) << error;
  EXPECT_EQ(tail.Last, "09:00,OK");
  {
    LockedNumber locked;
    ASSERT_TRUE(locked.Open(number, error)) << error;
    ASSERT_TRUE(locked.Store(7, error)) << error;
  }

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(PathOf(folder))) {
    names.push_back(PathText(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"固件.hex", "序号", "日志 é.csv"}));
}

TEST(FileIo, AppendsCreateWithTheHeaderOnceAndEndOnDisk) {
  test::TempDir dir;
  const std::string path = dir / "log.csv";
  std::string error;
  ASSERT_TRUE(AppendToFile(path, "time,result\n", "09:00,OK\n", error)) << error;
  ASSERT_TRUE(AppendToFile(path, "time,result\n", "09:01,NG\n", error)) << error;
  EXPECT_EQ(Contents(path), "time,result\n09:00,OK\n09:01,NG\n");

  EXPECT_FALSE(AppendToFile(dir / "no-folder/log.csv", "h\n", "x\n", error));
  EXPECT_EQ(error.rfind("Cannot write file \"" + (dir / "no-folder/log.csv") + "\": ", 0), 0u)
      << error;
}

// The last line is read from the end, however long the file and wherever the reads of its end
// fall; a line cut short by a power cut says so.
TEST(FileIo, TheTailIsTheLastLine) {
  const std::string longLine(100 * 1024, 'x');  // longer than one read from the end
  struct Case {
    const char* name;
    std::string contents;
    bool empty;
    bool endsInNewline;
    std::string last;
  };
  const Case cases[] = {
      {"empty", "", true, true, ""},
      {"one line", "a\n", false, true, "a"},
      {"two lines", "a\nb\n", false, true, "b"},
      {"cut short", "a\nb", false, false, "b"},
      {"an empty last line", "a\n\n", false, true, ""},
      {"a long last line", "a\n" + longLine + "\n", false, true, longLine},
      {"a long line before", longLine + "\nshort\n", false, true, "short"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("tail.csv", c.contents);
    FileTail tail;
    std::string error;
    ASSERT_TRUE(ReadTail(path, tail, error)) << error;
    EXPECT_EQ(tail.Empty, c.empty);
    EXPECT_EQ(tail.EndsInNewline, c.endsInNewline);
    EXPECT_TRUE(tail.Last == c.last) << tail.Last.size();
  }
  // No file is an empty one; a limit keeps only the end of a line longer than it.
  FileTail tail;
  std::string error;
  ASSERT_TRUE(ReadTail(dir / "missing.csv", tail, error)) << error;
  EXPECT_TRUE(tail.Empty);
  ASSERT_TRUE(ReadTail(dir.Write("tail.csv", "a\n" + longLine + "\n"), tail, error, 1000));
  EXPECT_EQ(tail.Last, std::string(999, 'x'));
}

TEST(FileIo, ALockedNumberIsKeptAndItsFileWaitedFor) {
  test::TempDir dir;
  const std::string path = dir / "next-serial";
  std::string error;
  auto first = std::make_unique<LockedNumber>();
  ASSERT_TRUE(first->Open(path, error)) << error;
  EXPECT_FALSE(first->Value());
  ASSERT_TRUE(first->Store(41, error)) << error;
  ASSERT_TRUE(first->Store(42, error)) << error;
  EXPECT_EQ(first->Value(), 42u);

  // Another opener waits while the first holds the file, then finds its number.
  std::atomic<bool> opened{false};
  std::optional<std::uint64_t> seen;
  std::thread second([&] {
    LockedNumber other;
    std::string otherError;
    if (other.Open(path, otherError)) seen = other.Value();
    opened = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(opened);
  first.reset();
  second.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(seen, 42u);

  // What is not a number reads as none, and is written over whole.
  for (const char* damaged : {"", "12x\n", "-3\n", "99999999999999999999\n"}) {
    SCOPED_TRACE(damaged);
    dir.Write("next-serial", damaged);
    LockedNumber number;
    ASSERT_TRUE(number.Open(path, error)) << error;
    EXPECT_FALSE(number.Value());
    ASSERT_TRUE(number.Store(5, error)) << error;
  }
  EXPECT_EQ(Contents(path), "00000000000000000005\n");
}

}  // namespace
}  // namespace px800::data
