/*
 * Reads a JSON serial-number rule into a SerialRule, checks it against a chip's flash, and renders
 * each chip's field bytes. ParseSerialRule refuses repeated keys and reads each field through
 * FieldReader: name, kind, allowed keys, address, format and width, then the keys of its kind,
 * loading list files relative to the rule's folder. Only once every field is read does it resolve
 * check and complement references and complement widths. RenderRule fills plain fields from the
 * chip's index, date and unique ID first, then checks and complements from those bytes, so a
 * derived field may stand before the fields it covers. kFormats is the single table behind format
 * names, allowed widths and the choices offered to callers; errors travel as message strings, and
 * an empty string means success.
 */
#include "data/SerialRule.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/Checksums.hpp"
#include "data/FileIo.hpp"
#include "data/Gbk.hpp"
#include "data/Utf8Path.hpp"

namespace px800::data {
namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Also stands for "no limit": CounterMost returns it once a width holds every 64-bit value, and
// callers pass it to ToNumber to accept any 64-bit number.
constexpr std::uint64_t kMost64 = std::numeric_limits<std::uint64_t>::max();
// A const or list field of prepared bytes (a key, a certificate's digest) is small; a width
// past one block of the wire is a typing error, not a field.
constexpr std::size_t kMostPreparedBytes = 4096;

// Pairs a kind with the word a rule gives in "kind", which messages also use.
struct KindName {
  FieldKind Kind;
  std::string_view Name;
};
// FieldReader matches "kind" against these words, and KindText maps back; the unknown-kind message
// repeats the same words by hand.
constexpr KindName kKinds[] = {
    {FieldKind::Counter, "counter"},
    {FieldKind::Const, "const"},
    {FieldKind::Date, "date"},
    {FieldKind::List, "list"},
    {FieldKind::Uid, "uid"},
    {FieldKind::Check, "check"},
    {FieldKind::Complement, "complement"},
};

// The formats each kind takes and the widths each allows; a format of one width needs no
// "width" in the rule.
struct FormatName {
  FieldKind Kind;
  std::string_view Name;
  FieldFormat Format;
  std::size_t MinWidth;
  std::size_t MaxWidth;
};
// Searched by kind and name together, so one name may serve two kinds ("crc32-le" for a uid and
// for a check) without clashing. When MinWidth equals MaxWidth the width is fixed and may be left
// out; the list formats are capped at kMostPreparedBytes.
constexpr FormatName kFormats[] = {
    {FieldKind::Counter, "bin-le", FieldFormat::BinLe, 1, 8},
    {FieldKind::Counter, "bin-be", FieldFormat::BinBe, 1, 8},
    {FieldKind::Counter, "bcd-le", FieldFormat::BcdLe, 1, 8},
    {FieldKind::Counter, "bcd-be", FieldFormat::BcdBe, 1, 8},
    {FieldKind::Counter, "dec", FieldFormat::Dec, 1, 20},
    {FieldKind::Counter, "hex-upper", FieldFormat::HexUpper, 1, 16},
    {FieldKind::Counter, "hex-lower", FieldFormat::HexLower, 1, 16},
    {FieldKind::Date, "yymmdd-ascii", FieldFormat::YymmddAscii, 6, 6},
    {FieldKind::Date, "yymmdd-bcd", FieldFormat::YymmddBcd, 3, 3},
    {FieldKind::Date, "yyww-ascii", FieldFormat::YywwAscii, 4, 4},
    {FieldKind::Date, "yyww-bcd", FieldFormat::YywwBcd, 2, 2},
    {FieldKind::List, "text", FieldFormat::Text, 1, kMostPreparedBytes},
    {FieldKind::List, "hex", FieldFormat::Hex, 1, kMostPreparedBytes},
    {FieldKind::Uid, "raw", FieldFormat::Raw, 1, 12},
    {FieldKind::Uid, "crc32-le", FieldFormat::Crc32Le, 4, 4},
    {FieldKind::Uid, "crc32-be", FieldFormat::Crc32Be, 4, 4},
    {FieldKind::Uid, "sha256", FieldFormat::Sha256, 1, 32},
    {FieldKind::Check, "crc16-le", FieldFormat::Crc16Le, 2, 2},
    {FieldKind::Check, "crc16-be", FieldFormat::Crc16Be, 2, 2},
    {FieldKind::Check, "crc32-le", FieldFormat::Crc32Le, 4, 4},
    {FieldKind::Check, "crc32-be", FieldFormat::Crc32Be, 4, 4},
    {FieldKind::Check, "luhn", FieldFormat::Luhn, 1, 1},
};

// The keys a field of each kind may have besides "name", "kind" and "address".
std::vector<std::string_view> KindKeys(FieldKind kind) {
  // Any key outside this list and the three common ones makes FieldReader::Read refuse the field,
  // so a misspelt key is an error and never a silent default.
  switch (kind) {
    case FieldKind::Counter:
      return {"format", "width", "start", "step"};
    case FieldKind::Const:
      return {"text", "bytes", "width"};
    case FieldKind::Date:
      return {"format", "width"};
    case FieldKind::List:
      return {"file", "column", "format", "width", "pad"};
    case FieldKind::Uid:
      return {"format", "width"};
    case FieldKind::Check:
      return {"format", "over", "width"};
    case FieldKind::Complement:
      return {"of", "width"};
  }
  // Reached only for a value outside the enumerators, which then allows no extra key.
  return {};
}

std::string_view KindText(FieldKind kind) {
  for (const KindName& k : kKinds) {
    if (k.Kind == kind) return k.Name;
  }
  // "field" is the word used for a kind value that is not in the table.
  return "field";
}

// Null when the pair is not in kFormats, which FormatText shows as "none".
const FormatName* FindFormat(FieldKind kind, FieldFormat format) {
  for (const FormatName& f : kFormats) {
    if (f.Kind == kind && f.Format == format) return &f;
  }
  return nullptr;
}

std::string_view FormatText(FieldKind kind, FieldFormat format) {
  const FormatName* f = FindFormat(kind, format);
  return f ? f->Name : std::string_view("none");
}

// These kinds take their bytes from other fields: RenderRule renders them in a second pass, and
// CheckReference refuses them as targets, so that one pass is enough.
bool Derived(FieldKind kind) {
  return kind == FieldKind::Check || kind == FieldKind::Complement;
}

// A value of the rule as it was written, short enough for a message.
std::string Shown(const Json& value) {
  // Dumped compactly, with invalid UTF-8 replaced instead of throwing, because a rule's strings
  // reach messages unchecked. Example: a dumped text of 60 characters, its quotes included,
  // becomes its first 37 characters plus "...", 40 in all.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

std::string RangeText(std::uint64_t first, std::uint64_t last) {
  return fmt::format("0x{:08X}-0x{:08X}", first, last);
}

// Example: bytes 0A FF with between " " give "0A FF"; CanonicalRuleBytes passes "" and gets
// "0AFF".
std::string HexText(std::span<const std::uint8_t> bytes, std::string_view between) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += between;
    text += fmt::format("{:02X}", bytes[i]);
  }
  return text;
}

