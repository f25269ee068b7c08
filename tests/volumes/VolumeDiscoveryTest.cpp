/*
 * Drives VolumeDiscovery through FakeVolumeSources with made-up mount tables. The tests check the
 * menu order and which volumes qualify: writable, a native file system type, and a place such as
 * /media, /run/media or /mnt. They also check exclusion by foreign markers, the fallback to the
 * startup volume, and zero figures for unreadable sizes. Over-mounted points, naming by label, one
 * read per source per listing and rechecking a chosen volume through attributesOfFileSystem are
 * covered too.
 */
#include "volumes/VolumeDiscovery.h"
#include "FakeVolumeSources.h"
#include "TempTree.h"

#include <gtest/gtest.h>

namespace {

// One mount-table line; `point` is written as the kernel writes it (escaped).
std::string line(int id, const std::string& device, const std::string& point, const std::string& type,
                 const std::string& source, const std::string& options = "rw,relatime") {
    // Fields in order: mount id, parent 1, major:minor, root "/", mount point, options, one
    // optional tag, the "-" separator, type, source and super options "rw".
    return std::to_string(id) + " 1 " + device + " / " + point + " " + options + " shared:1 - " + type + " " +
           source + " rw\n";
}

std::vector<std::string> paths(const std::vector<Volume>& volumes) {
    std::vector<std::string> out;
    for (const Volume& v : volumes)
        out.push_back(v.path);
    return out;
}

// Only the root's statvfs answer is set; each test adds the mount-table line for "/" itself.
FakeVolumeSources withRoot() {
    FakeVolumeSources s;
    s.stats["/"] = FakeVolumeSources::sized(100'000, 40'000);
    return s;
}

} // namespace

TEST(VolumeDiscovery, PutsStartupVolumeFirstAndEachFurtherVolumeRightAfterIt) {
    struct Case {
        std::vector<std::string> systemOrder;
        std::vector<std::string> menu;
    } cases[] = {
        {{"/", "/media/X", "/media/Y"}, {"/", "/media/Y", "/media/X"}},
        {{"/media/X", "/media/Y", "/"}, {"/", "/media/X", "/media/Y"}},
        {{"/media/X", "/", "/media/Y"}, {"/", "/media/Y", "/media/X"}},
    };
    // Volumes listed after "/" are each put right after it, so the later one comes first; volumes
    // listed before "/" keep their table order behind those. For example X,/,Y gives /,Y,X.
    for (const Case& c : cases) {
        FakeVolumeSources s = withRoot();
        int id = 30, minor = 1;
        for (const std::string& p : c.systemOrder) {
            s.table += line(id++, "8:" + std::to_string(minor++), p, "ext4", "/dev/sdx");
            // When p is "/" this replaces the root stats from withRoot; every path, root included,
            // gets an answer.
            s.stats[p] = FakeVolumeSources::sized(10, 5);
        }
        EXPECT_EQ(paths(VolumeDiscovery(s).offeredVolumes()), c.menu) << c.systemOrder.front();
    }
}

