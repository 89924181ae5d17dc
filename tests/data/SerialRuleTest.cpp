/*
 * Tests serial rules from JSON text to bytes: parsing a rule against a folder of list files,
 * rendering each field for a chip index, unique ID and date, and describing the bytes. It also
 * covers where a rule lands in flash, the canonical bytes that identify a rule, how many chips a
 * rule can number, and whether units can number themselves. The fixture writes the list files
 * before each test and wraps field arrays in a rule object. Table tests name each case with
 * SCOPED_TRACE and compare bytes as spaced hex, so a failure prints readable values.
 */
#include "data/SerialRule.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::data {
namespace {

using namespace std::string_literals;

// Bytes written out as hex pairs, "E8 03 00 00", held in a string so that ASCII results can be
// written as text beside them.
std::string H(std::string_view hex) {
  // Takes hex pairs at a stride of 3 (two digits and one separator), so pairs must be split by
  // exactly one space, and the last pair needs nothing after it. For example "E8 03" gives 0xE8 at
  // i = 0 and 0x03 at i = 3.
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 3) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// A folder with the list files the rules name.
class SerialRuleTest : public ::testing::Test {
 protected:
  SerialRuleTest() {
    // A comment line, a blank line, a padded CRLF line and a quoted cell with a comma: the reader
    // must drop the first two and yield two lines, "alpha" and "be,ta", which the list cases index
    // as 0 and 1.
    dir.Write("names.txt", "# one name a line\n\n  alpha  \r\n\"be,ta\"\n");
    // Three notations of a MAC (colons, quoted lowercase dashes, dotted groups) must all read as
    // the same kind of 6-byte hex, and the second column mixes a plain cell with a quoted one
    // holding a comma.
    dir.Write(
        "macs.csv",
        "# mac,station\n00:1A:2B:3C:4D:5E, A\n\"00-1a-2b-3c-4d-5f\", \"B,1\"\n001A.2B3C.4D60,C\n");
    dir.Write("short.txt", "001A2B3C4D5E\n\n# a comment\n001A2B3C4D\n");
  }

  // The temp folder's own path, taken as the parent of a child path built with the folder's /
  // operator.
  std::filesystem::path Folder() const { return std::filesystem::path(dir / "x").parent_path(); }

  // The head goes in front of "fields", so a case can add top-level keys or replace the name; list
  // files are looked up in Folder().
  RuleLoad Parse(const std::string& fields, const std::string& head = R"("name": "board-sn")") {
    return ParseSerialRule("{" + head + R"(, "fields": [)" + fields + "]}", Folder());
  }

  SerialRule Rule(const std::string& fields) {
    RuleLoad load = Parse(fields);
    EXPECT_EQ(load.Error, "") << fields;
    // A failed parse has already shown up through the EXPECT above, and value_or returns an empty
    // rule so the table keeps running instead of dereferencing an empty optional.
    return load.Rule.value_or(SerialRule{});
  }

  test::TempDir dir;
};

// DescribeBytes writes one field with an empty name at address 0; cutting its fixed prefix leaves
// only the spaced hex of the bytes.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return DescribeBytes({{"", 0, bytes}}).substr(std::string(" @0x00000000: ").size());
}

