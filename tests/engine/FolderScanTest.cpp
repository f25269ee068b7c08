/*
 * Tests how removable entries are collected from folder roots and how a cleanup item scans,
 * records and removes them. collectRemovablePaths is checked directly against a fixture tree. The
 * scan and removal tests go through a bare QuickCleanupItem subclass, with preflight and removal
 * run on a worker thread by runOnWorker. Removal acts on the path-to-size map the latest scan
 * saved, so each removal test scans first.
 */
#include "MainQueue.h"
#include "TempTree.h"
#include "Worker.h"
#include "engine/FolderCollection.h"
#include "engine/HelperToolClient.h"
#include "engine/QuickCleanupItem.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>

namespace {

void onWorker(const std::function<void()>& work) {
    runOnWorker(work);
}

// Strips the tree root and the following slash from each path, so expectations can be written
// relative to the tree.
std::vector<std::string> relative(const TempTree& tree, std::vector<std::string> paths) {
    for (auto& p : paths)
        p = p.substr(tree.root().size() + 1);
    return paths;
}

// A plain subclass that serves as the concrete item under test.
class FolderItem : public QuickCleanupItem {};

// The arguments to runPreflightForFoldersAtPaths; partial false and empty ignore lists are
// defaults, so a case needs to name only its roots.
struct Scan {
    std::vector<std::string> roots;
    bool partial = false;
    std::vector<std::string> ignorePaths = {};
    std::vector<std::string> ignoreNames = {};
};

void scan(FolderItem& item, const Scan& s) {
    onWorker([&] { item.runPreflightForFoldersAtPaths(s.roots, s.partial, s.ignorePaths, s.ignoreNames); });
}

void removeAll(FolderItem& item, HelperToolClient* helper = nullptr) {
    // Empty roots with no ignore lists, so removal works from the records the scan saved.
    onWorker([&] { item.runRemoveForFoldersAtPaths({}, false, std::nullopt, std::nullopt, helper); });
}

} // namespace

TEST(FolderCollection, TakesTopLevelEntriesAndRefinesAroundIgnoredOnes) {
    TempTree tree;
    tree.file("r/a/b", 1);
    tree.file("r/c", 1);
    tree.file("r/.DS_Store", 1);
    tree.file("s/x/j", 1);
    tree.file("s/x/k/deep", 1);
    tree.file("s/x/m", 1);
    tree.file("s/y", 1);
    tree.file("t/CloudKit/z", 1);
    tree.file("t/w/CloudKit/z", 1);
    tree.file("u/file.zip.download/part", 1);
    tree.file("u/file.zip", 1);
    tree.file("u/sub/inner.download/part", 1);
    tree.file("v/com.spotify.client.helper/f", 1);
    tree.file("v/other", 1);

    // Rules run in the order partial, ignorePaths, ignoreNames. An entry with an ignore path below
    // it is not taken whole: collection descends and keeps only entries met after the ignored one,
    // so s/x/j and s/x/k stay out and s/x/m is kept. Ignore names and the .download rule act only
    // at the top, and ignore paths match as text prefixes.
    struct Case {
        const char* name;
        FolderCollectionRules rules;
        std::string root;
        std::vector<std::string> expected;
    } cases[] = {
        {"no rules: direct children, hidden left out", {}, "r", {"r/a", "r/c"}},
        {"ignore path deep inside: earlier siblings stay out",
         {false, {tree.path("s/x/k")}, {}},
         "s",
         {"s/x/m", "s/y"}},
        {"ignored folder name only at the top", {false, {}, {"CloudKit"}}, "t", {"t/w"}},
        {"partial downloads passed over at the top only", {true, {}, {}}, "u", {"u/file.zip", "u/sub"}},
        {"ignore path is a plain text prefix",
         {false, {tree.path("v/com.spotify.client")}, {}},
         "v",
         {"v/other"}},
    };
    // Results are compared as ordered vectors, so the order of each expected list matters.
    for (const auto& c : cases)
        EXPECT_EQ(relative(tree, collectRemovablePaths({tree.path(c.root)}, c.rules)), c.expected) << c.name;
}

