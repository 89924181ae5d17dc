/*
 * Turns one line of a station's record file into the texts of record_lines' columns.
 * ParseRecordLine refuses oversized lines, raw NUL bytes and anything but a JSON object. A line
 * with neither station nor seq is Older. A line without a usable station or sequence number is
 * Damaged with a reason. Otherwise every field becomes text, or NULL when its kind or form is
 * wrong, so one bad field never drops the line.
 */
#include "central/RecordLine.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace px800::central {
namespace {

using nlohmann::json;

const json* Field(const json& doc, const char* key) {
  const auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

std::optional<std::string> Text(const json& doc, const char* key) {
  const json* value = Field(doc, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A non-negative JSON integer may be held unsigned, so that branch compares in uint64: a value
// above high is refused rather than wrapped. low is checked there only when positive, since a
// negative low cast to uint64 would refuse everything; with low 1, an unsigned 0 is refused.
std::optional<std::int64_t> Integer(const json* value, std::int64_t low, std::int64_t high) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(high) || (low > 0 && n < static_cast<std::uint64_t>(low)))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  const auto n = value->get<std::int64_t>();
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::optional<std::string> IntegerText(const json& doc, const char* key, std::int64_t low,
                                       std::int64_t high) {
  const auto n = Integer(Field(doc, key), low, high);
  return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}

// The caller keeps at + count within text; IsLocalTime checks the length of 19 before any call.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "2026-12-14T06:01:02", a real day and time; anything else the database would refuse.
bool IsLocalTime(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || !Digits(t, 0, 4, year) || !Digits(t, 5, 2, month) || !Digits(t, 8, 2, day) ||
      !Digits(t, 11, 2, hour) || !Digits(t, 14, 2, minute) || !Digits(t, 17, 2, second)) {
    return false;
  }
  // February allows 29 here, and the next check takes it away in common years: 1900 is no leap
  // year and 2000 is one.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  if (month == 2 && day == 29 && !leap) return false;
  // A 60th second is refused, as is hour 24.
  return hour < 24 && minute < 60 && second < 60;
}

// Five groups of 8, 4, 4, 4 and 12 hex digits in either case, with no check of version bits.
bool IsUuid(std::string_view u) {
  if (u.size() != 36) return false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = u[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

// The database keeps no NUL character in a text or a JSON document.
bool HoldsNul(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return value.get_ref<const std::string&>().find('\0') != std::string::npos;
    case json::value_t::array:
      for (const json& item : value) {
        if (HoldsNul(item)) return true;
      }
      return false;
    case json::value_t::object:
      for (const auto& [key, item] : value.items()) {
        if (key.find('\0') != std::string::npos || HoldsNul(item)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Result already defaults to Damaged, so only the reason needs setting.
ParsedLine Damaged(std::string why) {
  ParsedLine parsed;
  parsed.Why = std::move(why);
  return parsed;
}

}  // namespace

// The order here is the order of the values ParseRecordLine builds and of the types
// InsertStatement casts them to, column by column.
const std::vector<std::string_view>& RecordLineColumns() {
  static const std::vector<std::string_view> kColumns = {
      "station",     "seq", "uuid",     "time",          "channel",  "command", "result", "text",
      "fingerprint", "lot", "operator", "serial_number", "chip_uid", "code",    "line",   "doc"};
  return kColumns;
}

ParsedLine ParseRecordLine(std::string_view line) {
  if (line.size() > kMaxLineBytes) {
    return Damaged(fmt::format("{} bytes long, more than a record line can be", line.size()));
  }
  // The JSON reader takes a NUL byte for the end of the text, so NULs left after a whole line
  // (a power cut) would otherwise go to the database with it.
  if (line.find('\0') != std::string_view::npos) return Damaged("a NUL character in the line");
  // With exceptions off, bad JSON gives a discarded value instead of a throw.
  const json doc = json::parse(line, nullptr, false);
  if (doc.is_discarded()) return Damaged("not JSON");
  if (!doc.is_object()) return Damaged("not a JSON object");
  const json* station = Field(doc, "station");
  const json* seq = Field(doc, "seq");
  // Only when both are absent is the line Older; one present without the other falls to the checks
  // below and is Damaged.
  if (station == nullptr && seq == nullptr) {
    ParsedLine older;
    older.Result = ParsedLine::Kind::Older;
    return older;
  }
  if (station == nullptr || !station->is_string() || station->get_ref<const std::string&>().empty())
    return Damaged("no station ID");
  // seq must be a JSON integer from 1 up: 0, negatives, fractions and strings all count as
  // missing.
  const auto number = Integer(seq, 1, std::numeric_limits<std::int64_t>::max());
  if (!number) return Damaged("no sequence number");
  if (HoldsNul(doc)) return Damaged("a NUL character in a text");

  // Bounds of the database's integer columns: a channel of 3000000000 goes in as NULL.
  constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
  ParsedLine parsed;
  parsed.Result = ParsedLine::Kind::Row;
  std::optional<std::string> uuid = Text(doc, "uuid");
  // A malformed uuid or time is NULL in its column rather than a refused statement.
  if (uuid && !IsUuid(*uuid)) uuid.reset();
  std::optional<std::string> time = Text(doc, "time");
  if (time && !IsLocalTime(*time)) time.reset();
  // The whole line goes twice, once for the text column and once for the jsonb one.
  parsed.Row = {station->get<std::string>(),
                std::to_string(*number),
                std::move(uuid),
                std::move(time),
                IntegerText(doc, "channel", kIntMin, kIntMax),
                Text(doc, "command"),
                Text(doc, "result"),
                Text(doc, "text"),
                Text(doc, "fingerprint"),
                Text(doc, "lot"),
                Text(doc, "operator"),
                IntegerText(doc, "serial_number", std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max()),
                Text(doc, "chip_uid"),
                IntegerText(doc, "code", kIntMin, kIntMax),
                std::string(line),
                std::string(line)};
  return parsed;
}

}  // namespace px800::central