// Lets an H(...) result or ASCII text be compared in the same hex form as rendered bytes.
std::string Hex(std::string_view bytes) {
  return Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Twelve bytes counting up from 0x00, so a raw read of width 4 gives 00 01 02 03; 12 is also the
// widest raw width allowed.
constexpr ChipUid kUid{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};

TEST_F(SerialRuleTest, EveryFormatGivesItsBytes) {
  struct Case {
    const char* what;
    std::string fields;
    std::uint64_t index;
    RuleDate date;
    std::string field;     // whose bytes are compared
    std::string expected;  // the bytes, or the words of the error when error is set
    bool error = false;
  };
  // These prefixes are left open: each case appends its own format keys and the closing brace.
  const std::string counter = R"({"name": "sn", "kind": "counter", "address": 0, )";
  const std::string date = R"({"name": "d", "kind": "date", "address": 0, "format": )";
  const std::string uid = R"({"name": "u", "kind": "uid", "address": 0, )";
  const std::string list = R"({"name": "l", "kind": "list", "address": 0, )";
  // Two const fields, "1234" at 0 and "56789" at 4, which the checks below cover.
  const std::string digits = R"({"name": "a", "kind": "const", "address": 0, "text": "1234"},
                                {"name": "b", "kind": "const", "address": 4, "text": "56789"})";
  // Used when a case has no date of its own: yymmdd gives "260307" and its ISO week is 10.
  const RuleDate day{2026, 3, 7};
  // Worked values: 1000 is 0x3E8, so bin-le gives E8 03 00 00. Index 3 with step 2 gives 0x1234 +
  // 6 = 0x123A, so bin-le gives 3A 12. Index 1 from 16777214 gives 0xFFFFFF. Index 1 from 40 with
  // step 2 gives 42, padded to "000042". Index 2 from 98 gives 100, which needs three digits where
  // a BCD byte holds two. 0x1234 complemented gives 0xEDCB. The luhn counter at index 1 is 39869 +
  // 2 = 39871.
  const Case cases[] = {
      {"bin-le", counter + R"("format": "bin-le", "width": 4, "start": 1000})", 0, day, "sn",
       H("E8 03 00 00")},
      {"bin-be", counter + R"("format": "bin-be", "width": 4, "start": "1000"})", 0, day, "sn",
       H("00 00 03 E8")},
      {"bin-le with a step", counter + R"("format": "bin-le", "width": 2, "start": "0x1234",
       "step": 2})",
       3, day, "sn", H("3A 12")},
      {"bin-be of 8 bytes", counter + R"("format": "bin-be", "width": 8,
       "start": "0x0102030405060708"})",
       0, day, "sn", H("01 02 03 04 05 06 07 08")},
      {"bin-le of 3 bytes", counter + R"("format": "bin-le", "width": 3, "start": 16777214})", 1,
       day, "sn", H("FF FF FF")},
      {"bin-le runs out", counter + R"("format": "bin-le", "width": 1, "start": 255})", 1, day,
       "sn", "counter 'sn' has run out: 256 does not fit 1 byte", true},
      {"bin-be past 64 bits", counter + R"("format": "bin-be", "width": 8,
       "start": 18446744073709551615})",
       1, day, "sn", "passes 64 bits", true},
      {"bcd-be", counter + R"("format": "bcd-be", "width": 3, "start": 123456})", 0, day, "sn",
       H("12 34 56")},
      {"bcd-le", counter + R"("format": "bcd-le", "width": 3, "start": 123456})", 0, day, "sn",
       H("56 34 12")},
      {"bcd-be zero-padded", counter + R"("format": "bcd-be", "width": 2, "start": 7})", 0, day,
       "sn", H("00 07")},
      {"bcd-le runs out", counter + R"("format": "bcd-le", "width": 1, "start": 98})", 2, day, "sn",
       "100 does not fit 2 BCD digits", true},
      {"dec", counter + R"("format": "dec", "width": 6, "start": 40, "step": 2})", 1, day, "sn",
       "000042"},
      {"dec runs out", counter + R"("format": "dec", "width": 6, "start": 999999})", 1, day, "sn",
       "counter 'sn' has run out: 1000000 does not fit 6 decimal digits", true},
      {"hex-upper", counter + R"("format": "hex-upper", "width": 4, "start": "0xBEEF"})", 0, day,
       "sn", "BEEF"},
      {"hex-lower", counter + R"("format": "hex-lower", "width": 6, "start": "0xBEEF"})", 0, day,
       "sn", "00beef"},
      {"yymmdd-ascii", date + R"("yymmdd-ascii"})", 0, day, "d", "260307"},
      {"yymmdd-bcd", date + R"("yymmdd-bcd"})", 0, day, "d", H("26 03 07")},
      {"yyww-ascii", date + R"("yyww-ascii"})", 0, day, "d", "2610"},
      // New Year's Day 2027 is a Friday: it ends week 53 of 2026, while its date is in 2027.
      {"yyww-ascii in the last week", date + R"("yyww-ascii"})", 0, {2027, 1, 1}, "d", "2653"},
      {"yyww-bcd in the last week", date + R"("yyww-bcd"})", 0, {2027, 1, 1}, "d", H("26 53")},
      {"yymmdd-ascii at the turn", date + R"("yymmdd-ascii"})", 0, {2027, 1, 1}, "d", "270101"},
      {"yyww of a December Monday in week 1",
       date + R"("yyww-ascii"})",
       0,
       {2024, 12, 30},
       "d",
       "2501"},
      {"no such day",
       date + R"("yymmdd-bcd"})",
       0,
       {2026, 2, 29},
       "d",
       "2026-02-29 is not a day",
       true},
      {"list text", list + R"("file": "names.txt", "format": "text", "width": 6})", 0, day, "l",
       "alpha\0"s},
      {"list text quoted and padded", list + R"("file": "names.txt", "format": "text",
       "width": 6, "pad": "0x20"})",
       1, day, "l", "be,ta "},
      {"list has no line left", list + R"("file": "names.txt", "format": "text", "width": 6})", 2,
       day, "l", "list 'l' has no line left (2 lines)", true},
      {"list hex with colons", list + R"("file": "macs.csv", "format": "hex", "width": 6})", 0, day,
       "l", H("00 1A 2B 3C 4D 5E")},
      {"list hex quoted with dashes", list + R"("file": "macs.csv", "format": "hex",
       "width": 6})",
       1, day, "l", H("00 1A 2B 3C 4D 5F")},
      {"list hex with dots", list + R"("file": "macs.csv", "format": "hex", "width": 6})", 2, day,
       "l", H("00 1A 2B 3C 4D 60")},
      // A comma inside double quotes is part of the cell.
      {"list of a second column", list + R"("file": "macs.csv", "column": 1, "format": "text",
       "width": 3})",
       1, day, "l", "B,1"},
      {"uid raw", uid + R"("format": "raw", "width": 4})", 0, day, "u", H("00 01 02 03")},
      {"uid crc32-le", uid + R"("format": "crc32-le"})", 0, day, "u", H("65 C9 70 92")},
      {"uid crc32-be", uid + R"("format": "crc32-be", "width": 4})", 0, day, "u", H("92 70 C9 65")},
      {"uid sha256", uid + R"("format": "sha256", "width": 32})", 0, day, "u",
       H("FF F3 A9 BC DD 37 36 3D 70 3C 1C 4F 95 12 53 36 "
         "86 15 78 68 F0 D4 F1 6A 0F 02 D0 F1 DA 24 F9 A2")},
      {"uid sha256 cut", uid + R"("format": "sha256", "width": 3})", 0, day, "u", H("FF F3 A9")},
      // The check stands before the fields it covers and takes them in its own order.
      {"crc16-be",
       R"({"name": "c", "kind": "check", "address": 9, "format": "crc16-be",
       "over": ["a", "b"]}, )" +
           digits,
       0, day, "c", H("29 B1")},
      {"crc16-le", digits + R"(, {"name": "c", "kind": "check", "address": 9,
       "format": "crc16-le", "over": ["a", "b"]})",
       0, day, "c", H("B1 29")},
      {"crc16 in the other order", digits + R"(, {"name": "c", "kind": "check", "address": 9,
       "format": "crc16-be", "over": ["b", "a"]})",
       0, day, "c", H("4C B7")},
      {"crc32-le", digits + R"(, {"name": "c", "kind": "check", "address": 9,
       "format": "crc32-le", "over": ["a", "b"]})",
       0, day, "c", H("26 39 F4 CB")},
      {"crc32-be", digits + R"(, {"name": "c", "kind": "check", "address": 9,
       "format": "crc32-be", "over": ["a", "b"]})",
       0, day, "c", H("CB F4 39 26")},
      // "7992739871" with a dash among the digits, and the counter's part from its value.
      {"luhn", R"({"name": "a", "kind": "const", "address": 0, "text": "79927-"},
       {"name": "sn", "kind": "counter", "address": 6, "format": "dec", "width": 5,
       "start": 39869, "step": 2},
       {"name": "c", "kind": "check", "address": 11, "format": "luhn", "over": ["a", "sn"]})",
       1, day, "c", "3"},
      {"complement", counter + R"("format": "bin-be", "width": 2, "start": "0x1234"},
       {"name": "inv", "kind": "complement", "address": 2, "of": "sn"})",
       0, day, "inv", H("ED CB")},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels every failure inside this iteration with the case's name.
    SCOPED_TRACE(c.what);
    const SerialRule rule = Rule(c.fields);
    // ChipInputs holds the index, the optional unique ID and the date, in that order.
    const RenderResult result = RenderRule(rule, {c.index, kUid, c.date});
    // An error is matched by substring, and a failed render must return no fields at all rather
    // than the ones made before the failure.
    if (c.error) {
      EXPECT_NE(result.Error.find(c.expected), std::string::npos) << result.Error;
      EXPECT_TRUE(result.Fields.empty());
      continue;
    }
    ASSERT_EQ(result.Error, "");
    // Every field in the result, not only the compared one, must appear in the rule's order with
    // its declared width. This covers checks and dates, which have no width key.
    ASSERT_EQ(result.Fields.size(), rule.Fields.size());
    for (std::size_t i = 0; i < rule.Fields.size(); ++i) {
      EXPECT_EQ(result.Fields[i].Name, rule.Fields[i].Name);
      EXPECT_EQ(result.Fields[i].Bytes.size(), rule.Fields[i].Width);
      // Only the field the case names has its bytes compared.
      if (result.Fields[i].Name == c.field) {
        EXPECT_EQ(Hex(result.Fields[i].Bytes), Hex(c.expected));
      }
    }
  }
}