// A name a person can read in a message and a record: not empty, no control characters.
bool Printable(std::string_view text) {
  // Refuses only C0 controls and DEL; bytes from 0x80 up pass, so UTF-8 names are accepted.
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Only space and tab count as blanks; ReadListItems strips a CR before it trims.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Returns -1 for anything that is not a hex digit, and callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON number, or a string holding a decimal or "0x" hexadecimal one; nothing for anything
// else or a number above most.
std::optional<std::uint64_t> ToNumber(const Json& value, std::uint64_t most) {
  std::uint64_t number = 0;
  // Negative and fractional JSON numbers are not unsigned, so they reach the last branch and give
  // nothing.
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    int base = 10;
    // The prefix is taken only when digits follow it; a bare "0x" stays decimal and fails because
    // parsing stops at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
      base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // from_chars refuses signs, blanks and values past 64 bits, and the whole remaining text must
    // be used: "12ab" gives nothing, "0x1F" gives 31.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Example: "0x100" with most 0xFF parses to 256 and then gives nothing.
  if (number > most) return std::nullopt;
  return number;
}

// The largest value a counter of this format writes in width bytes.
std::uint64_t CounterMost(FieldFormat format, std::size_t width) {
  // Only reached below each case's cutoff, so the product stays within 64 bits; the largest is
  // 10^19, for a 19-digit decimal.
  const auto power = [](std::uint64_t base, std::size_t exponent) {
    std::uint64_t value = 1;
    for (std::size_t i = 0; i < exponent; ++i) value *= base;
    return value;
  };
  // Each case gives base^digits - 1, or the full 64-bit range once the width holds it all.
  // Example: bin-le width 2 gives 65535, bcd-be width 2 (four digits) 9999, dec width 3 999, hex
  // width 4 65535.
  switch (format) {
    case FieldFormat::BinLe:
    case FieldFormat::BinBe:
      return width >= 8 ? kMost64 : power(256, width) - 1;
    case FieldFormat::BcdLe:
    case FieldFormat::BcdBe:
      return width >= 9 ? kMost64 : power(10, 2 * width) - 1;
    case FieldFormat::Dec:
      return width >= 20 ? kMost64 : power(10, width) - 1;
    case FieldFormat::HexUpper:
    case FieldFormat::HexLower:
      return width >= 16 ? kMost64 : power(16, width) - 1;
    // Formats that are not counters hold nothing; ReadFormat gives counters only counter formats.
    default:
      return 0;
  }
}

// What a counter's width holds, for the message when a value no longer fits.
std::string CounterRoom(FieldFormat format, std::size_t width) {
  // The BCD text is always plural, since one byte holds two digits: width 1 gives "2 BCD digits".
  const char* plural = width == 1 ? "" : "s";
  switch (format) {
    case FieldFormat::BcdLe:
    case FieldFormat::BcdBe:
      return fmt::format("{} BCD digits", 2 * width);
    case FieldFormat::Dec:
      return fmt::format("{} decimal digit{}", width, plural);
    case FieldFormat::HexUpper:
    case FieldFormat::HexLower:
      return fmt::format("{} hex digit{}", width, plural);
    default:
      return fmt::format("{} byte{}", width, plural);
  }
}

// The counter's value for chip number index; nothing past 64 bits.
std::optional<std::uint64_t> CounterAt(const RuleField& counter, std::uint64_t index) {
  // Index is compared with the largest index whose value still fits, (2^64-1 - Start) / Step, so
  // the product and the sum below never wrap. With Step 0 every index gives Start. Example: Start
  // 10, Step 3, index 4 gives 22.
  if (counter.Step != 0 && index > (kMost64 - counter.Start) / counter.Step) return std::nullopt;
  return counter.Start + index * counter.Step;
}

// CRC-16/CCITT-FALSE, the check value most chip firmware already carries for its own data.
std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> bytes) {
  // Not reflected: initial value 0xFFFF, polynomial 0x1021, no final XOR; the ASCII digits
  // "123456789" give 0x29B1.
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

// The Luhn check digit over the decimal digits among bytes, in order.
std::uint8_t LuhnDigit(std::span<const std::uint8_t> bytes) {
  // Walks from the last byte back and skips anything that is not an ASCII digit, so "12-34" counts
  // as "1234". Example: "7992739871" sums to 67, giving check digit '3'.
  unsigned sum = 0;
  bool twice = true;  // the digit next to the check digit is doubled
  for (auto at = bytes.rbegin(); at != bytes.rend(); ++at) {
    if (*at < '0' || *at > '9') continue;
    unsigned digit = static_cast<unsigned>(*at - '0');
    if (twice) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
    twice = !twice;
  }
  // The outer % 10 turns a sum that already ends in 0 into the digit '0' rather than 10.
  return static_cast<std::uint8_t>('0' + (10 - sum % 10) % 10);
}

void PutNumber(std::uint64_t value, std::size_t width, bool bigEndian, Bytes& out) {
  for (std::size_t i = 0; i < width; ++i) {
    // Little-endian takes bits from the bottom first, big-endian from the top; bytes past the
    // eighth get 0, because shifting a 64-bit value by 64 or more is undefined. Example: 0x1234 in
    // two bytes gives 12 34 big-endian and 34 12 little-endian.
    const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(shift >= 64 ? 0 : value >> shift));
  }
}

// Expects 0 to 99: 26 gives 0x26.
std::uint8_t Bcd(int twoDigits) {
  return static_cast<std::uint8_t>((twoDigits / 10) << 4 | twoDigits % 10);
}

void PutText(std::string_view text, Bytes& out) {
  out.insert(out.end(), text.begin(), text.end());
}

// ---- reading a rule ----

bool SodiumReady() {
  // sodium_init runs on first use only, inside a function-local static that C++ initializes once
  // even across threads; a negative result means the library did not start.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The column-th cell of a CSV line, commas inside double quotes not counted; nothing when the
// line has fewer cells.
std::optional<std::string_view> CsvCell(std::string_view line, std::size_t column) {
  std::size_t start = 0;
  std::size_t cell = 0;
  bool quoted = false;
  // The loop runs one past the end so that the last cell closes there. Each quote flips the quoted
  // state, so a doubled quote changes nothing. Columns count from 0. Example: a,"b,c",d with
  // column 1 gives "b,c" with its quotes still on; CellValue removes them.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"') quoted = !quoted;
    if (i == line.size() || (line[i] == ',' && !quoted)) {
      if (cell == column) return line.substr(start, i - start);
      ++cell;
      start = i + 1;
    }
  }
  return std::nullopt;
}

// A cell without the blanks and the double quotes around it; "" inside the quotes is one ".
std::string CellValue(std::string_view cell) {
  cell = Trim(cell);
  // An unquoted cell comes back only trimmed. Example: "say ""hi""" in quotes gives say "hi".
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return std::string(cell);
  cell = cell.substr(1, cell.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    value += cell[i];
    if (cell[i] == '"' && i + 1 < cell.size() && cell[i + 1] == '"') ++i;
  }
  return value;
}

