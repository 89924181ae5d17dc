/*
 * Reads and writes whole files through the platform layer, with each descriptor owned by one
 * object that closes it. InputFile opens without waiting and refuses anything but a regular file
 * within the size limit. It then reads the file whole, or into a caller's span, and treats the
 * size it saw at opening only as a hint. AtomicFile writes into a temporary file beside the real
 * target: Open must come before Write and Commit, and Commit flushes, closes and renames the file
 * into place, removing the temporary on any failure. AppendToFile, ReadTail and LockedNumber
 * handle logs written at their end, logs read back from their end, and a single locked counter.
 */
#include "data/FileIo.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "data/FileSystem.hpp"

namespace px800::data {
namespace {

using platform::ErrorCode;
using platform::FileKind;
using platform::Reason;

// Closes its descriptor when it goes.
class Fd {
 public:
  // Owns fd when it is zero or more; Release hands the descriptor out and leaves -1, so the
  // destructor then closes nothing.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) platform::Close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What a path that is not a regular file is, for the message that refuses it.
const char* KindOf(FileKind kind) {
  switch (kind) {
    case FileKind::Folder:
      return "a folder";
    case FileKind::Device:
      return "a device";
    case FileKind::Pipe:
      return "a pipe";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Regular:
    case FileKind::Other:
      break;
  }
  return "not a regular file";
}

std::string NotAFile(std::string_view verb, const std::string& path, FileKind kind) {
  return fmt::format("Cannot {} \"{}\": it is {}, not a regular file", verb, path, KindOf(kind));
}

std::string TooLarge(const std::string& path, std::size_t limit) {
  return fmt::format("Cannot read file \"{}\": it is larger than {} MiB", path, limit >> 20);
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) platform::Close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error, std::size_t limit) {
  // A second Open closes the descriptor of the first, so that descriptor is not leaked.
  if (fd_ >= 0) platform::Close(std::exchange(fd_, -1));
  path_ = path;
  limit_ = limit;
  // Without waiting: opening a pipe would wait for a writer.
  int opened = -1;
  if (const ErrorCode failed = platform::Open(path, platform::OpenFor::ReadingAtOnce, opened)) {
    error = fmt::format("Cannot open file \"{}\": {}", path, Reason(failed));
    return false;
  }
  // Guards the descriptor through each refusal below; only the success path moves it into fd_ with
  // Release.
  Fd fd(opened);
  platform::FileInfo info;
  if (const ErrorCode failed = platform::InfoOf(fd.Get(), info)) {
    error = fmt::format("Cannot read file \"{}\": {}", path, Reason(failed));
    return false;
  }
  // A device or a pipe could be read without end.
  if (info.Kind != FileKind::Regular) {
    error = NotAFile("read file", path, info.Kind);
    return false;
  }
  if (info.Size > limit) {
    error = TooLarge(path, limit);
    return false;
  }
  sizeHint_ = static_cast<std::size_t>(info.Size);
  fd_ = fd.Release();
  return true;
}

// Reads up to room bytes at `at`; got = 0 at the end of the file.
bool InputFile::Read(char* at, std::size_t room, std::size_t& got, std::string& error) {
  if (const ErrorCode failed = platform::Read(fd_, at, room, got)) {
    error = fmt::format("Cannot read file \"{}\": {}", path_, Reason(failed));
    return false;
  }
  return true;
}
bool InputFile::ReadAll(FileContents& contents, std::string& error) {
  contents = FileContents{};
  const auto tooLarge = [&] {
    error = TooLarge(path_, limit_);
    return false;
  };
  // The size is a hint: a file that grows or shrinks while it is read is read to its end.
  std::size_t capacity = sizeHint_ > 0 ? sizeHint_ : 4096;
  const auto allocate = [](std::size_t bytes) {
    return std::unique_ptr<char[], LargeFree>(static_cast<char*>(AllocateLarge(bytes)),
                                              LargeFree{bytes});
  };
  auto data = allocate(capacity);
  std::size_t length = 0;
  for (;;) {
    // For example, a 1000-byte file that stays the same fills the buffer, the probe reads 0 and
    // the loop ends without a copy. If the file grew, the probe byte lands at index 1000 and the
    // buffer doubles to 2000.
    if (length == capacity) {
      // Full at the size the file had: one byte more tells its end from its growth.
      char more = 0;
      std::size_t probe = 0;
      if (!Read(&more, 1, probe, error)) return false;
      if (probe == 0) break;
      auto larger = allocate(capacity * 2);
      std::memcpy(larger.get(), data.get(), length);
      larger[length++] = more;
      data = std::move(larger);
      capacity *= 2;
      // length already counts the probe byte, so the limit is checked on every byte taken in.
      if (length > limit_) return tooLarge();
      continue;
    }
    std::size_t got = 0;
    if (!Read(data.get() + length, capacity - length, got, error)) return false;
    if (got == 0) break;
    length += got;
    if (length > limit_) return tooLarge();
  }
  // The buffer keeps its full capacity; only its first length bytes are file data.
  contents.data_ = std::move(data);
  contents.size_ = length;
  return true;
}

// Once into is full, the rest of the file is read into a scratch buffer only to be counted. size
// can therefore exceed into.size(), and only the first into.size() bytes are stored.
bool InputFile::ReadInto(std::span<std::uint8_t> into, std::size_t& size, std::string& error) {
  size = 0;
  for (;;) {
    std::size_t got = 0;
    if (size < into.size()) {
      if (!Read(reinterpret_cast<char*>(into.data()) + size, into.size() - size, got, error)) {
        return false;
      }
    } else {
      char rest[4096];
      if (!Read(rest, sizeof rest, got, error)) return false;
    }
    if (got == 0) return true;
    size += got;
    if (size > limit_) {
      error = TooLarge(path_, limit_);
      return false;
    }
  }
}

// file closes its descriptor when it goes, on success and on failure alike.
bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error,
                   std::size_t limit) {
  contents = FileContents{};
  InputFile file;
  return file.Open(path, error, limit) && file.ReadAll(contents, error);
}

AtomicFile::~AtomicFile() {
  // fd_ is still open only when Commit never ran, because Commit always sets it to -1 when it
  // closes the file.
  if (fd_ >= 0) {
    platform::Close(fd_);
    platform::Remove(temporary_);
  }
}

bool AtomicFile::Open(std::string& error) {
  // Following links first puts the temporary in the target's own folder, so Replace renames within
  // one folder and the link itself is left standing.
  target_ = platform::FollowLinks(path_);
  // A file written over keeps its permissions; a new one gets what a plain create gives.
  platform::FileInfo existing;
  // Any failure of InfoOf, not only a missing file, counts as no existing file, and the new file
  // then gets default permissions.
  const bool exists = platform::InfoOf(target_, existing) == 0;
  if (exists && existing.Kind != FileKind::Regular) {
    error = NotAFile("write file", path_, existing.Kind);
    return false;
  }
  if (const ErrorCode failed = platform::CreateBeside(target_, temporary_, fd_)) {
    // With fd_ at -1 the destructor neither closes nor removes anything.
    fd_ = -1;
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(failed));
    return false;
  }
  // A permission failure does not fail Open: it is kept in writeError_, Write then does nothing,
  // and Commit reports it.
  writeError_ = platform::CopyPermissions(fd_, exists ? &existing : nullptr);
  return true;
}

void AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0 || writeError_ != 0) return;
  writeError_ = platform::WriteAll(fd_, bytes);
}

bool AtomicFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = fmt::format("Cannot write file \"{}\": it was not opened", path_);
    return false;
  }
  // The contents reach the disk before the name does, and the folder's new entry right
  // after: a power cut leaves the old file or the new one, never an empty one.
  const bool flush = durability_ == Durability::Flushed;
  // The first error wins: flush and rename each run only while nothing has failed, and the
  // descriptor is closed in every case.
  ErrorCode reason = writeError_;
  if (reason == 0 && flush) reason = platform::FlushToDisk(fd_, platform::Flush::All);
  if (const ErrorCode closed = platform::Close(std::exchange(fd_, -1)); reason == 0) {
    reason = closed;
  }
  if (reason == 0) reason = platform::Replace(temporary_, target_);
  if (reason != 0) {
    platform::Remove(temporary_);
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(reason));
    return false;
  }
  // A failure here is ignored, since the file is already in place.
  if (flush) platform::FlushFolderOf(target_);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
  AtomicFile file(path);
  if (!file.Open(error)) return false;
  file.Write(contents);
  return file.Commit(error);
}

bool AppendToFile(const std::string& path, std::string_view header, std::string_view text,
                  std::string& error) {
  int fd = -1;
  ErrorCode reason = platform::Open(path, platform::OpenFor::Appending, fd);
  // Only a not-found error leads to creating the file; any other open error is reported as it is.
  const bool created = reason != 0 && platform::NotFound(reason);
  if (created) reason = platform::Open(path, platform::OpenFor::AppendingNew, fd);
  // Closes the descriptor on every return; after a failed open there is nothing to close.
  Fd file(reason == 0 ? fd : -1);
  // The header goes only into a file this call created, and before the first text.
  if (reason == 0 && created) reason = platform::WriteAll(fd, header);
  if (reason == 0) reason = platform::WriteAll(fd, text);
  if (reason == 0) reason = platform::FlushToDisk(fd, platform::Flush::Data);
  if (reason != 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path, Reason(reason));
    return false;
  }
  return true;
}

