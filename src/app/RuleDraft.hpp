#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/SerialRule.hpp"

namespace px800::app {

// A serial-number rule as a person edits it: every value as typed ("0x0800FFF0", "1000", half
// a name), so that nothing is rounded, reformatted or refused while it is being written. The
// rule file's reader judges the draft; the editor shows what it says.
struct FieldDraft {
  std::string Name;
  data::FieldKind Kind = data::FieldKind::Counter;
  std::string Format;  // its name in the file; not written for const and complement fields
  std::string Address;
  std::string Width;  // empty: the format's own width, or the bytes'
  // counter
  std::string Start;
  std::string Step;
  // const: text, or hex bytes separated by blanks
  bool ConstBytes = false;
  std::string Value;
  // list
  std::string File;
  std::string Column;
  std::string Pad;
  // check: the names of the fields covered, separated by commas
  std::string Over;
  // complement
  std::string Of;
};

struct RuleDraft {
  std::string Name;
  bool Overwrite = false;
  std::vector<FieldDraft> Fields;
};

// The kinds in the order they are offered.
inline constexpr data::FieldKind kRuleKinds[] = {data::FieldKind::Counter,   data::FieldKind::Const,
                                                 data::FieldKind::Date,      data::FieldKind::List,
                                                 data::FieldKind::Uid,       data::FieldKind::Check,
                                                 data::FieldKind::Complement};

// The draft of a rule file's text: nothing, and error says why, when it is not a JSON object
// whose "fields" are objects of known kinds. What the rule's reader would refuse otherwise
// (a bad width, an unknown format) is kept as written.
std::optional<RuleDraft> DraftOfJson(std::string_view json, std::string& error);

// The rule file's text: JSON indented by two spaces, each field's keys in one order, only the
// keys its kind takes. A value typed as a plain decimal number is written as a number, any
// other as the string typed (the reader takes "0x" hexadecimal strings); an empty one is left
// out.
std::string DraftJson(const RuleDraft& draft);

// A new field of kind for the draft: a name no field has, the kind's first format, a width
// when the format has one, and the address after the last field when that one's address and
// width are numbers.
FieldDraft NewField(const RuleDraft& draft, data::FieldKind kind);

// The width a format allows when it allows one only; 0 otherwise.
std::size_t FixedWidth(data::FieldKind kind, std::string_view format);

}  // namespace px800::app
