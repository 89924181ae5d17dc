#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "data/LargeBuffer.hpp"

namespace px800::data {

// Files are opened only here, at the edge; everything else works on memory.

// The bytes of a whole file.
class FileContents {
 public:
  std::string_view Text() const { return {data_.get(), size_}; }
  std::span<const std::uint8_t> Bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(data_.get()), size_};
  }

 private:
  friend class InputFile;
  std::unique_ptr<char[], LargeFree> data_;  // not cleared before the read fills it
  std::size_t size_ = 0;
};

// The largest file read whole by default: many times any object, project or settings file a
// chip could need, and far below what would exhaust a bench PC's memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// Reads a whole regular file into contents. On failure (also for a folder, a device, a pipe
// or a file larger than limit) returns false with a message that names the file and the
// reason, and leaves contents empty.
bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error,
                   std::size_t limit = kMaxReadBytes);

// A regular file opened to be read whole, for a caller that has a question to ask between
// opening it and reading it (where a binary file goes) and a place to read it into. Open
// refuses what ReadWholeFile refuses; the messages name the file and the reason.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::string& path, std::string& error, std::size_t limit = kMaxReadBytes);
  bool ReadAll(FileContents& contents, std::string& error);
  // The file's first bytes into `into`, as many as it holds; size = all the file's bytes, the
  // ones past `into` read and counted (a file may grow while it is read).
  bool ReadInto(std::span<std::uint8_t> into, std::size_t& size, std::string& error);

 private:
  bool Read(char* at, std::size_t room, std::size_t& got, std::string& error);

  int fd_ = -1;
  std::string path_;
  std::size_t limit_ = 0;
  std::size_t sizeHint_ = 0;
};

// Whether a written file reaches the disk before its name does: what holds the user's work
// does; a file that can be made again from its source (a converted image) may leave that to
// the system.
enum class Durability { Flushed, Unflushed };

// A file written under a temporary name beside its path, flushed to disk and renamed into
// place by Commit, so a failed or interrupted write never leaves a half-written file where a
// good one was. Without a Commit the temporary file is removed. A symbolic link is written
// through to its target; an existing file keeps its permissions; a path that names a folder,
// a device or a pipe is refused by Open. Unflushed, the file is still renamed into place
// whole, but a power cut soon after may leave it empty.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path, Durability durability = Durability::Flushed)
      : path_(std::move(path)), durability_(durability) {}
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Open(std::string& error);
  // A failed write is reported by Commit.
  void Write(std::string_view bytes);
  bool Commit(std::string& error);

 private:
  std::string path_;
  std::string target_;  // path_ with its symbolic links followed
  std::string temporary_;
  Durability durability_;
  int fd_ = -1;
  int writeError_ = 0;
};

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

// Appends text to a file and flushes it to disk; a file that does not exist yet is created
// with header first. On failure returns false with a message naming the file and the reason.
bool AppendToFile(const std::string& path, std::string_view header, std::string_view text,
                  std::string& error);

// A file's last line, without its newline, read from its end (at most limit bytes of it). No
// file, or an empty one: Empty. A file whose last byte is not a newline ends in a line cut
// short (a power cut while it was written): EndsInNewline is false and Last is that part.
struct FileTail {
  bool Empty = true;
  bool EndsInNewline = true;
  std::string Last;
};
inline constexpr std::size_t kMaxTailBytes = std::size_t{1} << 20;
bool ReadTail(const std::string& path, FileTail& tail, std::string& error,
              std::size_t limit = kMaxTailBytes);

// A small file holding one number, locked for this process alone from Open until it goes:
// other processes (and other LockedNumbers) wait at Open. Created when missing.
class LockedNumber {
 public:
  LockedNumber() = default;
  ~LockedNumber();
  LockedNumber(const LockedNumber&) = delete;
  LockedNumber& operator=(const LockedNumber&) = delete;

  bool Open(const std::string& path, std::string& error);
  // The number the file holds; none when it is new, empty or damaged.
  std::optional<std::uint64_t> Value() const { return value_; }
  // Writes number into the file and flushes it to disk.
  bool Store(std::uint64_t number, std::string& error);

 private:
  int fd_ = -1;
  std::string path_;
  std::optional<std::uint64_t> value_;
};

}  // namespace px800::data
