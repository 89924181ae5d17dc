#pragma once
// A station's record files as an outbox to the shared database. Each pass reads the complete
// lines past the cursor, inserts them in batches, one transaction each, and moves the cursor
// past a batch only once the database committed it. The database keeps a line once by its
// (station, seq): a batch sent again after a crash changes nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "central/Pg.hpp"
#include "central/PushCursor.hpp"

namespace px800::central {

struct PushCounts {
  std::uint64_t Pushed = 0;      // new in the database
  std::uint64_t Already = 0;     // the database had them
  std::uint64_t PassedOver = 0;  // damaged, too long, or refused by the database
  std::uint64_t Older = 0;       // of a program that did not number its lines
  PushCounts& operator+=(const PushCounts& other);
};

// Where a station keeps them: APP/records/*.jsonl and APP/records/push-cursor.json.
std::string RecordsFolder(const std::string& appDir);
std::string PushCursorFile(const std::string& appDir);

// Connects and checks that the database has the schema records go to.
bool OpenForPush(PgConnection& db, const std::string& url, std::string& error);

class RecordPush {
 public:
  using Warn = std::function<void(std::string_view)>;
  // At most batchLines lines go in one transaction.
  RecordPush(std::string recordsFolder, std::string cursorFile, Warn warn,
             std::size_t batchLines = 500);

  // One pass over every file, in the order of their names. False when the database or the
  // cursor failed: error says why; what was committed before stays in the cursor and counts.
  bool PushOnce(PgConnection& db, PushCounts& counts, std::string& error);

 private:
  struct Batch;
  bool PushFile(PgConnection& db, const std::string& name, PushCursor& cursor, PushCounts& counts,
                std::string& error);
  bool Insert(PgConnection& db, Batch& batch, std::string& error);
  bool InsertOneByOne(PgConnection& db, Batch& batch, std::string& error);
  bool Commit(Batch& batch, PushCursor& cursor, PushCounts& counts, std::string& error);

  std::string folder_;
  std::string cursorFile_;
  Warn warn_;
  std::size_t batchLines_;
  std::string database_;  // the identity of the database pushed to, for the cursor
};

}  // namespace px800::central
