#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace px800::data::platform {

// The calls on files that differ between Linux and Windows, under FileIo: its logic is one,
// these have one implementation per system (FileSystemPosix.cpp, FileSystemWindows.cpp). A
// file is a descriptor on both; on Windows a C runtime descriptor owning the handle that
// CreateFileW gave, opened so that others may read, write, rename and delete the file while
// it is open, as on Linux. Paths are UTF-8.

// What went wrong as the system tells it: errno on Linux, GetLastError() on Windows; 0:
// nothing did.
using ErrorCode = int;
// The system's words for it: "No such file or directory", "Access is denied".
std::string Reason(ErrorCode error);
// Whether it says that the file or its folder does not exist.
bool NotFound(ErrorCode error);

enum class FileKind { Regular, Folder, Device, Pipe, Socket, Other };
struct FileInfo {
  FileKind Kind = FileKind::Other;
  std::uint64_t Size = 0;
  unsigned Mode = 0;  // the permission bits on Linux; Windows has none to keep
};

enum class OpenFor {
  Reading,        // waits at a pipe until it has a writer
  ReadingAtOnce,  // does not: a pipe is opened to be refused
  Appending,      // an existing file, written at its end
  AppendingNew,   // the same, created when missing
  Updating,       // read and written anywhere, created when missing
};
ErrorCode Open(const std::string& path, OpenFor purpose, int& fd);
ErrorCode Close(int fd);

ErrorCode InfoOf(int fd, FileInfo& info);
// Of the file path names, links followed.
ErrorCode InfoOf(const std::string& path, FileInfo& info);

// Up to room bytes into at; got = 0 at the end of the file.
ErrorCode Read(int fd, char* at, std::size_t room, std::size_t& got);
// The same from offset, with one call of the system: got may be less than room before the end.
ErrorCode ReadAt(int fd, char* at, std::size_t room, std::uint64_t offset, std::size_t& got);
ErrorCode WriteAll(int fd, std::string_view bytes);
ErrorCode WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset);

// Onto the disk: the contents and what is needed to read them back (Data), or the file's
// times and the rest of its record too (All).
enum class Flush { Data, All };
ErrorCode FlushToDisk(int fd, Flush what);

// Locks the whole file for this descriptor alone; waits while another descriptor, of this
// process or another, holds it. The lock goes when the descriptor is closed.
ErrorCode LockWhole(int fd);

// Where writing path lands: on Linux a symbolic link is followed to the file it names, so the
// link stays and its target gets the new contents. Windows keeps the path: a link there is
// rare (making one takes administrator rights or developer mode), and writing replaces it.
std::string FollowLinks(const std::string& path);
// A new file beside target, named target + '.' + six random characters, open for writing.
ErrorCode CreateBeside(const std::string& target, std::string& temporary, int& fd);
// Gives a new file the permissions of the file it is to replace (existing), or those a plain
// create gives (null).
ErrorCode CopyPermissions(int fd, const FileInfo* existing);
// Puts the closed file temporary in target's place in one step: target is its old self or
// the new one, never missing.
ErrorCode Replace(const std::string& temporary, const std::string& target);
void Remove(const std::string& path);
// Writes the folder's entries (a name that Replace just put there) to disk; where that fails
// the name still reaches the disk soon after.
void FlushFolderOf(const std::string& path);

}  // namespace px800::data::platform
