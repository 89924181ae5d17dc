/*
 * One push pass: list the .jsonl files in name order, load the cursor, and skip everything when
 * the same database already has every file up to its size. Otherwise each file is read from its
 * cursor position, parsed line by line and gathered into batches. Each batch is inserted in one
 * transaction, and only then does Commit move and save the cursor. A batch the database refuses
 * for one line's sake goes again row by row under savepoints, so only that line is passed over.
 */
#include "central/RecordPush.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "central/OutboxReader.hpp"
#include "central/RecordLine.hpp"
#include "central/Schema.hpp"

namespace px800::central {
namespace {

namespace fs = std::filesystem;

// A batch also ends at this many bytes of lines, so a run of long lines stays small in memory.
constexpr std::size_t kMaxBatchBytes = std::size_t{16} << 20;

// How each column's text is read by the database.
constexpr std::string_view kColumnTypes[] = {
    "text", "bigint", "uuid", "timestamp", "integer", "text",    "text", "text",
    "text", "text",   "text", "bigint",    "text",    "integer", "text", "jsonb"};

// A statement the database refused because of what one line holds (a value out of its range, a
// text too long for an index), not because of the database: that line is passed over.
bool IsLineProblem(const std::string& state) {
  // PostgreSQL SQLSTATE classes 22 (data exception), 23 (integrity constraint violation) and 54
  // (program limit exceeded).
  return state.starts_with("22") || state.starts_with("23") || state.starts_with("54");
}

// For 2 rows of 16 columns the parameters run $1 to $32, the second row starting at $17, each cast
// to its column's type. ON CONFLICT makes a batch sent again harmless, and the affected count then
// holds only the new rows.
std::string InsertStatement(std::size_t rows) {
  const auto& columns = RecordLineColumns();
  std::string sql = fmt::format("INSERT INTO record_lines ({}) VALUES ", fmt::join(columns, ", "));
  std::size_t parameter = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ", (";
    for (std::size_t column = 0; column < columns.size(); ++column) {
      sql += fmt::format("{}${}::{}", column == 0 ? "" : ", ", parameter++, kColumnTypes[column]);
    }
    sql += ")";
  }
  return sql + " ON CONFLICT (station, seq) DO NOTHING";
}

// A folder that does not exist, or cannot be checked, gives no files and no error. A listing that
// fails midway sets error. The sort lets PushOnce search the list with binary_search.
std::vector<std::string> RecordFiles(const std::string& folder, std::string& error) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".jsonl" && it->is_regular_file(ec)) {
      names.push_back(it->path().filename().string());
    }
  }
  if (ec) error = fmt::format("Cannot list {}: {}", folder, ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether every file ends where the cursor says the pushed lines end.
bool AllPushed(const std::string& folder, const std::vector<std::string>& names,
               const PushCursor& cursor) {
  // A file the cursor does not know is never all pushed; an empty folder is.
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    const auto at = cursor.Files.find(name);
    std::error_code ec;
    return at != cursor.Files.end() &&
           fs::file_size(fs::path(folder) / name, ec) == at->second.Offset;
  });
}

}  // namespace

PushCounts& PushCounts::operator+=(const PushCounts& other) {
  Pushed += other.Pushed;
  Already += other.Already;
  PassedOver += other.PassedOver;
  Older += other.Older;
  return *this;
}

std::string RecordsFolder(const std::string& appDir) {
  return (fs::path(appDir) / "records").string();
}

std::string PushCursorFile(const std::string& appDir) {
  return (fs::path(appDir) / "records" / "push-cursor.json").string();
}

// A version of 0 means no schema_version table, or one without rows.
bool OpenForPush(PgConnection& db, const std::string& url, std::string& error) {
  if (!db.Open(url, error)) return false;
  int version = 0;
  if (!ReadSchemaVersion(db, version, error)) {
    error = fmt::format("Cannot read the schema of {}: {}", DatabaseName(url), error);
    return false;
  }
  if (version == 0) {
    error =
        fmt::format("{} has no px800 schema yet: run px800-cli db init first", DatabaseName(url));
    return false;
  }
  return true;
}

// Numbers runs beside Rows for warnings. End moves past skipped lines as well, so Older and
// damaged lines are not read again. Counts reach the totals only in Commit.
struct RecordPush::Batch {
  std::string File;  // its path, for messages
  std::string Name;
  std::vector<RecordRow> Rows;
  std::vector<std::uint64_t> Numbers;  // each row's line number
  std::size_t Bytes = 0;
  FilePosition End;  // the file's position after the batch's last line
  PushCounts Counts;
};

