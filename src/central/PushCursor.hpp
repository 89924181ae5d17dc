#pragma once
// How far a station's record files have been pushed: per file, the end of the last line the
// database has. Written only after the database committed those lines, so it may lag behind
// the database (the lines then go again, and the database keeps each once) but never runs
// ahead of it.
#include <cstdint>
#include <map>
#include <string>

namespace px800::central {

struct FilePosition {
  std::uint64_t Offset = 0;  // bytes of the file pushed: the end of a line
  std::uint64_t Lines = 0;   // lines up to Offset, so messages can number the next ones
  bool operator==(const FilePosition&) const = default;
};

struct PushCursor {
  // The database the positions are of; a cursor of another starts over.
  std::string Database;
  std::map<std::string, FilePosition> Files;  // by file name
};

// A missing file is an empty cursor. A file that is no cursor is one too, and warning says
// so: the lines then go again, which the database shrugs off.
PushCursor LoadPushCursor(const std::string& path, std::string& warning);

// Written whole or not at all.
bool SavePushCursor(const std::string& path, const PushCursor& cursor, std::string& error);

}  // namespace px800::central
