/*
 * Keeps the ledger in an SQLite file through the sqlite wrapper: Open hands the schema, its
 * version and two messages to sqlite::Open, and each method then prepares its own statement on
 * db_. The products table holds each product's highest version run, which NoteRun only ever
 * raises. Counted releases keep a fixed count and a tally of chips used; Left and Take read or
 * create that row through Row inside one write transaction, so the check and the update see the
 * same state, while GiveBack lowers the tally in a single statement.
 */
#include "app/ReleaseLedger.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace px800::app {
namespace {

using sqlite::Statement;
using sqlite::Transaction;

// The CHECK constraints keep used between 0 and count, so an update that would push it past either
// end fails in the database itself; user_version 1 is the version given in the store kind Open
// uses.
constexpr const char* kSchema = R"sql(
CREATE TABLE products (
  name TEXT PRIMARY KEY NOT NULL,
  highest_version INTEGER NOT NULL CHECK (highest_version > 0),
  key_id TEXT NOT NULL,
  time TEXT NOT NULL
);
CREATE TABLE counted_releases (
  key_id TEXT NOT NULL,
  product TEXT NOT NULL,
  version INTEGER NOT NULL,
  count INTEGER NOT NULL CHECK (count > 0),
  used INTEGER NOT NULL DEFAULT 0 CHECK (used BETWEEN 0 AND count),
  PRIMARY KEY (key_id, product, version)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

constexpr std::string_view kCannotOpen =
    "The record of signed jobs run \"{}\" cannot be opened: {}.";
constexpr std::string_view kForeign =
    "it is an SQLite database of something else, not a record of signed jobs, and it is left as "
    "it is";
constexpr std::string_view kFailed = "The record of signed jobs run \"{}\" failed: {}.";
// Filled with version, product, the stored count and the count now asked for, in the order Row
// passes them.
constexpr std::string_view kOtherCount =
    "Version {} of {} was signed with a count of {} chips, and again with {}: a new count needs a "
    "new version.";
// Filled with version, product, count, used, left and asked, in the order Take passes them.
constexpr std::string_view kTooFew =
    "Version {} of {} may make {} chips; {} are made or being made, {} are left, and {} were "
    "asked for.";

// SQLite integers are signed 64-bit, so the largest value they hold is the ceiling for every
// unsigned figure stored; Left also returns it for a release with no count.
constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();

// Clamps rather than casts: 2^64-1 is stored as 2^63-1 instead of turning negative.
std::int64_t Stored(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min(value, kMost));
}

// A release's row: its key, product and version bound to ?1, ?2 and ?3.
Statement& Named(Statement& statement, const ReleaseLedger::Release& release) {
  // The parameter numbers match the ?1, ?2 and ?3 that every counted_releases statement here uses.
  return statement.Bind(1, release.KeyId).Bind(2, release.Product).Bind(3, Stored(release.Version));
}

}  // namespace

std::unique_ptr<ReleaseLedger> ReleaseLedger::Open(const std::filesystem::path& file,
                                                   std::string& error) {
  static constexpr sqlite::StoreKind kKind{kSchema, 1, kCannotOpen, kForeign};
  // The constructor is private, so make_unique cannot reach it and new is used.
  std::unique_ptr<ReleaseLedger> ledger(new ReleaseLedger(file));
  ledger->db_ = sqlite::Open(file, kKind, error);
  if (!ledger->db_) return nullptr;
  return ledger;
}

bool ReleaseLedger::Failed(std::string& error) const {
  // Always returns false, so callers can end with return Failed(error).
  error = fmt::format(fmt::runtime(kFailed), file_.string(), sqlite::Reason(db_.get()));
  return false;
}

std::optional<std::uint64_t> ReleaseLedger::HighestVersion(std::string_view product,
                                                           std::string& error) {
  error.clear();
  Statement query(db_.get(), "SELECT highest_version FROM products WHERE name = ?");
  // A product never run has no row: a query that steps to nothing yet is Ok means 0, and only a
  // failed query gives nothing.
  if (query.Bind(1, product).Step()) return query.Count(0);
  if (!query.Ok()) {
    Failed(error);
    return std::nullopt;
  }
  return 0;
}

