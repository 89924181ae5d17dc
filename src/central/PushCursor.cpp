/*
 * Loads and saves the push cursor as JSON: a database string and, for each file name, an offset
 * and a line count. Loading always returns a cursor. A missing file gives an empty one, and an
 * unreadable or malformed file gives an empty one plus a warning, so every line is pushed again.
 * Saving builds the whole document and hands it to data::WriteFileAtomically.
 */
#include "central/PushCursor.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/FileIo.hpp"

namespace px800::central {

PushCursor LoadPushCursor(const std::string& path, std::string& warning) {
  PushCursor cursor;
  std::error_code ec;
  // If existence cannot be checked, ec is set and exists returns false, so that also gives an
  // empty cursor with no warning.
  if (!std::filesystem::exists(path, ec)) return cursor;
  data::FileContents contents;
  std::string error;
  // 16 << 20 is 16,777,216 bytes, the size limit handed to ReadWholeFile.
  if (!data::ReadWholeFile(path, contents, error, std::size_t{16} << 20)) {
    warning = fmt::format("{}; pushing every line again", error);
    return cursor;
  }
  // With exceptions off, bad JSON parses to a discarded value, which is not an object and so goes
  // to bad().
  const nlohmann::json doc = nlohmann::json::parse(contents.Text(), nullptr, false);
  const auto bad = [&] {
    warning = fmt::format("{} is not a push cursor; pushing every line again", path);
    return PushCursor{};
  };
  if (!doc.is_object() || !doc.contains("database") || !doc["database"].is_string() ||
      !doc.contains("files") || !doc["files"].is_object()) {
    return bad();
  }
  cursor.Database = doc["database"].get<std::string>();
  for (const auto& [name, at] : doc["files"].items()) {
    // One bad entry, such as an offset of -1 or 3.5, drops the whole cursor, including the entries
    // already read.
    if (!at.is_object() || !at.contains("offset") || !at["offset"].is_number_unsigned() ||
        !at.contains("lines") || !at["lines"].is_number_unsigned()) {
      return bad();
    }
    cursor.Files[name] = {at["offset"].get<std::uint64_t>(), at["lines"].get<std::uint64_t>()};
  }
  return cursor;
}

bool SavePushCursor(const std::string& path, const PushCursor& cursor, std::string& error) {
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [name, at] : cursor.Files) {
    files[name] = {{"offset", at.Offset}, {"lines", at.Lines}};
  }
  const nlohmann::json doc = {{"database", cursor.Database}, {"files", files}};
  // dump(2) indents by two spaces, and the added newline ends the file.
  return data::WriteFileAtomically(path, doc.dump(2) + "\n", error);
}

}  // namespace px800::central
