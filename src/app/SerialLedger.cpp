/*
 * Keeps an SQLite ledger of serial numbers per named sequence, and hands them out one at a time or
 * as leased runs. Each number moves from reserved to committed, returned or voided. A ledger
 * object registers a session row and holds a byte lock named after that session for as long as it
 * lives. VoidUnresolved uses those locks to void reservations whose owner has gone. Fresh indexes
 * come from the sequence's next_fresh counter, unless central-store blocks exist for it; then
 * FreshIndex confines them to those blocks. Every change runs inside one write transaction, and
 * every multi-query read runs inside one read snapshot.
 */
#include "app/SerialLedger.hpp"

#include "app/SqliteStore.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "app/SerialLedgerSystem.hpp"
#include "data/Utf8Path.hpp"

namespace px800::app {
namespace {

using sqlite::Statement;
using sqlite::Transaction;

// kSchema leaves user_version at 1 and kUpgradeTo2 raises it to 2, so this constant must equal the
// version the last upgrade sets.
constexpr int kSchemaVersion = 2;
// Indexes are SQLite integers: every index stays below this, every block ends at or before it.
constexpr std::uint64_t kIndexLimit = std::numeric_limits<std::int64_t>::max();

// A UID is unique among the committed values of a sequence: a UID is written only when a
// value is committed, and a committed value never changes again. A session is a ledger object
// of a running program; a reserved value names the one that reserved it (see StartSession).
constexpr const char* kSchema = R"sql(
CREATE TABLE sequences (
  name TEXT PRIMARY KEY NOT NULL,
  next_fresh INTEGER NOT NULL DEFAULT 0 CHECK (next_fresh >= 0)
);
CREATE TABLE serial_values (
  sequence TEXT NOT NULL REFERENCES sequences (name),
  idx INTEGER NOT NULL CHECK (idx >= 0),
  state TEXT NOT NULL CHECK (state IN ('reserved', 'committed', 'returned', 'voided')),
  session INTEGER,
  uid TEXT,
  channel INTEGER,
  unit TEXT,
  fingerprint TEXT,
  bytes TEXT,
  time TEXT,
  PRIMARY KEY (sequence, idx)
) WITHOUT ROWID;
CREATE UNIQUE INDEX serial_values_uid ON serial_values (sequence, uid) WHERE uid IS NOT NULL;
CREATE INDEX serial_values_returned ON serial_values (sequence, idx) WHERE state = 'returned';
CREATE INDEX serial_values_reserved ON serial_values (session) WHERE state = 'reserved';
CREATE TABLE leases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sequence TEXT NOT NULL REFERENCES sequences (name),
  start INTEGER NOT NULL CHECK (start >= 0),
  size INTEGER NOT NULL CHECK (size > 0),
  channel INTEGER NOT NULL,
  unit TEXT NOT NULL,
  time TEXT NOT NULL,
  used INTEGER NOT NULL DEFAULT 0 CHECK (used BETWEEN 0 AND size),
  open INTEGER NOT NULL DEFAULT 1 CHECK (open IN (0, 1))
);
CREATE INDEX leases_start ON leases (sequence, start);
CREATE UNIQUE INDEX leases_open_unit ON leases (sequence, unit) WHERE open = 1;
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid INTEGER NOT NULL
);
PRAGMA user_version = 1;
)sql";

// Blocks of a sequence that a line's central store gave this station: once a sequence has
// one, its fresh numbers come only from them.
constexpr const char* kUpgradeTo2 = R"sql(
CREATE TABLE station_blocks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sequence TEXT NOT NULL REFERENCES sequences (name),
  start INTEGER NOT NULL CHECK (start >= 0),
  size INTEGER NOT NULL CHECK (size > 0),
  source TEXT NOT NULL,
  time TEXT NOT NULL
);
CREATE INDEX station_blocks_start ON station_blocks (sequence, start);
PRAGMA user_version = 2;
)sql";
// Upgrades are listed in order, each raising user_version by exactly one from the version before
// it.
constexpr const char* kUpgrades[] = {kUpgradeTo2};

// All messages are formatted through fmt::runtime, so the number of {} placeholders must match the
// arguments at each call site; a mismatch shows up only when the message is built.
constexpr std::string_view kCannotOpen = "The serial-number ledger \"{}\" cannot be opened: {}.";
constexpr std::string_view kForeign =
    "it is an SQLite database of something else, not a serial-number ledger, and it is left as "
    "it is";
constexpr std::string_view kNoLock = "its lock file \"{}\" cannot be used ({})";
constexpr std::string_view kLedgerFailed = "The serial-number ledger \"{}\" failed: {}.";
constexpr std::string_view kNoneLeft = "No serial number left: all {} of sequence '{}' are used.";
constexpr std::string_view kTooFewLeft =
    "Only {} serial numbers of sequence '{}' are left: a lease of {} cannot be given.";
constexpr std::string_view kEmptyLease = "A lease needs at least one serial number.";
constexpr std::string_view kNeverHanded =
    "Serial number {} of sequence '{}' was never handed out: it cannot be {}.";
