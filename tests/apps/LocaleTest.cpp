/*
 * Checks the locale helpers against fixed inputs. It covers how localization folder names become
 * bare language codes and how language names are shown in a given display locale. It also covers
 * the preferred-language list, taken first from stored user defaults and otherwise from the
 * process environment. The anonymous Environment guard clears the four locale variables for each
 * case and restores the saved ones when it is destroyed, so no case sees or leaks the runner's own
 * settings.
 */
#include "Locale.h"
#include "TempTree.h"
#include "UserDefaults.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

namespace {
// Sets the locale variables for one test and puts the old ones back.
class Environment {
  public:
    // Saves each of the four variables that is set, then clears all four before applying values,
    // so a name missing from values reads as unset rather than inherited.
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* v = std::getenv(name))
                m_saved[name] = v;
            unsetenv(name);
        }
        for (const auto& [k, v] : values)
            setenv(k.c_str(), v.c_str(), 1);
    }
    // Clears all four first, so variables the test set that were unset on entry disappear, then
    // restores only those the constructor saved.
    ~Environment() {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
        for (const auto& [k, v] : m_saved)
            setenv(k.c_str(), v.c_str(), 1);
    }

  private:
    // Holds only variables that were set on entry; an unset one has no entry and stays unset after
    // restoration.
    std::map<std::string, std::string> m_saved;
};
} // namespace

TEST(LanguageCode, CanonicalisesLocalizationFolderNames) {
    // Each pair is a folder name and its expected code: region and script suffixes after '_' or
    // '-' are dropped, English language names map to codes, and an empty name gives an empty code.
    const std::pair<const char*, const char*> cases[] = {
        {"Base", "base"}, {"en", "en"},     {"en_GB", "en"}, {"en-GB", "en"},   {"zh-Hans", "zh"},
        {"zh_TW", "zh"},  {"pt-PT", "pt"},  {"fr_CA", "fr"}, {"English", "en"}, {"French", "fr"},
        {"de", "de"},     {"es-419", "es"}, {"", ""},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(Locale::languageCode(name), code) << name;
    // Garbage never crashes and never reads as a kept language.
    for (const char* garbage : {"!!", "\xff\xfe", "a b c", "x-y-z-q", "base64", "123"}) {
        // Any result other than en or base passes; no particular code is required for junk input.
        std::string code = Locale::languageCode(garbage);
        EXPECT_NE(code, "en") << garbage;
        EXPECT_NE(code, "base") << garbage;
    }
}

TEST(LanguageDisplayName, NamesLanguagesInTheGivenLocaleAndNothingElse) {
    EXPECT_EQ(Locale::displayNameForLanguageCode("fr", "en"), "French");
    EXPECT_EQ(Locale::displayNameForLanguageCode("zh-Hans", "en"), "Chinese");
    EXPECT_EQ(Locale::displayNameForLanguageCode("fr", "de"), "Französisch");
    // Unknown codes, the Base folder name and malformed bytes must all come back false, with no
    // fallback name.
    for (const char* unknown : {"Base", "zz", "", "!!", "\xff"})
        EXPECT_FALSE(Locale::displayNameForLanguageCode(unknown, "en")) << unknown;
}

TEST(PreferredLanguages, StoredListWinsOverTheEnvironment) {
    TempTree tree;
    // With LANG alone the environment decides: de_DE.UTF-8 becomes de-DE, the underscore turned
    // into a hyphen and the encoding dropped.
    Environment env(std::map<std::string, std::string>{{"LANG", "de_DE.UTF-8"}});
    UserDefaults defaults("test.languages", tree.root());
    EXPECT_EQ(Locale::preferredLanguages(defaults), std::vector<std::string>{"de-DE"});
    // A non-empty stored AppleLanguages array is returned as it stands and the environment is not
    // consulted.
    defaults.setStringArray("AppleLanguages", {"fr-CA", "en"});
    EXPECT_EQ(Locale::preferredLanguages(defaults), (std::vector<std::string>{"fr-CA", "en"}));
    // An empty stored array counts as absent, so the environment decides again.
    defaults.setStringArray("AppleLanguages", {});
    EXPECT_EQ(Locale::preferredLanguages(defaults), std::vector<std::string>{"de-DE"});
}

TEST(PreferredLanguages, ReadsTheEnvironmentInGettextOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG; C, POSIX, empty or nothing give en. LANGUAGE is
    // a colon list whose empty members are skipped and which is followed by the LANG entry:
    // pt_BR:pt::en with LANG=de_DE gives pt-BR, pt, en, de-DE.
    const Case cases[] = {
        {{}, {"en"}},
        {{{"LANG", "C"}}, {"en"}},
        {{{"LANG", "POSIX"}}, {"en"}},
        {{{"LANG", "fr_CA.UTF-8@euro"}}, {"fr-CA"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "it_IT"}}, {"it-IT"}},
        {{{"LANG", "de_DE"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja-JP"}},
        {{{"LANGUAGE", "pt_BR:pt::en"}, {"LANG", "de_DE"}}, {"pt-BR", "pt", "en", "de-DE"}},
        {{{"LANG", ""}}, {"en"}},
    };
    for (const auto& c : cases) {
        // Scoped to one iteration, so each case starts from a cleared environment and is restored
        // before the next.
        Environment env(c.env);
        EXPECT_EQ(Locale::preferredLanguagesFromEnvironment(), c.expected);
    }
}
