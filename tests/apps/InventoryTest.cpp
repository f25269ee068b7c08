/*
 * Tests ApplicationQuery's walk of a folder tree and ApplicationInventory's cache of that walk.
 * For the walk, they check which bundles are found, when last-used and content-change dates are
 * set, how logical size is counted, and that unreadable folders are skipped. For the cache, they
 * check how the search root is picked, that answers are cached per root even when empty, and that
 * parallel callers get the same answer. Inventory tests reset the cache and the global drive
 * settings before and after running.
 */
#include "AppBundleFixture.h"
#include "ApplicationQuery.h"
#include "engine/ApplicationInventory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {
std::vector<std::string> paths(const std::vector<ApplicationQuery::Application>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps)
        out.push_back(a.path);
    return out;
}

Date at(std::int64_t seconds) {
    return std::chrono::system_clock::from_time_t(static_cast<time_t>(seconds));
}

PlistDict info(const std::string& executable) {
    return {{"CFBundleIdentifier", "com.example." + executable}, {"CFBundleExecutable", executable}};
}
} // namespace

// Only top-level bundles count. Inner.app inside Plain, hidden entries, links to folders or
// bundles and a plain file named File.app are all left out.
TEST(ApplicationQuery, FindsBundlesWithoutDescendingIntoBundlesHiddenEntriesOrLinks) {
    TempTree tree;
    std::string plain = AppBundleFixture::make(tree, "Plain.app", info("Plain"));
    std::string spaced = AppBundleFixture::make(tree, "Games/With Space.app", info("Space"));
    std::string odd = AppBundleFixture::make(tree, "Games/New\nLine \xff.app", info("Odd"));
    AppBundleFixture::make(tree, "Plain.app/Contents/Helpers/Inner.app", info("Inner"));
    AppBundleFixture::make(tree, ".Hidden.app", info("Hidden"));
    AppBundleFixture::make(tree, ".hidden/Inside.app", info("Inside"));
    TempTree elsewhere;
    AppBundleFixture::make(elsewhere, "Outside/Far.app", info("Far"));
    tree.link("Linked", elsewhere.path("Outside"));
    tree.link("Linked.app", plain);
    tree.file("File.app", 10);
    tree.folder("Empty Folder");

    auto found = ApplicationQuery::findApplications(tree.root());
    ASSERT_TRUE(found);
    // Results are sorted by path bytes, so "Games/New\n…" (newline) sorts before "Games/With
    // Space", and both come before "Plain.app".
    EXPECT_EQ(paths(*found), (std::vector<std::string>{odd, spaced, plain}));
    // A root that is a link, or that does not exist, gives no result at all rather than an empty
    // list.
    EXPECT_FALSE(ApplicationQuery::findApplications(tree.path("Linked")));
    EXPECT_FALSE(ApplicationQuery::findApplications(tree.path("missing")));
}

// The executable's access time becomes the last-used date only when it is later than its
// modification time. Equal times (Never), an earlier access (Older) and a missing executable all
// give no date. The content-change date is the bundle folder's modification time.
TEST(ApplicationQuery, LastUsedIsTheExecutableRunAfterItWasWritten) {
    TempTree tree;
    const std::int64_t installed = AppBundleFixture::secondsAgo(400 * 86400);
    const std::int64_t run = AppBundleFixture::secondsAgo(3 * 86400);
    struct Case {
        const char* name;
        std::int64_t accessed, modified;
        bool executable;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"Run.app", run, installed, true, at(run)},
        {"Never.app", installed, installed, true, std::nullopt},
        {"Older.app", installed - 10, installed, true, std::nullopt},
        {"NoExecutable.app", run, installed, false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string exe = c.name;
        // Drops the 4-character ".app" to get the executable name.
        exe.resize(exe.size() - 4);
        std::string path = AppBundleFixture::make(tree, c.name, info(exe), AppBundleFixture::Plist::Binary);
        std::string exePath = path + "/Contents/MacOS/" + exe;
        if (!c.executable)
            unlink(exePath.c_str());
        AppBundleFixture::setTimes(exePath, c.accessed, c.modified);
        AppBundleFixture::setTimes(path, installed, installed + 5);
    }
    // A link in place of the executable is never read through.
    std::string linked = AppBundleFixture::make(tree, "Linked.app", info("Linked"));
    unlink((linked + "/Contents/MacOS/Linked").c_str());
    // The link points at Run's executable, which has a run date, so the missing date below shows
    // the link is not followed.
    symlink(tree.path("Run.app/Contents/MacOS/Run").c_str(), (linked + "/Contents/MacOS/Linked").c_str());

    auto found = ApplicationQuery::findApplications(tree.root());
    ASSERT_TRUE(found);
    for (const auto& c : cases) {
        auto it = std::find_if(found->begin(), found->end(),
                               [&](const auto& a) { return a.path == tree.path(c.name); });
        ASSERT_NE(it, found->end()) << c.name;
        EXPECT_EQ(it->lastUsedDate, c.expected) << c.name;
        EXPECT_EQ(it->contentChangeDate, at(installed + 5)) << c.name;
    }
    auto link = std::find_if(found->begin(), found->end(), [&](const auto& a) { return a.path == linked; });
    ASSERT_NE(link, found->end());
    EXPECT_FALSE(link->lastUsedDate);
}