constexpr std::string_view kNotReserved =
    "Serial number {} of sequence '{}' is {}, not reserved: it cannot be {}.";
constexpr std::string_view kUidTaken =
    "The chip with UID {} already holds serial number {} of sequence '{}': {} cannot be "
    "committed to it.";
constexpr std::string_view kNoLease = "There is no lease {} in the serial-number ledger.";
// The trailing {} takes an empty string for a single reservation, or a phrase naming the lease
// size, as TakeLease builds it.
constexpr std::string_view kBlocksUsedUp =
    "This station has no serial numbers of sequence '{}' left in the blocks the central store "
    "gave it{}.";
constexpr std::string_view kBadBlock =
    "A block of serial numbers needs a size and must lie below 2^63.";

// UIDs are stored and compared in upper case, so "0a1b" and "0A1B" match the same committed row
// and the same unique index entry.
std::string Upper(std::string_view hex) {
  std::string out(hex);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Clamps a 64-bit unsigned value to the largest SQLite integer before binding; for example, a
// capacity of 2^64-1 is bound as 2^63-1.
std::int64_t Stored(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min(value, kIndexLimit));
}

// No capacity means the sequence is bounded only by kIndexLimit, and a larger capacity is cut down
// to it. That way every later comparison against limit stays within storable indexes.
std::uint64_t Limit(std::optional<std::uint64_t> capacity) {
  return std::min(capacity.value_or(kIndexLimit), kIndexLimit);
}

// Quotes a field only when it holds a comma, quote or line break, and doubles each quote inside:
// a"b becomes "a""b", while abc stays as it is.
std::string CsvField(std::string text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Where the next fresh index of a sequence is, from `from` (its next_fresh), for need indexes
// in a row: `from` itself while the sequence takes its numbers here, else the first index at or
// after it in one of the station's blocks with need left in that block; none when no block
// has. False when the ledger failed.
bool FreshIndex(sqlite3* db, std::string_view sequence, std::uint64_t from, std::uint64_t need,
                std::optional<std::uint64_t>& index) {
  // Any block at all switches the sequence to block-only numbering; with none, next_fresh is used
  // unchanged.
  Statement central(db, "SELECT count(*) FROM station_blocks WHERE sequence = ?");
  if (!central.Bind(1, sequence).Step()) return false;
  if (central.Int(0) == 0) {
    index = from;
    return true;
  }
  index.reset();
  Statement blocks(db,
                   "SELECT start, size FROM station_blocks WHERE sequence = ? AND start + size > ? "
                   "ORDER BY start");
  // Blocks ending at or before from are filtered out by SQL, so end - at below cannot underflow.
  blocks.Bind(1, sequence).Bind(2, Stored(from));
  // Takes the lowest block whose remaining tail from at holds need indexes in a row. For blocks
  // [100,150) and [300,400), from 140 and need 20: the first has only 10 left (150-140), so the
  // answer is 300.
  while (blocks.Step()) {
    const std::uint64_t start = blocks.Count(0);
    const std::uint64_t end = start + blocks.Count(1);
    const std::uint64_t at = std::max(from, start);
    if (end - at >= need) {
      index = at;
      break;
    }
  }
  // Returns whether stepping ended without an error, which covers both the found and the not-found
  // case.
  return blocks.Ok();
}

// Voids the indexes of [from, to) that lie in the station's blocks: its own, skipped.
bool VoidRange(sqlite3* db, std::string_view sequence, std::uint64_t from, std::uint64_t to) {
  // An empty or reversed range has nothing to void; TakeLease passes equal bounds whenever the
  // lease starts at next_fresh.
  if (from >= to) return true;
  // Each row is the part of one block that overlaps [from, to). For from 140, to 300 and block
  // [100,150), that part is [140,150).
  Statement blocks(db,
                   "SELECT max(start, ?), min(start + size, ?) FROM station_blocks "
                   "WHERE sequence = ? AND start < ? AND start + size > ?");
  blocks.Bind(1, Stored(from))
      .Bind(2, Stored(to))
      .Bind(3, sequence)
      .Bind(4, Stored(to))
      .Bind(5, Stored(from));
  // The overlaps are collected before any insert, so the select is never stepped while rows are
  // being added to serial_values.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  while (blocks.Step()) ranges.emplace_back(blocks.Int(0), blocks.Int(1));
  if (!blocks.Ok()) return false;
  for (const auto& [first, end] : ranges) {
    // The recursive CTE yields first, first+1, … up to end-1, and each one becomes a voided row.
    // For [140,150) that is ten rows.
    Statement voided(
        db,
        "WITH RECURSIVE r(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM r WHERE i + 1 < ?) "
        "INSERT INTO serial_values (sequence, idx, state) SELECT ?, i, 'voided' FROM r");
    if (!voided.Bind(1, first).Bind(2, end).Bind(3, sequence).Run()) return false;
  }
  return true;
}

}  // namespace

// The states Resolve can move a reserved value into; 'reserved' itself is not one of them because
// only reservation creates it.
enum class SerialLedger::State { Committed, Returned, Voided };

