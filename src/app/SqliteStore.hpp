#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace px800::app::sqlite {

// What the station keeps in SQLite files of its application folder (the serial-number ledger,
// the signed jobs it has run) is kept the same way: every commit on disk before it returns,
// readers never waiting for the writer, two programs of one station taking turns.

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

// What a store is, to open it: its tables, and its words when it cannot be opened.
struct StoreKind {
  const char* Schema;  // creates the first version's tables and sets PRAGMA user_version to 1
  int Version;
  std::string_view CannotOpen;  // "The ... \"{}\" cannot be opened: {}." (the file, the reason)
  std::string_view Foreign;     // the reason for another program's database
  // Upgrades[k] takes a file of version k + 1 to version k + 2 (and sets PRAGMA user_version).
  std::span<const char* const> Upgrades = {};
};

// Opens the store's file, creating it and its tables when missing, with WAL, synchronous FULL
// and foreign keys on. Nothing, and error says why, when it cannot be used: not a database,
// another program's, one written by a newer version (left as it is), no access. A file of an
// older version is upgraded in the same transaction that checks it.
Db Open(const std::filesystem::path& file, const StoreKind& kind, std::string& error);

// What SQLite said of the last call on db, with what the system said when it had a say.
std::string Reason(sqlite3* db);

// A prepared statement; a failure at any step is kept and stops the steps after it, so a
// caller checks once, after its last step.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::int64_t value) {
    if (Ok()) rc_ = sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& Bind(int i, std::string_view text) {
    if (Ok()) {
      rc_ = sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return *this;
  }
  Statement& BindNull(int i) {
    if (Ok()) rc_ = sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // True when a row is there to read; false at the end and on failure.
  bool Step() {
    if (!Ok()) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) rc_ = rc;
    return false;
  }
  // Steps through a statement that returns no rows; false on failure.
  bool Run() {
    Step();
    return Ok();
  }
  bool Ok() const { return rc_ == SQLITE_OK; }
  int Code() const { return rc_; }

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::uint64_t Count(int column) const {
    const std::int64_t value = Int(column);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
  }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// A transaction that is rolled back unless committed. Writers begin it IMMEDIATE, taking the
// write lock first, so two programs never both read a value the other is about to change.
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(sqlite3* db, Kind kind) : db_(db) {
    began_ = sqlite3_exec(db, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr,
                          nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    if (began_ && !sqlite3_get_autocommit(db_)) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Began() const { return began_; }
  bool Commit() { return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_;
  bool began_ = false;
};

}  // namespace px800::app::sqlite