// A batch size of 0 becomes 1, so batches always fill and flush.
RecordPush::RecordPush(std::string recordsFolder, std::string cursorFile, Warn warn,
                       std::size_t batchLines)
    : folder_(std::move(recordsFolder)),
      cursorFile_(std::move(cursorFile)),
      warn_(std::move(warn)),
      batchLines_(std::max<std::size_t>(batchLines, 1)) {}

// The quick skip needs database_ from an earlier pass of this object, so a first pass always asks
// the database who it is.
bool RecordPush::PushOnce(PgConnection& db, PushCounts& counts, std::string& error) {
  const std::vector<std::string> names = RecordFiles(folder_, error);
  if (!error.empty()) return false;
  std::string warning;
  PushCursor cursor = LoadPushCursor(cursorFile_, warning);
  if (!warning.empty()) warn_(warning);
  // Looked at every few hundred milliseconds by --follow: a station at rest costs the database
  // nothing.
  if (!database_.empty() && cursor.Database == database_ && AllPushed(folder_, names, cursor))
    return true;

  // Which database this is, whatever address reached it: a cursor of another one does not
  // count here.
  const PgResult identity = db.Exec(
      "SELECT system_identifier::text || '/' || current_database() FROM pg_control_system()");
  if (!identity.Ok()) {
    error = identity.Error();
    return false;
  }
  database_ = identity.Value(0, 0);
  // Every file then starts again from offset 0 against this database; a cursor naming no database
  // keeps its positions.
  if (!cursor.Database.empty() && cursor.Database != database_ && !cursor.Files.empty()) {
    warn_(fmt::format("{} was written for another database: pushing every line to this one",
                      cursorFile_));
    cursor.Files.clear();
  }
  cursor.Database = database_;
  // Files no longer there are no longer followed.
  std::erase_if(cursor.Files, [&names](const auto& entry) {
    // Relies on RecordFiles having sorted the names.
    return !std::binary_search(names.begin(), names.end(), entry.first);
  });

  for (const std::string& name : names) {
    // The first failing file ends the pass; files before it keep their saved positions.
    if (!PushFile(db, name, cursor, counts, error)) return false;
  }
  return true;
}

bool RecordPush::PushFile(PgConnection& db, const std::string& name, PushCursor& cursor,
                          PushCounts& counts, std::string& error) {
  const std::string path = (fs::path(folder_) / name).string();
  // operator[] gives a file new to the cursor a zero position, so it is read from its first line.
  const FilePosition from = cursor.Files[name];
  std::error_code ec;
  // When the size cannot be read, ec is set and the reader below reports the problem.
  if (fs::file_size(path, ec) == from.Offset && !ec) return true;  // nothing new

  OutboxReader reader;
  bool restarted = false;
  if (!reader.Open(path, from, restarted, error)) return false;
  if (restarted) {
    warn_(
        fmt::format("{} is shorter than when it was last pushed: pushing it again from its "
                    "first line",
                    path));
  }
  Batch batch{path, name};
  // A batch that reads no line still has a valid End.
  batch.End = reader.Position();
  OutboxLine line;
  while (reader.Next(line, error)) {
    batch.End = reader.Position();
    // Empty lines are skipped without a count or a warning.
    if (line.Length == 0) continue;
    ParsedLine parsed =
        line.TooLong
            ? ParsedLine{ParsedLine::Kind::Damaged,
                         {},
                         fmt::format("{} bytes long, more than a record line can be", line.Length)}
            : ParseRecordLine(line.Text);
    switch (parsed.Result) {
      case ParsedLine::Kind::Row:
        // Doubled because each row carries the line in both the line and doc columns. Lines of 20
        // KiB flush at the 410th row, before 500.
        batch.Bytes += 2 * line.Text.size();
        batch.Rows.push_back(std::move(parsed.Row));
        batch.Numbers.push_back(line.Number);
        break;
      case ParsedLine::Kind::Older:
        ++batch.Counts.Older;
        break;
      case ParsedLine::Kind::Damaged:
        warn_(fmt::format("line {} of {} is passed over: {}", line.Number, path, parsed.Why));
        ++batch.Counts.PassedOver;
        break;
    }
    if (batch.Rows.size() >= batchLines_ || batch.Bytes >= kMaxBatchBytes) {
      // Insert before Commit: the cursor moves only past lines the database committed.
      if (!Insert(db, batch, error) || !Commit(batch, cursor, counts, error)) return false;
      batch = Batch{path, name};
      // The next batch starts where the flushed one ended.
      batch.End = reader.Position();
    }
  }
  // A read error leaves the lines after the last flushed batch unsaved; they are read again next
  // pass.
  if (!error.empty()) return false;
  // After a restart the cursor is saved even with nothing read, so it gives up the old, longer
  // position.
  if (batch.End == from && !restarted) return true;
  // A batch of only Older or damaged lines inserts nothing, yet Commit still moves the cursor past
  // them.
  return Insert(db, batch, error) && Commit(batch, cursor, counts, error);
}