std::unique_ptr<SerialLedger> SerialLedger::Open(const std::filesystem::path& file,
                                                 std::string& error) {
  // The store kind ties together the schema, its version, the upgrades and the two messages used
  // when the file can't be opened or belongs to something else.
  static constexpr sqlite::StoreKind kLedger{kSchema, kSchemaVersion, kCannotOpen, kForeign,
                                             kUpgrades};
  std::unique_ptr<SerialLedger> ledger(new SerialLedger(file));
  ledger->db_ = sqlite::Open(file, kLedger, error);
  if (!ledger->db_) return nullptr;
  // Wraps a reason in the "cannot be opened" message, so session failures read like open failures.
  const auto refuse = [&](std::string_view reason) {
    error = fmt::format(fmt::runtime(kCannotOpen), data::PathText(file), reason);
    return nullptr;
  };
  // StartSession leaves error empty when SQLite itself failed, and then the database's own reason
  // is reported instead.
  if (!ledger->StartSession(error)) {
    if (error.empty()) return refuse(sqlite::Reason(ledger->db_.get()));
    return refuse(error);
  }
  return ledger;
}

// A reservation belongs to the session of the ledger object that made it. The session holds
// a lock on its byte of the lock file for as long as the object lives; the system drops it
// when the process ends, however it ends. The lock belongs to the object's own open file (an
// open-file-description lock on Linux, a lock of the handle on Windows), so two objects of one
// process do not share it. A reservation whose session holds no lock can no longer be resolved
// by anyone.
bool SerialLedger::StartSession(std::string& error) {
  // The lock file sits beside the database, named after it with "-sessions", so every process
  // using one ledger file locks the same file.
  std::filesystem::path lockFile = file_;
  lockFile += "-sessions";
  std::string why;
  lockFd_ = platform::OpenLockFile(lockFile, why);
  if (lockFd_ < 0) {
    error = fmt::format(fmt::runtime(kNoLock), data::PathText(lockFile), why);
    return false;
  }
  // The session row and its lock are made in one write transaction, so no other process sees the
  // new id before its byte is locked.
  Transaction begin(db_.get(), Transaction::Kind::Write);
  if (!begin.Began()) return false;
  Statement insert(db_.get(), "INSERT INTO sessions (pid) VALUES (?)");
  if (!insert.Bind(1, platform::ProcessId()).Run()) return false;
  const std::int64_t session = sqlite3_last_insert_rowid(db_.get());
  // Locked before the session is visible to anyone.
  if (!platform::LockByte(lockFd_, session, why)) {
    error = fmt::format(fmt::runtime(kNoLock), data::PathText(lockFile), why);
    return false;
  }
  if (!begin.Commit()) return false;
  session_ = session;
  return true;
}

// The object's own session counts as alive without a lock check. Any other session is alive only
// while some other open file holds its byte.
bool SerialLedger::SessionAlive(std::int64_t session) const {
  return session == session_ || platform::ByteLockedElsewhere(lockFd_, session);
}

SerialLedger::~SerialLedger() {
  // Only the session row is removed here. Values this session still holds as reserved stay
  // reserved until a later VoidUnresolved, run by any ledger object, finds the session dead and
  // voids them.
  if (db_ && session_ != 0) {
    Statement end(db_.get(), "DELETE FROM sessions WHERE id = ?");
    end.Bind(1, session_).Run();
  }
  db_.reset();
  // The lock is released last, after the session row is deleted and the database closed, so the
  // session never looks dead while its row still exists.
  if (lockFd_ >= 0) platform::CloseLockFile(lockFd_);
}

// Always returns false, so callers can write `return Failed(error)` or `Commit() || Failed(error)`
// and still report failure.
bool SerialLedger::Failed(std::string& error) const {
  error =
      fmt::format(fmt::runtime(kLedgerFailed), data::PathText(file_), sqlite::Reason(db_.get()));
  return false;
}

// Returns how many reserved values were voided, which is zero when every holder is alive, or
// nullopt with error set.
std::optional<int> SerialLedger::VoidUnresolved(std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  sqlite3* db = db_.get();
  Transaction transaction(db, Transaction::Kind::Write);
  if (!transaction.Began()) return failed();

  std::vector<std::int64_t> gone;
  // Covers sessions that still hold reservations and also registered sessions holding nothing, so
  // rows of ended processes are cleaned up too.
  Statement holders(db,
                    "SELECT DISTINCT session FROM serial_values WHERE state = 'reserved' "
                    "UNION SELECT id FROM sessions");
  // Dead sessions are gathered first; the update and delete loop below runs only after this select
  // has finished.
  while (holders.Step()) {
    if (!SessionAlive(holders.Int(0))) gone.push_back(holders.Int(0));
  }
  if (!holders.Ok()) return failed();

  int voided = 0;
  for (const std::int64_t session : gone) {
    Statement unresolved(db,
                         "UPDATE serial_values SET state = 'voided', session = NULL "
                         "WHERE state = 'reserved' AND session = ?");
    if (!unresolved.Bind(1, session).Run()) return failed();
    // sqlite3_changes gives the number of rows the update just touched, that is, the values this
    // dead session held.
    voided += sqlite3_changes(db);
    Statement forget(db, "DELETE FROM sessions WHERE id = ?");
    if (!forget.Bind(1, session).Run()) return failed();
  }
  if (!transaction.Commit()) return failed();
  return voided;
}

