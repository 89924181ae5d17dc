/*
 * Wraps libpq handles. PgConnection owns one connection, and Exec and Script turn each result into
 * a PgResult that owns the result and carries one line of error text. PgTransaction brackets work
 * on a connection with BEGIN and either COMMIT or ROLLBACK. Outcome decides success from the
 * result status alone, and anything other than command-ok or tuples-ok, a null result included,
 * becomes an error. Both owners are move-only and null their source when moved, so each handle is
 * freed once.
 */
#include "central/Pg.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace px800::central {
namespace {

// libpq's messages end in a newline and sometimes run over several lines ("FATAL: ...\nDETAIL:
// ..."): one line reads better in a log.
std::string OneLine(const char* text) {
  std::string line;
  bool lineStart = true;
  // Lines are joined with "; ", and spaces and tabs at the start of each line are dropped. "FATAL:
  // x\nDETAIL: y\n" becomes "FATAL: x; DETAIL: y": the final newline adds nothing because no text
  // follows it.
  for (const char* c = text == nullptr ? "" : text; *c != '\0'; ++c) {
    if (*c == '\n') {
      if (!line.empty() && c[1] != '\0') line += "; ";
      lineStart = true;
    } else if (!(lineStart && (*c == ' ' || *c == '\t'))) {
      line += *c;
      lineStart = false;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line.empty() ? std::string("no reason given") : line;
}

// CREATE ... IF NOT EXISTS and the like report notices; a command line does not print them.
void IgnoreNotice(void*, const char*) {}

PgResult Outcome(pg_conn* conn, pg_result* result) {
  // A null result means libpq got no result at all, so the reason is taken from the connection
  // instead.
  const ExecStatusType status = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return PgResult(result, {});
  std::string error =
      OneLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn));
  return PgResult(result, std::move(error));
}

}  // namespace

std::string DatabaseName(const std::string& conninfo) {
  char* parseError = nullptr;
  // PQconninfoParse reads both URL and key=value forms, and on failure only its error text needs
  // freeing.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parseError);
  if (options == nullptr) {
    PQfreemem(parseError);
    return "the database";  // libpq says what is wrong with the address
  }
  std::map<std::string, std::string> given;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // An empty value counts as not given.
    if (o->val != nullptr && *o->val != '\0') given[o->keyword] = o->val;
  }
  PQconninfoFree(options);
  // "host=db1 port=5433 dbname=line user=px" gives "database line on db1:5433 as px". The password
  // is never looked at, and with nothing set the result is "the database on localhost".
  std::string name = given.contains("dbname") ? "database " + given["dbname"] : "the database";
  name += " on " + (given.contains("host") ? given["host"] : std::string("localhost"));
  if (given.contains("port")) name += ":" + given["port"];
  if (given.contains("user")) name += " as " + given["user"];
  return name;
}

PgResult::PgResult(pg_result* result, std::string error)
    : result_(result), error_(std::move(error)) {}

PgResult::~PgResult() {
  PQclear(result_);
}

PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)), error_(std::move(other.error_)) {}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

std::string PgResult::State() const {
  const char* state = result_ == nullptr ? nullptr : PQresultErrorField(result_, PG_DIAG_SQLSTATE);
  return state == nullptr ? std::string() : std::string(state);
}

int PgResult::Rows() const {
  return result_ == nullptr ? 0 : PQntuples(result_);
}

int PgResult::Columns() const {
  return result_ == nullptr ? 0 : PQnfields(result_);
}

bool PgResult::IsNull(int row, int column) const {
  return result_ == nullptr || PQgetisnull(result_, row, column) != 0;
}

std::string_view PgResult::Value(int row, int column) const {
  // A row or column past the end gives an empty view rather than reaching libpq.
  if (result_ == nullptr || row >= PQntuples(result_) || column >= PQnfields(result_)) return {};
  return {PQgetvalue(result_, row, column),
          static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

std::string_view PgResult::Tag() const {
  return result_ == nullptr ? std::string_view() : std::string_view(PQcmdStatus(result_));
}

long long PgResult::Affected() const {
  const char* count = result_ == nullptr ? "" : PQcmdTuples(result_);
  // PQcmdTuples is empty for commands without a count such as COMMIT, which gives 0. "INSERT 0 5"
  // gives "5", which gives 5.
  return *count == '\0' ? 0 : std::strtoll(count, nullptr, 10);
}

PgConnection::~PgConnection() {
  Close();
}

PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
  if (this != &other) {
    Close();
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

bool PgConnection::Open(const std::string& conninfo, std::string& error,
                        int connectTimeoutSeconds) {
  Close();
  // Ours come first: what the URL itself sets overrides them. The keepalives find a server
  // gone without a word (a cable pulled) on a TCP connection.
  const std::string timeout = std::to_string(connectTimeoutSeconds);
  const char* keywords[] = {"connect_timeout",  "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "dbname",          nullptr};
  // The conninfo goes in as dbname with expand_dbname set, so its own settings override the
  // defaults listed before it. After 30 s of silence, 3 probes 10 s apart drop a dead peer about
  // 60 s after it went quiet.
  const char* values[] = {timeout.c_str(), "30", "10", "3", conninfo.c_str(), nullptr};
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
    error = fmt::format("Cannot reach {}: {}", DatabaseName(conninfo),
                        OneLine(conn_ == nullptr ? "out of memory" : PQerrorMessage(conn_)));
    // libpq returns a handle even for a failed connection; Close frees it so conn_ is null
    // afterwards.
    Close();
    return false;
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  return true;
}

void PgConnection::Close() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
}

bool PgConnection::IsOpen() const {
  return conn_ != nullptr;
}

bool PgConnection::Lost() const {
  return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK;
}

PgResult PgConnection::Exec(std::string_view sql, PgParams params) {
  if (conn_ == nullptr) return PgResult(nullptr, "not connected to a database");
  std::vector<const char*> values;
  values.reserve(params.size());
  // A nullopt becomes a null pointer, which libpq sends as SQL NULL. All parameters and the result
  // go as text.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  const std::string text(sql);
  return Outcome(conn_, PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::Script(std::string_view sql) {
  if (conn_ == nullptr) return PgResult(nullptr, "not connected to a database");
  const std::string text(sql);
  // Unlike PQexecParams, PQexec runs several semicolon-separated statements and returns the last
  // result.
  return Outcome(conn_, PQexec(conn_, text.c_str()));
}

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) {
  const PgResult begin = connection_.Exec("BEGIN");
  began_ = begin.Ok();
  error_ = begin.Error();
}

PgTransaction::~PgTransaction() {
  // There is no ROLLBACK on a lost connection; the server ends an open transaction when its
  // connection drops.
  if (began_ && !done_ && !connection_.Lost()) connection_.Exec("ROLLBACK");
}

bool PgTransaction::Commit() {
  if (!began_ || done_) return false;
  // Setting done_ before sending means a failed COMMIT is never followed by the destructor's
  // ROLLBACK, and a second Commit returns false.
  done_ = true;
  const PgResult commit = connection_.Exec("COMMIT");
  if (!commit.Ok()) {
    error_ = commit.Error();
    return false;
  }
  // A transaction that failed earlier ends in ROLLBACK even when COMMIT is sent: the server
  // says so in the command's tag, not as an error.
  if (commit.Tag() != "COMMIT") {
    error_ = "the transaction was rolled back";
    return false;
  }
  return true;
}

}  // namespace px800::central
