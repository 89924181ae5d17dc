/*
 * Translates shown texts into English with a PO catalogue built into the program and parsed on
 * first use. Texts without placeholders are looked up exactly. Texts with placeholders become
 * patterns matched against a formatted line; the captured values go into the English text and are
 * translated themselves. The chosen language is held in one atomic that Shown reads, while English
 * ignores it.
 */
#include "view/Language.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unordered_map>

namespace px800::view {

// The English catalogue (po/en.po), built into the program.
extern const std::string_view kEnglishCatalogue;

namespace {

// Atomic, so a read on another thread sees a whole value.
std::atomic<Language> current{Language::Original};

// One quoted PO string, escapes undone.
std::string Unquote(std::string_view text) {
  // Only the text between the first and the last quote is taken; a backslash just before the
  // closing quote is kept as it is.
  const auto open = text.find('"');
  const auto close = text.rfind('"');
  std::string out;
  if (open == std::string_view::npos || close <= open) return out;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (text[i] != '\\' || i + 1 >= close) {
      out += text[i];
      continue;
    }
    switch (const char c = text[++i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      // Any other escaped character, such as a quote or a backslash, stands for itself.
      default:
        out += c;
    }
  }
  return out;
}

// A text with placeholders, as the pieces between them.
struct Pieces {
  std::vector<std::string> Literals;  // one more than the placeholders
  std::vector<int> Order;             // the value each placeholder takes
};

Pieces Split(std::string_view text) {
  // Literals starts with one empty piece and gains one per placeholder, which keeps it one longer
  // than Order.
  Pieces pieces{{std::string()}, {}};
  int next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      pieces.Literals.back() += c;  // "{{" and "}}" stand for one brace
      ++i;
      continue;
    }
    // A '{' with no later '}', and a lone '}', stay literal text.
    const std::size_t close = c == '{' ? text.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      pieces.Literals.back() += c;
      continue;
    }
    // "{}", "{:08X}": the next value; "{1}", "{1:x}": that one.
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    int index = next++;
    // Only the first digit counts, so {1:x} takes value 1; the running counter advances for
    // numbered placeholders too.
    if (!inside.empty() && inside[0] >= '0' && inside[0] <= '9') index = inside[0] - '0';
    pieces.Order.push_back(index);
    pieces.Literals.emplace_back();
    i = close;
  }
  return pieces;
}

struct Pattern {
  Pieces Id;
  Pieces Text;
  std::size_t Weight = 0;  // the id's literal length: the most specific is tried first
};