// A single-claim ReserveRound, so one reservation follows exactly the same rules and transaction
// as a round.
std::optional<SerialLedger::Reservation> SerialLedger::Reserve(
    std::string_view sequence, std::optional<std::uint64_t> capacity,
    const std::optional<std::string>& uid, int channel, std::string_view time, std::string& error) {
  const Claim claim{uid, channel};
  auto round = ReserveRound(sequence, capacity, {&claim, 1}, time, error);
  if (!round) return std::nullopt;
  return round->front();
}

// All claims are served in one write transaction, and either all are reserved or none are. Each
// claim sees the rows written for the claims before it, so a returned index taken by one claim is
// reserved and is not found again by the next.
std::optional<std::vector<SerialLedger::Reservation>> SerialLedger::ReserveRound(
    std::string_view sequence, std::optional<std::uint64_t> capacity, std::span<const Claim> claims,
    std::string_view time, std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  sqlite3* db = db_.get();
  const std::uint64_t limit = Limit(capacity);
  Transaction transaction(db, Transaction::Kind::Write);
  if (!transaction.Began()) return failed();
  // Registers the sequence on first use, so the next_fresh lookup below always finds a row.
  Statement known(db, "INSERT INTO sequences (name) VALUES (?) ON CONFLICT DO NOTHING");
  if (!known.Bind(1, sequence).Run()) return failed();

  std::vector<Reservation> given;
  for (const Claim& claim : claims) {
    // A chip whose UID already holds a committed number gets that same number back, with the flag
    // set to true, and nothing new is reserved for it.
    if (claim.Uid && !claim.Uid->empty()) {
      Statement held(db,
                     "SELECT idx FROM serial_values "
                     "WHERE sequence = ? AND uid = ? AND state = 'committed'");
      if (held.Bind(1, sequence).Bind(2, Upper(*claim.Uid)).Step()) {
        given.push_back({static_cast<std::uint64_t>(held.Int(0)), true});
        continue;
      }
      if (!held.Ok()) return failed();
    }

    // Returned values are reused first, lowest index first. Only those below the limit qualify, so
    // numbers freed above a lowered capacity stay unused.
    Statement returned(db,
                       "SELECT idx FROM serial_values WHERE sequence = ? AND state = 'returned' "
                       "AND idx < ? ORDER BY idx LIMIT 1");
    if (returned.Bind(1, sequence).Bind(2, Stored(limit)).Step()) {
      const std::int64_t index = returned.Int(0);
      Statement again(db,
                      "UPDATE serial_values SET state = 'reserved', session = ?, channel = ?, "
                      "time = ?, unit = NULL, fingerprint = NULL, bytes = NULL "
                      "WHERE sequence = ? AND idx = ?");
      // Reusing a returned row clears its unit, fingerprint and bytes, so nothing from its earlier
      // holder is carried into the new reservation.
      if (!again.Bind(1, session_)
               .Bind(2, std::int64_t{claim.Channel})
               .Bind(3, time)
               .Bind(4, sequence)
               .Bind(5, index)
               .Run()) {
        return failed();
      }
      given.push_back({static_cast<std::uint64_t>(index), false});
      continue;
    }
    if (!returned.Ok()) return failed();

    Statement next(db, "SELECT next_fresh FROM sequences WHERE name = ?");
    if (!next.Bind(1, sequence).Step()) return failed();
    std::optional<std::uint64_t> at;
    // need 1: any block with at least one index left from next_fresh will do.
    if (!FreshIndex(db, sequence, next.Count(0), 1, at)) return failed();
    if (!at) {
      error = fmt::format(fmt::runtime(kBlocksUsedUp), sequence, "");
      return std::nullopt;
    }
    const std::int64_t index = Stored(*at);
    // For example, with capacity 1000 and next fresh index 1000, the sequence is full.
    if (static_cast<std::uint64_t>(index) >= limit) {
      error = fmt::format(fmt::runtime(kNoneLeft), limit, sequence);
      return std::nullopt;
    }
    Statement fresh(db,
                    "INSERT INTO serial_values (sequence, idx, state, session, channel, time) "
                    "VALUES (?, ?, 'reserved', ?, ?, ?)");
    Statement advance(db, "UPDATE sequences SET next_fresh = ? WHERE name = ?");
    if (!fresh.Bind(1, sequence)
             .Bind(2, index)
             .Bind(3, session_)
             .Bind(4, std::int64_t{claim.Channel})
             .Bind(5, time)
             .Run() ||
        !advance.Bind(1, index + 1).Bind(2, sequence).Run()) {
      return failed();
    }
    given.push_back({static_cast<std::uint64_t>(index), false});
  }
  if (!transaction.Commit()) return failed();
  return given;
}

