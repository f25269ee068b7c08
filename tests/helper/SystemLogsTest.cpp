// Which files of the system's log folder the system-logs category collects:
// rotated and archived logs only, each with its own size.
#include "TempTree.h"
#include "categories/RemoveSystemLogsCleanupItem.h"

#include <gtest/gtest.h>

// Numbered, dated (eight digits), compressed and .old suffixes count. Live names, an empty or bare
// suffix, other dash suffixes, and a seven-digit date do not.
TEST(SystemLogs, OnlyRotatedAndArchivedNamesCount) {
    struct Case {
        const char* name;
        bool rotated;
    } cases[] = {
        {"syslog.1", true},
        {"syslog.12", true},
        {"messages-20261201", true},
        {"auth.log.2.gz", true},
        {"kern.log.xz", true},
        {"dmesg.bz2", true},
        {"daemon.log.zst", true},
        {"Xorg.0.log.old", true},
        {"wtmp.1", true},
        {"syslog", false},
        {"auth.log", false},
        {"Xorg.0.log", false},
        {"wtmp", false},
        {"btmp", false},
        {"lastlog", false},
        {"faillog", false},
        {"php7.4-fpm.log", false},
        {"sa-1", false},
        {"build-2026", false},
        {".gz", false},
        {"gz", false},
        {"1", false},
        {"log.1a", false},
        {"syslog.", false},
        {"access.log-2026120", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveSystemLogsCleanupItem::isRotatedLogName(c.name), c.rotated) << c.name;
}

// The tree mixes live logs, rotated copies, hidden files, journal and private folders, excluded
// folders, odd bytes, an empty file, a folder with a rotated name and links.
TEST(SystemLogs, CollectsRotatedFilesAndLeavesFoldersLiveLogsAndJournal) {
    TempTree tree;
    tree.file("syslog", 10);
    tree.file("syslog.1", 11);
    tree.file("syslog.2.gz", 12);
    tree.file("wtmp", 13);
    tree.file("wtmp.1", 14);
    tree.file(".hidden.1", 15);
    tree.file("nginx/access.log", 16);
    tree.file("nginx/access.log.1", 17);
    tree.file("nginx/old/error log-20261201", 18);
    tree.file("journal/abc/system.journal.1", 19);
    tree.file("private/secret.1", 20);
    tree.file("deep/private/kept.1", 21); // only the top-level private folder is left alone
    tree.file("apache2/error.log.1", 22);
    tree.file("apache2-other/error.log.1", 23);
    tree.file("bad\nname\xff.1", 24);
    tree.folder("rotated.1"); // a folder with a rotated-looking name stays
    tree.file("empty.1", 0);
    // Neither a link with a rotated name nor a link to a folder is collected or followed.
    tree.link("linked.1", "/etc/hostname");
    tree.link("linkedFolder", "/etc");

    const std::string root = tree.root();
    // The second argument lists folders whose files are left out, here root/apache2.
    auto found = RemoveSystemLogsCleanupItem::collectRotatedLogs(root, {root + "/apache2"});
    QuickCleanupItem::PathSizes expected = {
        {root + "/syslog.1", 11},
        {root + "/syslog.2.gz", 12},
        {root + "/wtmp.1", 14},
        {root + "/nginx/access.log.1", 17},
        {root + "/nginx/old/error log-20261201", 18},
        {root + "/deep/private/kept.1", 21},
        {root + "/bad\nname\xff.1", 24},
        {root + "/empty.1", 0},
    };
    EXPECT_EQ(found, expected);
}

TEST(SystemLogs, MissingFolderCollectsNothing) {
    TempTree tree;
    EXPECT_TRUE(RemoveSystemLogsCleanupItem::collectRotatedLogs(tree.path("none"), {}).empty());
    // A path that is missing, or that is a file rather than a folder, gives an empty result.
    EXPECT_TRUE(RemoveSystemLogsCleanupItem::collectRotatedLogs(tree.file("file.1"), {}).empty());
}
