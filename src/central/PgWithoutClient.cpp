// The central store's connection in a build without the PostgreSQL client library (the Windows
// build): every connection fails with a line saying so, and every command that needs the store
// reports it through its usual error path. Nothing is sent anywhere; the station's own files and
// ledger work as ever.
#include <utility>

#include <fmt/format.h>

#include "central/Pg.hpp"

namespace px800::central {
namespace {

constexpr const char* kNoClient =
    "this build of px800 has no PostgreSQL client; push the records and take serial-number "
    "blocks from a Linux station of the line";

// A URL's password, or a conninfo's password=..., is never shown.
std::string WithoutPassword(const std::string& conninfo) {
  const std::size_t scheme = conninfo.find("://");
  if (scheme != std::string::npos) {
    const std::size_t at = conninfo.find('@', scheme + 3);
    const std::size_t colon = conninfo.find(':', scheme + 3);
    if (at == std::string::npos || colon == std::string::npos || colon > at) return conninfo;
    return conninfo.substr(0, colon) + conninfo.substr(at);
  }
  std::string shown;
  std::size_t start = 0;
  while (start < conninfo.size()) {
    std::size_t end = conninfo.find(' ', start);
    if (end == std::string::npos) end = conninfo.size();
    const std::string word = conninfo.substr(start, end - start);
    if (!word.empty() && word.rfind("password=", 0) != 0) {
      shown += (shown.empty() ? "" : " ") + word;
    }
    start = end + 1;
  }
  return shown;
}

}  // namespace

std::string DatabaseName(const std::string& conninfo) {
  return fmt::format("the database {}", WithoutPassword(conninfo));
}

PgResult::PgResult(pg_result* result, std::string error)
    : result_(result), error_(std::move(error)) {}
PgResult::~PgResult() = default;
PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)), error_(std::move(other.error_)) {}
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  result_ = std::exchange(other.result_, nullptr);
  error_ = std::move(other.error_);
  return *this;
}
std::string PgResult::State() const {
  return {};
}
int PgResult::Rows() const {
  return 0;
}
int PgResult::Columns() const {
  return 0;
}
bool PgResult::IsNull(int, int) const {
  return true;
}
std::string_view PgResult::Value(int, int) const {
  return {};
}
std::string_view PgResult::Tag() const {
  return {};
}
long long PgResult::Affected() const {
  return 0;
}

PgConnection::~PgConnection() = default;
PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}
PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
  conn_ = std::exchange(other.conn_, nullptr);
  return *this;
}

bool PgConnection::Open(const std::string& conninfo, std::string& error, int) {
  error = fmt::format("Cannot reach {}: {}", DatabaseName(conninfo), kNoClient);
  return false;
}
void PgConnection::Close() {}
bool PgConnection::IsOpen() const {
  return false;
}
bool PgConnection::Lost() const {
  return true;
}
PgResult PgConnection::Exec(std::string_view, PgParams) {
  return PgResult(nullptr, kNoClient);
}
PgResult PgConnection::Script(std::string_view) {
  return PgResult(nullptr, kNoClient);
}

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) {
  error_ = kNoClient;
}
PgTransaction::~PgTransaction() = default;
bool PgTransaction::Commit() {
  return false;
}

}  // namespace px800::central
