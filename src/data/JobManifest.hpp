#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace px800::data {

// What an engineer releases a job for, signed with it in its signature's trusted comment as one
// line of JSON:
//   {"product":"PUMP-CTRL","fingerprint":"1A2B3C4D","version":3,"valid_from":"2026-12-01",
//    "valid_until":"2027-06-30","count":5000,"stations":["line1-st3"],"rule_sha256":"..."}
// product, fingerprint and version are required, the rest optional.
struct JobManifest {
  std::string Product;                    // names the product; versions grow per product
  std::uint32_t Fingerprint = 0;          // the job fingerprint of the project signed
  std::uint64_t Version = 0;              // grows with every release of the product (at most 2^53)
  std::optional<std::string> ValidFrom;   // "YYYY-MM-DD", the first day it may run
  std::optional<std::string> ValidUntil;  // "YYYY-MM-DD", the last day it may run
  std::optional<std::uint64_t> Count;     // how many good chips it may make (at least 1)
  std::vector<std::string> Stations;      // the station IDs it may run on; empty: any
  // SHA-256 (64 lower-case hex digits) of the canonical bytes of the project's serial-number
  // rule (the file beside it and the lines of its lists); none: the project has no rule.
  std::optional<std::string> RuleSha256;

  bool operator==(const JobManifest&) const = default;
};

// One line of JSON, keys in the order above, absent optional fields left out.
std::string ManifestLine(const JobManifest& manifest);

// Reads a manifest line. Refused, with the reason in why: not a JSON object, a required key
// missing, a value of the wrong kind or form (a date that is no calendar day, a fingerprint not
// 8 hex digits, a version or count of 0 or too large, an empty product or station, until before
// from), unknown keys (a newer program's manifest is not half understood).
std::optional<JobManifest> ParseManifest(std::string_view line, std::string& why);

}  // namespace px800::data
