/*
 * Reads and applies the shared database's schema. QueryVersion gives 0 when there is no
 * schema_version table and otherwise the largest version recorded. InitSchema gives each file its
 * own transaction: it takes a transaction-level advisory lock and reads the version again under
 * it. It stops when the database is newer than the last file, skips files already there, then runs
 * the script and records its row before committing.
 */
#include "central/Schema.hpp"

#include <charconv>

#include <fmt/format.h>

namespace px800::central {
namespace {

// Held by each schema transaction, so concurrent runs apply a file one after the other.
constexpr std::string_view kLockKey = "800001";

bool QueryVersion(PgConnection& db, int& version, std::string& error) {
  // to_regclass yields NULL for a missing table; PostgreSQL writes true as "t".
  const PgResult table = db.Exec("SELECT to_regclass('schema_version') IS NOT NULL");
  if (!table.Ok()) {
    error = table.Error();
    return false;
  }
  if (table.Value(0, 0) != "t") {
    version = 0;
    return true;
  }
  // coalesce gives 0 for a table without rows.
  const PgResult max = db.Exec("SELECT coalesce(max(version), 0) FROM schema_version");
  if (!max.Ok()) {
    error = max.Error();
    return false;
  }
  const std::string_view text = max.Value(0, 0);
  std::from_chars(text.data(), text.data() + text.size(), version);
  return true;
}

}  // namespace

bool ReadSchemaVersion(PgConnection& db, int& version, std::string& error) {
  return QueryVersion(db, version, error);
}

SchemaOutcome InitSchema(PgConnection& db, std::span<const SchemaFile> files) {
  SchemaOutcome outcome;
  // The last file's number is the latest because files come in the order of their numbers.
  const int latest = files.empty() ? 0 : files.back().Version;
  for (const SchemaFile& file : files) {
    PgTransaction transaction(db);
    if (!transaction.Began()) {
      outcome.Error = transaction.Error();
      return outcome;
    }
    // pg_advisory_xact_lock is released when the transaction ends, whether by commit or rollback.
    const PgResult lock = db.Exec(fmt::format("SELECT pg_advisory_xact_lock({})", kLockKey));
    if (!lock.Ok()) {
      outcome.Error = lock.Error();
      return outcome;
    }
    // Read under the lock: another run may have applied the file a moment ago.
    if (!QueryVersion(db, outcome.Version, outcome.Error)) return outcome;
    // Checked at every file, so a database another run made newer meanwhile is caught too.
    if (outcome.Version > latest) {
      outcome.Result = SchemaOutcome::Kind::TooNew;
      outcome.Error = fmt::format(
          "The database's schema is version {}, newer than this program's {}: use the program "
          "that made it, or a later one",
          outcome.Version, latest);
      return outcome;
    }
    if (file.Version <= outcome.Version) continue;
    const PgResult applied = db.Script(file.Text);
    if (!applied.Ok()) {
      outcome.Error = fmt::format("{}: {}", file.Name, applied.Error());
      return outcome;
    }
    const std::optional<std::string> row[] = {std::to_string(file.Version), std::string(file.Name)};
    // Recorded in the same transaction as the script, so a file and its row are there together or
    // not at all.
    const PgResult recorded =
        db.Exec("INSERT INTO schema_version (version, name) VALUES ($1, $2)", row);
    if (!recorded.Ok()) {
      outcome.Error = fmt::format("{}: {}", file.Name, recorded.Error());
      return outcome;
    }
    if (!transaction.Commit()) {
      outcome.Error = fmt::format("{}: {}", file.Name, transaction.Error());
      return outcome;
    }
    outcome.Version = file.Version;
    outcome.Applied.emplace_back(file.Name);
  }
  // With no files the loop never read the version, so it is read here; otherwise Version is
  // already the last one read or applied.
  if (files.empty() && !QueryVersion(db, outcome.Version, outcome.Error)) return outcome;
  outcome.Result =
      outcome.Applied.empty() ? SchemaOutcome::Kind::Current : SchemaOutcome::Kind::Applied;
  return outcome;
}

}  // namespace px800::central