TEST(VolumeDiscovery, OffersOnlyWritableNativeVolumesInVisiblePlaces) {
    FakeVolumeSources s = withRoot();
    s.table += line(27, "254:0", "/", "ext4", "/dev/vda");
    struct Mount {
        const char* escaped;
        const char* decoded;
        const char* type;
        const char* options;
        bool offered;
    } mounts[] = {
        {"/media/user/Photos\\040Disk", "/media/user/Photos Disk", "ext4", "rw", true},
        {"/run/media/user/Back\\134slash", "/run/media/user/Back\\slash", "xfs", "rw", true},
        {"/mnt/tab\\011name", "/mnt/tab\tname", "btrfs", "rw", true},
        {"/media/f2", "/media/f2", "f2fs", "rw", true},
        {"/media/mac", "/media/mac", "hfsplus", "rw", true},
        {"/media/old", "/media/old", "ext2", "rw", true},
        {"/media/usbstick", "/media/usbstick", "vfat", "rw", false},
        {"/media/card", "/media/card", "exfat", "rw", false},
        {"/media/win", "/media/win", "ntfs3", "rw", false},
        {"/media/readonly", "/media/readonly", "ext4", "ro,relatime", false},
        {"/media/ram", "/media/ram", "tmpfs", "rw", false},
        {"/home", "/home", "ext4", "rw", false},
        {"/srv/data", "/srv/data", "ext4", "rw", false},
        {"/media", "/media", "ext4", "rw", false},
        {"/mediaplayer/x", "/mediaplayer/x", "ext4", "rw", false},
        {"/mnt/sandbox", "/mnt/sandbox", "tmpfs", "ro", false},
    };
    // Each offered mount is inserted at position 1 of `expected`, matching the order traced in the
    // test above. Only ext4, xfs, btrfs, f2fs, hfsplus and ext2 under /media/, /run/media/ or
    // /mnt/ are offered. vfat, exfat and ntfs3 are left out, and so are read-only mounts, tmpfs,
    // /home and /srv, the bare /media folder and /mediaplayer, which only shares the prefix.
    int id = 40, minor = 1;
    std::vector<std::string> expected = {"/"};
    for (const Mount& m : mounts) {
        s.table += line(id++, "8:" + std::to_string(minor++), m.escaped, m.type, "/dev/sdb", m.options);
        // Stats are keyed by the decoded path, so discovery must decode the escapes before asking
        // statvfs.
        s.stats[m.decoded] = FakeVolumeSources::sized(1000, 10);
        if (m.offered)
            expected.insert(expected.begin() + 1, m.decoded);
    }
    EXPECT_EQ(paths(VolumeDiscovery(s).offeredVolumes()), expected);
}

TEST(VolumeDiscovery, LeavesOutVolumesWithBackupOrForeignSystemMarks) {
    // Repeated for every marker name, with the marker on /media/a and on "/"; only /media/a drops
    // out.
    for (const std::string& marker : VolumeDiscovery::foreignMarkerNames()) {
        FakeVolumeSources s = withRoot();
        s.table = line(27, "254:0", "/", "ext4", "/dev/vda") +
                  line(40, "8:1", "/media/a", "ext4", "/dev/sdb1") +
                  line(41, "8:2", "/media/b", "ext4", "/dev/sdb2");
        s.stats["/media/a"] = s.stats["/media/b"] = FakeVolumeSources::sized(10, 1);
        s.entries.insert({"/media/a", marker});
        s.entries.insert({"/", marker}); // the startup volume is offered regardless
        EXPECT_EQ(paths(VolumeDiscovery(s).offeredVolumes()), (std::vector<std::string>{"/", "/media/b"}))
            << marker;
    }
}

TEST(VolumeDiscovery, LeavesOutTheSystemsOwnVolumePlaces) {
    // The listed paths are excluded, while "Recovery HD 2" and "/System/VolumesX" only share a
    // prefix and are not.
    EXPECT_TRUE(VolumeDiscovery::isExcludedPath("/System/Volumes/Data"));
    EXPECT_TRUE(VolumeDiscovery::isExcludedPath("/Volumes/Recovery HD"));
    EXPECT_TRUE(VolumeDiscovery::isExcludedPath("/Volumes/Time Machine Backups"));
    EXPECT_FALSE(VolumeDiscovery::isExcludedPath("/Volumes/Recovery HD 2"));
    EXPECT_FALSE(VolumeDiscovery::isExcludedPath("/System/VolumesX"));
}

TEST(VolumeDiscovery, OffersReadOnlyStartupVolumeOfAnyType) {
    FakeVolumeSources s = withRoot();
    // Read-only in both statvfs and the mount options, yet the startup volume is still listed,
    // marked not writable.
    s.stats["/"].readOnly = true;
    s.table = line(27, "254:0", "/", "squashfs", "/dev/vda", "ro,relatime");
    auto volumes = VolumeDiscovery(s).offeredVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_FALSE(volumes[0].writable);
    EXPECT_EQ(volumes[0].fileSystemType, "squashfs");
}

