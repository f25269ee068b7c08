#pragma once

#include <optional>
#include <string>
#include <vector>

class UserDefaults;

// Language codes and names, through ICU.
namespace Locale {

// The user's preferred languages, most preferred first: "AppleLanguages" of
// the preferences when it is stored as a non-empty list of texts, else the
// environment (below). Never empty: "en" when nothing says otherwise.
std::vector<std::string> preferredLanguages(const UserDefaults& defaults);

// From the environment, as gettext reads it: the colon-separated LANGUAGE
// list, then the first non-empty of LC_ALL, LC_MESSAGES, LANG. Codeset and
// modifier are dropped ("fr_CA.UTF-8@euro" gives "fr-CA"); "C" and "POSIX"
// mean English. Never empty.
std::vector<std::string> preferredLanguagesFromEnvironment();

// The language code of a locale made from `identifier`, lower case:
// "en_GB" and "en-GB" give "en", "zh-Hans" gives "zh", "Base" gives "base".
// The old English names of localization folders ("English", "French", ...)
// give their codes. Text that names no language gives its own first part in
// lower case, or "" when there is none.
std::string languageCode(const std::string& identifier);

// The name of the language `code` in the current locale (or in
// `displayLocale`); none when ICU knows no name for it.
std::optional<std::string> displayNameForLanguageCode(const std::string& code);
std::optional<std::string> displayNameForLanguageCode(const std::string& code,
                                                      const std::string& displayLocale);

// ICU's default locale, which follows the environment unless set.
std::string currentLocaleIdentifier();

} // namespace Locale