bool SerialLedger::CommitValue(std::string_view sequence, std::uint64_t index, const Commit& info,
                               std::string& error) {
  return Resolve(sequence, index, State::Committed, &info, error);
}

bool SerialLedger::ReturnValue(std::string_view sequence, std::uint64_t index, std::string& error) {
  return Resolve(sequence, index, State::Returned, nullptr, error);
}

bool SerialLedger::VoidValue(std::string_view sequence, std::uint64_t index, std::string& error) {
  return Resolve(sequence, index, State::Voided, nullptr, error);
}

// Moves a reserved value to its final state. Any other current state is refused, with one
// exception: committing the same UID to the number that already holds it succeeds and changes
// nothing.
bool SerialLedger::Resolve(std::string_view sequence, std::uint64_t index, State to,
                           const Commit* info, std::string& error) {
  error.clear();
  // The verb only fills the error messages, so they say what was being attempted.
  const std::string_view verb = to == State::Committed  ? "committed"
                                : to == State::Returned ? "returned"
                                                        : "voided";
  const std::string uid = info ? Upper(info->Uid) : std::string();
  sqlite3* db = db_.get();
  Transaction transaction(db, Transaction::Kind::Write);
  if (!transaction.Began()) return Failed(error);

  Statement row(db, "SELECT state, uid FROM serial_values WHERE sequence = ? AND idx = ?");
  if (!row.Bind(1, sequence).Bind(2, Stored(index)).Step()) {
    if (!row.Ok()) return Failed(error);
    error = fmt::format(fmt::runtime(kNeverHanded), index, sequence, verb);
    return false;
  }
  const std::string state = row.Text(0);
  if (state != "reserved") {
    // The chip that came back with its UID: the number is already its own.
    if (to == State::Committed && state == "committed" && !uid.empty() && row.Text(1) == uid) {
      return true;
    }
    error = fmt::format(fmt::runtime(kNotReserved), index, sequence, state, verb);
    return false;
  }

  // Returning or voiding only changes the state and drops the session; channel, time and the other
  // columns keep what the reservation wrote.
  if (to != State::Committed) {
    Statement update(db,
                     "UPDATE serial_values SET state = ?, session = NULL "
                     "WHERE sequence = ? AND idx = ?");
    const std::string_view name = to == State::Returned ? "returned" : "voided";
    if (!update.Bind(1, name).Bind(2, sequence).Bind(3, Stored(index)).Run()) {
      return Failed(error);
    }
    // Commit's result decides the return value; Failed only fills error when the commit fails.
    return transaction.Commit() || Failed(error);
  }

  // Checked before the update so the caller gets a message naming the number that UID already
  // holds, rather than a bare constraint failure from serial_values_uid.
  if (!uid.empty()) {
    Statement holder(db,
                     "SELECT idx FROM serial_values "
                     "WHERE sequence = ? AND uid = ? AND state = 'committed'");
    if (holder.Bind(1, sequence).Bind(2, uid).Step()) {
      error = fmt::format(fmt::runtime(kUidTaken), uid, holder.Int(0), sequence, index);
      return false;
    }
    if (!holder.Ok()) return Failed(error);
  }
  Statement commit(db,
                   "UPDATE serial_values SET state = 'committed', session = NULL, uid = ?, "
                   "channel = ?, unit = ?, fingerprint = ?, bytes = ?, time = ? "
                   "WHERE sequence = ? AND idx = ?");
  // An empty UID is stored as NULL, so the partial unique index, which skips NULL, lets any number
  // of chips commit without a UID.
  if (uid.empty()) {
    commit.BindNull(1);
  } else {
    commit.Bind(1, uid);
  }
  if (!commit.Bind(2, std::int64_t{info->Channel})
           .Bind(3, info->Unit)
           .Bind(4, info->Fingerprint)
           .Bind(5, info->Bytes)
           .Bind(6, info->Time)
           .Bind(7, sequence)
           .Bind(8, Stored(index))
           .Run()) {
    return Failed(error);
  }
  return transaction.Commit() || Failed(error);
}