// How a list file is read: whole lines or one CSV column (from 0), and the byte that fills out
// short text values.
struct ListForm {
  bool Csv = false;
  std::size_t Column = 0;
  std::uint8_t Pad = 0;
};

// The bytes of every kept line of a list file into field.ListItems, Width bytes each.
std::string ReadListItems(std::string_view text, const ListForm& form, RuleField& field) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a BOM from a spreadsheet
  const std::string label = fmt::format("list '{}'", field.Name);
  std::size_t lineNumber = 0;
  // Lines end at LF, with an optional CR before it. lineNumber counts every line, skipped ones
  // too, so a message points at the line an editor shows.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines and lines whose first non-blank is '#' are skipped before any column is taken.
    if (Trim(line).empty() || Trim(line).front() == '#') continue;
    const auto where = [&] {
      return fmt::format("{}: {} line {}", label, field.ListFile, lineNumber);
    };
    // Without CSV the whole line is one cell, and CellValue still trims and unquotes it.
    const auto cell = form.Csv ? CsvCell(line, form.Column) : std::optional(line);
    if (!cell) return fmt::format("{} has no column {}", where(), form.Column);
    const std::string value = CellValue(*cell);
    if (value.empty()) return fmt::format("{} has an empty value", where());
    // A text value is stored as the bytes written in the file, then Pad up to Width, so every item
    // is the same size. Example: "AB1" in a 5-wide field with pad 0x20 gives 41 42 31 20 20.
    if (field.Format == FieldFormat::Text) {
      if (value.size() > field.Width) {
        return fmt::format("{}: \"{}\" is {} bytes, longer than the field's {}", where(), value,
                           value.size(), field.Width);
      }
      PutText(value, field.ListItems);
      field.ListItems.resize(field.ListItems.size() + field.Width - value.size(), form.Pad);
      continue;
    }
    std::size_t digits = 0;
    for (const char c : value) {
      // Colons, dashes, dots and blanks are skipped. Digits pair up by count and not by group, so
      // "DE:AD-BE EF" gives DE AD BE EF, and "D-E" gives DE too.
      if (c == ':' || c == '-' || c == '.' || c == ' ' || c == '\t') continue;
      const int digit = HexDigit(c);
      if (digit < 0) return fmt::format("{}: \"{}\" is not hex bytes", where(), value);
      // An even count starts a new byte from the high nibble; the odd digit after it fills the low
      // nibble of that byte.
      if (digits % 2 == 0) {
        field.ListItems.push_back(static_cast<std::uint8_t>(digit << 4));
      } else {
        field.ListItems.back() = static_cast<std::uint8_t>(field.ListItems.back() | digit);
      }
      ++digits;
    }
    if (digits % 2 != 0) {
      return fmt::format("{}: \"{}\" has an odd number of hex digits", where(), value);
    }
    // Each line must give exactly Width bytes; unlike text, hex values are never padded.
    if (digits / 2 != field.Width) {
      return fmt::format("{}: \"{}\" gives {} bytes, not {}", where(), value, digits / 2,
                         field.Width);
    }
  }
  // A file of only blank and comment lines would leave the list with no item for any chip.
  if (field.ListItems.empty()) {
    return fmt::format("{}: {} has no lines to give", label, field.ListFile);
  }
  // An error returned above leaves ListItems partly filled; ParseSerialRule then drops the field
  // along with the rule.
  return {};
}

// One field of the rule, without what refers to other fields (checked once all are read).
class FieldReader {
 public:
  // Holds references to the JSON item, the rule's folder and the field it fills, so it may be used
  // only while all three live. label_ names the field by its position until the name is read, then
  // by name.
  FieldReader(const Json& item, std::size_t position, const std::filesystem::path& folder,
              RuleField& field)
      : item_(item),
        folder_(folder),
        field_(field),
        label_(fmt::format("field {}", position + 1)) {}