// A uid field makes the rule read the unique ID, and rendering without one must fail, naming the
// field and the missing ID.
TEST_F(SerialRuleTest, AChipWithoutItsUniqueIdIsRefused) {
  const SerialRule rule = Rule(R"({"name": "u", "kind": "uid", "address": 0, "format": "raw",
                                   "width": 12})");
  EXPECT_TRUE(rule.ReadsUid());
  const RenderResult result = RenderRule(rule, {0, std::nullopt, {2026, 1, 1}});
  EXPECT_NE(result.Error.find("'u'"), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find("unique ID"), std::string::npos) << result.Error;
}

TEST_F(SerialRuleTest, DescribedBytesNameEachFieldAndItsAddress) {
  // The const bytes are written with stray spaces and mixed case, and they must still render as
  // four bytes in uppercase.
  const SerialRule rule = Rule(R"({"name": "sn", "kind": "counter", "address": "0x0800FFF0",
       "format": "bin-be", "width": 4, "start": 1000},
      {"name": "tag", "kind": "const", "address": "0x0800FFF4", "bytes": " de AD  be EF "})");
  const RenderResult result = RenderRule(rule, {0, std::nullopt, {2026, 1, 1}});
  // Each field becomes "name @0x" plus an eight-digit uppercase address, then its bytes, with
  // fields joined by newlines and no newline at the end.
  EXPECT_EQ(DescribeBytes(result.Fields),
            "sn @0x0800FFF0: 00 00 03 E8\ntag @0x0800FFF4: DE AD BE EF");
}

