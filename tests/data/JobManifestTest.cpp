/*
 * Tests the job manifest's one-line JSON form. ManifestLine writes a JobManifest, and
 * ParseManifest reads a line back, either to a manifest or to nothing with a reason in `why`. The
 * first test fixes the written key order and the round trip. The second lists the spellings the
 * parser accepts, each of which must survive a write and a second read unchanged. The third
 * compares each refusal's reason word for word, so any change to a parser message must be made
 * here too.
 */
#include "data/JobManifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace px800::data {
namespace {

// Sixty-four lower-case hex digits; an upper-case copy of it must read back as this same string.
const std::string kRuleHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The required keys, to which a case adds its own.
std::string Line(const std::string& more = "") {
  // `more` goes in just before the closing brace, so it must begin with a comma; the required keys
  // come first.
  return R"({"product":"PUMP-CTRL","fingerprint":"1A2B3C4D","version":3)" + more + "}";
}

// The fields are written in a fixed order, absent optional ones are left out, and the fingerprint
// is written as eight upper-case hex digits.
TEST(JobManifest, LineHoldsTheFieldsInOrderAndReadsBack) {
  JobManifest full;
  full.Product = "PUMP-CTRL";
  full.Fingerprint = 0x1A2B3C4D;
  full.Version = 3;
  full.ValidFrom = "2026-12-01";
  full.ValidUntil = "2027-06-30";
  full.Count = 5000;
  full.Stations = {"line1-st3", "line2-st1"};
  full.RuleSha256 = kRuleHash;
  const std::string line = ManifestLine(full);
  EXPECT_EQ(line, R"({"product":"PUMP-CTRL","fingerprint":"1A2B3C4D","version":3,)"
                  R"("valid_from":"2026-12-01","valid_until":"2027-06-30","count":5000,)"
                  R"("stations":["line1-st3","line2-st1"],"rule_sha256":")" +
                      kRuleHash + R"("})");

  // Only the required fields are set; the product's quotes, backslash and non-ASCII letters must
  // be escaped so the line stays a single line.
  JobManifest least;
  least.Product = "泵 \"quoted\" \\ 控制器";
  least.Fingerprint = 0xABCD;
  least.Version = 1;
  EXPECT_EQ(ManifestLine(least).find('\n'), std::string::npos);
  // The parser takes only eight hex digits, so the round trip of 0xABCD shows it is written
  // zero-padded; optional fields left unset must come back unset.
  for (const JobManifest& manifest : {full, least}) {
    std::string why;
    EXPECT_EQ(ParseManifest(ManifestLine(manifest), why), manifest) << why;
  }
}

// Each accepted form is checked field by field and then written and read again, so accepted
// spellings such as a lower-case fingerprint or an upper-case hash settle to one stored value.
TEST(JobManifest, ReadsEveryFormTheFieldsMayTake) {
  struct Case {
    const char* what;
    std::string line;
    std::function<bool(const JobManifest&)> check;
  };
  const Case cases[] = {
      {"blanks between the tokens",
       " {\n \"product\" : \"P\",\"fingerprint\":\"00000001\", \"version\" : 1 } ",
       [](const auto& m) { return m.Product == "P" && m.Fingerprint == 1 && m.Version == 1; }},
      {"a lower-case fingerprint", R"({"product":"P","fingerprint":"1a2b3c4d","version":1})",
       [](const auto& m) { return m.Fingerprint == 0x1A2B3C4D; }},
      {"an upper-case rule hash",
       Line(R"(,"rule_sha256":"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08")"),
       [](const auto& m) { return m.RuleSha256 == kRuleHash; }},
      {"the largest version", Line().replace(Line().find(":3"), 2, ":9007199254740992"),
       [](const auto& m) { return m.Version == 9007199254740992ULL; }},
      {"the largest count", Line(R"(,"count":18446744073709551615)"),
       [](const auto& m) { return m.Count == 18446744073709551615ULL; }},
      {"a leap day", Line(R"(,"valid_from":"2028-02-29","valid_until":"2028-02-29")"),
       [](const auto& m) { return m.ValidFrom == "2028-02-29" && m.ValidUntil == m.ValidFrom; }},
      {"a leap day of a fourth century", Line(R"(,"valid_until":"2000-02-29")"),
       [](const auto& m) { return m.ValidUntil == "2000-02-29" && !m.ValidFrom; }},
      {"the last day of a year", Line(R"(,"valid_from":"2026-12-31")"),
       [](const auto& m) { return m.ValidFrom == "2026-12-31"; }},
      {"a 64-byte product",
       R"({"product":")" + std::string(64, 'p') + R"(","fingerprint":"00000000","version":1})",
       [](const auto& m) { return m.Product.size() == 64; }},
      {"an escaped product", R"({"product":"A\u00e9\"B","fingerprint":"00000000","version":1})",
       [](const auto& m) { return m.Product == "A\xC3\xA9\"B"; }},
  };
  // `why` is printed on failure only; a successful parse need not set it.
  for (const Case& c : cases) {
    std::string why;
    const auto manifest = ParseManifest(c.line, why);
    ASSERT_TRUE(manifest) << c.what << ": " << why;
    EXPECT_TRUE(c.check(*manifest)) << c.what;
    EXPECT_EQ(ParseManifest(ManifestLine(*manifest), why), manifest) << c.what;
  }
}

