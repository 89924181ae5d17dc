#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "data/FileSystem.hpp"
#include "data/WindowsText.hpp"

namespace px800::data::platform {
namespace {

// Others may read, write, rename and delete a file we hold open, as on Linux: a reader of
// ours never stops another program from replacing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What one ReadFile or WriteFile call is given at most.
constexpr std::size_t kMostInOneCall = std::size_t{1} << 30;

ErrorCode LastError() {
  return static_cast<ErrorCode>(::GetLastError());
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A C runtime descriptor that owns handle; the handle is closed when there is none to give.
ErrorCode Adopt(HANDLE handle, int flags, int& fd) {
  fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd >= 0) return 0;
  ::CloseHandle(handle);
  return ERROR_TOO_MANY_OPEN_FILES;
}

ErrorCode InfoOf(HANDLE handle, FileInfo& info) {
  info = {};
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      info.Kind = FileKind::Device;
      return 0;
    case FILE_TYPE_PIPE:
      info.Kind = FileKind::Pipe;
      return 0;
    case FILE_TYPE_DISK:
      break;
    default:
      if (::GetLastError() != NO_ERROR) return LastError();
      return 0;
  }
  BY_HANDLE_FILE_INFORMATION file{};
  if (!::GetFileInformationByHandle(handle, &file)) return LastError();
  info.Kind = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder
                                                                      : FileKind::Regular;
  info.Size = (std::uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow;
  return 0;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The path with its folders, for the calls that go wrong with a relative one.
std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

// Renames with the semantics Linux has, in one step: a file that others hold open (and let be
// deleted) is replaced all the same, and they keep reading the old one. Windows 10 from 1607
// has it on NTFS. True when the system took the call, error saying how it went; false when it
// does not know it (older systems, FAT, Wine), and the caller uses the older calls.
bool RenameLikeLinux(const std::wstring& from, const std::wstring& to, ErrorCode& error) {
  // FILE_RENAME_INFO with Flags in place of ReplaceIfExists; the SDK headers declare it only
  // for newer targets than ours, and the system checks the call at run time.
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  HANDLE file = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return true;
  }
  const std::wstring name = FullPath(to);
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(rename, &flags, sizeof flags);
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, name.data(), nameBytes);
  const bool renamed = ::SetFileInformationByHandle(file, kFileRenameInfoEx, rename,
                                                    static_cast<DWORD>(buffer.size())) != 0;
  error = renamed ? 0 : LastError();
  ::CloseHandle(file);
  return renamed || (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
                     error != ERROR_INVALID_FUNCTION);
}

}  // namespace

std::string Reason(ErrorCode error) {
  return SystemMessage(static_cast<DWORD>(error));
}