// Each case must leave the load without a rule and with every listed word in its error, usually
// the field's quoted name, the bad value and the allowed range. A document cut off mid-object is
// refused as "not JSON".
TEST_F(SerialRuleTest, RefusedRulesSayWhy) {
  dir.Write("long.txt", "short\nmuch too long\n");
  struct Case {
    const char* what;
    std::string fields;
    std::vector<std::string> words;
  };
  const std::string sn = R"({"name": "sn", "kind": "counter", "address": 0, )";
  // Formats belong to a kind, so a date format on a counter is an unknown format. Widths have
  // bounds: binary 1 to 8, decimal 1 to 20, raw uid 1 to 12. Fixed-width formats refuse a
  // different width: yymmdd-bcd takes 3 bytes, not 6. Each field's range is checked against the
  // 32-bit address space: 4 bytes from 0xFFFFFFFE run past it.
  const Case cases[] = {
      {"unknown kind",
       R"({"name": "sn", "kind": "serial", "address": 0})",
       {"'sn'", "unknown kind", "serial"}},
      {"unknown key",
       sn + R"("format": "dec", "width": 4, "colour": "red"})",
       {"'sn'", "unknown key", "colour"}},
      {"key of another kind",
       sn + R"("format": "dec", "width": 4, "text": "x"})",
       {"'sn'", "unknown key", "text"}},
      {"unknown format",
       sn + R"("format": "bin", "width": 4})",
       {"'sn'", "unknown format", "\"bin\"", "bin-le"}},
      {"format of another kind",
       sn + R"("format": "yyww-bcd", "width": 2})",
       {"'sn'", "unknown format", "yyww-bcd"}},
      {"binary too wide", sn + R"("format": "bin-le", "width": 9})", {"'sn'", "width 9", "1 to 8"}},
      // A number past what JSON numbers hold here is a refusal, not an exception.
      {"number past 64 bits",
       sn + R"("format": "dec", "width": 4, "start": 1E400})",
       {"not JSON", "overflow"}},
      {"decimal too wide",
       sn + R"("format": "dec", "width": 21})",
       {"'sn'", "width 21", "1 to 20"}},
      {"raw uid too wide",
       R"({"name": "u", "kind": "uid", "address": 0, "format": "raw",
       "width": 13})",
       {"'u'", "width 13", "1 to 12"}},
      {"fixed width contradicted",
       R"({"name": "d", "kind": "date", "address": 0,
       "format": "yymmdd-bcd", "width": 6})",
       {"'d'", "width 6", "3 bytes"}},
      {"no width", sn + R"("format": "hex-upper"})", {"'sn'", "\"width\""}},
      {"negative start",
       sn + R"("format": "bin-le", "width": 8, "start": -1})",
       {"'sn'", "start", "-1"}},
      {"zero step", sn + R"("format": "dec", "width": 4, "step": 0})", {"'sn'", "step"}},
      {"start does not fit",
       sn + R"("format": "dec", "width": 6, "start": 1000000})",
       {"'sn'", "1000000", "6 decimal digits"}},
      {"a key given twice",
       sn + R"("format": "dec", "width": 4, "address": 8})",
       {"\"address\" twice"}},
      {"address past 32 bits",
       R"({"name": "sn", "kind": "counter", "address": "0x100000000",
       "format": "dec", "width": 4})",
       {"'sn'", "address", "0x100000000"}},
      {"address not a number",
       R"({"name": "sn", "kind": "counter", "address": "0x8G",
       "format": "dec", "width": 4})",
       {"'sn'", "address", "0x8G"}},
      {"negative address",
       R"({"name": "sn", "kind": "counter", "address": -4,
       "format": "dec", "width": 4})",
       {"'sn'", "address", "-4"}},
      {"past the end of the address space",
       R"({"name": "sn", "kind": "counter",
       "address": "0xFFFFFFFE", "format": "dec", "width": 4})",
       {"'sn'", "0xFFFFFFFE", "address space"}},
      {"two counters",
       R"({"name": "a", "kind": "counter", "address": 0, "format": "dec",
       "width": 4}, {"name": "b", "kind": "counter", "address": 8, "format": "dec", "width": 4})",
       {"'a'", "'b'", "counters"}},
      {"duplicate name",
       R"({"name": "x", "kind": "const", "address": 0, "text": "A"},
       {"name": "x", "kind": "const", "address": 8, "text": "B"})",
       {"'x'", "two fields"}},
      {"check over a missing field",
       R"({"name": "c", "kind": "check", "address": 0,
       "format": "crc16-le", "over": ["nope"]})",
       {"'c'", "'nope'", "does not have"}},
      {"check over itself",
       R"({"name": "c", "kind": "check", "address": 0,
       "format": "luhn", "over": ["c"]})",
       {"'c'", "itself"}},
      {"complement of a check",
       R"({"name": "a", "kind": "const", "address": 0, "text": "1"},
       {"name": "c", "kind": "check", "address": 1, "format": "luhn", "over": ["a"]},
       {"name": "inv", "kind": "complement", "address": 2, "of": "c"})",
       {"'inv'", "'c'", "check"}},
      {"complement of another width",
       R"({"name": "a", "kind": "const", "address": 0,
       "bytes": "01 02"}, {"name": "inv", "kind": "complement", "address": 2, "of": "a",
       "width": 4})",
       {"'inv'", "'a'", "2 bytes"}},
      {"list line of the wrong length",
       R"({"name": "mac", "kind": "list", "address": 0,
       "file": "short.txt", "format": "hex", "width": 6})",
       {"'mac'", "short.txt line 4", "5 bytes, not 6"}},
      {"list line too long",
       R"({"name": "tag", "kind": "list", "address": 0,
       "file": "long.txt", "format": "text", "width": 6})",
       {"'tag'", "long.txt line 2", "much too long"}},
      {"list column missing",
       R"({"name": "mac", "kind": "list", "address": 0,
       "file": "macs.csv", "column": 2, "format": "text", "width": 6})",
       {"'mac'", "macs.csv line 2", "column 2"}},
      {"missing list file",
       R"({"name": "mac", "kind": "list", "address": 0,
       "file": "missing.txt", "format": "hex", "width": 6})",
       {"'mac'", "missing.txt"}},
      {"absolute list file",
       R"({"name": "mac", "kind": "list", "address": 0,
       "file": "/etc/macs.txt", "format": "hex", "width": 6})",
       {"'mac'", "/etc/macs.txt", "relative"}},
      {"pad on a hex list",
       R"({"name": "mac", "kind": "list", "address": 0,
       "file": "macs.csv", "format": "hex", "width": 6, "pad": 32})",
       {"'mac'", "pad"}},
      {"text GBK cannot hold",
       R"({"name": "logo", "kind": "const", "address": 0,
       "text": "ok 😀"})",
       {"'logo'", "😀", "GBK"}},
      {"bytes that are not hex",
       R"({"name": "tag", "kind": "const", "address": 0,
       "bytes": "DE AD BEEF"})",
       {"'tag'", "BEEF"}},
      {"no fields", "", {"\"fields\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parse adds no file contents of its own: list files come only from the fixture and long.txt.
    const RuleLoad load = Parse(c.fields);
    EXPECT_FALSE(load.Rule.has_value());
    for (const std::string& word : c.words) {
      EXPECT_NE(load.Error.find(word), std::string::npos)
          << "\"" << word << "\" in: " << load.Error;
    }
  }
  // The rule itself.
  EXPECT_NE(ParseSerialRule("{\"name\": \"sn\", ", Folder()).Error.find("not JSON"),
            std::string::npos);
  // An unknown key at the top level is refused and quoted, just as unknown keys inside a field
  // are.
  EXPECT_NE(Parse("", R"("name": "sn", "owner": "me")").Error.find("\"owner\""), std::string::npos);
  // An empty rule name is refused.
  EXPECT_NE(Parse("", R"("name": "")").Error.find("name"), std::string::npos);
}