// Each line must be refused with exactly its reason, so where a line has two faults, the expected
// reason also fixes which check runs first.
TEST(JobManifest, RefusesWhatItCannotReadWhole) {
  struct Case {
    std::string line;
    std::string why;
  };
  // The upper bound is 2 to the 53rd. "3.0", "3e0" and "3" as a string are refused, even though
  // they name the same number.
  const std::string version = "\"version\" is not a whole number from 1 to 9007199254740992";
  const std::string count = "\"count\" is not a whole number of at least 1";
  // A fingerprint must be a JSON string of exactly eight hex digits: seven or nine digits, a 0x
  // prefix, a G, a sign and a bare JSON number are all refused.
  const std::string fingerprint = "\"fingerprint\" is not 8 hex digits";
  const std::string from = "\"valid_from\" is not a calendar day written YYYY-MM-DD";
  const std::string until = "\"valid_until\" is not a calendar day written YYYY-MM-DD";
  const std::string rule = "\"rule_sha256\" is not 64 hex digits";
  // Each builder puts the tested key last, after the other required keys, so the value under test
  // is the line's only fault.
  const auto withVersion = [](const std::string& value) {
    return R"({"product":"P","fingerprint":"1A2B3C4D","version":)" + value + "}";
  };
  const auto withFingerprint = [](const std::string& value) {
    return R"({"product":"P","version":1,"fingerprint":)" + value + "}";
  };
  const auto withProduct = [](const std::string& value) {
    return R"({"fingerprint":"1A2B3C4D","version":1,"product":)" + value + "}";
  };
  // Lengths are counted in bytes: 64 passes and 65 fails. DEL and the escaped U+0085 count as
  // control characters. A present null count is refused, unlike an absent one. 1900 is refused
  // because it is not a leap year, while 2000 and 2028 are accepted above. Stations are numbered
  // from 1 in messages, and an empty list is refused because leaving the key out already allows
  // every station.
  const Case cases[] = {
      {"", "the manifest is not JSON"},
      {Line().substr(1), "the manifest is not JSON"},
      {Line() + "}", "the manifest is not JSON"},
      {"\"PUMP\"", "the manifest is not a JSON object"},
      {"[" + Line() + "]", "the manifest is not a JSON object"},
      {Line(R"(,"version":4)"), "the manifest names \"version\" twice"},
      {Line(R"(,"colour":"red")"),
       "the manifest has an unknown key \"colour\" (made by a newer program?)"},
      {Line(R"(,"stations":["a"],"extra":{"nested":1})"),
       "the manifest has an unknown key \"extra\" (made by a newer program?)"},
      {R"({"fingerprint":"1A2B3C4D","version":1})", "the manifest has no \"product\""},
      {R"({"product":"P","version":1})", "the manifest has no \"fingerprint\""},
      {R"({"product":"P","fingerprint":"1A2B3C4D"})", "the manifest has no \"version\""},
      {withProduct("5"), "\"product\" is not a string"},
      {withProduct("null"), "\"product\" is not a string"},
      {withProduct("\"\""), "\"product\" is empty"},
      {withProduct("\"" + std::string(65, 'p') + "\""),
       "\"product\" is 65 bytes long, longer than 64"},
      {withProduct(R"("A\tB")"), "\"product\" holds a control character"},
      {withProduct(R"("A\u007fB")"), "\"product\" holds a control character"},
      {withProduct(R"("A\u0085B")"), "\"product\" holds a control character"},
      {withProduct(R"(" PUMP")"), "\"product\" begins or ends with a blank"},
      {withProduct(R"("PUMP ")"), "\"product\" begins or ends with a blank"},
      {withFingerprint(R"("1A2B3C4")"), fingerprint},
      {withFingerprint(R"("1A2B3C4D5")"), fingerprint},
      {withFingerprint(R"("0x1A2B3C4D")"), fingerprint},
      {withFingerprint(R"("1A2B3C4G")"), fingerprint},
      {withFingerprint(R"("+1A2B3C4")"), fingerprint},
      {withFingerprint("439041101"), fingerprint},
      {withVersion("0"), version},
      {withVersion("-3"), version},
      {withVersion("3.0"), version},
      {withVersion("3e0"), version},
      {withVersion("\"3\""), version},
      {withVersion("9007199254740993"), version},
      {withVersion("18446744073709551616"), version},
      {Line(R"(,"count":0)"), count},
      {Line(R"(,"count":-1)"), count},
      {Line(R"(,"count":2.5)"), count},
      {Line(R"(,"count":"5")"), count},
      {Line(R"(,"count":null)"), count},
      {Line(R"(,"valid_from":"2027-02-29")"), from},
      {Line(R"(,"valid_from":"1900-02-29")"), from},
      {Line(R"(,"valid_from":"2026-04-31")"), from},
      {Line(R"(,"valid_from":"2026-13-01")"), from},
      {Line(R"(,"valid_from":"2026-00-10")"), from},
      {Line(R"(,"valid_from":"2026-01-00")"), from},
      {Line(R"(,"valid_from":"2026-4-1")"), from},
      {Line(R"(,"valid_from":"2026/04/01")"), from},
      {Line(R"(,"valid_from":"2026-04-01T08:00")"), from},
      {Line(R"(,"valid_from":20260401)"), from},
      {Line(R"(,"valid_until":"2026-02-30")"), until},
      {Line(R"(,"valid_from":"2027-01-01","valid_until":"2026-12-31")"),
       "\"valid_until\" (2026-12-31) is before \"valid_from\" (2027-01-01)"},
      {Line(R"(,"stations":"line1")"), "\"stations\" is not a list of station IDs"},
      {Line(R"(,"stations":[])"), "\"stations\" is empty (leave it out to allow every station)"},
      {Line(R"(,"stations":["a",1])"), "station 2 of \"stations\" is not a string"},
      {Line(R"(,"stations":["a",""])"), "station 2 of \"stations\" is empty"},
      {Line(R"(,"stations":["a\nb"])"), "station 1 of \"stations\" holds a control character"},
      {Line(R"(,"stations":[")" + std::string(65, 's') + R"("])"),
       "station 1 of \"stations\" is 65 bytes long, longer than 64"},
      {Line(R"(,"rule_sha256":")" + kRuleHash.substr(1) + R"(")"), rule},
      {Line(R"(,"rule_sha256":")" + kRuleHash.substr(1) + R"(g")"), rule},
      {Line(R"(,"rule_sha256":12)"), rule},
  };
  // A refused line must give no manifest and set `why` to the whole expected message, not just a
  // prefix of it.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseManifest(c.line, why)) << c.line;
    EXPECT_EQ(why, c.why) << c.line;
  }
}

}  // namespace
}  // namespace px800::data
