/*
 * Checks MountInfo against kernel mountinfo lines. Octal escapes must be decoded in the mount
 * point, root and source. Fields must be found past any number of optional tags up to the "-"
 * separator, and malformed lines skipped. hasOption must match only whole comma-separated options.
 * The running system's own table is read last.
 */
#include "volumes/MountInfo.h"

#include <gtest/gtest.h>

TEST(MountInfo, DecodesOctalEscapesInMountPointsRootsAndSources) {
    // \040 is a blank, \011 a tab, \134 a backslash and \012 a newline; each is decoded in its
    // field.
    const std::string text = "36 27 8:17 / /media/My\\040Disk rw,relatime shared:5 - ext4 /dev/sdb1 rw\n"
                             "37 27 8:18 /sub\\134dir /mnt/tab\\011here rw - xfs /dev/sdb\\0402 rw\n"
                             "38 27 8:19 / /mnt/line\\012break ro - btrfs /dev/sdb3 rw\n";
    auto entries = MountInfo::parse(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/media/My Disk");
    EXPECT_EQ(entries[1].mountPoint, "/mnt/tab\there");
    EXPECT_EQ(entries[1].root, "/sub\\dir");
    EXPECT_EQ(entries[1].source, "/dev/sdb 2");
    EXPECT_EQ(entries[2].mountPoint, "/mnt/line\nbreak");
}

TEST(MountInfo, DecodeLeavesIncompleteOrNonOctalEscapesAlone) {
    struct Case {
        const char* field;
        const char* decoded;
    } cases[] = {
        {"plain", "plain"},   {"a\\040b", "a b"},     {"trailing\\04", "trailing\\04"},   {"\\", "\\"},
        {"\\089x", "\\089x"}, {"\\134\\134", "\\\\"}, {"two\\040\\040gaps", "two  gaps"}, {"\\377", "\xff"},
    };
    // Only a backslash followed by three octal digits is decoded. "\04" is cut short, a lone "\"
    // has no digits, and "\089" has non-octal digits, so all three stay as written. "\377" becomes
    // the single byte 0xff.
    for (const Case& c : cases)
        EXPECT_EQ(MountInfo::decodeField(c.field), c.decoded) << c.field;
}

TEST(MountInfo, ReadsFieldsAroundAnyNumberOfOptionalTags) {
    const std::string text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "45 27 7:0 / /media/a rw shared:1 master:2 propagate_from:3 - ext4 /dev/loop0 ro\n"
        "46 27 0:50 / /mnt/b rw - tmpfs  rw\n"; // empty source
    // The last line has two blanks after tmpfs, so its source field is the empty string between
    // them.
    auto e = MountInfo::parse(text);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].mountId, 27u);
    EXPECT_EQ(e[0].parentId, 1u);
    EXPECT_EQ(e[0].major, 254u);
    EXPECT_EQ(e[0].minor, 0u);
    EXPECT_EQ(e[0].fileSystemType, "ext4");
    EXPECT_EQ(e[0].source, "/dev/vda");
    EXPECT_FALSE(e[0].isReadOnly());
    EXPECT_EQ(e[1].fileSystemType, "ext4");
    EXPECT_EQ(e[1].source, "/dev/loop0");
    // The per-mount options say rw but the super options say ro, so isReadOnly is expected to
    // consult both.
    EXPECT_TRUE(e[1].isReadOnly()); // read-only in the super options only
    EXPECT_EQ(e[2].fileSystemType, "tmpfs");
    EXPECT_EQ(e[2].source, "");
    EXPECT_EQ(e[2].superOptions, "rw");
}

TEST(MountInfo, PassesOverMalformedLines) {
    const std::string text = "\n"
                             "garbage\n"
                             "1 2 3 / /x rw - ext4 /dev/a rw\n"                 // device number without colon
                             "1 2 8:1 / /x rw shared:1 ext4 /dev/a rw\n"        // no separator
                             "1 2 8:1 / /x rw - ext4\n"                         // too few after separator
                             "x 2 8:1 / /x rw - ext4 /dev/a rw\n"               // bad id
                             "1 2 8:1 / relative rw - ext4 /dev/a rw\n"         // not an absolute mount point
                             "5 1 8:1 / /media/ok rw,noatime - ext4 /dev/a rw"; // last line without newline
    // Of the eight lines only the last is well formed, and it is kept although no newline ends it.
    auto e = MountInfo::parse(text);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].mountPoint, "/media/ok");
}

TEST(MountInfo, MatchesWholeOptionsOnly) {
    EXPECT_TRUE(MountInfo::hasOption("ro", "ro"));
    EXPECT_TRUE(MountInfo::hasOption("nosuid,ro,relatime", "ro"));
    // "remount-ro" contains "ro" only inside a larger option, so no match.
    EXPECT_FALSE(MountInfo::hasOption("rw,errors=remount-ro", "ro"));
    EXPECT_FALSE(MountInfo::hasOption("rootcontext=x", "ro"));
    EXPECT_FALSE(MountInfo::hasOption("", "ro"));
}

TEST(MountInfo, ReadsTheRunningSystemsTableWithRootInIt) {
    // Reads the live table, which on any running system has a mount at "/".
    auto entries = MountInfo::parse(MountInfo::readSystemTable());
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const MountEntry& e) { return e.mountPoint == "/"; }));
}