TEST(FolderCollection, OverlappingRootsNeverCollectAnEntryTwiceOrBelowACollectedOne) {
    TempTree tree;
    tree.file("r/a/b", 1);
    tree.file("r/c", 1);
    const std::vector<std::string> expected{"r/a", "r/c"};
    // A root inside another root, or the same root given twice, adds nothing new.
    EXPECT_EQ(relative(tree, collectRemovablePaths({tree.path("r"), tree.path("r/a")}, {})), expected);
    EXPECT_EQ(relative(tree, collectRemovablePaths({tree.path("r"), tree.path("r")}, {})), expected);
}

TEST(FolderCollection, NeverFollowsLinksAndSurvivesMissingOrUnreadableRoots) {
    TempTree tree;
    tree.file("outside/keep", 1);
    tree.link("r/link", tree.path("outside"));
    tree.file("r/plain", 1);
    FolderCollectionRules rules;
    rules.ignorePaths = {tree.path("r/link/keep")}; // would need to follow the link to matter
    // The link is collected as an entry of its own, and the missing root is passed over without
    // error.
    EXPECT_EQ(relative(tree, collectRemovablePaths({tree.path("r"), tree.path("missing")}, rules)),
              (std::vector<std::string>{"r/link", "r/plain"}));
}

TEST(FolderScan, RecordsMeasuresAndRemovesExactlyTheCollectedEntries) {
    TempTree tree;
    tree.file("r/a/b", 100);
    tree.file("r/a/.hidden", 50); // not counted, removed with its folder
    tree.file("r/c", 20);
    tree.file("r/.DS_Store", 7);
    tree.file("outside/target", 1000);
    tree.link("r/link", tree.path("outside")); // removed as a link, target kept
    // A name with spaces, a newline and a raw byte checks that paths are carried as bytes
    // throughout.
    std::string odd = std::string("r/name with spaces\nand \xff byte");
    tree.file(odd, 3);

    FolderItem item;
    scan(item, {{tree.path("r")}});
    auto map = item.savedPathsToSizeFromPreflight();
    // Four records: a, c, the link and the odd name; .DS_Store is hidden and left out.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map[tree.path("r/a")], 100u);
    EXPECT_EQ(map[tree.path("r/c")], 20u);
    EXPECT_EQ(map[tree.path(odd)], 3u);
    // The link counts by its own measured size, not its target's 1000 bytes, so the total is 100 +
    // 20 + 3 = 123 plus that size.
    EXPECT_EQ(item.preflightSize(), 123u + map[tree.path("r/link")]);
    EXPECT_EQ(item.preflightProgress(), 4u);
    EXPECT_EQ(item.preflightProgressMax(), 4u);
    EXPECT_FALSE(item.isRunningPreflight());

    removeAll(item);
    EXPECT_FALSE(tree.exists("r/a"));
    EXPECT_FALSE(tree.exists("r/c"));
    EXPECT_FALSE(tree.exists("r/link"));
    EXPECT_FALSE(tree.exists(odd));
    EXPECT_TRUE(tree.exists("r/.DS_Store"));
    EXPECT_TRUE(tree.exists("r"));
    EXPECT_TRUE(tree.exists("outside/target"));
    EXPECT_EQ(item.removalProgress(), 4u);
    EXPECT_EQ(item.removedSize(), item.preflightSize());
    EXPECT_TRUE(item.removalFinished());
}

TEST(FolderScan, EmptyRootEndsWithNoRecordsAndTheItemDisabled) {
    TempTree tree;
    tree.file("r/.only-hidden", 5);
    FolderItem item;
    scan(item, {{tree.path("r")}});
    EXPECT_EQ(item.preflightProgressMax(), 0u);
    EXPECT_TRUE(item.savedPathsToSizeFromPreflight().empty());
    EXPECT_TRUE(item.isDisabled());
    EXPECT_FALSE(item.enabled());
}

