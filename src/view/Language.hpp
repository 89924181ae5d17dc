#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace px800::view {

// The language of what the program shows: its texts as written (most of them Chinese), or
// English from the catalogue beside them. Log files, ResDW.Txt and the production record's
// own texts stay as written whatever is shown.
enum class Language { Original, English };

// "zh" or "en"; nothing for anything else.
std::optional<Language> ParseLanguage(std::string_view name);
// The usual environment: the first name of LANGUAGE, else LC_ALL, LC_MESSAGES, LANG. English
// when it names English ("en", "en_GB.UTF-8"), the texts as written otherwise.
Language LanguageFromEnvironment();
// Set once at start-up, before anything is shown.
void SetLanguage(Language language);
Language CurrentLanguage();

// A text as shown in the current language: the English of a text of the catalogue, or of a
// text formatted from one (its values put into the English text); any other text as it is.
std::string Shown(std::string_view text);
// The same in English, whatever the language.
std::string English(std::string_view text);

// The texts of the catalogue that have an English text.
std::vector<std::string> CatalogueIds();

}  // namespace px800::view
