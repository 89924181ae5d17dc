#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace px800::data {

// A serial-number rule: a small JSON file that travels with a job and says which bytes each
// chip gets, field by field, from the chip's number in a sequence, the day, the chip's unique
// ID, a list of prepared values and fixed bytes. The rule is pure data; the date and the UID
// come in with each chip, so rendering the same chip twice gives the same bytes.

enum class FieldKind { Counter, Const, Date, List, Uid, Check, Complement };

enum class FieldFormat {
  None,  // const and complement fields
  // counter
  BinLe,
  BinBe,
  BcdLe,
  BcdBe,
  Dec,
  HexUpper,
  HexLower,
  // date
  YymmddAscii,
  YymmddBcd,
  YywwAscii,
  YywwBcd,
  // list
  Text,
  Hex,
  // uid (and the CRC-32s of a check)
  Raw,
  Crc32Le,
  Crc32Be,
  Sha256,
  // check
  Crc16Le,
  Crc16Be,
  Luhn,
};

struct RuleDate {
  int Year = 2000;
  int Month = 1;
  int Day = 1;
};

using ChipUid = std::array<std::uint8_t, 12>;

struct RuleField {
  std::string Name;
  FieldKind Kind = FieldKind::Const;
  FieldFormat Format = FieldFormat::None;
  std::uint32_t Address = 0;
  std::size_t Width = 0;  // the bytes placed on the chip
  // counter: chip n gets Start + n * Step
  std::uint64_t Start = 0;
  std::uint64_t Step = 1;
  // const
  std::vector<std::uint8_t> Bytes;
  // list: the kept lines' bytes as placed, Width bytes each, in file order
  std::string ListFile;  // as the rule names it
  std::vector<std::uint8_t> ListItems;
  // check: the fields covered, in this order
  std::vector<std::string> Over;
  // complement: the field inverted
  std::string Of;

  std::size_t ListLines() const { return Width == 0 ? 0 : ListItems.size() / Width; }
};

struct SerialRule {
  std::string Name;        // the sequence the chips' numbers come from
  bool Overwrite = false;  // fields may lie over the object file's data
  std::vector<RuleField> Fields;

  bool ReadsUid() const;
  const RuleField* Counter() const;  // nullptr without one
  const RuleField* Find(std::string_view name) const;
  // How many chips the rule can number: the fewest of the counter's values that fit its width
  // and of each list's lines. Nothing when no field runs out within 64 bits.
  std::optional<std::uint64_t> Capacity() const;
  // The counter's value for chip number index; nothing without a counter or past 64 bits.
  std::optional<std::uint64_t> CounterValue(std::uint64_t index) const;
};

// The names a rule file gives the kinds and the formats, and the widths each format allows,
// for a person choosing them.
struct FormatChoice {
  std::string_view Name;
  FieldFormat Format = FieldFormat::None;
  std::size_t MinWidth = 0;
  std::size_t MaxWidth = 0;
};
std::string_view KindName(FieldKind kind);
// The formats a kind takes, in one order; none for const and complement fields.
std::vector<FormatChoice> FormatChoices(FieldKind kind);

struct RuleLoad {
  std::optional<SerialRule> Rule;
  std::string Error;  // empty when Rule holds the rule
};

// A rule from its JSON text. List files are read from folder. Numbers are JSON numbers or
// strings, decimal or "0x" hexadecimal. A list file is CSV when its name ends in ".csv" or the
// field gives a "column"; otherwise each line is one value. Unknown keys, kinds and formats
// are refused; every error names the field, and for a list file the file and the line.
RuleLoad ParseSerialRule(std::string_view json, const std::filesystem::path& folder);
// The rule in file, its list files beside it.
RuleLoad LoadSerialRule(const std::filesystem::path& file);

// The rule as text that changes with anything that changes a chip's bytes or the record (the
// sequence, a field's name, kind, format, address or width, a list's kept lines) and with
// nothing else: the source's key order, spacing and number notation, the list file's name,
// comments and blank lines leave it alone. The job fingerprint covers it.
std::string CanonicalRuleBytes(const SerialRule& rule);

// Whether the fields fit a chip whose flash is [flashStart, flashStart + flashSizeKB KiB) and
// whose flash image (image[0] at flashStart; bytes past its end count as erased) is
// flashImage: every field inside the flash, no two fields on the same byte, and, unless the
// rule may overwrite, no field over a byte of the object file (one other than 0xFF). Empty
// when they fit, else the first fault found, naming the fields and their ranges.
std::string CheckRulePlacement(const SerialRule& rule, std::uint32_t flashStart,
                               std::uint32_t flashSizeKB, std::span<const std::uint8_t> flashImage);

struct FieldBytes {
  std::string Name;
  std::uint32_t Address = 0;
  std::vector<std::uint8_t> Bytes;
};

struct ChipInputs {
  std::uint64_t Index = 0;     // the chip's number in the sequence, from 0
  std::optional<ChipUid> Uid;  // none when the chip's unique ID was not read
  RuleDate Date;
};

struct RenderResult {
  std::vector<FieldBytes> Fields;  // in rule order; empty on an error
  std::string Error;
};

// The bytes of every field for one chip. Checks and complements are worked out from the bytes
// of the fields they cover, wherever those stand in the rule.
RenderResult RenderRule(const SerialRule& rule, const ChipInputs& chip);

// The bytes for a person, one line per field: "sn @0x0800FFF0: 00 00 03 E8".
std::string DescribeBytes(const std::vector<FieldBytes>& fields);

// Whether the units can number chips by this rule themselves in stand-alone production: they
// keep one 32-bit binary counter with a 16-bit step. Empty when they can, else the reason.
std::string UnitWritable(const SerialRule& rule);

}  // namespace px800::data