bool NotFound(ErrorCode error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

ErrorCode Open(const std::string& path, OpenFor purpose, int& fd) {
  fd = -1;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  int crtFlags = _O_RDONLY;
  switch (purpose) {
    case OpenFor::Reading:
    case OpenFor::ReadingAtOnce:
      // A folder is opened too, to be refused by what it is rather than by "Access is denied".
      flags |= FILE_FLAG_BACKUP_SEMANTICS;
      break;
    case OpenFor::Appending:
    case OpenFor::AppendingNew:
      // Write rights without FILE_WRITE_DATA: every write lands at the end, whoever else
      // writes the file, as O_APPEND does.
      access = FILE_GENERIC_WRITE & ~static_cast<DWORD>(FILE_WRITE_DATA);
      disposition = purpose == OpenFor::Appending ? OPEN_EXISTING : OPEN_ALWAYS;
      crtFlags = _O_APPEND;
      break;
    case OpenFor::Updating:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      crtFlags = 0;
      break;
  }
  HANDLE handle =
      ::CreateFileW(Utf16(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  return Adopt(handle, crtFlags, fd);
}

ErrorCode Close(int fd) {
  return ::_close(fd) != 0 ? ERROR_INVALID_HANDLE : 0;
}

ErrorCode InfoOf(int fd, FileInfo& info) {
  return InfoOf(HandleOf(fd), info);
}

ErrorCode InfoOf(const std::string& path, FileInfo& info) {
  HANDLE handle = ::CreateFileW(Utf16(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const ErrorCode error = InfoOf(handle, info);
  ::CloseHandle(handle);
  return error;
}

ErrorCode Read(int fd, char* at, std::size_t room, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  if (!::ReadFile(HandleOf(fd), at, static_cast<DWORD>(std::min(room, kMostInOneCall)), &read,
                  nullptr)) {
    // A pipe whose writer has gone ends as a file does.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : LastError();
  }
  got = read;
  return 0;
}

ErrorCode ReadAt(int fd, char* at, std::size_t room, std::uint64_t offset, std::size_t& got) {
  got = 0;
  OVERLAPPED from = At(offset);
  DWORD read = 0;
  if (!::ReadFile(HandleOf(fd), at, static_cast<DWORD>(std::min(room, kMostInOneCall)), &read,
                  &from)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
  }
  got = read;
  return 0;
}

ErrorCode WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(HandleOf(fd), bytes.data(),
                     static_cast<DWORD>(std::min(bytes.size(), kMostInOneCall)), &written,
                     nullptr)) {
      return LastError();
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

ErrorCode WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED to = At(offset + done);
    DWORD written = 0;
    if (!::WriteFile(HandleOf(fd), bytes.data() + done,
                     static_cast<DWORD>(std::min(bytes.size() - done, kMostInOneCall)), &written,
                     &to)) {
      return LastError();
    }
    done += written;
  }
  return 0;
}

ErrorCode FlushToDisk(int fd, Flush) {
  // Windows flushes a file whole: there is no lighter call for its contents alone.
  return ::FlushFileBuffers(HandleOf(fd)) ? 0 : LastError();
}

ErrorCode LockWhole(int fd) {
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock.
  OVERLAPPED whole = At(0);
  constexpr DWORD kAll = std::numeric_limits<DWORD>::max();
  return ::LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, kAll, kAll, &whole) ? 0
                                                                                    : LastError();
}

std::string FollowLinks(const std::string& path) {
  return path;
}

ErrorCode CreateBeside(const std::string& target, std::string& temporary, int& fd) {
  fd = -1;
  static std::atomic<std::uint64_t> calls{0};
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Unique enough among programs and calls; CREATE_NEW tells a name already taken.
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^
                         (std::uint64_t{::GetCurrentProcessId()} << 40) ^
                         (calls.fetch_add(1) * 0x9E3779B97F4A7C15u);
    seed ^= seed >> 31;
    seed *= 0xBF58476D1CE4E5B9u;
    seed ^= seed >> 29;
    std::string name = target + '.';
    for (int i = 0; i < 6; ++i, seed /= kLetters.size()) name += kLetters[seed % kLetters.size()];
    HANDLE handle = ::CreateFileW(Utf16(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return LastError();
    }
    temporary = std::move(name);
    return Adopt(handle, 0, fd);
  }
  return ERROR_FILE_EXISTS;
}

ErrorCode CopyPermissions(int, const FileInfo*) {
  // A new file takes the access rules of its folder, as the file it replaces took them when
  // it was made.
  return 0;
}

ErrorCode Replace(const std::string& temporary, const std::string& target) {
  const std::wstring from = Utf16(temporary);
  const std::wstring to = Utf16(target);
  ErrorCode error = 0;
  if (RenameLikeLinux(from, to, error)) return error;
  // Older systems and other file systems: one rename too, but refused while another program
  // has the target open.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  error = LastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return error;
  // A reader that lets others delete the file still holds it: ReplaceFileW moves it aside and
  // the new file in. Between the two the name is briefly missing, which the rename above never
  // leaves; that is the price of not failing the write.
  const std::wstring replaced = FullPath(to);
  if (::ReplaceFileW(replaced.c_str(), FullPath(from).c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return 0;
  }
  const DWORD replaceError = ::GetLastError();
  // The old file went aside but the new one did not follow: it still has its own name.
  if (replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
      replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    return LastError();
  }
  return static_cast<ErrorCode>(replaceError);
}

void Remove(const std::string& path) {
  ::DeleteFileW(Utf16(path).c_str());
}

void FlushFolderOf(const std::string&) {
  // Windows offers no flush of a folder's entries to a program without administrator rights.
  // NTFS writes the rename to its journal soon after; a power cut before that leaves the old
  // file, whose contents are whole.
}

}  // namespace px800::data::platform