// Takes size consecutive fresh indexes for one unit and closes that unit's previous open lease in
// the same sequence. Returns the new lease and how many of the previous one went unused.
std::optional<SerialLedger::LeaseGrant> SerialLedger::TakeLease(
    std::string_view sequence, std::uint64_t size, std::optional<std::uint64_t> capacity,
    int channel, std::string_view unit, std::string_view time, std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  if (size == 0) {
    error = kEmptyLease;
    return std::nullopt;
  }
  sqlite3* db = db_.get();
  const std::uint64_t limit = Limit(capacity);
  Transaction transaction(db, Transaction::Kind::Write);
  if (!transaction.Began()) return failed();
  Statement known(db, "INSERT INTO sequences (name) VALUES (?) ON CONFLICT DO NOTHING");
  Statement next(db, "SELECT next_fresh FROM sequences WHERE name = ?");
  if (!known.Bind(1, sequence).Run() || !next.Bind(1, sequence).Step()) {
    return failed();
  }
  const std::uint64_t nextFresh = next.Count(0);
  std::optional<std::uint64_t> at;
  // need is the whole lease size, so with blocks the lease lies entirely inside one block and
  // never spans a gap between blocks.
  if (!FreshIndex(db, sequence, nextFresh, size, at)) return failed();
  if (!at) {
    error = fmt::format(fmt::runtime(kBlocksUsedUp), sequence,
                        fmt::format(" for a lease of {} in a row", size));
    return std::nullopt;
  }
  const std::uint64_t start = *at;
  // A start at or past the limit means no fresh number is left at all, which is a different
  // message from too few left.
  if (start >= limit) {
    error = fmt::format(fmt::runtime(kNoneLeft), limit, sequence);
    return std::nullopt;
  }
  // Subtracting rather than adding avoids overflow. For example, limit 1000, start 990 and size 20
  // leave only 10.
  if (size > limit - start) {
    error = fmt::format(fmt::runtime(kTooFewLeft), limit - start, sequence, size);
    return std::nullopt;
  }

  // The rest of a block too short for the lease is never given: void, as this station's own.
  if (!VoidRange(db, sequence, nextFresh, start)) return failed();
  LeaseGrant grant;
  // The unique index leases_open_unit allows at most one open lease per sequence and unit, so at
  // most one row comes back. Its size - used is the count left unused.
  Statement previous(db,
                     "UPDATE leases SET open = 0 WHERE sequence = ? AND unit = ? AND open = 1 "
                     "RETURNING size - used");
  if (previous.Bind(1, sequence).Bind(2, unit).Step()) {
    grant.VoidedOfPrevious = previous.Count(0);
    // Steps past the single returned row so the statement reaches its end before Ok is checked.
    previous.Step();
  }
  if (!previous.Ok()) return failed();

  Statement insert(db,
                   "INSERT INTO leases (sequence, start, size, channel, unit, time) "
                   "VALUES (?, ?, ?, ?, ?, ?)");
  // next_fresh moves to the end of the lease; the indexes inside it are tracked by the lease row,
  // not as serial_values rows.
  Statement advance(db, "UPDATE sequences SET next_fresh = ? WHERE name = ?");
  if (!insert.Bind(1, sequence)
           .Bind(2, Stored(start))
           .Bind(3, Stored(size))
           .Bind(4, std::int64_t{channel})
           .Bind(5, unit)
           .Bind(6, time)
           .Run() ||
      !advance.Bind(1, Stored(start + size)).Bind(2, sequence).Run()) {
    return failed();
  }
  grant.Taken = {.Id = sqlite3_last_insert_rowid(db),
                 .Sequence = std::string(sequence),
                 .Start = start,
                 .Size = size,
                 .Channel = channel,
                 .Unit = std::string(unit),
                 .Time = std::string(time)};
  if (!transaction.Commit()) return failed();
  return grant;
}

bool SerialLedger::AddStationBlock(std::string_view sequence, std::uint64_t start,
                                   std::uint64_t size, std::string_view source,
                                   std::string_view time, std::string& error) {
  error.clear();
  // Rejects empty blocks and blocks that would reach past 2^63-1. The subtraction keeps start +
  // size from overflowing.
  if (size == 0 || start >= kIndexLimit || size > kIndexLimit - start) {
    error = kBadBlock;
    return false;
  }
  sqlite3* db = db_.get();
  Transaction transaction(db, Transaction::Kind::Write);
  if (!transaction.Began()) return Failed(error);
  Statement known(db, "INSERT INTO sequences (name) VALUES (?) ON CONFLICT DO NOTHING");
  Statement insert(db,
                   "INSERT INTO station_blocks (sequence, start, size, source, time) "
                   "VALUES (?, ?, ?, ?, ?)");
  if (!known.Bind(1, sequence).Run() || !insert.Bind(1, sequence)
                                             .Bind(2, Stored(start))
                                             .Bind(3, Stored(size))
                                             .Bind(4, source)
                                             .Bind(5, time)
                                             .Run()) {
    return Failed(error);
  }
  return transaction.Commit() || Failed(error);
}

