#pragma once

#include <string>
#include <string_view>

namespace px800::data {

// Files are opened only here, at the edge; everything else works on memory.

// Reads a whole file into contents. On failure returns false with a message that names the
// file and the reason, and leaves contents empty.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error);

// Writes contents to a temporary file beside path and renames it into place, so a failed
// or interrupted write never leaves a half-written file where a good one was.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

}  // namespace px800::data