TEST_F(SerialRuleTest, ARuleFileReadsItsListsBesideIt) {
  // Write returns the path of the file it made; the rule's list is named by a relative path.
  const std::string rule = dir.Write("rule.json", R"({"name": "board-sn", "fields": [
      {"name": "mac", "kind": "list", "address": 0, "file": "macs.csv", "format": "hex",
       "width": 6}]})");
  // LoadSerialRule looks for list files beside the rule file; macs.csv has 3 data lines once its
  // comment line is dropped.
  const RuleLoad load = LoadSerialRule(rule);
  ASSERT_EQ(load.Error, "");
  EXPECT_EQ(load.Rule->Fields.at(0).ListLines(), 3u);
  // The error for a missing rule file names that file.
  EXPECT_NE(LoadSerialRule(dir / "none.json").Error.find("none.json"), std::string::npos);
}

TEST_F(SerialRuleTest, PlacementOnTheChip) {
  struct Case {
    const char* what;
    std::string head;
    std::string fields;
    std::vector<std::string> words;  // none when the rule fits
  };
  const std::string plain = R"("name": "board-sn")";
  const std::string overwrite = R"("name": "board-sn", "overwrite": true)";
  // Every case places this 4-byte counter, appending only its address.
  const std::string sn = R"({"name": "sn", "kind": "counter", "format": "bin-le", "width": 4, )";
  // Ranges are reported with both ends included, and the flash is 0x08000000-0x0800FFFF. Four
  // bytes at 0x0800FFFC end exactly at 0x0800FFFF. Four bytes at 0x0800FFFD reach 0x08010000.
  // Fields at 0x0800FFF0 and 0x0800FFF3 share one byte, while 0x0800FFF4 just touches. The image
  // covers 0x08000000-0x08000FFF, so a field at 0x08000FFE lands on its last two bytes and is
  // refused unless overwrite is true.
  const Case cases[] = {
      {"at the end of the flash", plain, sn + R"("address": "0x0800FFFC"})", {}},
      {"past the end of the flash",
       plain,
       sn + R"("address": "0x0800FFFD"})",
       {"'sn'", "0x0800FFFD-0x08010000", "0x08000000-0x0800FFFF"}},
      {"below the flash",
       plain,
       sn + R"("address": "0x07FFFFFE"})",
       {"'sn'", "0x07FFFFFE-0x08000001", "outside"}},
      {"two fields overlapping",
       plain,
       sn + R"("address": "0x0800FFF0"}, {"name": "inv", "kind": "complement",
       "address": "0x0800FFF3", "of": "sn"})",
       {"'sn'", "0x0800FFF0-0x0800FFF3", "'inv'", "0x0800FFF3-0x0800FFF6", "overlap"}},
      {"two fields side by side",
       plain,
       sn + R"("address": "0x0800FFF0"}, {"name": "inv", "kind": "complement",
       "address": "0x0800FFF4", "of": "sn"})",
       {}},
      {"over the object file's data",
       plain,
       sn + R"("address": "0x08000FFE"})",
       {"'sn'", "0x08000FFE-0x08001001", "data at 0x08000FFE", "overwrite"}},
      {"over the object file's data, allowed", overwrite, sn + R"("address": "0x08000FFE"})", {}},
      {"past the image, on erased flash", plain, sn + R"("address": "0x08001000"})", {}},
  };
  // The object file fills the first 4 KiB of a 64-KiB flash.
  const std::vector<std::uint8_t> image(0x1000, 0x00);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RuleLoad load = Parse(c.fields, c.head);
    // Every rule here parses; only its placement is under test.
    ASSERT_EQ(load.Error, "");
    // The arguments are the flash start, the flash size in KiB and the object file's image. An
    // empty string means the rule fits.
    const std::string error = CheckRulePlacement(*load.Rule, 0x08000000, 64, image);
    if (c.words.empty()) {
      EXPECT_EQ(error, "");
    }
    for (const std::string& word : c.words) {
      EXPECT_NE(error.find(word), std::string::npos) << "\"" << word << "\" in: " << error;
    }
  }
}

