/*
 * Sorts each scanned line into an operator ID, a project reference or a lot, and reports the
 * result as one pane line through Log. Scan drops the line ending and surrounding spaces and
 * refuses text that is not printable UTF-8 or is over kMaxLength characters. It also refuses a
 * repeat of the previous scan when that scan took effect, and otherwise passes the text to Apply
 * to decide its kind. A project reference goes through ScanProject, which checks the name, parses
 * an optional fingerprint, needs exactly one matching file in projects/ and hands it to
 * OpenProject. last_ and lastApplied_ carry the double-scan state from one call to the next.
 */
#include "app/ScanInput.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/StationTexts.hpp"
#include "data/JobFingerprint.hpp"

namespace px800::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectsFolder = "projects";
constexpr std::string_view kProjectExtension = ".pvn";

// Folds only ASCII A to Z, so case-insensitive matching covers ASCII letters only; bytes of
// multibyte characters compare exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Strips only the space character; tabs stay. Scan removes CR and LF separately before calling
// this.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The characters of a UTF-8 text; nothing when it is not UTF-8 or holds a control character
// (C0, DEL or C1): a scanner set to the wrong keyboard or code page types such things, and
// they must reach neither the pane nor the production record.
std::optional<std::size_t> PrintableCharacters(std::string_view text) {
  // Counts characters, not bytes: the loop's increment adds one per character consumed, so "é1"
  // (C3 A9 31) gives 2.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Only lead bytes reach this check; continuation bytes are checked in the inner loop below.
    if (lead < 0x20 || lead == 0x7F) return std::nullopt;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0, C1 and F5 to FF are never valid lead bytes, so they fall to the refusal below; code
    // starts with the lead's payload bits.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused.
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return std::nullopt;
      code = code << 6 | (next & 0x3Fu);
    }
    // Indexed by sequence length, this refuses overlong forms (E0 80 80 decodes to 0, under
    // 0x800), surrogates, values past 0x10FFFF and the C1 controls 0x80 to 0x9F.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
        (code >= 0x80 && code <= 0x9F)) {
      return std::nullopt;
    }
    i += length;
  }
  return count;
}

// A name that stays inside the projects folder.
bool SafeName(std::string_view name) {
  // Any "..", even inside a name such as "a..b", is refused, as is any slash or backslash.
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// The project files the name stands for: the file of that exact name, else every one whose
// name differs only in case (a scanner with Caps Lock on types the other case).
std::vector<fs::path> FindProjects(const fs::path& folder, std::string_view name) {
  std::string wanted(name);
  // "abc" and "abc.PVN" both look for the same file; the extension is added only when it is absent
  // in every case.
  if (!EndsWithIgnoringCase(wanted, kProjectExtension)) wanted += kProjectExtension;
  std::error_code ec;
  // An exact match wins even when other files differ from it only in case.
  if (fs::is_regular_file(folder / wanted, ec)) return {folder / wanted};
  std::vector<fs::path> found;
  // The scan of the folder stops at the first error; a missing folder gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualsIgnoringCase(it->path().filename().string(), wanted) && it->is_regular_file(ec)) {
      found.push_back(it->path());
    }
  }
  // Sorted so the result does not depend on directory order; ScanProject refuses when more than
  // one is found.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

ScanInput::Outcome ScanInput::Scan(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::string_view trimmed = Trimmed(text);
  // A blank scan says nothing and leaves last_ and lastApplied_ as they were.
  if (trimmed.empty()) return Outcome::Ignored;
  const std::optional<std::size_t> characters = PrintableCharacters(trimmed);
  // An unreadable or overlong scan clears lastApplied_, so scanning the previous text again
  // afterwards is accepted.
  if (!characters || *characters > kMaxLength) {
    lastApplied_ = false;
    return Refuse(characters ? fmt::format(texts::station::kScanTooLong, *characters, kMaxLength)
                             : std::string(texts::station::kScanUnreadable));
  }
  // A refused duplicate leaves lastApplied_ set, so a third identical scan is refused as well.
  if (lastApplied_ && trimmed == last_) {
    return Refuse(fmt::format(texts::station::kScanDuplicate, trimmed));
  }
  // last_ takes every scan that reaches Apply, refused or not; lastApplied_ decides whether it
  // counts as a double scan next time.
  last_ = trimmed;
  const Outcome outcome = Apply(last_);
  lastApplied_ = outcome != Outcome::Refused;
  return outcome;
}