// Reports how many fresh indexes the station's blocks still offer from next_fresh, the longest run
// within one block, and how many returned values can be reused.
std::optional<SerialLedger::Room> SerialLedger::RoomOf(std::string_view sequence,
                                                       std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  sqlite3* db = db_.get();
  Transaction snapshot(db, Transaction::Kind::Read);
  if (!snapshot.Began()) return failed();
  Statement next(db, "SELECT next_fresh FROM sequences WHERE name = ?");
  // An unknown sequence reads as next_fresh 0 rather than an error.
  const std::uint64_t from = next.Bind(1, sequence).Step() ? next.Count(0) : 0;
  if (!next.Ok()) return failed();
  Statement central(db, "SELECT count(*) FROM station_blocks WHERE sequence = ?");
  if (!central.Bind(1, sequence).Step()) return failed();
  Room room;
  room.NextFresh = from;
  room.Central = central.Int(0) > 0;
  // Only block tails count. With no blocks the loop adds nothing, and Central tells the caller
  // that fresh numbers are then not bounded by blocks.
  Statement blocks(db,
                   "SELECT start, size FROM station_blocks WHERE sequence = ? AND start + size > ? "
                   "ORDER BY start");
  blocks.Bind(1, sequence).Bind(2, Stored(from));
  while (blocks.Step()) {
    // A block that starts after next_fresh counts in full; one that contains next_fresh counts
    // only from there. Block [100,150) with next_fresh 140 gives 10.
    const std::uint64_t start = std::max(from, blocks.Count(0));
    const std::uint64_t end = blocks.Count(0) + blocks.Count(1);
    room.Fresh += end - start;
    room.InARow = std::max(room.InARow, end - start);
  }
  if (!blocks.Ok()) return failed();
  Statement returned(
      db, "SELECT count(*) FROM serial_values WHERE sequence = ? AND state = 'returned'");
  if (!returned.Bind(1, sequence).Step()) return failed();
  room.Returned = returned.Count(0);
  return room;
}

// used only ever grows and never passes size: a lease of 50 with used 30, reconciled with 20,
// stays at 30; reconciled with 70, it becomes 50.
bool SerialLedger::ReconcileLease(std::int64_t id, std::uint64_t used, std::string& error) {
  error.clear();
  Statement update(db_.get(),
                   "UPDATE leases SET used = max(used, min(size, ?)) WHERE id = ? RETURNING id");
  // No returned row means no lease with that id, which is reported apart from a database failure.
  if (!update.Bind(1, Stored(used)).Bind(2, id).Step()) {
    if (!update.Ok()) return Failed(error);
    error = fmt::format(fmt::runtime(kNoLease), id);
    return false;
  }
  return update.Run() || Failed(error);
}

// Counts one chip against the unit's newest open lease in any sequence, capped at its size. When
// the unit has no open lease, a default Lease comes back rather than nullopt.
std::optional<SerialLedger::Lease> SerialLedger::CountLeasedChip(std::string_view unit,
                                                                 std::string& error) {
  error.clear();
  Statement update(db_.get(),
                   "UPDATE leases SET used = min(size, used + 1) WHERE id = "
                   "(SELECT max(id) FROM leases WHERE unit = ? AND open = 1) "
                   "RETURNING id, sequence, start, size, channel, time, used");
  Lease lease;
  if (update.Bind(1, unit).Step()) {
    lease = {.Id = update.Int(0),
             .Sequence = update.Text(1),
             .Start = update.Count(2),
             .Size = update.Count(3),
             .Channel = static_cast<int>(update.Int(4)),
             .Unit = std::string(unit),
             .Time = update.Text(5),
             .Used = update.Count(6)};
    if (!update.Run()) {
      Failed(error);
      return std::nullopt;
    }
  } else if (!update.Ok()) {
    Failed(error);
    return std::nullopt;
  }
  return lease;
}

// Gathers all figures for one sequence without opening its own transaction; callers wrap it in a
// read snapshot so the counts agree with each other.
std::optional<SerialLedger::Status> SerialLedger::ReadStatus(std::string_view sequence) {
  sqlite3* db = db_.get();
  Status status;
  status.Sequence = sequence;

  Statement next(db, "SELECT next_fresh FROM sequences WHERE name = ?");
  if (next.Bind(1, sequence).Step()) status.NextFresh = next.Count(0);
  if (!next.Ok()) return std::nullopt;

  Statement counts(db,
                   "SELECT state, count(*) FROM serial_values WHERE sequence = ? GROUP BY state");
  counts.Bind(1, sequence);
  while (counts.Step()) {
    const std::string state = counts.Text(0);
    const std::uint64_t count = counts.Count(1);
    if (state == "committed") status.Committed = count;
    if (state == "returned") status.Returned = count;
    if (state == "voided") status.Voided = count;
    if (state == "reserved") status.Reserved = count;
  }
  if (!counts.Ok()) return std::nullopt;

  // Leased counts every lease ever given. LeasedVoided counts the unused part of closed leases
  // only, since open ones may still be used.
  Statement leased(db,
                   "SELECT coalesce(sum(size), 0), coalesce(sum(used), 0), "
                   "coalesce(sum(CASE WHEN open THEN 0 ELSE size - used END), 0) FROM leases WHERE "
                   "sequence = ?");
  if (!leased.Bind(1, sequence).Step()) return std::nullopt;
  status.Leased = leased.Count(0);
  status.LeasedUsed = leased.Count(1);
  status.LeasedVoided = leased.Count(2);

  // What this station never handled below NextFresh: with central blocks, what lies between.
  Statement blocks(db, "SELECT count(*) FROM station_blocks WHERE sequence = ?");
  if (!blocks.Bind(1, sequence).Step()) return std::nullopt;
  // Everything below next_fresh is a value row or lease space, except gaps between blocks. For
  // example, next_fresh 1000 and 300 handled gives Elsewhere 700.
  const std::uint64_t handled =
      status.Committed + status.Returned + status.Voided + status.Reserved + status.Leased;
  if (blocks.Int(0) > 0 && status.NextFresh > handled) {
    status.Elsewhere = status.NextFresh - handled;
  }

  Statement open(db,
                 "SELECT id, start, size, channel, unit, time, used FROM leases "
                 "WHERE sequence = ? AND open = 1 ORDER BY start");
  open.Bind(1, sequence);
  while (open.Step()) {
    status.OpenLeases.push_back({.Id = open.Int(0),
                                 .Sequence = std::string(sequence),
                                 .Start = open.Count(1),
                                 .Size = open.Count(2),
                                 .Channel = static_cast<int>(open.Int(3)),
                                 .Unit = open.Text(4),
                                 .Time = open.Text(5),
                                 .Used = open.Count(6)});
  }
  if (!open.Ok()) return std::nullopt;
  return status;
}

