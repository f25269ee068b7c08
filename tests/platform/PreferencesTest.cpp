/*
 * Tests UserDefaults, a per-domain property-list store kept as <domain>.plist in a given folder,
 * and the strings-table parser behind localized. Changes live in memory until synchronize writes
 * them; a new UserDefaults on the same folder reads that file back. Reads of a stored value with
 * the wrong type answer as absent, and a file that does not parse reads as empty without being
 * overwritten.
 */
#include "Localization.h"
#include "MainBundle.h"
#include "TempTree.h"
#include "UserDefaults.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
// Copies the whole file into a string through the stream buffer.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(UserDefaults, RoundTripsValuesThroughAnAtomicSave) {
    TempTree tree;
    {
        UserDefaults d("test.domain", tree.path("config/Trimwell"));
        d.setBool("flag", true);
        d.setStringArray("names", {"a", "b c"});
        d.setData("blob", {1, 2, 3});
        d.setInteger("tag", 4);
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults d("test.domain", tree.path("config/Trimwell"));
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.stringArrayForKey("names"), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(d.dataForKey("blob"), (PlistData{1, 2, 3}));
    EXPECT_EQ(d.integerForKey("tag"), 4);
    // synchronize writes through test.domain.plist.tmp; none may remain once it succeeds.
    EXPECT_FALSE(tree.exists("config/Trimwell/test.domain.plist.tmp"));
}

TEST(UserDefaults, WrongTypesReadAsAbsentAndRegisteredDefaultsAnswerForMissingKeys) {
    TempTree tree;
    UserDefaults d("test.domain", tree.root());
    d.setString("flag", "YES");
    d.setStringArray("mixed", {"x"});
    // setObject replaces the string array with a mixed array, which stringArrayForKey then rejects
    // as a whole rather than returning just the strings.
    d.setObject("mixed", PlistValue(PlistArray{PlistValue("x"), PlistValue(3)}));
    d.registerDefaults({{"registered", PlistValue(true)}, {"flag", PlistValue(true)}});
    // Registered defaults answer only for absent keys: the stored string hides the registered true
    // for flag.
    EXPECT_FALSE(d.optionalBoolForKey("flag")); // a stored string is not a boolean
    EXPECT_FALSE(d.stringArrayForKey("mixed"));
    EXPECT_TRUE(d.boolForKey("registered"));
    EXPECT_FALSE(d.boolForKey("absent"));
    EXPECT_FALSE(d.dataForKey("flag"));
}

TEST(UserDefaults, ACorruptFileReadsEmptyAndIsKeptUntilASaveSucceeds) {
    TempTree tree;
    std::string path = tree.file("test.domain.plist");
    std::ofstream(path) << "<plist><dict><key>broken";
    {
        UserDefaults d("test.domain", tree.root());
        EXPECT_FALSE(d.objectForKey("broken"));
        // This instance never calls synchronize, so the corrupt bytes must still be on disk after
        // it is destroyed.
        d.setBool("later", true); // not saved
    }
    EXPECT_EQ(read(path), "<plist><dict><key>broken");
    UserDefaults d("test.domain", tree.root());
    d.setBool("fresh", true);
    ASSERT_TRUE(d.synchronize());
    EXPECT_TRUE(UserDefaults("test.domain", tree.root()).boolForKey("fresh"));
}

TEST(StringTables, ParseCommentsEscapesAndRejectMalformedText) {
    // The input mixes a block comment, escaped quotes, \n, a line comment, and a \U escape that
    // must come out as its two UTF-8 bytes.
    auto parsed =
        Localization::parseStrings("/* c */ \"a\" = \"x \\\"y\\\"\\n\";\n// line\n\"b\"=\"\\U00e9\";");
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["a"], "x \"y\"\n");
    EXPECT_EQ((*parsed)["b"], "\xC3\xA9");
    EXPECT_FALSE(Localization::parseStrings("\"a\" = \"unterminated;"));
    EXPECT_FALSE(Localization::parseStrings("\"a\" \"b\";"));
}

TEST(StringTables, TheApplicationTableHasEveryWorkflowKeyAndMissingKeysReadAsTheKey) {
    auto path = MainBundle::resourcePath("en.lproj/Localizable.strings");
    ASSERT_TRUE(path);
    auto table = Localization::parseStrings(read(*path));
    ASSERT_TRUE(table);
    for (const char* key : {"Determining", "Finding", "TrimButtonTitle", "NothingSelected", "ClickTrimButton",
                            "ConfirmMessage", "ConfirmDefaultButton", "ConfirmAlternateButton", "ConfirmInfo",
                            "Removed", "FinishedStatus", "Caches", "CachesDescription"})
        EXPECT_TRUE(table->count(key)) << key;
    // localized falls back to the key itself when no table entry exists.
    EXPECT_EQ(localized("NoSuchKey"), "NoSuchKey");
}
