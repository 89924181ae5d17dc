#include "app/SqliteStore.hpp"

#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace px800::app::sqlite {
namespace {

constexpr int kBusyMillis = 5000;

constexpr std::string_view kNotADatabase = "it is not an SQLite database, or it is damaged";
constexpr std::string_view kNewer =
    "it was written by a newer version of this program (version {}; this one knows version {} "
    "and older), and it is left as it is";
constexpr std::string_view kBusy = "another program kept it busy for more than {} seconds ({})";

std::optional<std::int64_t> UserVersion(sqlite3* db) {
  Statement query(db, "PRAGMA user_version");
  if (!query.Step()) return std::nullopt;
  return query.Int(0);
}

}  // namespace

std::string Reason(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  if (code == SQLITE_NOTADB) return std::string(kNotADatabase);
  if (code == SQLITE_BUSY) {
    return fmt::format(fmt::runtime(kBusy), kBusyMillis / 1000, sqlite3_errmsg(db));
  }
  std::string reason = sqlite3_errmsg(db);
  const int system = sqlite3_system_errno(db);
  if ((code == SQLITE_CANTOPEN || code == SQLITE_IOERR) && system != 0) {
    reason += fmt::format(" ({})", std::strerror(system));
  }
  return reason;
}

Db Open(const std::filesystem::path& file, const StoreKind& kind, std::string& error) {
  error.clear();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Db db(raw);
  const auto refuse = [&](std::string_view reason) {
    error = fmt::format(fmt::runtime(kind.CannotOpen), file.string(), reason);
    return nullptr;
  };
  const auto sqliteRefuses = [&] { return refuse(Reason(raw)); };
  if (rc != SQLITE_OK) {
    return raw ? sqliteRefuses() : refuse("there is no memory for it");
  }
  sqlite3_busy_timeout(raw, kBusyMillis);

  // A file that is not ours to change is refused before anything is written to it: one of a
  // newer program, or another program's database.
  const auto foreign = [&]() -> std::optional<std::string> {
    const auto version = UserVersion(raw);
    if (!version) return Reason(raw);
    if (*version > kind.Version) return fmt::format(fmt::runtime(kNewer), *version, kind.Version);
    if (*version > 0) return std::nullopt;
    Statement tables(raw, "SELECT count(*) FROM sqlite_schema");
    if (!tables.Step()) return Reason(raw);
    if (tables.Int(0) != 0) return std::string(kind.Foreign);
    return std::nullopt;
  };
  if (const auto reason = foreign()) return refuse(*reason);

  // Every commit is on disk before it returns (FULL syncs the log at each commit), readers
  // never wait for the writer, and the other program waits its turn for the write lock.
  {
    Statement wal(raw, "PRAGMA journal_mode = WAL");
    if (!wal.Run()) return sqliteRefuses();
  }
  if (sqlite3_exec(raw, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    return sqliteRefuses();
  }

  // Another program may have made the tables since.
  Transaction schema(raw, Transaction::Kind::Write);
  if (!schema.Began()) return sqliteRefuses();
  if (const auto reason = foreign()) return refuse(*reason);
  auto version = UserVersion(raw);
  if (!version) return sqliteRefuses();
  // A new file gets the first version's tables, then every upgrade.
  if (*version == 0) {
    if (sqlite3_exec(raw, kind.Schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        !(version = UserVersion(raw))) {
      return sqliteRefuses();
    }
  }
  for (auto from = *version; from > 0 && from < kind.Version; ++from) {
    const auto step = static_cast<std::size_t>(from - 1);
    if (step >= kind.Upgrades.size()) {
      return refuse(
          fmt::format("this program cannot upgrade its version {} to {}", from, kind.Version));
    }
    if (sqlite3_exec(raw, kind.Upgrades[step], nullptr, nullptr, nullptr) != SQLITE_OK) {
      return sqliteRefuses();
    }
  }
  if (!schema.Commit()) return sqliteRefuses();
  return db;
}

}  // namespace px800::app::sqlite