TEST_F(SerialRuleTest, CanonicalBytesFollowWhatTheChipsGet) {
  const std::string rule = R"({"name": "board-sn", "overwrite": false, "fields": [
      {"name": "sn", "kind": "counter", "address": "0x0800FFF0", "format": "bcd-be",
       "width": 4, "start": 100},
      {"name": "mac", "kind": "list", "address": "0x0800FFE0", "file": "%s", "format": "hex",
       "width": 6},
      {"name": "c", "kind": "check", "address": "0x0800FFF8", "format": "crc16-le",
       "over": ["sn", "mac"]}]})";
  // Writes the list under the given name, points "%s" at it and parses. A failed parse gives "" so
  // the comparisons fail instead of dereferencing an empty rule.
  const auto canonical = [&](std::string text, const std::string& list, std::string_view lines) {
    dir.Write(list, lines);
    text.replace(text.find("%s"), 2, list);
    const RuleLoad load = ParseSerialRule(text, Folder());
    EXPECT_EQ(load.Error, "") << text;
    return load.Rule ? CanonicalRuleBytes(*load.Rule) : "";
  };
  const std::string macs = "00:1A:2B:3C:4D:5E\n00:1A:2B:3C:4D:5F\n";
  // The reference: two MAC lines in a.txt.
  const std::string base = canonical(rule, "a.txt", macs);

  // Keys in another order, other spacing, other notation for the same numbers, the list under
  // another name with a comment and a blank line, the step written out at its default.
  const std::string same = R"({ "fields":[ {"start":"0x64","width":4,"format":"bcd-be",
    "address":134283248,"kind":"counter","name":"sn","step":1},
    {"width":"6","format":"hex","file":"%s","address":"0x0800ffe0","kind":"list","name":"mac"},
    {"over":["sn","mac"],"format":"crc16-le","address":"0x0800FFF8","kind":"check","name":"c"}
    ],"name":"board-sn"})";
  // 0x64 is 100 and 134283248 is 0x0800FFF0, and the width is written as a string. The list is now
  // b.txt with a comment, a blank line, CRLF and other notations. The bytes must still match, so
  // they follow the values and list lines, not how they were written or the list's file name.
  EXPECT_EQ(canonical(same, "b.txt", "# macs\n\n001A2B3C4D5E\r\n00-1A-2B-3C-4D-5F\n"), base);

  // Each entry makes one change, and the canonical bytes must differ from the reference for every
  // one of them.
  const struct {
    const char* what;
    std::string from, to;
    std::string lines;
  } changes[] = {
      {"an address", "0x0800FFF0", "0x0800FFF4", macs},
      {"a start", "\"start\": 100", "\"start\": 101", macs},
      {"a format", "bcd-be", "bin-be", macs},
      {"the order a check covers", R"(["sn", "mac"])", R"(["mac", "sn"])", macs},
      {"the sequence", "board-sn", "board-sm", macs},
      {"overwrite", "false", "true", macs},
      {"a list line", "", "", "00:1A:2B:3C:4D:5E\n00:1A:2B:3C:4D:60\n"},
      {"a list line more", "", "", macs + "00:1A:2B:3C:4D:60\n"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    std::string text = rule;
    // Only the first match is replaced, which hits the intended spot for each "from". An empty
    // "from" leaves the rule as it is, so only the list lines differ.
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    EXPECT_NE(canonical(text, "c.txt", c.lines), base);
  }
}

