#include "data/FileIo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace px800::data {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// Closes its descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// What a path that is not a regular file is, for the message that refuses it.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string NotAFile(std::string_view verb, const std::string& path, mode_t mode) {
  return fmt::format("Cannot {} \"{}\": it is {}, not a regular file", verb, path, KindOf(mode));
}

std::string TooLarge(const std::string& path, std::size_t limit) {
  return fmt::format("Cannot read file \"{}\": it is larger than {} MiB", path, limit >> 20);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where writing path lands: a symbolic link is followed to the file it names, so the link
// stays and its target gets the new contents.
std::string FollowLinks(const std::string& path) {
  std::string target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) break;
    link.resize(static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
  }
  return target;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error, std::size_t limit) {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  path_ = path;
  limit_ = limit;
  // Without waiting: opening a pipe would wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = fmt::format("Cannot open file \"{}\": {}", path, Reason(errno));
    return false;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    error = fmt::format("Cannot read file \"{}\": {}", path, Reason(errno));
    return false;
  }
  // A device or a pipe could be read without end.
  if (!S_ISREG(info.st_mode)) {
    error = NotAFile("read file", path, info.st_mode);
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    error = TooLarge(path, limit);
    return false;
  }
  sizeHint_ = static_cast<std::size_t>(info.st_size);
  fd_ = fd.Release();
  return true;
}

// Reads up to room bytes at `at`; got = 0 at the end of the file.
bool InputFile::Read(char* at, std::size_t room, std::size_t& got, std::string& error) {
  for (;;) {
    const ssize_t n = ::read(fd_, at, room);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      error = fmt::format("Cannot read file \"{}\": {}", path_, Reason(errno));
      return false;
    }
  }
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
      if (length > limit_) return tooLarge();
      continue;
    }
    std::size_t got = 0;
    if (!Read(data.get() + length, capacity - length, got, error)) return false;
    if (got == 0) break;
    length += got;
    if (length > limit_) return tooLarge();
  }
  contents.data_ = std::move(data);
  contents.size_ = length;
  return true;
}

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

bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error,
                   std::size_t limit) {
  contents = FileContents{};
  InputFile file;
  return file.Open(path, error, limit) && file.ReadAll(contents, error);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
  }
}

bool AtomicFile::Open(std::string& error) {
  target_ = FollowLinks(path_);
  // A file written over keeps its permissions; a new one gets what a plain create gives.
  mode_t mode = 0;
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = NotAFile("write file", path_, info.st_mode);
      return false;
    }
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  temporary_ = target_ + ".XXXXXX";
  fd_ = ::mkstemp(temporary_.data());
  if (fd_ < 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(errno));
    return false;
  }
  if (::fchmod(fd_, mode) != 0) writeError_ = errno;
  return true;
}

void AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0 || writeError_ != 0) return;
  if (!WriteAll(fd_, bytes)) writeError_ = errno;
}

bool AtomicFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = fmt::format("Cannot write file \"{}\": it was not opened", path_);
    return false;
  }
  // The contents reach the disk before the name does, and the folder's new entry right
  // after: a power cut leaves the old file or the new one, never an empty one.
  const bool flush = durability_ == Durability::Flushed;
  int reason = writeError_;
  if (reason == 0 && flush && ::fsync(fd_) != 0) reason = errno;
  if (::close(std::exchange(fd_, -1)) != 0 && reason == 0) reason = errno;
  if (reason == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) reason = errno;
  if (reason != 0) {
    ::unlink(temporary_.c_str());
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(reason));
    return false;
  }
  const int folder =
      flush ? ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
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
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  Fd file(fd);
  int reason = fd < 0 ? errno : 0;
  if (reason == 0 && created && !WriteAll(fd, header)) reason = errno;
  if (reason == 0 && !WriteAll(fd, text)) reason = errno;
  if (reason == 0 && ::fdatasync(fd) != 0) reason = errno;
  if (reason != 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path, Reason(reason));
    return false;
  }
  return true;
}

bool ReadTail(const std::string& path, FileTail& tail, std::string& error, std::size_t limit) {
  tail = {};
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return true;
    error = fmt::format("Cannot open file \"{}\": {}", path, Reason(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = fmt::format("Cannot open file \"{}\": not a regular file", path);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return true;
  // Read back from the end in steps until the line before the last one ends.
  std::string back;
  std::size_t from = size;
  constexpr std::size_t kStep = 64 * 1024;
  while (from > 0 && size - from < limit) {
    const std::size_t n = std::min({kStep, from, limit - (size - from)});
    from -= n;
    std::string chunk(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r =
          ::pread(file.Get(), chunk.data() + got, n - got, static_cast<off_t>(from + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        error =
            fmt::format("Cannot read file \"{}\": {}", path, r < 0 ? Reason(errno) : "cut short");
        return false;
      }
      got += static_cast<std::size_t>(r);
    }
    back.insert(0, chunk);
    const std::size_t searchEnd = back.size() - (back.back() == '\n' ? 1 : 0);
    if (back.find('\n') < searchEnd) break;
  }
  tail.Empty = false;
  tail.EndsInNewline = back.back() == '\n';
  std::string_view text(back);
  if (tail.EndsInNewline) text.remove_suffix(1);
  const std::size_t newline = text.rfind('\n');
  if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
  tail.Last = std::string(text);
  return true;
}

LockedNumber::~LockedNumber() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with it
}

bool LockedNumber::Open(const std::string& path, std::string& error) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  int reason = fd_ < 0 ? errno : 0;
  while (reason == 0 && ::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) reason = errno;
  }
  char text[32] = {};
  ssize_t got = -1;
  while (reason == 0 && (got = ::pread(fd_, text, sizeof text - 1, 0)) < 0) {
    if (errno != EINTR) reason = errno;
  }
  if (reason != 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path, Reason(reason));
    return false;
  }
  std::string_view digits(text, static_cast<std::size_t>(got));
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) value_ = value;
  return true;
}

bool LockedNumber::Store(std::uint64_t number, std::string& error) {
  // Always twenty digits: the new number covers the old one whole, in one write.
  const std::string text = fmt::format("{:020}\n", number);
  std::size_t done = 0;
  int reason = 0;
  while (done < text.size()) {
    const ssize_t w =
        ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      reason = errno;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (reason == 0 && ::fdatasync(fd_) != 0) reason = errno;
  if (reason != 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(reason));
    return false;
  }
  value_ = number;
  return true;
}

}  // namespace px800::data