class Catalogue {
 public:
  // Reads the PO text line by line. A msgid line flushes the previous entry and starts a new one,
  // msgstr starts its translation, and a quoted line continues whichever field came last. Entries
  // with an empty id or an empty translation are skipped.
  Catalogue() {
    std::string id;
    std::string text;
    std::string* field = nullptr;
    const auto flush = [&] {
      if (!id.empty() && !text.empty()) Add(id, text);
      id.clear();
      text.clear();
      field = nullptr;
    };
    std::string_view po = kEnglishCatalogue;
    while (!po.empty()) {
      const auto end = po.find('\n');
      std::string_view line = po.substr(0, end);
      po.remove_prefix(end == std::string_view::npos ? po.size() : end + 1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (line.starts_with("msgid ")) {
        flush();
        id = Unquote(line);
        field = &id;
      } else if (line.starts_with("msgstr ")) {
        text = Unquote(line);
        field = &text;
      } else if (line.starts_with("\"") && field != nullptr) {
        *field += Unquote(line);
      }
    }
    flush();
    // Stable, so patterns of equal weight keep their order in the file.
    std::stable_sort(patterns_.begin(), patterns_.end(),
                     [](const Pattern& a, const Pattern& b) { return a.Weight > b.Weight; });
  }

  // Tries the exact table first, then the patterns from most to least literal text, and the first
  // match wins. Captured values are translated too, down to depth 2, and copied as they are beyond
  // that. With id "A{}B", text "C{}D" and line "AxB", the result is "C" + English("x") + "D".
  std::string English(std::string_view line, int depth = 0) const {
    if (const auto found = exact_.find(std::string(line)); found != exact_.end()) {
      return found->second;
    }
    for (const Pattern& pattern : patterns_) {
      std::vector<std::string_view> values;
      if (!Match(pattern.Id, line, values)) continue;
      std::string out = pattern.Text.Literals[0];
      for (std::size_t k = 0; k < pattern.Text.Order.size(); ++k) {
        // An index with no captured value adds only the literal that follows it.
        const auto index = static_cast<std::size_t>(pattern.Text.Order[k]);
        // A value may be a text of the catalogue itself.
        if (index < values.size())
          out += depth < 2 ? English(values[index], depth + 1) : std::string(values[index]);
        out += pattern.Text.Literals[k + 1];
      }
      return out;
    }
    return std::string(line);
  }

  std::vector<std::string> Ids() const { return ids_; }

 private:
  // Every id goes into ids_; ids without placeholders go to the exact table, where emplace keeps
  // the first of duplicate ids.
  void Add(const std::string& id, const std::string& text) {
    ids_.push_back(id);
    Pattern pattern{Split(id), Split(text), 0};
    if (pattern.Id.Order.empty()) {
      exact_.emplace(id, text);
      return;
    }
    for (const std::string& literal : pattern.Id.Literals) pattern.Weight += literal.size();
    // A text that is a placeholder alone would take every line.
    if (pattern.Weight > 0) patterns_.push_back(std::move(pattern));
  }

  // The line is the id with values in its placeholders: each value runs to the first place
  // where the next literal piece follows.
  static bool Match(const Pieces& id, std::string_view line,
                    std::vector<std::string_view>& values) {
    // For example, id "A{}B{}C" and line "AxBByC": "A" and "C" are checked at the ends, "B" is
    // found at 2, giving the value "x", and "By" is left as the last value.
    const std::string& first = id.Literals.front();
    const std::string& last = id.Literals.back();
    if (line.size() < first.size() + last.size() || !line.starts_with(first) ||
        !line.ends_with(last)) {
      return false;
    }
    std::size_t at = first.size();
    const std::size_t end = line.size() - last.size();
    for (std::size_t k = 1; k + 1 < id.Literals.size(); ++k) {
      const std::string& literal = id.Literals[k];
      // An empty literal, found between two adjacent placeholders, makes the earlier value empty.
      const std::size_t found = literal.empty() ? at : line.find(literal, at);
      if (found == std::string_view::npos || found + literal.size() > end) return false;
      values.push_back(line.substr(at, found - at));
      at = found + literal.size();
    }
    if (at > end) return false;
    values.push_back(line.substr(at, end - at));
    return true;
  }

  std::unordered_map<std::string, std::string> exact_;
  std::vector<Pattern> patterns_;
  std::vector<std::string> ids_;
};

const Catalogue& TheCatalogue() {
  // A function-local static, so the catalogue is parsed once, on first use.
  static const Catalogue catalogue;
  return catalogue;
}

bool NamesEnglish(std::string_view name) {
  // Accepts "en" and names like "en_GB", "en.UTF-8" or "en@...", but not "eng".
  return name == "en" || name.starts_with("en_") || name.starts_with("en.") ||
         name.starts_with("en@");
}

}  // namespace

std::optional<Language> ParseLanguage(std::string_view name) {
  if (name == "zh") return Language::Original;
  if (name == "en") return Language::English;
  return std::nullopt;
}

Language LanguageFromEnvironment() {
  // LANGUAGE is a list ("en_GB:en:zh"); its first name decides.
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    const std::string_view names(list);
    return NamesEnglish(names.substr(0, names.find(':'))) ? Language::English : Language::Original;
  }
  // Otherwise the first non-empty variable of these decides; if none is set, the texts stay as
  // written.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
      return NamesEnglish(value) ? Language::English : Language::Original;
    }
  }
  return Language::Original;
}

void SetLanguage(Language language) {
  current = language;
}

Language CurrentLanguage() {
  return current;
}

std::string Shown(std::string_view text) {
  // In the original language the catalogue is never consulted, so it is never parsed.
  if (current == Language::Original) return std::string(text);
  return TheCatalogue().English(text);
}

std::string English(std::string_view text) {
  return TheCatalogue().English(text);
}

std::vector<std::string> CatalogueIds() {
  return TheCatalogue().Ids();
}

}  // namespace px800::view