TEST_F(SerialRuleTest, CapacityIsWhereRenderingStops) {
  struct Case {
    const char* what;
    std::string fields;
    std::optional<std::uint64_t> capacity;
  };
  // Worked capacities: 990, 993, 996 and 999 fit 3 digits, so 4. 65530 to 65535 fit 2 bytes, so 6.
  // 90 and 95 fit one BCD byte, so 2. 0xA to 0xF fit one hex digit, so 6. The counter allows 10
  // (990 to 999), but macs.csv has 3 lines, so 3. From 1, a 64-bit counter reaches 2^64 - 1 after
  // 2^64 - 1 values.
  const Case cases[] = {
      {"decimal counter", R"({"name": "sn", "kind": "counter", "address": 0, "format": "dec",
       "width": 3, "start": 990, "step": 3})",
       4},  // 990, 993, 996, 999
      {"binary counter", R"({"name": "sn", "kind": "counter", "address": 0, "format": "bin-le",
       "width": 2, "start": 65530})",
       6},
      {"BCD counter", R"({"name": "sn", "kind": "counter", "address": 0, "format": "bcd-le",
       "width": 1, "start": 90, "step": 5})",
       2},
      {"hex counter", R"({"name": "sn", "kind": "counter", "address": 0, "format": "hex-upper",
       "width": 1, "start": 10})",
       6},
      {"the shorter list", R"({"name": "sn", "kind": "counter", "address": 0, "format": "dec",
       "width": 3, "start": 990},
       {"name": "mac", "kind": "list", "address": 8, "file": "macs.csv", "format": "hex",
       "width": 6})",
       3},
      {"a 64-bit counter from 1", R"({"name": "sn", "kind": "counter", "address": 0,
       "format": "bin-be", "width": 8, "start": 1})",
       18446744073709551615u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SerialRule rule = Rule(c.fields);
    ASSERT_EQ(rule.Capacity(), c.capacity);
    // The last index inside the capacity must render.
    const ChipInputs last{*c.capacity - 1, std::nullopt, {2026, 1, 1}};
    EXPECT_EQ(RenderRule(rule, last).Error, "");
    // The first index past the capacity must fail, except in the 64-bit case, where that index is
    // left unchecked.
    if (*c.capacity != 18446744073709551615u) {
      EXPECT_NE(RenderRule(rule, {*c.capacity, std::nullopt, {2026, 1, 1}}).Error, "");
    }
  }
  // Nothing runs out: a 64-bit counter from 0 counts past what an index can say.
  EXPECT_EQ(Rule(R"({"name": "sn", "kind": "counter", "address": 0, "format": "bin-le",
                     "width": 8})")
                .Capacity(),
            std::nullopt);
  // Index 1 is 0xFFFFFFFFFFFFFFF0 + 8. Index 2 would pass 2^64, so CounterValue gives nullopt
  // instead of wrapping round.
  const SerialRule big = Rule(R"({"name": "sn", "kind": "counter", "address": 0,
      "format": "bin-le", "width": 8, "start": "0xFFFFFFFFFFFFFFF0", "step": 8})");
  EXPECT_EQ(big.CounterValue(1), 0xFFFFFFFFFFFFFFF8u);
  EXPECT_EQ(big.CounterValue(2), std::nullopt);
}