TEST(FolderScan, RemovalDeletesOnlyWhatTheLatestScanRecorded) {
    TempTree tree;
    tree.file("r/x/a-before", 1);
    tree.file("r/x/z-after", 1);
    FolderItem item;
    // The third field is ignorePaths; the ignored file does not exist yet, so r/x is recorded
    // whole.
    scan(item, {{tree.path("r")}, false, {tree.path("r/x/ignored")}});
    ASSERT_EQ(item.savedPathsToSizeFromPreflight().count(tree.path("r/x")), 1u);

    tree.file("r/x/ignored", 1); // appears between the scans
    // Now the ignored entry exists, so the rescan refines r/x instead of taking it whole, and its
    // earlier record is replaced.
    scan(item, {{tree.path("r")}, false, {tree.path("r/x/ignored")}});
    EXPECT_EQ(item.savedPathsToSizeFromPreflight().count(tree.path("r/x")), 0u);

    removeAll(item);
    EXPECT_TRUE(tree.exists("r/x/ignored"));
    EXPECT_TRUE(tree.exists("r/x/a-before")); // met before the ignored entry: never recorded
    EXPECT_FALSE(tree.exists("r/x/z-after")); // met after it: recorded at its own level
    EXPECT_TRUE(tree.exists("r/x"));
}

TEST(FolderScan, UnreadableEntriesAreLeftOutWithoutFailingTheScan) {
    TempTree tree;
    tree.file("r/locked/secret", 10);
    tree.file("r/open", 4);
    chmod(tree.path("r/locked").c_str(), 0);
    // Root ignores permission bits, so the scan runs in a child without privileges, which returns
    // 0 on success.
    int status = runAsUnprivilegedChild([&] {
        FolderItem item;
        scan(item, {{tree.path("r")}});
        // The locked folder is collected but measures 0; the rest is exact.
        return item.preflightSize() == 4 && item.savedPathsToSizeFromPreflight().size() == 2 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(FolderRemoval, TestingModeDeletesNothingButCountsEverything) {
    TempTree tree;
    tree.file("r/a", 10);
    tree.file("r/b", 5);
    FolderItem item;
    scan(item, {{tree.path("r")}});
    // Cleared again right afterwards, so later tests in the same process delete for real.
    Utils::setIsInTestingMode(true);
    removeAll(item);
    Utils::setIsInTestingMode(false);
    EXPECT_TRUE(tree.exists("r/a"));
    EXPECT_TRUE(tree.exists("r/b"));
    EXPECT_EQ(item.removalProgress(), 2u);
    EXPECT_EQ(item.removedSize(), 15u);
}

TEST(FolderRemoval, RoutesEveryRecordedPathThroughTheHelperWhenGiven) {
    // Overrides only the synchronous removal call, recording each path instead of deleting it.
    struct Recorder : HelperToolClient {
        std::vector<std::string> paths;
        void sendMessageToRemoveFolderPathSync(const std::string& path) override { paths.push_back(path); }
    } helper;
    TempTree tree;
    tree.file("r/a", 10);
    tree.file("r/b", 5);
    FolderItem item;
    scan(item, {{tree.path("r")}});
    removeAll(item, &helper);
    // Sorted, since the test does not fix the order in which paths reach the helper.
    std::sort(helper.paths.begin(), helper.paths.end());
    EXPECT_EQ(helper.paths, (std::vector<std::string>{tree.path("r/a"), tree.path("r/b")}));
    // The helper deleted nothing, yet removedSize still counts the recorded 15 bytes.
    EXPECT_TRUE(tree.exists("r/a"));
    EXPECT_EQ(item.removedSize(), 15u);
}