bool RecordPush::Insert(PgConnection& db, Batch& batch, std::string& error) {
  // Commit still runs for an empty batch, keeping its End.
  if (batch.Rows.empty()) return true;
  std::vector<std::optional<std::string>> parameters;
  // Flattened row after row, matching the $n numbering of InsertStatement.
  parameters.reserve(batch.Rows.size() * RecordLineColumns().size());
  for (const RecordRow& row : batch.Rows)
    parameters.insert(parameters.end(), row.begin(), row.end());

  {
    PgTransaction transaction(db);
    if (!transaction.Began()) {
      error = transaction.Error();
      return false;
    }
    const PgResult inserted = db.Exec(InsertStatement(batch.Rows.size()), parameters);
    if (inserted.Ok()) {
      if (!transaction.Commit()) {
        error = transaction.Error();
        return false;
      }
      // Conflicting rows are skipped by ON CONFLICT: 500 rows with 120 affected count 120 pushed
      // and 380 already there.
      const auto added = static_cast<std::uint64_t>(inserted.Affected());
      batch.Counts.Pushed += added;
      batch.Counts.Already += batch.Rows.size() - added;
      return true;
    }
    // Any other failure, such as a lost connection, ends the pass with the cursor where it was.
    if (!IsLineProblem(inserted.State())) {
      error = inserted.Error();
      return false;
    }
  }  // rolled back
  // The whole batch goes again, now one statement per row.
  return InsertOneByOne(db, batch, error);
}

// Some line of the batch is one the database refuses: each goes alone, so the others still
// reach it and the refused one does not hold back every line after it.
bool RecordPush::InsertOneByOne(PgConnection& db, Batch& batch, std::string& error) {
  PgTransaction transaction(db);
  if (!transaction.Began()) {
    error = transaction.Error();
    return false;
  }
  const std::string insert = InsertStatement(1);
  PushCounts counts;
  for (std::size_t i = 0; i < batch.Rows.size(); ++i) {
    // In PostgreSQL a failed statement spoils the rest of its transaction, so each row gets a
    // savepoint to roll back to alone.
    const PgResult savepoint = db.Exec("SAVEPOINT line");
    if (!savepoint.Ok()) {
      error = savepoint.Error();
      return false;
    }
    // Affected is 1 for a new row and 0 for one the database already had.
    const PgResult inserted = db.Exec(insert, batch.Rows[i]);
    if (inserted.Ok()) {
      (inserted.Affected() == 1 ? counts.Pushed : counts.Already) += 1;
      continue;
    }
    // Any other refusal, or a failed rollback, leaves the transaction uncommitted and ends the
    // pass.
    if (!IsLineProblem(inserted.State()) || !db.Exec("ROLLBACK TO SAVEPOINT line").Ok()) {
      error = inserted.Error();
      return false;
    }
    warn_(fmt::format("line {} of {} is passed over: the database refused it: {}", batch.Numbers[i],
                      batch.File, inserted.Error()));
    ++counts.PassedOver;
  }
  if (!transaction.Commit()) {
    error = transaction.Error();
    return false;
  }
  // Counts join the batch only after the commit, so a failed commit adds nothing.
  batch.Counts += counts;
  return true;
}

bool RecordPush::Commit(Batch& batch, PushCursor& cursor, PushCounts& counts, std::string& error) {
  // The cursor here is the copy PushOnce loaded. When the save fails the pass returns false and
  // the next pass reloads the file, so these lines go again. The counts stay, since the lines did
  // reach the database.
  counts += batch.Counts;
  cursor.Files[batch.Name] = batch.End;
  if (!SavePushCursor(cursorFile_, cursor, error)) {
    error = fmt::format(
        "The lines reached the database but the cursor was not saved ({}): they "
        "will go again, and the database will keep each once",
        error);
    return false;
  }
  return true;
}

}  // namespace px800::central