TEST_F(SerialRuleTest, WhatTheUnitsCanNumberThemselves) {
  struct Case {
    const char* what;
    std::string fields;
    std::vector<std::string> words;  // none when the units can
  };
  const std::string counter = R"({"name": "sn", "kind": "counter", "address": 0, )";
  // Among these cases, only a rule with a single 4-byte binary counter and a step of at most 65535
  // passes. Decimal counters, 2-byte counters, lists and a second field are each refused with a
  // reason that names them.
  const Case cases[] = {
      {"binary, 4 bytes",
       counter + R"("format": "bin-be", "width": 4, "step": 65535,
       "start": 4294967295})",
       {}},
      {"a step too large",
       counter + R"("format": "bin-le", "width": 4, "step": 65536})",
       {"'sn'", "65536"}},
      {"decimal", counter + R"("format": "dec", "width": 4})", {"'sn'", "dec"}},
      {"2 bytes", counter + R"("format": "bin-le", "width": 2})", {"'sn'", "2 bytes"}},
      {"a list",
       R"({"name": "mac", "kind": "list", "address": 0, "file": "macs.csv",
       "format": "hex", "width": 6})",
       {"'mac'", "list"}},
      {"two fields",
       counter + R"("format": "bin-le", "width": 4},
       {"name": "inv", "kind": "complement", "address": 4, "of": "sn"})",
       {"2 fields"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // UnitWritable returns "" when the units can number themselves; otherwise it returns the
    // reason.
    const std::string reason = UnitWritable(Rule(c.fields));
    if (c.words.empty()) {
      EXPECT_EQ(reason, "");
    }
    for (const std::string& word : c.words) {
      EXPECT_NE(reason.find(word), std::string::npos) << "\"" << word << "\" in: " << reason;
    }
  }
}

}  // namespace
}  // namespace px800::data
