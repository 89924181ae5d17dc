/*
 * Converts between the rule file's JSON and the draft the editor holds, where every value is a
 * string as typed. DraftOfJson turns any JSON value back into text, addresses as eight hex digits
 * and name lists joined by commas; DraftJson writes a draft out with only the keys its kind takes,
 * turning plain decimal strings into numbers; NewField proposes the next field from the draft's
 * last one. Kinds and their formats come from data::KindName and data::FormatChoices, and only the
 * kinds kRuleKinds lists are known.
 */
#include "app/RuleDraft.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace px800::app {
namespace {

using Json = nlohmann::ordered_json;

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads decimal, or hexadecimal after "0x": "0x0800FFF0" gives 0x0800FFF0 and " 12 " gives 12.
// "12a", "-1" and a bare "0x" give nothing, since the whole text must be a digit run; "0x" alone
// is too short to count as a prefix and fails on the 'x'.
std::optional<std::uint64_t> Number(std::string_view text) {
  text = Trim(text);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A value of the file as the person would have typed it.
std::string TextOf(const Json& value) {
  // Strings lose their quotes; any other value is its JSON text, so 12 gives "12" and true gives
  // "true".
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Addresses are read in hexadecimal.
std::string AddressText(const Json& value) {
  // Only unsigned numbers that fit 32 bits are turned into hex: 134283248 gives "0x0800FFF0";
  // anything else stays as TextOf writes it.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFF) {
    return fmt::format("0x{:08X}", value.get<std::uint64_t>());
  }
  return TextOf(value);
}

std::string Joined(const Json& names) {
  // A list such as ["a","b"] becomes "a, b"; a single value is kept as text.
  if (!names.is_array()) return TextOf(names);
  std::string text;
  for (const Json& name : names) {
    if (!text.empty()) text += ", ";
    text += TextOf(name);
  }
  return text;
}

// Written as a number only when every character is a decimal digit and the value fits 64 bits:
// "0x10", "+5" and "99999999999999999999" stay strings, and an empty value leaves the key out.
void Put(Json& field, const char* key, std::string_view typed) {
  typed = Trim(typed);
  if (typed.empty()) return;
  const bool decimal = typed.find_first_not_of("0123456789") == std::string_view::npos;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
  if (decimal && error == std::errc() && end == typed.data() + typed.size()) {
    field[key] = value;
  } else {
    field[key] = std::string(typed);
  }
}

// Empty pieces are dropped: "a, ,b," gives ["a","b"].
Json NamesOf(std::string_view list) {
  Json names = Json::array();
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = Trim(list.substr(0, comma));
    if (!name.empty()) names.push_back(std::string(name));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return names;
}

// Searches kRuleKinds only, so a kind the editor does not offer counts as unknown here.
std::optional<data::FieldKind> KindNamed(std::string_view name) {
  for (const data::FieldKind kind : kRuleKinds) {
    if (data::KindName(kind) == name) return kind;
  }
  return std::nullopt;
}

// A kind with no format choices gets no "format" key in the file.
bool TakesFormat(data::FieldKind kind) {
  return !data::FormatChoices(kind).empty();
}

}  // namespace

std::optional<RuleDraft> DraftOfJson(std::string_view json, std::string& error) {
  // Parsing with exceptions off marks a syntax error as discarded instead of throwing.
  const Json file = Json::parse(json, nullptr, false);
  if (file.is_discarded() || !file.is_object()) {
    error = "the file is not a JSON object";
    return std::nullopt;
  }
  RuleDraft draft;
  if (const auto name = file.find("name"); name != file.end()) draft.Name = TextOf(*name);
  if (const auto overwrite = file.find("overwrite"); overwrite != file.end()) {
    // An "overwrite" that is not a boolean reads as false.
    draft.Overwrite = overwrite->is_boolean() && overwrite->get<bool>();
  }
  const auto fields = file.find("fields");
  if (fields == file.end() || !fields->is_array()) {
    error = "the rule has no \"fields\" list";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    const Json& item = (*fields)[i];
    const auto kind = item.is_object() && item.contains("kind") && item["kind"].is_string()
                          ? KindNamed(item["kind"].get<std::string>())
                          : std::nullopt;
    if (!kind) {
      error = fmt::format("field {} has no kind the editor knows", i + 1);
      return std::nullopt;
    }
    FieldDraft field;
    field.Kind = *kind;
    // Walking the item's own keys leaves unknown keys ignored; when both "text" and "bytes"
    // appear, the later one in the file's order wins, as ordered_json keeps that order.
    for (const auto& [key, value] : item.items()) {
      if (key == "name") field.Name = TextOf(value);
      if (key == "address") field.Address = AddressText(value);
      if (key == "format") field.Format = TextOf(value);
      if (key == "width") field.Width = TextOf(value);
      if (key == "start") field.Start = TextOf(value);
      if (key == "step") field.Step = TextOf(value);
      if (key == "text" || key == "bytes") {
        field.ConstBytes = key == "bytes";
        field.Value = TextOf(value);
      }
      if (key == "file") field.File = TextOf(value);
      if (key == "column") field.Column = TextOf(value);
      if (key == "pad") field.Pad = TextOf(value);
      if (key == "over") field.Over = Joined(value);
      if (key == "of") field.Of = TextOf(value);
    }
    draft.Fields.push_back(std::move(field));
  }
  return draft;
}

std::string DraftJson(const RuleDraft& draft) {
  Json fields = Json::array();
  for (const FieldDraft& f : draft.Fields) {
    Json field;
    // ordered_json writes keys in the order set here, which gives every field the same key order.
    field["name"] = f.Name;
    field["kind"] = data::KindName(f.Kind);
    Put(field, "address", f.Address);
    // Written even when empty, so that the reader judges the missing format.
    if (TakesFormat(f.Kind)) field["format"] = f.Format;
    Put(field, "width", f.Width);
    switch (f.Kind) {
      case data::FieldKind::Counter:
        Put(field, "start", f.Start);
        Put(field, "step", f.Step);
        break;
      case data::FieldKind::Const:
        // The constant is written as typed, empty or not, under the key its ConstBytes flag
        // chooses.
        field[f.ConstBytes ? "bytes" : "text"] = f.Value;
        break;
      case data::FieldKind::List:
        field["file"] = f.File;
        Put(field, "column", f.Column);
        Put(field, "pad", f.Pad);
        break;
      case data::FieldKind::Check:
        field["over"] = NamesOf(f.Over);
        break;
      case data::FieldKind::Complement:
        field["of"] = f.Of;
        break;
      case data::FieldKind::Date:
      case data::FieldKind::Uid:
        break;
    }
    fields.push_back(std::move(field));
  }
  Json file;
  file["name"] = draft.Name;
  if (draft.Overwrite) file["overwrite"] = true;
  file["fields"] = std::move(fields);
  // Invalid UTF-8 in a typed string is replaced rather than thrown on; the text ends with a
  // newline.
  return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// An unknown format, or one whose widths span a range, gives 0.
std::size_t FixedWidth(data::FieldKind kind, std::string_view format) {
  for (const data::FormatChoice& choice : data::FormatChoices(kind)) {
    if (choice.Name == format && choice.MinWidth == choice.MaxWidth) return choice.MinWidth;
  }
  return 0;
}

FieldDraft NewField(const RuleDraft& draft, data::FieldKind kind) {
  FieldDraft field;
  field.Kind = kind;
  const auto taken = [&](const std::string& name) {
    for (const FieldDraft& f : draft.Fields) {
      if (f.Name == name) return true;
    }
    return false;
  };
  // Starts at one past the field count and counts up past taken names: with three fields it
  // proposes "field4", then "field5" if that is taken.
  for (std::size_t n = draft.Fields.size() + 1; field.Name.empty() || taken(field.Name); ++n) {
    field.Name = fmt::format("field{}", n);
  }
  const std::vector<data::FormatChoice> formats = data::FormatChoices(kind);
  if (!formats.empty()) {
    field.Format = std::string(formats.front().Name);
    // A fixed width is filled in; otherwise only a counter gets a default width of 4.
    if (const std::size_t width = FixedWidth(kind, field.Format)) {
      field.Width = fmt::format("{}", width);
    } else if (kind == data::FieldKind::Counter) {
      field.Width = "4";
    }
  }
  if (kind == data::FieldKind::Counter) {
    field.Start = "0";
    field.Step = "1";
  }
  if (!draft.Fields.empty()) {
    const FieldDraft& last = draft.Fields.back();
    const auto address = Number(last.Address);
    const auto width = Number(last.Width);
    // Placed right after the last field when its address and width both read as numbers and the
    // end fits 32 bits: address 0x0800FFF0 with width 4 gives 0x0800FFF4.
    if (address && width && *address + *width <= 0xFFFFFFFF) {
      field.Address = fmt::format("0x{:08X}", *address + *width);
    }
  }
  return field;
}

}  // namespace px800::app