ScanInput::Outcome ScanInput::Apply(const std::string& text) {
  // The prefix matches in any case ("op:" too); the ID is trimmed, and "OP:" with nothing after it
  // is refused.
  if (StartsWithIgnoringCase(text, "OP:")) {
    const std::string_view id = Trimmed(std::string_view(text).substr(3));
    if (id.empty()) return Refuse(std::string(texts::station::kScanEmptyOperator));
    operator_ = id;
    Say(fmt::format(texts::station::kScanOperator, operator_));
    return Outcome::Operator;
  }
  // The last "@" splits name from fingerprint; without one, substr(0, npos) keeps the whole text
  // as the name.
  const std::size_t at = text.rfind('@');
  const std::string_view name = std::string_view(text).substr(0, at);
  std::optional<std::string_view> fingerprint;
  if (at != std::string::npos) fingerprint = std::string_view(text).substr(at + 1);
  // An "@" or the extension makes it a project reference: it loads or is refused, it never
  // becomes a lot. A plain text is a project when one has its name.
  if (fingerprint || EndsWithIgnoringCase(name, kProjectExtension)) {
    return ScanProject(text, name, fingerprint);
  }
  // A plain text becomes a project only when a matching file exists; a text that fails SafeName
  // becomes a lot.
  if (SafeName(name) && !FindProjects(appDir_ / kProjectsFolder, name).empty()) {
    return ScanProject(text, name, std::nullopt);
  }
  lot_ = text;
  Say(fmt::format(texts::station::kScanLot, lot_));
  return Outcome::Lot;
}

ScanInput::Outcome ScanInput::ScanProject(const std::string& text, std::string_view name,
                                          std::optional<std::string_view> fingerprint) {
  // "@1234" leaves an empty name and ".pvn" alone has no base name; both are refused.
  if (!SafeName(name) || EqualsIgnoringCase(name, kProjectExtension)) {
    return Refuse(fmt::format(texts::station::kScanBadName, text));
  }
  std::optional<std::uint32_t> expected;
  if (fingerprint) {
    // A fingerprint that does not parse is refused before any file is looked for.
    expected = data::ParseFingerprint(*fingerprint);
    if (!expected) {
      return Refuse(fmt::format(texts::station::kScanBadFingerprint, name, *fingerprint));
    }
  }
  const fs::path folder = appDir_ / kProjectsFolder;
  const std::vector<fs::path> found = FindProjects(folder, name);
  if (found.empty()) {
    return Refuse(fmt::format(texts::station::kScanNoProject, folder.string(), name));
  }
  // Several files are found only when no exact name exists and several differ from it only in
  // case.
  if (found.size() > 1)
    return Refuse(fmt::format(texts::station::kScanAmbiguous, folder.string(), name));
  const std::string file = found.front().filename().string();
  if (!OpenProject) return Refuse(fmt::format(texts::station::kScanNoLoader, file));
  std::string why;
  // OpenProject compares the job's fingerprint with expected when one was scanned; why carries its
  // reason on failure.
  if (!OpenProject(found.front(), expected, why)) {
    return Refuse(fmt::format(texts::station::kScanProjectFailed, file, why));
  }
  Say(expected ? fmt::format(texts::station::kScanProjectChecked, file, *expected)
               : fmt::format(texts::station::kScanProject, file));
  return Outcome::Project;
}

ScanInput::Outcome ScanInput::Refuse(const std::string& line) {
  Say(line);
  return Outcome::Refused;
}

void ScanInput::Say(const std::string& line) {
  if (Log) Log(line);
}

}  // namespace px800::app
