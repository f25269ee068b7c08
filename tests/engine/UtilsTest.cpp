/*
 * Checks the engine's Utils helpers. It covers the byte-count text at each rounding boundary and
 * the folder size that skips hidden entries and measures links by their own size. It also covers
 * the one placeholder date handed to concurrent callers and the attributes a clickable link
 * carries over its text.
 */
#include "engine/Utils.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <thread>

TEST(SizeText, MatchesTheTableAtEveryRoundingEdge) {
    // The table implies decimal units that step up once a value reaches 999 of the current one:
    // 998999 rounds within KB to 999.0, while 999000 becomes 1.0 MB. GB is the last unit and keeps
    // two decimals, so 5000000000000 reads 5000.00 GB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {998, "1 KB"},
        {999, "1.0 KB"},
        {1000, "1.0 KB"},
        {1050, "1.0 KB"}, // single precision lies just below 1.05
        {1536, "1.5 KB"},
        {998999, "999.0 KB"},
        {999000, "1.0 MB"},
        {1234567, "1.2 MB"},
        {613500000, "613.5 MB"},
        {998950000, "999.0 MB"},
        {999000000, "1.00 GB"},
        {1000000000, "1.00 GB"},
        {10840000000ULL, "10.84 GB"},
        {5000000000000ULL, "5000.00 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Utils::stringForSize(bytes), text) << bytes;
}

TEST(FolderSize, CountsLogicalBytesOfVisibleFilesOnly) {
    TempTree tree;
    tree.file("m/ten", 10);
    tree.file("m/.hidden", 5);
    tree.file("m/sub/three", 3);
    tree.file("m/.hiddenfolder/big", 1000);
    tree.link("m/link", "/etc/passwd"); // counts the link's own size, 11
    Utils utils;
    // Visible files give 10 + 3; the hidden file and everything under the hidden folder add
    // nothing.
    EXPECT_EQ(utils.folderSizeAtPath(tree.path("m")), 13u + 11u);
    // A missing path and an absent optional both measure zero rather than failing.
    EXPECT_EQ(utils.folderSizeAtPath(tree.path("missing")), 0u);
    EXPECT_EQ(utils.folderSizeAtPath(std::nullopt), 0u);
}

TEST(FolderSize, MeasuresAHiddenFolderGivenItself) {
    TempTree tree;
    tree.file(".cache/a", 7);
    // Hiding filters only the entries inside the start, never the start folder itself.
    EXPECT_EQ(Utils().folderSizeAtPath(tree.path(".cache")), 7u);
}

TEST(PlaceHolderDate, IsTheSameMidnightFromConcurrentFirstUses) {
    Date a, b;
    // Both threads ask at once, so any one-time setup behind placeHolderDate is entered
    // concurrently.
    std::thread t([&] { a = Utils::placeHolderDate(); });
    b = Utils::placeHolderDate();
    t.join();
    EXPECT_EQ(a, b);
    std::time_t t0 = std::chrono::system_clock::to_time_t(a);
    std::tm local{};
    localtime_r(&t0, &local);
    // The fields are read in local time, so the value must be a local midnight and not only equal
    // across threads.
    EXPECT_EQ(local.tm_year, 100);
    EXPECT_EQ(local.tm_mon, 0);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 0);
}

TEST(ClickableURL, CarriesLinkColourAndUnderlineOverTheWholeText) {
    RichText link = Utils::createClickableURL("https://example.com/help", "Help");
    EXPECT_EQ(link.text, "Help");
    // Link target, colour and underline each cover all four characters of "Help"; the target comes
    // first.
    ASSERT_EQ(link.attributes.size(), 3u);
    for (const auto& a : link.attributes) {
        EXPECT_EQ(a.location, 0u);
        EXPECT_EQ(a.length, 4u);
    }
    EXPECT_EQ(link.attributes[0].name, "https://example.com/help");
    // An empty title yields no attributes at all.
    EXPECT_TRUE(Utils::createClickableURL("https://example.com", "").attributes.empty());
}