// Predicts, without reserving anything, the indexes ReserveRound would give to count claims
// without a committed UID: returned values first, then fresh ones.
std::optional<std::vector<std::uint64_t>> SerialLedger::PeekNext(
    std::string_view sequence, std::uint64_t count, std::optional<std::uint64_t> capacity,
    std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  sqlite3* db = db_.get();
  const std::uint64_t limit = Limit(capacity);
  Transaction snapshot(db, Transaction::Kind::Read);
  if (!snapshot.Began()) return failed();
  std::vector<std::uint64_t> next;
  Statement returned(db,
                     "SELECT idx FROM serial_values WHERE sequence = ? AND state = 'returned' "
                     "AND idx < ? ORDER BY idx LIMIT ?");
  returned.Bind(1, sequence).Bind(2, Stored(limit)).Bind(3, Stored(count));
  while (returned.Step()) next.push_back(static_cast<std::uint64_t>(returned.Int(0)));
  if (!returned.Ok()) return failed();
  Statement fresh(db, "SELECT next_fresh FROM sequences WHERE name = ?");
  std::uint64_t index =
      fresh.Bind(1, sequence).Step() ? static_cast<std::uint64_t>(fresh.Int(0)) : 0;
  if (!fresh.Ok()) return failed();
  // Walks the fresh indexes one at a time so gaps between blocks are skipped as FreshIndex skips
  // them. It stops at the limit or when the blocks run out, so fewer than count may come back.
  while (next.size() < count && index < limit) {
    std::optional<std::uint64_t> at;
    if (!FreshIndex(db, sequence, index, 1, at)) return failed();
    if (!at || *at >= limit) break;
    next.push_back(*at);
    index = *at + 1;
  }
  return next;
}

std::optional<SerialLedger::Status> SerialLedger::StatusOf(std::string_view sequence,
                                                           std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  // One read snapshot for every query ReadStatus makes, so the status can't mix states from before
  // and after another process's write.
  Transaction snapshot(db_.get(), Transaction::Kind::Read);
  if (!snapshot.Began()) return failed();
  auto status = ReadStatus(sequence);
  if (!status) return failed();
  return status;
}

std::optional<std::vector<SerialLedger::Status>> SerialLedger::StatusAll(std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  // All sequences are read inside this one snapshot, so the list and every status come from the
  // same moment.
  Transaction snapshot(db_.get(), Transaction::Kind::Read);
  if (!snapshot.Began()) return failed();
  std::vector<std::string> names;
  Statement sequences(db_.get(), "SELECT name FROM sequences ORDER BY name");
  while (sequences.Step()) names.push_back(sequences.Text(0));
  if (!sequences.Ok()) return failed();
  std::vector<Status> all;
  for (const std::string& name : names) {
    auto status = ReadStatus(name);
    if (!status) return failed();
    all.push_back(std::move(*status));
  }
  return all;
}

std::optional<std::string> SerialLedger::ExportCsv(std::string& error) {
  error.clear();
  const auto failed = [&] {
    Failed(error);
    return std::nullopt;
  };
  // Values and leases share one column layout: value rows leave the lease columns NULL, and lease
  // rows put their start in the index column. Rows are sorted by sequence, then by index or start.
  Statement rows(db_.get(),
                 "SELECT sequence, idx, state, uid, channel, unit, fingerprint, bytes, time, "
                 "NULL, NULL, NULL, NULL FROM serial_values "
                 "UNION ALL SELECT sequence, start, 'lease', NULL, channel, unit, NULL, NULL, "
                 "time, id, size, used, open FROM leases ORDER BY 1, 2");
  std::string csv =
      "sequence,index,state,uid,channel,unit,fingerprint,bytes,time,lease,size,used,open\n";
  // Must match the selected column count and the header; a lower value would silently drop
  // trailing columns.
  constexpr int kColumns = 13;
  while (rows.Step()) {
    for (int column = 0; column < kColumns; ++column) {
      if (column > 0) csv += ',';
      csv += CsvField(rows.Text(column));
    }
    csv += '\n';
  }
  if (!rows.Ok()) return failed();
  return csv;
}

}  // namespace px800::app
