/*
 * Writes a job manifest as a one-line JSON object and reads one back with strict checks.
 * ManifestLine puts the keys in a fixed order and leaves out the optional ones that are unset.
 * ParseManifest refuses text that is not JSON, repeated or unknown keys and missing required keys.
 * It then checks each field in turn and stops at the first problem, whose message it puts in why.
 */
#include "data/JobManifest.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/JobFingerprint.hpp"

namespace px800::data {
namespace {

using Json = nlohmann::json;

// Every key a manifest may hold; ParseManifest refuses any other.
constexpr std::array<const char*, 8> kKeys = {"product",    "fingerprint", "version",
                                              "valid_from", "valid_until", "count",
                                              "stations",   "rule_sha256"};
// Beyond 2^53 a JSON number is not exact in every reader (JavaScript's among them).
constexpr std::uint64_t kMostVersion = std::uint64_t{1} << 53;
// The limit is in bytes, not characters, so an ID of multi-byte UTF-8 characters holds fewer than
// 64 of them.
constexpr std::size_t kMostIdBytes = 64;

// Text from the line for an error message: quoted, escaped, cut after 40 bytes.
std::string Quoted(std::string_view text) {
  const bool cut = text.size() > 40;
  // The 40-byte cut can split a UTF-8 character; the replace handler then writes U+FFFD for the
  // broken bytes instead of throwing.
  return Json(std::string(text.substr(0, 40)))
             .dump(-1, ' ', false, Json::error_handler_t::replace) +
         (cut ? "..." : "");
}

// Why a product's or a station's ID is no good; nothing when it is good. IDs are compared as
// they are, so a blank at either end would make another product.
std::optional<std::string> IdProblem(std::string_view what, std::string_view id) {
  if (id.empty()) return fmt::format("{} is empty", what);
  if (id.size() > kMostIdBytes)
    return fmt::format("{} is {} bytes long, longer than {}", what, id.size(), kMostIdBytes);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    // C1 control characters are U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < id.size() &&
                    static_cast<unsigned char>(id[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(id[i + 1]) <= 0x9F;
    // Bytes below 0x20 and 0x7F are the C0 controls and DEL, so tab and newline are refused too.
    if (c < 0x20 || c == 0x7F || c1) return fmt::format("{} holds a control character", what);
  }
  if (id.front() == ' ' || id.back() == ' ')
    return fmt::format("{} begins or ends with a blank", what);
  return std::nullopt;
}

// Needs exactly count characters, so an empty text or a 0x prefix fails before any digit is looked
// at.
bool HexDigits(std::string_view text, std::size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Only ASCII letters change; every other byte, UTF-8 ones included, stays as it is.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "YYYY-MM-DD" naming a day of the Gregorian calendar.
bool CalendarDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Refuses day 0 and month 13; February 29 passes only in a leap year, so 2024-02-29 passes and
  // 2100-02-29 fails, 2100 being divisible by 100 but not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The field's value, or nothing when the manifest leaves it out.
const Json* Field(const Json& manifest, const char* key) {
  const auto it = manifest.find(key);
  return it == manifest.end() ? nullptr : &*it;
}

// value must not be null. Only an unsigned JSON integer passes: 2.0, a negative number and 0 fail,
// and so does a number too large for 64 bits, which nlohmann reads as a float.
std::optional<std::uint64_t> WholeNumber(const Json* value, std::uint64_t most) {
  if (!value->is_number_unsigned()) return std::nullopt;
  const auto number = value->get<std::uint64_t>();
  if (number < 1 || number > most) return std::nullopt;
  return number;
}

}  // namespace

std::string ManifestLine(const JobManifest& manifest) {
  // ordered_json keeps insertion order, so the keys come out in the order written here rather than
  // sorted.
  nlohmann::ordered_json line;
  line["product"] = manifest.Product;
  line["fingerprint"] = FingerprintText(manifest.Fingerprint);
  line["version"] = manifest.Version;
  if (manifest.ValidFrom) line["valid_from"] = *manifest.ValidFrom;
  if (manifest.ValidUntil) line["valid_until"] = *manifest.ValidUntil;
  if (manifest.Count) line["count"] = *manifest.Count;
  if (!manifest.Stations.empty()) line["stations"] = manifest.Stations;
  if (manifest.RuleSha256) line["rule_sha256"] = Lower(*manifest.RuleSha256);
  // With indent -1 the output has no line breaks, and the replace handler writes invalid UTF-8 in
  // an ID as U+FFFD rather than throwing.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<JobManifest> ParseManifest(std::string_view line, std::string& why) {
  // A key given twice is read by one reader as its first value and by another as its last;
  // nlohmann keeps the last without a word, so the keys are counted as they are read.
  std::set<std::string> keys;
  std::optional<std::string> twice;
  // Only keys at depth 1, those of the top-level object, are counted. Returning true keeps every
  // value, and only the first repeated key is remembered.
  const auto countKeys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !twice && parsed.is_string() &&
        !keys.insert(parsed.get<std::string>()).second)
      twice = parsed.get<std::string>();
    return true;
  };
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
  const Json manifest = Json::parse(line, countKeys, false);
  if (manifest.is_discarded()) {
    why = "the manifest is not JSON";
    return std::nullopt;
  }
  if (!manifest.is_object()) {
    why = "the manifest is not a JSON object";
    return std::nullopt;
  }
  if (twice) {
    why = fmt::format("the manifest names {} twice", Quoted(*twice));
    return std::nullopt;
  }
  for (const auto& [key, value] : manifest.items()) {
    // An unknown key is refused rather than skipped, so a manifest is never run without enforcing
    // a field this reader does not know.
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
      why =
          fmt::format("the manifest has an unknown key {} (made by a newer program?)", Quoted(key));
      return std::nullopt;
    }
  }
  for (const char* key : {"product", "fingerprint", "version"}) {
    if (!Field(manifest, key)) {
      why = fmt::format("the manifest has no \"{}\"", key);
      return std::nullopt;
    }
  }