TEST(ApplicationQuery, SizeIsTheLogicalSizeOfVisibleContents) {
    TempTree tree;
    std::string path =
        AppBundleFixture::make(tree, "Sized.app", {{"CFBundleExecutable", "Sized"}},
                               AppBundleFixture::Plist::None, {{"fr", 1000}, {"de", 234}}, 5000);
    tree.file("Sized.app/Contents/.hidden", 99999);
    tree.link("Sized.app/Contents/link", "/nonexistent/target/xx"); // a link counts its own length
    auto found = ApplicationQuery::findApplications(tree.root());
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    // The size is 5000 + 1000 + 234 plus the 22-character link target, 6256 in all. The hidden
    // 99999-byte file does not count.
    EXPECT_EQ((*found)[0].size, 5000u + 1000u + 234u + std::string("/nonexistent/target/xx").size());
}

TEST(ApplicationQuery, PassesOverUnreadableFolders) {
    TempTree tree;
    std::string open = AppBundleFixture::make(tree, "Open/A.app", info("A"));
    AppBundleFixture::make(tree, "Locked/B.app", info("B"));
    // Locked can be entered only by its owner, while the root stays traversable. The unprivileged
    // child therefore cannot read Locked, yet the walk still succeeds with A alone.
    chmod(tree.path("Locked").c_str(), 0700);
    chmod(tree.root().c_str(), 0755);
    int status = runAsUnprivilegedChild([&] {
        auto found = ApplicationQuery::findApplications(tree.root());
        return found && paths(*found) == std::vector<std::string>{open} ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// If the user has not chosen the startup drive, the search root is the chosen drive path;
// otherwise it is /Applications. The first answer for a root is kept for the rest of the process.
TEST(ApplicationInventory, WalksEachVolumeOnceAndCachesEvenEmptyAnswers) {
    ApplicationInventory::resetCacheForTesting();
    TempTree tree;
    std::string first = AppBundleFixture::make(tree, "First.app", info("First"));
    AppBundleFixture::setTimes(first + "/Contents/MacOS/First", 2000000000, 1000000000);
    Utils::setUserChoseStartupDrive(false);
    Utils::setChosenDrivePath(tree.root());
    EXPECT_EQ(ApplicationInventory::searchRoot(), tree.root());

    auto results = ApplicationInventory::getAllApplicationResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].path(), first);
    // The access time 2000000000 is later than the modification time 1000000000, so it becomes the
    // last-launched date.
    EXPECT_EQ(results[0].lastLaunchedDate(), at(2000000000));
    EXPECT_TRUE(results[0].lastUsedDates().empty());
    EXPECT_TRUE(results[0].lastContentChangedDate());
    // The expected size is 100 bytes of other content plus the XML Info.plist written for First.
    EXPECT_EQ(results[0].fileSize(), 100u + PropertyList::toXML(PlistValue(info("First"))).size());

    // A bundle installed after the first answer is not seen in this process.
    AppBundleFixture::make(tree, "Second.app", info("Second"));
    EXPECT_EQ(ApplicationInventory::getAllApplicationResults().size(), 1u);

    std::string missing = tree.path("not there");
    // A missing root is cached as an empty answer, so creating it and adding Late.app afterwards
    // still gives nothing. The map then holds two roots: the tree root and the missing one.
    EXPECT_TRUE(ApplicationInventory::applicationResultsForRoot(missing).empty());
    tree.folder("not there");
    AppBundleFixture::make(tree, "not there/Late.app", info("Late"));
    EXPECT_TRUE(ApplicationInventory::applicationResultsForRoot(missing).empty());
    auto map = ApplicationInventory::volumeToAplicationPathsMap();
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.count(missing));

    Utils::setUserChoseStartupDrive(true);
    EXPECT_EQ(ApplicationInventory::searchRoot(), "/Applications");
    // Restores the global drive settings and the cache so other tests start from defaults.
    Utils::setUserChoseStartupDrive(false);
    Utils::setChosenDrivePath("");
    ApplicationInventory::resetCacheForTesting();
}

// Four threads ask for the same uncached root at once. Each must get all 40 bundles in the same
// path order.
TEST(ApplicationInventory, ConcurrentCallersShareOneWalk) {
    ApplicationInventory::resetCacheForTesting();
    TempTree tree;
    for (int i = 0; i < 40; ++i)
        AppBundleFixture::make(tree, "Apps/App " + std::to_string(i) + ".app", info("X"),
                               AppBundleFixture::Plist::XML, {{"fr", 10}});
    std::vector<std::vector<QFApplicationResult>> answers(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t] { answers[t] = ApplicationInventory::applicationResultsForRoot(tree.root()); });
    for (auto& th : threads)
        th.join();
    for (const auto& a : answers) {
        ASSERT_EQ(a.size(), 40u);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].path(), answers[0][i].path());
    }
    ApplicationInventory::resetCacheForTesting();
}