TEST(VolumeDiscovery, FallsBackToStartupVolumeAloneWhenNothingQualifies) {
    struct Case {
        const char* why;
        std::string table;
        bool rootStatsReadable;
    } cases[] = {
        {"root is a pseudo file system", line(1, "0:2", "/", "tmpfs", "none"), true},
        {"root's statvfs fails", line(27, "254:0", "/", "ext4", "/dev/vda"), false},
        {"empty table", "", true},
        {"only ineligible volumes", line(40, "8:1", "/media/usb", "vfat", "/dev/sdb1"), true},
    };
    for (const Case& c : cases) {
        FakeVolumeSources s;
        s.table = c.table;
        // /media/usb always has stats, so in the last case only its vfat type keeps it out.
        s.stats["/media/usb"] = FakeVolumeSources::sized(10, 1);
        if (c.rootStatsReadable)
            s.stats["/"] = FakeVolumeSources::sized(500, 200);
        auto volumes = VolumeDiscovery(s).offeredVolumes();
        ASSERT_EQ(volumes.size(), 1u) << c.why;
        EXPECT_EQ(volumes[0].path, "/") << c.why;
        EXPECT_EQ(volumes[0].displayName, "/") << c.why;
        // When root's statvfs fails the fallback entry still appears, with a total of 0.
        EXPECT_EQ(volumes[0].totalBytes, c.rootStatsReadable ? 500u : 0u) << c.why;
    }
}

TEST(VolumeDiscovery, UnreadableSizesGiveZeroFigures) {
    FakeVolumeSources s;
    s.table = line(27, "254:0", "/", "ext4", "/dev/vda") + line(40, "8:1", "/media/odd", "ext4", "/dev/sdb1");
    // FileSystemStats{} leaves every figure at its default, standing for an answer without sizes.
    s.stats["/"] = FileSystemStats{}; // statvfs answered, but without figures
    FileSystemStats freeOnly;
    freeOnly.freeBytes = 5000;
    s.stats["/media/odd"] = freeOnly;
    auto volumes = VolumeDiscovery(s).offeredVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    for (const Volume& v : volumes) {
        EXPECT_EQ(v.totalBytes, 0u) << v.path;
        // /media/odd has total 0 and free 5000; total minus free would wrap to a huge unsigned
        // number, and 0 is expected instead.
        EXPECT_EQ(v.usedBytes(), 0u) << v.path; // never a wrapped figure
    }
    EXPECT_EQ(volumes[1].freeBytes, 5000u);
}

TEST(VolumeDiscovery, AMountPointMountedOverShowsOnlyItsLatestMount) {
    FakeVolumeSources s = withRoot();
    s.table = line(27, "254:0", "/", "ext4", "/dev/vda") + line(40, "8:1", "/media/a", "ext4", "/dev/sdb1") +
              line(41, "8:2", "/media/a", "vfat", "/dev/sdc1") +
              line(42, "8:3", "/media/b", "vfat", "/dev/sdd1") +
              line(43, "8:4", "/media/b", "xfs", "/dev/sde1");
    s.stats["/media/a"] = s.stats["/media/b"] = FakeVolumeSources::sized(10, 1);
    auto volumes = VolumeDiscovery(s).offeredVolumes();
    // The later line at /media/a is vfat, so it is hidden though an ext4 mount lies under it. The
    // later line at /media/b is xfs, so that one is listed with type xfs.
    ASSERT_EQ(paths(volumes), (std::vector<std::string>{"/", "/media/b"}));
    EXPECT_EQ(volumes[1].fileSystemType, "xfs");
}

// The class/block links let the anonymous 0:41..0:43 mounts resolve through their /dev/sdbN
// sources. sdb1 takes its udev label over its superblock label, sdb2 has only a superblock label,
// and sdb3 has neither, so its decoded last path component is used. The list is in reverse table
// order, and "ata1" in the path gives SATA.
TEST(VolumeDiscovery, NamesVolumesByLabelElseLastPathComponent) {
    TempTree sys;
    for (const char* name : {"sdb1", "sdb2", "sdb3"})
        sys.folder(std::string("devices/pci0000:00/ata1/block/sdb/") + name);
    for (const char* name : {"sdb1", "sdb2", "sdb3"})
        sys.link(std::string("class/block/") + name,
                 std::string("../../devices/pci0000:00/ata1/block/sdb/") + name);
    FakeVolumeSources s = withRoot();
    s.sysfs = sys.root();
    s.table = line(27, "254:0", "/", "ext4", "/dev/vda") +
              line(40, "0:41", "/media/u/one", "btrfs", "/dev/sdb1") +
              line(41, "0:42", "/media/u/two", "btrfs", "/dev/sdb2") +
              line(42, "0:43", "/media/u/Old\\040Stuff", "btrfs", "/dev/sdb3");
    for (const char* p : {"/media/u/one", "/media/u/two", "/media/u/Old Stuff"})
        s.stats[p] = FakeVolumeSources::sized(10, 1);
    s.udevLabels["sdb1"] = "From udev";
    s.superblockLabels["sdb1"] = "Not asked";
    s.superblockLabels["sdb2"] = "From the superblock";
    auto volumes = VolumeDiscovery(s).offeredVolumes();
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[0].displayName, "/");
    EXPECT_EQ(volumes[1].displayName, "Old Stuff");
    EXPECT_EQ(volumes[2].displayName, "From the superblock");
    EXPECT_EQ(volumes[3].displayName, "From udev");
    EXPECT_EQ(volumes[3].disk.deviceName, "sdb1");
    EXPECT_EQ(volumes[3].disk.protocol, "SATA");
}