  // The order of steps matters: the name first so later messages can use it, the kind before the
  // key check because the allowed keys depend on it, and format and width before the kind's own
  // reader, which relies on both being set.
  std::string Read() {
    if (!item_.is_object()) return fmt::format("{} is not a JSON object", label_);
    const Json* name = Find("name");
    if (!name) return fmt::format("{} has no \"name\"", label_);
    if (!name->is_string() || !Printable(name->get_ref<const std::string&>())) {
      return fmt::format("{} has a name that is not a line of printable text: {}", label_,
                         Shown(*name));
    }
    field_.Name = name->get<std::string>();
    label_ = fmt::format("field '{}'", field_.Name);

    const Json* kind = Find("kind");
    if (!kind) return fmt::format("{} has no \"kind\"", label_);
    // A kind that is not a string matches no entry and is reported as unknown.
    const auto known = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& k) {
      return kind->is_string() && kind->get_ref<const std::string&>() == k.Name;
    });
    if (known == std::end(kKinds)) {
      return fmt::format(
          "{} has an unknown kind {} (counter, const, date, list, uid, check or complement)",
          label_, Shown(*kind));
    }
    field_.Kind = known->Kind;
    const std::vector<std::string_view> keys = KindKeys(field_.Kind);
    // Every key is checked before anything else is read; the first stray one in the object's
    // iteration order is reported.
    for (const auto& [key, value] : item_.items()) {
      if (key != "name" && key != "kind" && key != "address" &&
          std::find(keys.begin(), keys.end(), key) == keys.end()) {
        return fmt::format("{} has an unknown key \"{}\" for a {}", label_, key,
                           KindText(field_.Kind));
      }
    }

    const Json* address = Find("address");
    if (!address) return fmt::format("{} has no \"address\"", label_);
    // Any value up to 0xFFFFFFFF; whether the field's bytes fit above it is checked in
    // CheckReferences once widths are final.
    const auto at = ToNumber(*address, 0xFFFFFFFF);
    if (!at) {
      return fmt::format("{} has an address that is not a 32-bit number: {}", label_,
                         Shown(*address));
    }
    field_.Address = static_cast<std::uint32_t>(*at);

    if (std::string error = ReadFormat(); !error.empty()) return error;
    switch (field_.Kind) {
      case FieldKind::Counter:
        return ReadCounter();
      case FieldKind::Const:
        return ReadConst();
      case FieldKind::List:
        return ReadList();
      case FieldKind::Check:
        return ReadCheck();
      case FieldKind::Complement:
        return ReadComplement();
      // Dates and uids need nothing besides format and width.
      case FieldKind::Date:
      case FieldKind::Uid:
        return {};
    }
    // Reached only for a kind outside the enumerators.
    return {};
  }

 private:
  // Points into item_, so it stays valid as long as that JSON does.
  const Json* Find(const char* key) const {
    const auto at = item_.find(key);
    return at == item_.end() ? nullptr : &*at;
  }

  // The "width" given, or 0 when there is none; false when it is not a width at all.
  bool GivenWidth(std::size_t& width, std::string& error) const {
    // Zero means "not given" to the callers, so a given 0 is refused. The bound of 65536 only
    // keeps the number small; each caller applies the real range.
    width = 0;
    const Json* given = Find("width");
    if (!given) return true;
    const auto number = ToNumber(*given, kMostPreparedBytes * 16);
    if (!number || *number == 0) {
      error = fmt::format("{} has a width that is not a byte count: {}", label_, Shown(*given));
      return false;
    }
    width = static_cast<std::size_t>(*number);
    return true;
  }

  std::string ReadFormat() {
    // Consts take their width from their bytes and complements from their target, so neither has a
    // format.
    if (field_.Kind == FieldKind::Const || field_.Kind == FieldKind::Complement) return {};
    const std::string_view kind = KindText(field_.Kind);
    // Lists this kind's formats in table order for the messages below; for a date that is
    // "yymmdd-ascii, yymmdd-bcd, yyww-ascii, yyww-bcd".
    std::string names;
    for (const FormatName& f : kFormats) {
      if (f.Kind != field_.Kind) continue;
      names += names.empty() ? "" : ", ";
      names += f.Name;
    }
    const Json* format = Find("format");
    if (!format)
      return fmt::format("{} has no \"format\" (a {} is one of {})", label_, kind, names);
    const auto known =
        std::find_if(std::begin(kFormats), std::end(kFormats), [&](const FormatName& f) {
          return f.Kind == field_.Kind && format->is_string() &&
                 format->get_ref<const std::string&>() == f.Name;
        });
    if (known == std::end(kFormats)) {
      return fmt::format("{} has an unknown format {} for a {} ({})", label_, Shown(*format), kind,
                         names);
    }
    field_.Format = known->Format;
    std::string error;
    if (!GivenWidth(field_.Width, error)) return error;
    // A fixed width may be left out, so yymmdd-bcd becomes 3; a format with a range must be given
    // one, so a bin-le counter without a width is refused, not guessed.
    if (field_.Width == 0) {
      if (known->MinWidth != known->MaxWidth) return fmt::format("{} has no \"width\"", label_);
      field_.Width = known->MinWidth;
    }
    // Example: crc16-le with width 4 is refused as "2" bytes wide, and dec with width 21 as "1 to
    // 20".
    if (field_.Width < known->MinWidth || field_.Width > known->MaxWidth) {
      const std::string allowed = known->MinWidth == known->MaxWidth
                                      ? fmt::format("{}", known->MinWidth)
                                      : fmt::format("{} to {}", known->MinWidth, known->MaxWidth);
      return fmt::format("{} has width {}; a {} {} is {} bytes wide", label_, field_.Width,
                         known->Name, kind, allowed);
    }
    return {};
  }

  // An absent start or step keeps the field's default value. A step of 0 is refused because every
  // chip would get the same number. Only the start is checked against the width here; later values
  // are checked at render time.
  std::string ReadCounter() {
    if (const Json* start = Find("start")) {
      const auto number = ToNumber(*start, kMost64);
      if (!number) {
        return fmt::format("{} has a start that is not a 64-bit number: {}", label_, Shown(*start));
      }
      field_.Start = *number;
    }
    if (const Json* step = Find("step")) {
      const auto number = ToNumber(*step, kMost64);
      if (!number || *number == 0) {
        return fmt::format("{} has a step that is not a number from 1: {}", label_, Shown(*step));
      }
      field_.Step = *number;
    }
    if (field_.Start > CounterMost(field_.Format, field_.Width)) {
      return fmt::format("{} starts at {}, which does not fit {}", label_, field_.Start,
                         CounterRoom(field_.Format, field_.Width));
    }
    return {};
  }

  std::string ReadConst() {
    const Json* text = Find("text");
    const Json* bytes = Find("bytes");
    // Comparing the two presences refuses "both" and "neither" in a single test.
    if ((text != nullptr) == (bytes != nullptr)) {
      return fmt::format("{} needs either \"text\" or \"bytes\", not {}", label_,
                         text ? "both" : "neither");
    }
    if (text) {
      if (!text->is_string()) return fmt::format("{} has a text that is not a string", label_);
      // The text is stored as GBK bytes, not as the rule's UTF-8, so the chip gets the bytes of
      // the project's code page.
      const GbkText gbk = ToGbkWhole(text->get_ref<const std::string&>());
      if (!gbk.Unconvertible.empty()) {
        return fmt::format("{} has the character '{}', which GBK cannot hold", label_,
                           gbk.Unconvertible);
      }
      PutText(gbk.Bytes, field_.Bytes);
    } else {
      if (!bytes->is_string()) return fmt::format("{} has bytes that are not a string", label_);
      std::string_view hex = bytes->get_ref<const std::string&>();
      // Tokens are split at spaces or tabs, and each must be exactly two hex digits. Example: "DE
      // ad 0F" gives DE AD 0F; "DEAD" is refused as one four-character token.
      while (!(hex = Trim(hex)).empty()) {
        // With no blank after it, npos is cut down to the rest of the text.
        const std::size_t length = std::min(hex.find_first_of(" \t"), hex.size());
        if (length != 2 || HexDigit(hex[0]) < 0 || HexDigit(hex[1]) < 0) {
          return fmt::format("{} has \"{}\" among its bytes, which is not two hex digits", label_,
                             hex.substr(0, length));
        }
        field_.Bytes.push_back(static_cast<std::uint8_t>(HexDigit(hex[0]) << 4 | HexDigit(hex[1])));
        hex.remove_prefix(length);
      }
    }
    if (field_.Bytes.empty()) return fmt::format("{} has no bytes to write", label_);
    if (field_.Bytes.size() > kMostPreparedBytes) {
      return fmt::format("{} is {} bytes long, more than {}", label_, field_.Bytes.size(),
                         kMostPreparedBytes);
    }
    std::string error;
    std::size_t width = 0;
    if (!GivenWidth(width, error)) return error;
    // The byte count always sets Width; a given width only serves as a cross-check.
    if (width != 0 && width != field_.Bytes.size()) {
      return fmt::format("{} has width {} but {} bytes", label_, width, field_.Bytes.size());
    }
    field_.Width = field_.Bytes.size();
    return {};
  }

  // ReadFormat has already set Format and Width; this reads the file, the CSV and pad options,
  // then the items.
  std::string ReadList() {
    const Json* file = Find("file");
    if (!file) return fmt::format("{} has no \"file\"", label_);
    if (!file->is_string() || file->get_ref<const std::string&>().empty()) {
      return fmt::format("{} has a file that is not a file name: {}", label_, Shown(*file));
    }
    field_.ListFile = file->get<std::string>();
    const std::filesystem::path relative = PathOf(field_.ListFile);
    // The rule travels with the job, from one system to another: its lists must travel beside
    // it. "/etc/x" and "C:x" are not relative either, though Windows calls neither absolute.
    if (relative.has_root_path()) {
      return fmt::format(
          "{} names its list by the absolute path {}; give it relative to the "
          "rule's folder",
          label_, field_.ListFile);
    }
    ListForm form;
    std::string extension = relative.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // Compared in ASCII lower case, so "codes.CSV" counts as CSV; a "column" key then makes any
    // file CSV.
    form.Csv = extension == ".csv";
    if (const Json* column = Find("column")) {
      // Columns count from 0, up to 9999.
      const auto number = ToNumber(*column, 9999);
      if (!number)
        return fmt::format("{} has a column that is not a number: {}", label_, Shown(*column));
      form.Csv = true;
      form.Column = static_cast<std::size_t>(*number);
    }
    // Pad stays 0 when absent; only a text list has short values to fill.
    if (const Json* pad = Find("pad")) {
      if (field_.Format != FieldFormat::Text) {
        return fmt::format("{} has a pad, which only a text list takes", label_);
      }
      const auto number = ToNumber(*pad, 0xFF);
      if (!number) return fmt::format("{} has a pad that is not a byte: {}", label_, Shown(*pad));
      form.Pad = static_cast<std::uint8_t>(*number);
    }
    FileContents contents;
    std::string error;
    // Resolved against the rule's folder, not the working directory.
    if (!ReadWholeFile((folder_ / relative).string(), contents, error)) {
      return fmt::format("list '{}' cannot be read: {}", field_.Name, error);
    }
    return ReadListItems(contents.Text(), form, field_);
  }

  // Only the shape of "over" is checked here. The names may point at fields read later, so whether
  // they exist and are plain waits for CheckReferences.
  std::string ReadCheck() {
    const Json* over = Find("over");
    if (!over) return fmt::format("{} has no \"over\"", label_);
    if (!over->is_array() || over->empty()) {
      return fmt::format("{} has an \"over\" that is not a list of field names", label_);
    }
    for (const Json& name : *over) {
      if (!name.is_string()) {
        return fmt::format("{} covers {}, which is not a field name", label_, Shown(name));
      }
      const std::string& covered = name.get_ref<const std::string&>();
      // A name listed twice is refused. The covered bytes are later joined once per name, in the
      // listed order.
      if (std::find(field_.Over.begin(), field_.Over.end(), covered) != field_.Over.end()) {
        return fmt::format("{} covers field '{}' twice", label_, covered);
      }
      field_.Over.push_back(covered);
    }
    return {};
  }

  std::string ReadComplement() {
    const Json* of = Find("of");
    if (!of) return fmt::format("{} has no \"of\"", label_);
    if (!of->is_string()) return fmt::format("{} has an \"of\" that is not a field name", label_);
    field_.Of = of->get<std::string>();
    std::string error;
    if (!GivenWidth(field_.Width, error)) return error;  // checked against its field's later
    return {};
  }

  const Json& item_;
  const std::filesystem::path& folder_;
  RuleField& field_;
  std::string label_;
};