  JobManifest result;
  const Json* product = Field(manifest, "product");
  if (!product->is_string()) {
    why = "\"product\" is not a string";
    return std::nullopt;
  }
  result.Product = product->get<std::string>();
  if (auto problem = IdProblem("\"product\"", result.Product)) {
    why = *problem;
    return std::nullopt;
  }

  const Json* fingerprint = Field(manifest, "fingerprint");
  std::optional<std::uint32_t> value;
  // HexDigits runs first because ParseFingerprint alone would also accept a 0x prefix;
  // "0x12345678" is refused here.
  if (fingerprint->is_string() && HexDigits(fingerprint->get_ref<const std::string&>(), 8))
    value = ParseFingerprint(fingerprint->get_ref<const std::string&>());
  if (!value) {
    why = "\"fingerprint\" is not 8 hex digits";
    return std::nullopt;
  }
  result.Fingerprint = *value;

  // Field cannot be null here, because the loop over required keys has already found "version".
  const auto version = WholeNumber(Field(manifest, "version"), kMostVersion);
  if (!version) {
    why = fmt::format("\"version\" is not a whole number from 1 to {}", kMostVersion);
    return std::nullopt;
  }
  result.Version = *version;

  for (const auto& [key, day] :
       {std::pair{"valid_from", &result.ValidFrom}, std::pair{"valid_until", &result.ValidUntil}}) {
    const Json* date = Field(manifest, key);
    if (!date) continue;
    if (!date->is_string() || !CalendarDay(date->get_ref<const std::string&>())) {
      why = fmt::format("\"{}\" is not a calendar day written YYYY-MM-DD", key);
      return std::nullopt;
    }
    *day = date->get<std::string>();
  }
  // Fixed-width YYYY-MM-DD texts compare in date order, so "2024-01-31" < "2024-02-01" holds as
  // strings.
  if (result.ValidFrom && result.ValidUntil && *result.ValidUntil < *result.ValidFrom) {
    why = fmt::format("\"valid_until\" ({}) is before \"valid_from\" ({})", *result.ValidUntil,
                      *result.ValidFrom);
    return std::nullopt;
  }

  if (const Json* count = Field(manifest, "count")) {
    // With UINT64_MAX as the upper bound, 0 is the only unsigned integer refused.
    result.Count = WholeNumber(count, UINT64_MAX);
    if (!result.Count) {
      why = "\"count\" is not a whole number of at least 1";
      return std::nullopt;
    }
  }

  if (const Json* stations = Field(manifest, "stations")) {
    if (!stations->is_array()) {
      why = "\"stations\" is not a list of station IDs";
      return std::nullopt;
    }
    // Without the key every station may run the job; an empty list would read as none may.
    if (stations->empty()) {
      why = "\"stations\" is empty (leave it out to allow every station)";
      return std::nullopt;
    }
    for (const Json& station : *stations) {
      // Stations are numbered from 1 by position, counting the one being checked.
      const std::string what =
          fmt::format("station {} of \"stations\"", result.Stations.size() + 1);
      if (!station.is_string()) {
        why = fmt::format("{} is not a string", what);
        return std::nullopt;
      }
      // Pushed before the check so the message can name it; on a failure the whole result is
      // dropped anyway.
      result.Stations.push_back(station.get<std::string>());
      if (auto problem = IdProblem(what, result.Stations.back())) {
        why = *problem;
        return std::nullopt;
      }
    }
  }

  if (const Json* rule = Field(manifest, "rule_sha256")) {
    if (!rule->is_string() || !HexDigits(rule->get_ref<const std::string&>(), 64)) {
      why = "\"rule_sha256\" is not 64 hex digits";
      return std::nullopt;
    }
    // Stored lower-cased, so upper-case and lower-case digits give the same RuleSha256.
    result.RuleSha256 = Lower(rule->get<std::string>());
  }
  return result;
}

}  // namespace px800::data
