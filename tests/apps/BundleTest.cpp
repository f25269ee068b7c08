/*
 * Tests how Bundle reads Info.plist in XML and binary form and returns no identifier, rather than
 * failing, when the list is damaged or of the wrong kind. They also check that only real folders
 * open as bundles, that localizations are gathered from the Resources .lproj folders, and that the
 * executable path always stays under Contents/MacOS. Each test builds its bundles in a TempTree
 * through AppBundleFixture.
 */
#include "Bundle.h"
#include "AppBundleFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
PlistDict info(const std::string& identifier) {
    return {{"CFBundleIdentifier", identifier}, {"CFBundleName", "Sample"}, {"CFBundleExecutable", "Sample"}};
}
} // namespace

TEST(Bundle, ReadsXMLAndBinaryInformationLists) {
    TempTree tree;
    for (auto form : {AppBundleFixture::Plist::XML, AppBundleFixture::Plist::Binary}) {
        // The binary case puts a newline in the folder name to check that paths are taken whole.
        std::string name = form == AppBundleFixture::Plist::XML ? "Xml App.app" : "Bin\nApp.app";
        std::string path = AppBundleFixture::make(tree, name, info("com.example.sample"), form);
        // The trailing slash is passed in, but bundlePath below must come back without it.
        auto bundle = Bundle::bundleWithPath(path + "/");
        ASSERT_TRUE(bundle) << name;
        EXPECT_EQ(bundle->bundlePath(), path);
        EXPECT_EQ(bundle->bundleIdentifier(), "com.example.sample");
        ASSERT_TRUE(bundle->objectForInfoDictionaryKey("CFBundleName"));
        EXPECT_EQ(*bundle->objectForInfoDictionaryKey("CFBundleName")->asString(), "Sample");
        EXPECT_EQ(bundle->resourcePath(), path + "/Contents/Resources");
        // The executable path joins Contents/MacOS with CFBundleExecutable, here "Sample".
        EXPECT_EQ(bundle->executablePath(), path + "/Contents/MacOS/Sample");
    }
}

// Every damaged form below still opens as a bundle; only the identifier is missing.
TEST(Bundle, DamagedInformationListGivesNoIdentifier) {
    TempTree tree;
    // Missing list.
    std::string missing = AppBundleFixture::make(tree, "Missing.app", {}, AppBundleFixture::Plist::None);
    // Malformed XML, truncated binary, a list that is not a dictionary, an
    // identifier that is not text, and a folder and a FIFO in place of the file.
    std::string malformed = tree.folder("Malformed.app");
    AppBundleFixture::writeFile(tree.file("Malformed.app/Contents/Info.plist"), "<plist><dict><key>CFBundle");
    std::string truncated = tree.folder("Truncated.app");
    // A valid binary list cut in half.
    std::string binary = PropertyList::toBinary(PlistValue(info("com.example.cut")));
    AppBundleFixture::writeFile(tree.file("Truncated.app/Contents/Info.plist"),
                                binary.substr(0, binary.size() / 2));
    std::string array = tree.folder("Array.app");
    AppBundleFixture::writeFile(tree.file("Array.app/Contents/Info.plist"),
                                PropertyList::toXML(PlistValue(PlistArray{"com.example.array"})));
    std::string number = AppBundleFixture::make(tree, "Number.app", {{"CFBundleIdentifier", 42}});
    std::string folder = tree.folder("Folder.app/Contents/Info.plist");
    std::string fifo = tree.folder("Fifo.app");
    tree.folder("Fifo.app/Contents");
    // Opening a FIFO for reading blocks until a writer appears, so this case would hang unless
    // such entries are passed over.
    ASSERT_EQ(mkfifo(tree.path("Fifo.app/Contents/Info.plist").c_str(), 0644), 0);

    for (const std::string& path : {missing, malformed, truncated, array, number, fifo}) {
        auto bundle = Bundle::bundleWithPath(path);
        ASSERT_TRUE(bundle) << path;
        EXPECT_FALSE(bundle->bundleIdentifier()) << path;
    }
    // Folder.app is checked on its own because the folder was created at its Info.plist path, not
    // at the bundle root the loop expects.
    EXPECT_FALSE(Bundle::bundleWithPath(tree.path("Folder.app"))->bundleIdentifier());
    // A missing list gives an empty info dictionary, not a failure.
    EXPECT_TRUE(Bundle::bundleWithPath(missing)->infoDictionary().empty());
}

// A link to a real bundle, a plain file, a missing path and an empty path all give no bundle.
TEST(Bundle, OnlyFoldersOpen) {
    TempTree tree;
    std::string real = AppBundleFixture::make(tree, "Real.app", info("com.example.real"));
    tree.link("Link.app", real);
    tree.file("File.app", 10);
    EXPECT_FALSE(Bundle::bundleWithPath(tree.path("Link.app")));
    EXPECT_FALSE(Bundle::bundleWithPath(tree.path("File.app")));
    EXPECT_FALSE(Bundle::bundleWithPath(tree.path("Nothing.app")));
    EXPECT_FALSE(Bundle::bundleWithPath(""));
}

// Names come sorted by bytes, so "Base" sorts before lowercase names and the name with byte 0xff
// comes last. The .lproj suffix is removed, hidden entries and non-.lproj files are skipped, and
// the dangling ja.lproj link is still listed by name.
TEST(Bundle, ListsLocalizationFoldersByName) {
    TempTree tree;
    std::string path =
        AppBundleFixture::make(tree, "Loc.app", info("com.example.loc"), AppBundleFixture::Plist::XML,
                               {{"fr", 10}, {"Base", 1}, {"en_GB", 1}, {"zh-Hans", 1}, {"pt-PT", 1}});
    tree.folder("Loc.app/Contents/Resources/\xff garbage.lproj");
    tree.folder("Loc.app/Contents/Resources/.de.lproj"); // hidden
    tree.file("Loc.app/Contents/Resources/icon.icns", 5);
    tree.folder("Loc.app/Contents/Resources/.lproj"); // hidden, no name
    tree.link("Loc.app/Contents/Resources/ja.lproj", "/nonexistent");
    auto bundle = Bundle::bundleWithPath(path);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->localizations(),
              (std::vector<std::string>{"Base", "en_GB", "fr", "ja", "pt-PT", "zh-Hans", "\xff garbage"}));

    std::string bare = AppBundleFixture::make(tree, "Bare.app", info("com.example.bare"));
    EXPECT_TRUE(Bundle::bundleWithPath(bare)->localizations().empty());
}

// With no CFBundleExecutable, the name falls back to the bundle folder name without .app ("No
// Name"). A name containing "../" falls back the same way, so the path stays in Contents/MacOS.
TEST(Bundle, ExecutableNameNeverLeavesTheBundle) {
    TempTree tree;
    std::string none = AppBundleFixture::make(tree, "No Name.app", {});
    std::string escaping = AppBundleFixture::make(tree, "Escape.app", {{"CFBundleExecutable", "../../x"}});
    EXPECT_EQ(Bundle::bundleWithPath(none)->executablePath(), none + "/Contents/MacOS/No Name");
    EXPECT_EQ(Bundle::bundleWithPath(escaping)->executablePath(), escaping + "/Contents/MacOS/Escape");
}