// Whether a check or a complement may take its bytes from the field named name.
std::string CheckReference(const SerialRule& rule, const RuleField& field,
                           const std::string& name) {
  // Empty when the reference may be used. Because derived targets are refused, every reference is
  // one level deep: no cycle can form, and two passes, plain then derived, always have the covered
  // bytes ready.
  const std::string label = fmt::format("{} '{}'", KindText(field.Kind), field.Name);
  if (name == field.Name) return fmt::format("{} names itself", label);
  const RuleField* target = rule.Find(name);
  if (!target) return fmt::format("{} names field '{}', which the rule does not have", label, name);
  if (Derived(target->Kind)) {
    return fmt::format(
        "{} names field '{}', which is a {} itself; it may name only fields "
        "whose bytes do not come from other fields",
        label, name, KindText(target->Kind));
  }
  return {};
}

// What refers to other fields, once every field is read.
std::string CheckReferences(SerialRule& rule) {
  // Runs after every field is read, so references may point forward. A complement takes its
  // target's width; if it gave a width, that must match.
  for (RuleField& field : rule.Fields) {
    if (field.Kind == FieldKind::Check) {
      for (const std::string& name : field.Over) {
        if (std::string error = CheckReference(rule, field, name); !error.empty()) return error;
      }
    } else if (field.Kind == FieldKind::Complement) {
      if (std::string error = CheckReference(rule, field, field.Of); !error.empty()) return error;
      // Find cannot be null here, because CheckReference has just found the name.
      const std::size_t width = rule.Find(field.Of)->Width;
      if (field.Width != 0 && field.Width != width) {
        return fmt::format("complement '{}' has width {}, but field '{}' is {} bytes wide",
                           field.Name, field.Width, field.Of, width);
      }
      field.Width = width;
    }
  }
  // A second loop, so complements have their final widths. The sum is done in 64 bits, so it
  // cannot wrap: 0xFFFFFFFE with width 4 reaches 0x100000001 and is refused.
  for (const RuleField& field : rule.Fields) {
    if (std::uint64_t{field.Address} + field.Width - 1 > 0xFFFFFFFF) {
      return fmt::format(
          "field '{}' at 0x{:08X} is {} bytes wide and runs past the end of the "
          "32-bit address space",
          field.Name, field.Address, field.Width);
    }
  }
  return {};
}

// ---- one chip's bytes ----