bool ReleaseLedger::NoteRun(const Release& release, std::string_view time, std::string& error) {
  error.clear();
  // The WHERE on the update keeps a stored row when the new version is not higher: with 5 stored,
  // noting 3 changes nothing, while noting 7 stores 7 with the new key and time.
  Statement upsert(db_.get(),
                   "INSERT INTO products (name, highest_version, key_id, time) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (name) DO UPDATE SET highest_version = excluded.highest_version, "
                   "key_id = excluded.key_id, time = excluded.time "
                   "WHERE excluded.highest_version > products.highest_version");
  if (!upsert.Bind(1, release.Product)
           .Bind(2, Stored(release.Version))
           .Bind(3, release.KeyId)
           .Bind(4, time)
           .Run()) {
    return Failed(error);
  }
  return true;
}

bool ReleaseLedger::Row(const Release& release, std::uint64_t& count, std::uint64_t& used,
                        std::string& error) {
  // DO NOTHING lets the first sighting create the row with used 0 and leaves an existing row's
  // count and used as they are, so the select below reads what was stored before.
  Statement insert(db_.get(),
                   "INSERT INTO counted_releases (key_id, product, version, count) "
                   "VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
  if (!Named(insert, release).Bind(4, Stored(*release.Count)).Run()) return Failed(error);
  Statement row(db_.get(),
                "SELECT count, used FROM counted_releases "
                "WHERE key_id = ?1 AND product = ?2 AND version = ?3");
  if (!Named(row, release).Step()) return Failed(error);
  count = row.Count(0);
  used = row.Count(1);
  // Compared with the clamped figure, as Stored clamped it when written: a row made with 1000 and
  // a release now signed with 500 gives the other-count error.
  if (count != std::min(*release.Count, kMost)) {
    error = fmt::format(fmt::runtime(kOtherCount), release.Version, release.Product, count,
                        *release.Count);
    return false;
  }
  return true;
}

std::optional<std::uint64_t> ReleaseLedger::Left(const Release& release, std::string& error) {
  error.clear();
  // A release with no count has no row and no limit.
  if (!release.Count) return kMost;
  // Row may insert the release's row, so reading goes through a write transaction that is
  // committed only when every step succeeded.
  Transaction transaction(db_.get(), Transaction::Kind::Write);
  if (!transaction.Began()) {
    Failed(error);
    return std::nullopt;
  }
  std::uint64_t count = 0;
  std::uint64_t used = 0;
  if (!Row(release, count, used, error)) return std::nullopt;
  if (!transaction.Commit()) {
    Failed(error);
    return std::nullopt;
  }
  // Cannot wrap below zero, since the table keeps used at most count.
  return count - used;
}

bool ReleaseLedger::Take(const Release& release, std::uint64_t chips, std::string& error) {
  error.clear();
  // Neither case needs the row, so no transaction is opened.
  if (!release.Count || chips == 0) return true;
  Transaction transaction(db_.get(), Transaction::Kind::Write);
  if (!transaction.Began()) return Failed(error);
  std::uint64_t count = 0;
  std::uint64_t used = 0;
  if (!Row(release, count, used, error)) return false;
  // All or none: with count 100 and used 95, asking for 10 is refused with 5 left, and nothing is
  // taken.
  if (chips > count - used) {
    error = fmt::format(fmt::runtime(kTooFew), release.Version, release.Product, count, used,
                        count - used, chips);
    return false;
  }
  Statement take(db_.get(),
                 "UPDATE counted_releases SET used = used + ?4 "
                 "WHERE key_id = ?1 AND product = ?2 AND version = ?3");
  // chips is at most count - used here, so used + chips stays within the table's check.
  if (!Named(take, release).Bind(4, Stored(chips)).Run() || !transaction.Commit()) {
    return Failed(error);
  }
  return true;
}

bool ReleaseLedger::GiveBack(const Release& release, std::uint64_t chips, std::string& error) {
  error.clear();
  if (!release.Count || chips == 0) return true;
  // max(..., 0) keeps used at zero when more are given back than were taken: used 3 less 5 gives
  // 0. One statement needs no transaction, and a release without a row updates nothing yet still
  // succeeds.
  Statement give(db_.get(),
                 "UPDATE counted_releases SET used = max(used - ?4, 0) "
                 "WHERE key_id = ?1 AND product = ?2 AND version = ?3");
  if (!Named(give, release).Bind(4, Stored(chips)).Run()) {
    return Failed(error);
  }
  return true;
}

}  // namespace px800::app