bool ReadTail(const std::string& path, FileTail& tail, std::string& error, std::size_t limit) {
  tail = {};
  int opened = -1;
  if (const ErrorCode failed = platform::Open(path, platform::OpenFor::Reading, opened)) {
    // A missing file is no error: tail stays Empty.
    if (platform::NotFound(failed)) return true;
    error = fmt::format("Cannot open file \"{}\": {}", path, Reason(failed));
    return false;
  }
  Fd file(opened);
  platform::FileInfo info;
  if (platform::InfoOf(file.Get(), info) != 0 || info.Kind != FileKind::Regular) {
    error = fmt::format("Cannot open file \"{}\": not a regular file", path);
    return false;
  }
  const auto size = static_cast<std::size_t>(info.Size);
  if (size == 0) return true;
  // Read back from the end in steps until the line before the last one ends.
  std::string back;
  std::size_t from = size;
  constexpr std::size_t kStep = 64 * 1024;
  // Each step reads at most 64 KiB, never before the file's start and never more than limit bytes
  // in all. A 100 KiB file reads 36..100 KiB first, then 0..36 KiB if no earlier line break was
  // found.
  while (from > 0 && size - from < limit) {
    const std::size_t n = std::min({kStep, from, limit - (size - from)});
    from -= n;
    std::string chunk(n, '\0');
    std::size_t got = 0;
    // ReadAt may return fewer bytes than asked; a return of 0 before n bytes means the file shrank
    // while it was being read.
    while (got < n) {
      std::size_t r = 0;
      const ErrorCode failed =
          platform::ReadAt(file.Get(), chunk.data() + got, n - got, from + got, r);
      if (failed != 0 || r == 0) {
        error = fmt::format("Cannot read file \"{}\": {}", path,
                            failed != 0 ? Reason(failed) : "cut short");
        return false;
      }
      got += r;
    }
    back.insert(0, chunk);
    // A trailing newline ends the last line and does not count. In "abc\n" the only newline sits
    // at searchEnd, so reading goes on back to find where that line starts.
    const std::size_t searchEnd = back.size() - (back.back() == '\n' ? 1 : 0);
    // When the start of the file or the limit is reached first, the loop ends anyway, and back,
    // possibly a cut line, is treated as holding the last line.
    if (back.find('\n') < searchEnd) break;
  }
  tail.Empty = false;
  tail.EndsInNewline = back.back() == '\n';
  std::string_view text(back);
  // For "x\nyz\n" the final newline is dropped, the last remaining newline is at index 1, and Last
  // is "yz". Without the final newline, Last is the same cut part.
  if (tail.EndsInNewline) text.remove_suffix(1);
  const std::size_t newline = text.rfind('\n');
  if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
  tail.Last = std::string(text);
  return true;
}

LockedNumber::~LockedNumber() {
  if (fd_ >= 0) platform::Close(fd_);  // the lock goes with it
}

bool LockedNumber::Open(const std::string& path, std::string& error) {
  path_ = path;
  // Updating creates a missing file, so Open also works on a first run.
  ErrorCode reason = platform::Open(path, platform::OpenFor::Updating, fd_);
  if (reason != 0) fd_ = -1;
  // Blocks until any other holder of the lock closes its descriptor.
  if (reason == 0) reason = platform::LockWhole(fd_);
  char text[32] = {};
  std::size_t got = 0;
  // Reads at most 31 bytes from the start, enough for the 21 that Store writes.
  if (reason == 0) reason = platform::ReadAt(fd_, text, sizeof text - 1, 0, got);
  if (reason != 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path, Reason(reason));
    return false;
  }
  std::string_view digits(text, got);
  // Trailing newlines and spaces are dropped before parsing.
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // value_ is set only when the whole trimmed text is one unsigned number:
  // "00000000000000000042\n" gives 42, while "" or "12ab" leaves it empty.
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) value_ = value;
  return true;
}

bool LockedNumber::Store(std::uint64_t number, std::string& error) {
  // Always twenty digits: the new number covers the old one whole, in one write.
  const std::string text = fmt::format("{:020}\n", number);
  ErrorCode reason = platform::WriteAllAt(fd_, text, 0);
  if (reason == 0) reason = platform::FlushToDisk(fd_, platform::Flush::Data);
  if (reason != 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(reason));
    return false;
  }
  // Value changes only after the number has reached the disk.
  value_ = number;
  return true;
}

}  // namespace px800::data
