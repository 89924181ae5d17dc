#pragma once
// A thin owner of libpq's connection and result handles. Errors are values: a failed call
// says why in one line of text, and whether the connection itself is gone.
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct pg_conn;
struct pg_result;

namespace px800::central {

// How a URL or conninfo is named in messages: database, user, host and port, never the
// password.
std::string DatabaseName(const std::string& conninfo);

class PgResult {
 public:
  PgResult() = default;
  PgResult(pg_result* result, std::string error);
  ~PgResult();
  PgResult(PgResult&& other) noexcept;
  PgResult& operator=(PgResult&& other) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  bool Ok() const { return error_.empty(); }
  // The server's message, or libpq's; empty when Ok.
  const std::string& Error() const { return error_; }
  // The five-character SQLSTATE of a failed statement; empty when there is none (a lost
  // connection).
  std::string State() const;

  int Rows() const;
  int Columns() const;
  bool IsNull(int row, int column) const;
  std::string_view Value(int row, int column) const;
  // The command's tag: "INSERT 0 5", "COMMIT", "ROLLBACK"...
  std::string_view Tag() const;
  // Rows a command inserted, updated or deleted.
  long long Affected() const;

 private:
  pg_result* result_ = nullptr;
  std::string error_;
};

// A statement's parameters in text form; nullopt is NULL.
using PgParams = std::span<const std::optional<std::string>>;

class PgConnection {
 public:
  PgConnection() = default;
  ~PgConnection();
  PgConnection(PgConnection&& other) noexcept;
  PgConnection& operator=(PgConnection&& other) noexcept;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects to a URL (postgresql://...) or a conninfo (host=... dbname=...). Gives up after
  // connectTimeoutSeconds unless the URL sets connect_timeout itself, so a dead server never
  // holds a caller forever. On failure returns false with a line naming the database.
  bool Open(const std::string& conninfo, std::string& error, int connectTimeoutSeconds = 5);
  void Close();
  bool IsOpen() const;
  // Whether the last failure left the connection unusable (the server went away).
  bool Lost() const;

  // One statement with parameters $1, $2... as text.
  PgResult Exec(std::string_view sql, PgParams params = {});
  // Statements separated by semicolons, with no parameters (a schema file).
  PgResult Script(std::string_view sql);

 private:
  pg_conn* conn_ = nullptr;
};

// BEGIN on construction; ROLLBACK at the end unless Commit succeeded.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& connection);
  ~PgTransaction();
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;

  // Whether BEGIN worked; else Error says why.
  bool Began() const { return began_; }
  const std::string& Error() const { return error_; }
  // COMMIT; a failed commit (a deferred check, a lost server) returns false and Error says
  // why. Nothing of the transaction is then kept.
  bool Commit();

 private:
  PgConnection& connection_;
  bool began_ = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace px800::central