TEST(VolumeDiscovery, ReadsEachSourceOncePerList) {
    FakeVolumeSources s = withRoot();
    s.table = line(27, "254:0", "/", "ext4", "/dev/vda");
    for (int i = 0; i < 4; ++i) {
        std::string p = "/media/v" + std::to_string(i);
        s.table += line(40 + i, "8:" + std::to_string(i + 1), p, "ext4", "/dev/sdb" + std::to_string(i + 1));
        s.stats[p] = FakeVolumeSources::sized(10, 1);
        s.superblockLabels["sdb" + std::to_string(i + 1)] = "V";
    }
    TempTree sys;
    for (int i = 1; i <= 4; ++i) {
        sys.folder("devices/usb1/block/sdb/sdb" + std::to_string(i));
        sys.file("devices/usb1/block/sdb/sdb" + std::to_string(i) + "/partition");
        sys.link("dev/block/8:" + std::to_string(i), "../../devices/usb1/block/sdb/sdb" + std::to_string(i));
    }
    s.sysfs = sys.root();
    auto volumes = VolumeDiscovery(s).offeredVolumes();
    EXPECT_EQ(volumes.size(), 5u);
    // Five volumes, yet the table and the label list are each read once and each path is statted
    // once.
    EXPECT_EQ(s.mountInfoReads, 1);
    EXPECT_EQ(s.labelListReads, 1);
    for (const auto& [path, reads] : s.statReads)
        EXPECT_EQ(reads, 1) << path;
}

TEST(VolumeDiscovery, AttributesOfAVolumeThatWentAwayAreAnError) {
    FakeVolumeSources s = withRoot();
    s.table =
        line(27, "254:0", "/", "ext4", "/dev/vda") + line(40, "8:1", "/media/gone", "ext4", "/dev/sdb1");
    s.stats["/media/gone"] = FakeVolumeSources::sized(2000, 500);
    VolumeDiscovery discovery(s);
    auto volumes = discovery.offeredVolumes();
    ASSERT_EQ(volumes.size(), 2u);

    auto present = discovery.attributesOfFileSystem(volumes[1]);
    ASSERT_TRUE(std::holds_alternative<FileSystemStats>(present));
    EXPECT_EQ(std::get<FileSystemStats>(present).totalBytes, 2000u);

    // Unmounted: the folder stays and statvfs would answer for "/" around it.
    s.table = line(27, "254:0", "/", "ext4", "/dev/vda");
    // The table no longer lists /media/gone; statvfs would still answer for the folder, yet the
    // result is ENOENT and the description names the path.
    auto gone = discovery.attributesOfFileSystem(volumes[1]);
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(gone));
    EXPECT_EQ(std::get<FileSystemError>(gone).code, ENOENT);
    EXPECT_NE(std::get<FileSystemError>(gone).description.find("/media/gone"), std::string::npos);

    // Another disk mounted at the same place is not the volume chosen.
    s.table += line(50, "8:9", "/media/gone", "ext4", "/dev/sdz9");
    // A different device (8:9) now sits at the same path, and it is not taken for the chosen
    // volume.
    EXPECT_TRUE(std::holds_alternative<FileSystemError>(discovery.attributesOfFileSystem(volumes[1])));

    // statvfs itself failing is an error too.
    s.stats.erase("/");
    // With no root stats the fake sets errno to ENOENT, and that code is carried into the error.
    auto root = discovery.attributesOfFileSystem(volumes[0]);
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(root));
    EXPECT_EQ(std::get<FileSystemError>(root).code, ENOENT);
}
