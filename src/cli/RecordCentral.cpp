/*
 * Answers record find and record report from the line's PostgreSQL store rather than from the
 * station's files. Both commands open a connection through Connect and build one SQL statement
 * with fmt. The user's values go in as positional parameters, and a NULL parameter stands for a
 * part that was not asked for. The rows are printed as text or as one JSON document. The SQL form
 * of HexKey lets a UID or fingerprint match however it was written, as the file search does.
 */
#include "cli/RecordCentral.hpp"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "central/Pg.hpp"
#include "cli/ExitStatus.hpp"

namespace px800::cli {
namespace {

using Param = std::optional<std::string>;

// HexKey, in SQL.
constexpr std::string_view kHexKey =
    "upper(regexp_replace(regexp_replace(coalesce({}, ''), '^0[xX]', ''), '[^0-9A-Fa-f]', '', "
    "'g'))";

// Reports a failed open on err with the command's prefix; callers turn false into kExitFailed.
bool Connect(central::PgConnection& db, const std::string& url, std::ostream& err) {
  std::string error;
  if (db.Open(url, error)) return true;
  err << "px800-cli: " << error << '\n';
  return false;
}

}  // namespace

int RunRecordFindCentral(const std::string& url, const RecordQuery& query, bool json,
                         std::ostream& out, std::ostream& err) {
  central::PgConnection db;
  if (!Connect(db, url, err)) return kExitFailed;
  // A part not asked for is NULL and matches every line.
  const std::array<Param, 4> params{
      query.SerialNumber ? Param(std::to_string(*query.SerialNumber)) : std::nullopt,
      query.Uid.empty() ? std::nullopt : Param(HexKey(query.Uid)),
      query.Lot.empty() ? std::nullopt : Param(query.Lot),
      query.Fingerprint.empty() ? std::nullopt : Param(HexKey(query.Fingerprint))};
  // Each {} hole receives the SQL HexKey of a column, so a stored "0x1a2b" and a query of "1a2b"
  // both become 1A2B. The UID is tried against the chip_uid column and against the chip_id field
  // of the JSON doc, and either one matching is enough.
  const std::string sql = fmt::format(
      "SELECT line FROM record_lines WHERE ($1::bigint IS NULL OR serial_number = $1) "
      "AND ($2::text IS NULL OR {} = $2 OR {} = $2) AND ($3::text IS NULL OR lot = $3) "
      "AND ($4::text IS NULL OR {} = $4) ORDER BY station, seq",
      fmt::format(fmt::runtime(kHexKey), "chip_uid"),
      fmt::format(fmt::runtime(kHexKey), "doc->>'chip_id'"),
      fmt::format(fmt::runtime(kHexKey), "fingerprint"));
  // The query values travel as $1..$4 parameters and are never spliced into the SQL text.
  const central::PgResult found = db.Exec(sql, params);
  if (!found.Ok()) {
    err << fmt::format("px800-cli: {}: {}\n", central::DatabaseName(url), found.Error());
    return kExitFailed;
  }
  nlohmann::json lines = nlohmann::json::array();
  for (int r = 0; r < found.Rows(); ++r) {
    if (json) {
      // Each stored line is parsed without throwing, so the JSON output nests records rather than
      // quoted strings.
      lines.push_back(nlohmann::json::parse(found.Value(r, 0), nullptr, false));
    } else {
      out << found.Value(r, 0) << '\n';
    }
  }
  if (json) out << nlohmann::json{{"command", "record find"}, {"lines", lines}}.dump(2) << '\n';
  // Having no row at all gives kExitFailed even when the query ran, as the help text promises.
  return found.Rows() > 0 ? kExitOk : kExitFailed;
}

int RunRecordReport(const std::string& url, const ReportOptions& options, std::ostream& out,
                    std::ostream& err) {
  struct By {
    std::string_view name;
    std::string_view columns;  // what the rows are grouped by
    std::vector<std::string_view> heads;
  };
  // These are the --by choices. columns is spliced into SELECT, into GROUP BY and, except for
  // cause, into ORDER BY. heads names the JSON keys for those leading columns, in the same order.
  static const By kBy[] = {
      {"station", "station", {"station"}},
      {"channel", "station, channel", {"station", "channel"}},
      {"cause", "coalesce(text, '')", {"cause"}},
  };
  const By* by = nullptr;
  for (const By& b : kBy) {
    if (b.name == options.By) by = &b;
  }
  // An unknown name leaves by null and ends with kExitUsage before any connection is opened.
  if (by == nullptr) {
    err << fmt::format("px800-cli: --by {} is not station, channel or cause\n", options.By);
    return kExitUsage;
  }
  central::PgConnection db;
  if (!Connect(db, url, err)) return kExitFailed;
  // For cause, the grouping key is the failure text and only failed lines are kept. The ok column
  // is then zero, and rows sort by the failed count (column 3) descending, then by text.
  const bool causes = options.By == "cause";
  // Lines that are no chip's end (a refused job) have no result and count for nothing.
  const std::string sql = fmt::format(
      "SELECT {0}, count(*) FILTER (WHERE result = 'ok'), count(*) FILTER (WHERE result <> 'ok') "
      "FROM record_lines WHERE result IS NOT NULL {1} AND ($1::timestamp IS NULL OR time >= $1) "
      "GROUP BY {0} ORDER BY {2}",
      by->columns, causes ? "AND result <> 'ok'" : "",
      causes ? "3 DESC, 1" : std::string(by->columns));
  // An empty --since becomes NULL, and the time filter then passes every line.
  const std::array<Param, 1> params{options.Since.empty() ? std::nullopt : Param(options.Since)};
  const central::PgResult rows = db.Exec(sql, params);
  if (!rows.Ok()) {
    err << fmt::format("px800-cli: {}: {}\n", central::DatabaseName(url), rows.Error());
    // PostgreSQL SQLSTATE class 22 is a data exception, such as a --since that does not parse as a
    // timestamp, so it counts as the user's error.
    return rows.State().starts_with("22") ? kExitUsage : kExitFailed;  // a --since not a time
  }
  const int keys = static_cast<int>(by->heads.size());
  nlohmann::json report = nlohmann::json::array();
  std::uint64_t okAll = 0, failedAll = 0;
  for (int r = 0; r < rows.Rows(); ++r) {
    nlohmann::json row = nlohmann::json::object();
    for (int k = 0; k < keys; ++k) {
      const std::string value(rows.Value(r, k));
      // The channel is stored as a JSON number so the text table prints it bare; a NULL channel
      // stays a string.
      row[std::string(by->heads[static_cast<std::size_t>(k)])] =
          by->heads[static_cast<std::size_t>(k)] == "channel" && !rows.IsNull(r, k)
              ? nlohmann::json(std::stoll(value))
              : nlohmann::json(value);
    }
    // The two counts follow the key columns: with --by channel, keys is 2, so ok is column 2 and
    // failed is column 3.
    const std::uint64_t ok = std::stoull(std::string(rows.Value(r, keys)));
    const std::uint64_t failed = std::stoull(std::string(rows.Value(r, keys + 1)));
    okAll += ok;
    failedAll += failed;
    if (causes) {
      row["count"] = failed;
    } else {
      row["ok"] = ok;
      row["failed"] = failed;
      // Yield is a percentage: 3 ok and 1 failed give 75.0, and a group with neither gives 0
      // instead of dividing by zero.
      row["yield"] = ok + failed == 0
                         ? 0.0
                         : 100.0 * static_cast<double>(ok) / static_cast<double>(ok + failed);
    }
    report.push_back(row);
  }
  if (options.Json) {
    nlohmann::json document{{"command", "record report"},
                            {"database", central::DatabaseName(url)},
                            {"by", options.By},
                            {"rows", report}};
    if (!options.Since.empty()) document["since"] = options.Since;
    out << document.dump(2) << '\n';
    return kExitOk;
  }
  if (causes) {
    out << fmt::format("{:>7}  {}\n", "count", "cause");
    for (const auto& row : report) {
      out << fmt::format("{:>7}  {}\n", row["count"].get<std::uint64_t>(),
                         row["cause"].get<std::string>());
    }
    return kExitOk;
  }
  const std::string head = options.By == "channel" ? "station / channel" : "station";
  out << fmt::format("{:<24}  {:>7}  {:>7}  {:>7}\n", head, "ok", "failed", "yield");
  for (const auto& row : report) {
    std::string name = row["station"].get<std::string>();
    if (row.contains("channel")) name += " / " + row["channel"].dump();
    out << fmt::format("{:<24}  {:>7}  {:>7}  {:>6.1f}%\n", name, row["ok"].get<std::uint64_t>(),
                       row["failed"].get<std::uint64_t>(), row["yield"].get<double>());
  }
  // The all row comes from the summed counts, not from averaging the rows: rows of 9 ok/1 failed
  // and 0 ok/2 failed give 9 of 12, which is 75.0%, not 45.0%.
  const double yield = okAll + failedAll == 0 ? 0.0
                                              : 100.0 * static_cast<double>(okAll) /
                                                    static_cast<double>(okAll + failedAll);
  out << fmt::format("{:<24}  {:>7}  {:>7}  {:>6.1f}%\n", "all", okAll, failedAll, yield);
  return kExitOk;
}

}  // namespace px800::cli
