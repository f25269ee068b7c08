/*
 * Maps stored preferences, environment variables and locale identifiers to language codes and
 * display names, with ICU doing the locale parsing and naming. Preferred languages come from the
 * "AppleLanguages" preference or else from gettext-style variables, each cut down by
 * languageFromPosixLocale and kept in order without repeats. languageCode checks the old English
 * folder names before asking ICU. Display names arrive from ICU as UTF-16 and are turned into
 * UTF-8 by toUTF8.
 */
#include "Locale.h"

#include "UserDefaults.h"

#include <algorithm>
#include <cstdlib>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace {

std::string lower(std::string s) {
    // Each byte goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF, which bytes above 0x7F would give where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Localization folders of older applications carry English names.
const char* legacyLanguageName(const std::string& name) {
    static const std::pair<const char*, const char*> table[] = {
        {"english", "en"},  {"french", "fr"},     {"german", "de"},    {"italian", "it"},
        {"dutch", "nl"},    {"spanish", "es"},    {"japanese", "ja"},  {"swedish", "sv"},
        {"danish", "da"},   {"finnish", "fi"},    {"norwegian", "nb"}, {"portuguese", "pt"},
        {"korean", "ko"},   {"chinese", "zh"},    {"russian", "ru"},   {"polish", "pl"},
        {"turkish", "tr"},  {"greek", "el"},      {"hungarian", "hu"}, {"czech", "cs"},
        {"arabic", "ar"},   {"hebrew", "he"},     {"icelandic", "is"}, {"catalan", "ca"},
        {"croatian", "hr"}, {"romanian", "ro"},   {"ukrainian", "uk"}, {"thai", "th"},
        {"slovak", "sk"},   {"indonesian", "id"},
    };
    // Matching ignores case, so "English", "ENGLISH" and "english" all give "en"; anything not
    // listed gives nullptr.
    std::string l = lower(name);
    for (const auto& [legacy, code] : table)
        if (l == legacy)
            return code;
    return nullptr;
}

// "fr_CA.UTF-8@euro" → "fr-CA"; "C" and "POSIX" → "en"; "" → none.
std::optional<std::string> languageFromPosixLocale(std::string value) {
    // Codeset and modifier go first, so "de_DE.UTF-8" becomes "de_DE" and then "de-DE"; a value
    // that is only ".UTF-8" empties and gives none.
    if (auto cut = value.find_first_of(".@"); cut != std::string::npos)
        value.erase(cut);
    if (value.empty())
        return std::nullopt;
    if (value == "C" || value == "POSIX")
        return std::string("en");
    std::replace(value.begin(), value.end(), '_', '-');
    return value;
}

std::optional<std::string> toUTF8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // A sizing pass with no buffer: ICU reports the needed length through U_BUFFER_OVERFLOW_ERROR,
    // which is expected here and not a failure.
    u_strToUTF8(nullptr, 0, &needed, text, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::string out(static_cast<size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    // The capacity is exactly the length with no room for a terminator, so ICU may answer
    // U_STRING_NOT_TERMINATED_WARNING, which is not a failure; std::string keeps its own
    // terminator.
    u_strToUTF8(out.data(), needed, nullptr, text, length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return out;
}

} // namespace

std::vector<std::string> Locale::preferredLanguages(const UserDefaults& defaults) {
    if (auto stored = defaults.stringArrayForKey("AppleLanguages"); stored && !stored->empty())
        return *stored;
    return preferredLanguagesFromEnvironment();
}

std::vector<std::string> Locale::preferredLanguagesFromEnvironment() {
    std::vector<std::string> out;
    auto add = [&out](const std::string& posix) {
        // Values that give none, and languages already listed, are skipped, so "fr:fr_FR.UTF-8:fr"
        // adds "fr" once and then "fr-FR".
        if (auto language = languageFromPosixLocale(posix);
            language && std::find(out.begin(), out.end(), *language) == out.end())
            out.push_back(*language);
    };
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string all = list;
        size_t start = 0;
        // The <= lets a trailing colon yield a last empty piece, which add drops, as it does for
        // the empty piece between "::".
        while (start <= all.size()) {
            size_t colon = all.find(':', start);
            add(all.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    // Only the first set variable counts, and its language goes after those from LANGUAGE; LC_ALL
    // set means LANG is never read.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            add(value);
            break;
        }
    }
    if (out.empty())
        out.push_back("en");
    return out;
}

std::string Locale::languageCode(const std::string& identifier) {
    if (const char* code = legacyLanguageName(identifier))
        return code;
    // The buffer is zeroed and has one spare slot. A language exactly as long as the capacity
    // comes back with U_STRING_NOT_TERMINATED_WARNING and is treated as unparsed.
    char buffer[ULOC_LANG_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = uloc_getLanguage(identifier.c_str(), buffer, ULOC_LANG_CAPACITY, &status);
    if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && n > 0)
        return lower(std::string(buffer, static_cast<size_t>(n)));
    // Not a locale ICU can parse: its first part stands for the language.
    std::string first = identifier.substr(0, identifier.find_first_of("-_"));
    // For "xx_YY" this gives "xx", for text with no separator the whole text in lower case, and
    // for "" it gives "".
    return lower(first);
}

std::optional<std::string> Locale::displayNameForLanguageCode(const std::string& code) {
    return displayNameForLanguageCode(code, currentLocaleIdentifier());
}

std::optional<std::string> Locale::displayNameForLanguageCode(const std::string& code,
                                                              const std::string& displayLocale) {
    // c_str() would cut the code at an embedded NUL and name a different code, so such input gives
    // none.
    if (code.empty() || code.find('\0') != std::string::npos)
        return std::nullopt;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // A name longer than 256 UTF-16 units makes ICU report a buffer overflow, which counts as a
    // failure and gives none.
    int32_t n = uloc_getDisplayLanguage(code.c_str(), displayLocale.c_str(), buffer, 256, &status);
    // ICU answers the code itself with this warning when it has no name.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || n <= 0)
        return std::nullopt;
    return toUTF8(buffer, n);
}

std::string Locale::currentLocaleIdentifier() {
    // ICU's const char* is copied into the returned string.
    return uloc_getDefault();
}
