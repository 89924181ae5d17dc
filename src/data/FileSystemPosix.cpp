/*
 * Implements the platform file calls on POSIX, each a thin wrapper over one or a few system calls
 * that returns errno on failure and 0 on success. Calls that a signal can interrupt are retried on
 * EINTR. Reads and writes at an offset leave the descriptor's position alone, and every descriptor
 * is opened close-on-exec so that child processes do not inherit it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/FileSystem.hpp"

namespace px800::data::platform {
namespace {

// stat has already followed links, so a link never shows up here, and any type not listed stays
// Other. Mode keeps the permission bits together with setuid, setgid and sticky (07777).
FileInfo InfoFrom(const struct stat& status) {
  FileInfo info;
  const mode_t mode = status.st_mode;
  if (S_ISREG(mode)) {
    info.Kind = FileKind::Regular;
  } else if (S_ISDIR(mode)) {
    info.Kind = FileKind::Folder;
  } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
    info.Kind = FileKind::Device;
  } else if (S_ISFIFO(mode)) {
    info.Kind = FileKind::Pipe;
  } else if (S_ISSOCK(mode)) {
    info.Kind = FileKind::Socket;
  }
  info.Size = static_cast<std::uint64_t>(status.st_size);
  info.Mode = mode & 07777;
  return info;
}

// "a.txt" gives ".", "/a" gives "/", and "dir/a.txt" gives "dir".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string Reason(ErrorCode error) {
  return std::strerror(error);
}

bool NotFound(ErrorCode error) {
  return error == ENOENT;
}

ErrorCode Open(const std::string& path, OpenFor purpose, int& fd) {
  switch (purpose) {
    case OpenFor::Reading:
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case OpenFor::ReadingAtOnce:
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      break;
    case OpenFor::Appending:
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      break;
    case OpenFor::AppendingNew:
      // The 0666 mode of a created file is reduced by the process umask.
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      break;
    case OpenFor::Updating:
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      break;
  }
  return fd < 0 ? errno : 0;
}

ErrorCode Close(int fd) {
  return ::close(fd) != 0 ? errno : 0;
}

ErrorCode InfoOf(int fd, FileInfo& info) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  info = InfoFrom(status);
  return 0;
}

ErrorCode InfoOf(const std::string& path, FileInfo& info) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  info = InfoFrom(status);
  return 0;
}

// A read interrupted by a signal before any data arrived is retried; got is whatever a single read
// call returned.
ErrorCode Read(int fd, char* at, std::size_t room, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, at, room);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

ErrorCode ReadAt(int fd, char* at, std::size_t room, std::uint64_t offset, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::pread(fd, at, room, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// write may take fewer bytes than it is given, so the loop goes on with the rest until all are
// written or a real error comes.
ErrorCode WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

ErrorCode WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

ErrorCode FlushToDisk(int fd, Flush what) {
  // fdatasync skips the times and the other record fields that fsync also writes.
  const int result = what == Flush::All ? ::fsync(fd) : ::fdatasync(fd);
  return result != 0 ? errno : 0;
}

ErrorCode LockWhole(int fd) {
  // flock with LOCK_EX waits for the lock; a signal that interrupts the wait restarts it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string FollowLinks(const std::string& path) {
  std::string target = path;
  // Follows at most 40 links, so a loop of links still ends. A failure of lstat or readlink, or a
  // path that is not a link, stops the walk with the last path reached. A relative link resolves
  // against the link's own folder: /d/a pointing at b gives /d/b.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    // One byte more than the link's stated length shows when readlink filled the whole buffer,
    // which means the text was cut; a stated length of 0 uses 4096.
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) break;
    link.resize(static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
  }
  return target;
}

ErrorCode CreateBeside(const std::string& target, std::string& temporary, int& fd) {
  // mkstemp replaces the six X's in place with a unique name and creates the file with mode 0600,
  // which CopyPermissions then changes.
  temporary = target + ".XXXXXX";
  fd = ::mkstemp(temporary.data());
  return fd < 0 ? errno : 0;
}

ErrorCode CopyPermissions(int fd, const FileInfo* existing) {
  mode_t mode = 0;
  if (existing != nullptr) {
    mode = existing->Mode;
  } else {
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  return ::fchmod(fd, mode) != 0 ? errno : 0;
}

ErrorCode Replace(const std::string& temporary, const std::string& target) {
  // rename replaces the target in one step because the temporary lies in the same folder.
  return ::rename(temporary.c_str(), target.c_str()) != 0 ? errno : 0;
}

void Remove(const std::string& path) {
  ::unlink(path.c_str());
}

void FlushFolderOf(const std::string& path) {
  // fsync on the folder writes its entries to disk; any failure here is ignored.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace px800::data::platform