std::string RenderCounter(const RuleField& field, std::uint64_t index, Bytes& out) {
  // The value for chip index is checked twice, for passing 64 bits and for passing the field's
  // width; either one means the sequence is used up.
  const auto value = CounterAt(field, index);
  if (!value) {
    return fmt::format("counter '{}' has run out: the value of chip number {} passes 64 bits",
                       field.Name, index);
  }
  if (*value > CounterMost(field.Format, field.Width)) {
    return fmt::format("counter '{}' has run out: {} does not fit {}", field.Name, *value,
                       CounterRoom(field.Format, field.Width));
  }
  // An int, because fmt takes the nested width argument as an int.
  const auto width = static_cast<int>(field.Width);
  switch (field.Format) {
    case FieldFormat::BinLe:
    case FieldFormat::BinBe:
      PutNumber(*value, field.Width, field.Format == FieldFormat::BinBe, out);
      break;
    case FieldFormat::BcdLe:
    case FieldFormat::BcdBe: {
      // The value already fits 2*Width digits, so the zero-padded text is exactly that long.
      // Example: 1234 in 3 bytes gives "001234", so 00 12 34; bcd-le reverses that to 34 12 00.
      const std::string digits = fmt::format("{:0{}}", *value, 2 * width);
      for (std::size_t i = 0; i < field.Width; ++i) {
        out.push_back(
            static_cast<std::uint8_t>((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0')));
      }
      // Reverses only the Width bytes just added.
      if (field.Format == FieldFormat::BcdLe) std::reverse(out.end() - width, out.end());
      break;
    }
    case FieldFormat::Dec:
      // Example: 42 as dec with width 5 gives the ASCII "00042"; as hex-upper with width 4,
      // "002A".
      PutText(fmt::format("{:0{}}", *value, width), out);
      break;
    case FieldFormat::HexUpper:
      PutText(fmt::format("{:0{}X}", *value, width), out);
      break;
    case FieldFormat::HexLower:
      PutText(fmt::format("{:0{}x}", *value, width), out);
      break;
    default:
      return fmt::format("counter '{}' has a format a counter does not take", field.Name);
  }
  return {};
}

std::string RenderDate(const RuleField& field, const RuleDate& date, Bytes& out) {
  using namespace std::chrono;
  const year_month_day ymd{year{date.Year}, month{static_cast<unsigned>(date.Month)},
                           day{static_cast<unsigned>(date.Day)}};
  // year_month_day::ok refuses days such as the 31st of a 30-day month or 29 February outside a
  // leap year; the range tests keep the year to the four digits the message shows.
  if (date.Year < 0 || date.Year > 9999 || date.Month < 1 || date.Day < 1 || !ymd.ok()) {
    return fmt::format("date '{}' cannot be written: {:04}-{:02}-{:02} is not a day", field.Name,
                       date.Year, date.Month, date.Day);
  }
  // The ISO week belongs to the year its Thursday falls in: 1 January 2027, a Friday, is in the
  // 53rd week of 2026.
  const sys_days today{ymd};
  // iso_encoding gives Monday 1 to Sunday 7, so going back iso-1 days reaches the Monday, and
  // three days more the Thursday of the same ISO week.
  const sys_days thursday = today - days{weekday{today}.iso_encoding() - 1} + days{3};
  const year weekYear = year_month_day{thursday}.year();
  // Whole weeks from 1 January of the Thursday's year, plus one. Example: if the Thursday is 2
  // January, it is 1 day in, and 1 / 7 + 1 gives week 1, so the December Monday before it is
  // written as week 1 of the next year.
  const int week = static_cast<int>((thursday - sys_days{weekYear / January / 1}).count() / 7 + 1);
  // yymmdd uses the calendar year and yyww the ISO week's year; they differ only around the turn
  // of the year.
  const int yy = date.Year % 100;
  const int weekYy = static_cast<int>(weekYear) % 100;
  switch (field.Format) {
    case FieldFormat::YymmddAscii:
      PutText(fmt::format("{:02}{:02}{:02}", yy, date.Month, date.Day), out);
      break;
    case FieldFormat::YymmddBcd:
      out.insert(out.end(), {Bcd(yy), Bcd(date.Month), Bcd(date.Day)});
      break;
    case FieldFormat::YywwAscii:
      PutText(fmt::format("{:02}{:02}", weekYy, week), out);
      break;
    case FieldFormat::YywwBcd:
      out.insert(out.end(), {Bcd(weekYy), Bcd(week)});
      break;
    default:
      return fmt::format("date '{}' has a format a date does not take", field.Name);
  }
  return {};
}

std::string RenderUid(const RuleField& field, const std::optional<ChipUid>& uid, Bytes& out) {
  // No ID means none was read for this chip; SerialRule::ReadsUid tells a caller beforehand
  // whether one is needed.
  if (!uid)
    return fmt::format("uid '{}' needs the chip's unique ID, and none was read", field.Name);
  switch (field.Format) {
    case FieldFormat::Raw:
      // Raw takes the ID's first Width bytes; a width longer than the ID read falls to the error
      // message below.
      if (field.Width > uid->size()) break;
      out.insert(out.end(), uid->begin(), uid->begin() + static_cast<std::ptrdiff_t>(field.Width));
      return {};
    case FieldFormat::Crc32Le:
    case FieldFormat::Crc32Be:
      // The CRC covers the whole ID whatever its length; its width is fixed at 4.
      PutNumber(Crc32(*uid), 4, field.Format == FieldFormat::Crc32Be, out);
      return {};
    case FieldFormat::Sha256: {
      std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
      // Width picks the first bytes of the 32-byte digest; hashing waits until libsodium has
      // started.
      if (field.Width > digest.size()) break;
      if (!SodiumReady() || crypto_hash_sha256(digest.data(), uid->data(), uid->size()) != 0) {
        return fmt::format("uid '{}' cannot be hashed: libsodium did not start", field.Name);
      }
      out.insert(out.end(), digest.begin(),
                 digest.begin() + static_cast<std::ptrdiff_t>(field.Width));
      return {};
    }
    default:
      break;
  }
  return fmt::format("uid '{}' has a format or width a uid does not take", field.Name);
}

// Counters and lists are chosen by chip.Index, so index 0 gets Start and the first list line. The
// derived kinds give nothing here, and RenderRule never passes them in.
std::string RenderPlain(const RuleField& field, const ChipInputs& chip, Bytes& out) {
  switch (field.Kind) {
    case FieldKind::Counter:
      return RenderCounter(field, chip.Index, out);
    case FieldKind::Const:
      out = field.Bytes;
      return {};
    case FieldKind::Date:
      return RenderDate(field, chip.Date, out);
    case FieldKind::Uid:
      return RenderUid(field, chip.Uid, out);
    case FieldKind::List: {
      const std::size_t lines = field.ListLines();
      if (chip.Index >= lines) {
        return fmt::format("list '{}' has no line left ({} lines)", field.Name, lines);
      }
      // Item n takes bytes n*Width to n*Width+Width-1 of ListItems: with Width 4, chip 2 gets
      // bytes 8 to 11.
      const auto first =
          field.ListItems.begin() + static_cast<std::ptrdiff_t>(chip.Index * field.Width);
      out.assign(first, first + static_cast<std::ptrdiff_t>(field.Width));
      return {};
    }
    case FieldKind::Check:
    case FieldKind::Complement:
      break;
  }
  return {};
}

// Runs after every plain field is in rendered. Each reference is checked again, so one that fails
// gives its message and never a null pointer.
std::string RenderDerived(const SerialRule& rule, const RuleField& field,
                          const std::vector<Bytes>& rendered, Bytes& out) {
  const auto bytesOf = [&](const std::string& name) -> const Bytes* {
    if (!CheckReference(rule, field, name).empty()) return nullptr;
    // Find returns a pointer into rule.Fields, so subtracting the array's start gives the same
    // field's index in rendered.
    return &rendered[static_cast<std::size_t>(rule.Find(name) - rule.Fields.data())];
  };
  if (field.Kind == FieldKind::Complement) {
    const Bytes* of = bytesOf(field.Of);
    if (!of) return CheckReference(rule, field, field.Of);
    // Example: 5A 00 gives A5 FF.
    for (const std::uint8_t b : *of) out.push_back(static_cast<std::uint8_t>(~b));
    return {};
  }
  // Covered bytes are joined in the order "over" lists them, so swapping two names changes a CRC.
  Bytes covered;
  for (const std::string& name : field.Over) {
    const Bytes* bytes = bytesOf(name);
    if (!bytes) return CheckReference(rule, field, name);
    covered.insert(covered.end(), bytes->begin(), bytes->end());
  }
  switch (field.Format) {
    case FieldFormat::Crc16Le:
    case FieldFormat::Crc16Be:
      PutNumber(Crc16Ccitt(covered), 2, field.Format == FieldFormat::Crc16Be, out);
      return {};
    case FieldFormat::Crc32Le:
    case FieldFormat::Crc32Be:
      PutNumber(Crc32(covered), 4, field.Format == FieldFormat::Crc32Be, out);
      return {};
    case FieldFormat::Luhn:
      // Luhn reads only the ASCII digits of the joined bytes, so it gives a useful digit over dec
      // counters and text lists.
      out.push_back(LuhnDigit(covered));
      return {};
    default:
      return fmt::format("check '{}' has a format a check does not take", field.Name);
  }
}

}  // namespace

std::string_view KindName(FieldKind kind) {
  return KindText(kind);
}

// The formats a kind takes with their width ranges, in table order; empty for const and
// complement.
std::vector<FormatChoice> FormatChoices(FieldKind kind) {
  std::vector<FormatChoice> choices;
  for (const FormatName& f : kFormats) {
    if (f.Kind == kind) choices.push_back({f.Name, f.Format, f.MinWidth, f.MaxWidth});
  }
  return choices;
}

// Lets a caller know before rendering whether the chip's unique ID must be read, since RenderUid
// fails without one.
bool SerialRule::ReadsUid() const {
  return std::any_of(Fields.begin(), Fields.end(),
                     [](const RuleField& f) { return f.Kind == FieldKind::Uid; });
}

// The first counter; ParseSerialRule lets a rule have at most one.
const RuleField* SerialRule::Counter() const {
  for (const RuleField& f : Fields) {
    if (f.Kind == FieldKind::Counter) return &f;
  }
  return nullptr;
}

// Exact, linear match. Names are unique in a parsed rule, so the first hit is the only one; the
// pointer lasts until Fields is resized.
const RuleField* SerialRule::Find(std::string_view name) const {
  for (const RuleField& f : Fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

// How many chips the rule can serve: the fewest list lines, and how many values the counter can
// still fit. Nothing means no field sets a limit.
std::optional<std::uint64_t> SerialRule::Capacity() const {
  std::optional<std::uint64_t> capacity;
  const auto fewer = [&](std::uint64_t chips) {
    capacity = capacity ? std::min(*capacity, chips) : chips;
  };
  for (const RuleField& f : Fields) {
    if (f.Kind == FieldKind::List) fewer(f.ListLines());
    if (f.Kind != FieldKind::Counter) continue;
    const std::uint64_t most = CounterMost(f.Format, f.Width);
    if (f.Start > most) {
      // A start that does not fit leaves no chip.
      fewer(0);
    } else if (f.Step != 0 && (most - f.Start) / f.Step < kMost64) {
      fewer((most - f.Start) / f.Step + 1);
    }
  }
  return capacity;
}

std::optional<std::uint64_t> SerialRule::CounterValue(std::uint64_t index) const {
  const RuleField* counter = Counter();
  if (!counter) return std::nullopt;
  return CounterAt(*counter, index);
}

RuleLoad ParseSerialRule(std::string_view json, const std::filesystem::path& folder) {
  // The library keeps the last of two equal keys; in a rule that is a typing error that would
  // move a field without a word, so it is refused.
  std::vector<std::set<std::string>> open;
  std::string twice;
  // One key set per open object, with keys going into the innermost, so equal keys in different
  // objects are allowed. Only the first repeat is kept for the message, and returning true keeps
  // every element.
  const auto keys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open.emplace_back();
    if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == Json::parse_event_t::key && !open.empty() && twice.empty() &&
        !open.back().insert(parsed.get<std::string>()).second) {
      twice = parsed.get<std::string>();
    }
    return true;
  };
  Json file;
  try {
    file = Json::parse(json, keys);
  } catch (const Json::exception& e) {  // a syntax error, or a number past 64 bits
    // The library's message starts with a bracketed id; cutting after "] " leaves only the
    // description for the user.
    std::string_view what = e.what();
    if (const std::size_t end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
    return {std::nullopt, fmt::format("the rule is not JSON: {}", what)};
  }
  // Tested after parsing succeeds, so a syntax error is reported first.
  if (!twice.empty()) return {std::nullopt, fmt::format("the rule gives \"{}\" twice", twice)};
  if (!file.is_object()) return {std::nullopt, "the rule is not a JSON object"};
  // Only three top-level keys are allowed; any other is a typing error.
  for (const auto& [key, value] : file.items()) {
    if (key != "name" && key != "overwrite" && key != "fields") {
      return {std::nullopt, fmt::format("the rule has an unknown key \"{}\"", key)};
    }
  }
  SerialRule rule;
  const auto name = file.find("name");
  if (name == file.end()) return {std::nullopt, "the rule has no \"name\" for its sequence"};
  if (!name->is_string() || !Printable(name->get_ref<const std::string&>())) {
    return {std::nullopt,
            fmt::format("the rule's name is not a line of printable text: {}", Shown(*name))};
  }
  rule.Name = name->get<std::string>();
  // Optional; when absent, Overwrite keeps its default.
  if (const auto overwrite = file.find("overwrite"); overwrite != file.end()) {
    if (!overwrite->is_boolean())
      return {std::nullopt, "the rule's \"overwrite\" is not true or false"};
    rule.Overwrite = overwrite->get<bool>();
  }
  const auto fields = file.find("fields");
  if (fields == file.end() || !fields->is_array() || fields->empty()) {
    return {std::nullopt, "the rule has no \"fields\" list with a field in it"};
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    RuleField field;
    // Fields are read in order and the first error ends the load; the FieldReader lives only for
    // this call, while field and the JSON are alive.
    if (std::string error = FieldReader((*fields)[i], i, folder, field).Read(); !error.empty()) {
      return {std::nullopt, error};
    }
    // Names must be unique, because checks and complements refer to fields by name.
    if (rule.Find(field.Name)) {
      return {std::nullopt, fmt::format("two fields are named '{}'", field.Name)};
    }
    // Counter() finds a counter read so far, so a second one is refused when it arrives.
    if (const RuleField* counter = rule.Counter(); counter && field.Kind == FieldKind::Counter) {
      return {std::nullopt, fmt::format("fields '{}' and '{}' are both counters; a rule has at "
                                        "most one",
                                        counter->Name, field.Name)};
    }
    rule.Fields.push_back(std::move(field));
  }
  if (std::string error = CheckReferences(rule); !error.empty()) return {std::nullopt, error};
  return {std::move(rule), {}};
}

RuleLoad LoadSerialRule(const std::filesystem::path& file) {
  FileContents contents;
  std::string error;
  if (!ReadWholeFile(file.string(), contents, error)) return {std::nullopt, error};
  // The rule's own folder becomes the base for its list files.
  return ParseSerialRule(contents.Text(), file.parent_path());
}

// One text for what the rule will write, not for how it was typed: resolved widths, const bytes in
// hex (a "text" const gives its GBK bytes), and each list's lines inlined as hex. Editing a list
// file changes the text even when the rule file stays the same, while reformatting the rule file
// does not.
std::string CanonicalRuleBytes(const SerialRule& rule) {
  Json fields = Json::array();
  for (const RuleField& f : rule.Fields) {
    // Width here is the resolved one, including a width taken from a fixed format or from a
    // complement's target.
    Json field = {
        {"name", f.Name}, {"kind", KindText(f.Kind)}, {"address", f.Address}, {"width", f.Width}};
    if (f.Format != FieldFormat::None) field["format"] = FormatText(f.Kind, f.Format);
    switch (f.Kind) {
      case FieldKind::Counter:
        field["start"] = f.Start;
        field["step"] = f.Step;
        break;
      case FieldKind::Const:
        field["bytes"] = HexText(f.Bytes, "");
        break;
      case FieldKind::List: {
        Json lines = Json::array();
        for (std::size_t i = 0; i < f.ListLines(); ++i) {
          lines.push_back(HexText(std::span(f.ListItems).subspan(i * f.Width, f.Width), ""));
        }
        field["lines"] = std::move(lines);
        break;
      }
      case FieldKind::Check:
        field["over"] = f.Over;
        break;
      case FieldKind::Complement:
        field["of"] = f.Of;
        break;
      case FieldKind::Date:
      case FieldKind::Uid:
        break;
    }
    fields.push_back(std::move(field));
  }
  const Json canonical = {{"name", rule.Name}, {"overwrite", rule.Overwrite}, {"fields", fields}};
  // Objects keep their keys sorted, so the text does not depend on the order they were set in.
  return canonical.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Checks a parsed rule against one chip. Each field must lie inside flash, must not overlap an
// earlier field and, without "overwrite", must land only on 0xFF bytes of the object image. The
// first problem found is returned.
std::string CheckRulePlacement(const SerialRule& rule, std::uint32_t flashStart,
                               std::uint32_t flashSizeKB,
                               std::span<const std::uint8_t> flashImage) {
  // Computed in 64 bits, so flash that reaches the top of the address space does not wrap.
  // Example: start 0x08000000 with 64 KB gives the exclusive end 0x08010000.
  const std::uint64_t flashEnd = std::uint64_t{flashStart} + std::uint64_t{flashSizeKB} * 1024;
  const auto last = [](const RuleField& f) {
    // The last byte a field covers; a zero width counts as one byte, so the range stays well
    // formed.
    return std::uint64_t{f.Address} + std::max<std::size_t>(f.Width, 1) - 1;
  };
  const auto range = [&](const RuleField& f) { return RangeText(f.Address, last(f)); };
  for (std::size_t i = 0; i < rule.Fields.size(); ++i) {
    const RuleField& field = rule.Fields[i];
    // A field must fit whole, so one byte past the end is enough to refuse it. With no flash every
    // field fails, and the message says so.
    if (field.Address < flashStart || last(field) >= flashEnd) {
      if (flashEnd == flashStart) {
        return fmt::format("field '{}' at {} cannot be placed: the chip has no flash", field.Name,
                           range(field));
      }
      return fmt::format("field '{}' at {} lies outside the flash {}", field.Name, range(field),
                         RangeText(flashStart, flashEnd - 1));
    }
    // Each field is compared only with those before it, so each pair is tested once. Two closed
    // ranges overlap when each starts no later than the other ends: 0x100-0x103 and 0x102-0x103
    // overlap, while 0x100-0x103 and 0x104-0x105 do not.
    for (std::size_t j = 0; j < i; ++j) {
      const RuleField& other = rule.Fields[j];
      if (other.Address <= last(field) && field.Address <= last(other)) {
        return fmt::format("fields '{}' at {} and '{}' at {} overlap", other.Name, range(other),
                           field.Name, range(field));
      }
    }
    if (rule.Overwrite) continue;
    for (std::uint64_t address = field.Address; address <= last(field); ++address) {
      const std::uint64_t index = address - flashStart;
      // The image is indexed from flashStart; addresses past its end count as blank, and 0xFF
      // counts as erased. The first non-erased address is the one named.
      if (index < flashImage.size() && flashImage[index] != 0xFF) {
        return fmt::format(
            "field '{}' at {} lies over the object file's data at 0x{:08X}; the "
            "rule may write there only with \"overwrite\": true",
            field.Name, range(field), address);
      }
    }
  }
  return {};
}

// Every field's bytes for one chip in rule order, or only an error. Each output must match its
// field's width exactly, which catches any render path that gives a different length.
RenderResult RenderRule(const SerialRule& rule, const ChipInputs& chip) {
  std::vector<Bytes> rendered(rule.Fields.size());
  const auto failed = [](std::string error) { return RenderResult{{}, std::move(error)}; };
  // Checks and complements take the bytes of the others, wherever they stand.
  for (const bool derived : {false, true}) {
    for (std::size_t i = 0; i < rule.Fields.size(); ++i) {
      const RuleField& field = rule.Fields[i];
      if (Derived(field.Kind) != derived) continue;
      std::string error = derived ? RenderDerived(rule, field, rendered, rendered[i])
                                  : RenderPlain(field, chip, rendered[i]);
      if (!error.empty()) return failed(std::move(error));
      if (rendered[i].size() != field.Width) {
        return failed(fmt::format("field '{}' gives {} bytes but is {} bytes wide", field.Name,
                                  rendered[i].size(), field.Width));
      }
    }
  }
  RenderResult result;
  // Returned in rule order, not in render order, with each rendered vector moved out.
  for (std::size_t i = 0; i < rule.Fields.size(); ++i) {
    result.Fields.push_back({rule.Fields[i].Name, rule.Fields[i].Address, std::move(rendered[i])});
  }
  return result;
}

// Example line: "serial @0x0800F000: 00 00 01 2A"; lines are joined by newlines, with none after
// the last.
std::string DescribeBytes(const std::vector<FieldBytes>& fields) {
  std::string text;
  for (const FieldBytes& f : fields) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{} @0x{:08X}: {}", f.Name, f.Address, HexText(f.Bytes, " "));
  }
  return text;
}

// Tells whether the rule fits what the units write on their own: one 4-byte binary counter in
// either byte order, a step up to 65535 and a start within 32 bits. Empty means it fits; otherwise
// the message names the first mismatch.
std::string UnitWritable(const SerialRule& rule) {
  constexpr std::string_view kOnly = "the units write only one 4-byte binary counter";
  if (rule.Fields.size() != 1) {
    return fmt::format("{}; the rule has {} fields", kOnly, rule.Fields.size());
  }
  const RuleField& f = rule.Fields.front();
  if (f.Kind != FieldKind::Counter) {
    return fmt::format("{}; field '{}' is a {}", kOnly, f.Name, KindText(f.Kind));
  }
  if (f.Format != FieldFormat::BinLe && f.Format != FieldFormat::BinBe) {
    return fmt::format("{}; counter '{}' is written as {}", kOnly, f.Name,
                       FormatText(f.Kind, f.Format));
  }
  if (f.Width != 4) return fmt::format("{}; counter '{}' is {} bytes wide", kOnly, f.Name, f.Width);
  if (f.Step > 0xFFFF) {
    return fmt::format("{}; counter '{}' steps by {}, more than the units' 65535", kOnly, f.Name,
                       f.Step);
  }
  if (f.Start > 0xFFFFFFFF) {
    return fmt::format("{}; counter '{}' starts at {}, past 32 bits", kOnly, f.Name, f.Start);
  }
  return {};
}

}  // namespace px800::data
