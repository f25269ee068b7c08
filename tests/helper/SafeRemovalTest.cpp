/*
 * Tests SafeRemoval in two parts: classify, which accepts only exact, normalised paths of log
 * files or localization folders, and remove, which deletes a target and otherwise returns a reason
 * string. Each remove test runs both resolution modes from kResolutions on a fresh tree, so both
 * modes must give the same results. The trees mix symbolic links, files where folders are
 * expected, mounts and a concurrent thread that swaps a folder for a link while removal runs.
 * Tests that mount file systems or rebuild /var/log first need enterPrivateVarLog to succeed, and
 * are skipped otherwise.
 */
#include "SafeRemoval.h"
#include "HelperHarness.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using SafeRemoval::Resolution;

// The two modes each remove test loops over.
constexpr Resolution kResolutions[] = {Resolution::Automatic, Resolution::FallbackWalk};

// Only a label for failure messages.
const char* nameOf(Resolution r) {
    return r == Resolution::Automatic ? "openat2" : "fallback walk";
}

// nftw callback; remove failures are ignored, and returning 0 keeps the walk going.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

void removeAll(const std::string& path) {
    // FTW_DEPTH visits a folder's entries before the folder, so the folder is already empty when
    // it is removed. FTW_PHYS removes links themselves rather than what they point to, so a link
    // planted by the race test never leads into the sentinel. 16 is the limit on open descriptors.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// lstat, so a dangling or planted link still counts as present.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Skips the calling test unless /var/log is a private temporary file system.
#define REQUIRE_PRIVATE_VAR_LOG()                                                                            \
    do {                                                                                                     \
        std::string why;                                                                                     \
        if (!enterPrivateVarLog(&why))                                                                       \
            GTEST_SKIP() << why;                                                                             \
    } while (0)

} // namespace

TEST(SafeRemoval, AcceptsOnlyNormalisedPathsOfAllowedTargets) {
    using SafeRemoval::Target;
    struct Case {
        std::string path;
        std::optional<Target> target;
    } cases[] = {
        {"/var/log/syslog.1", Target::LogFile},
        {"/var/log/apt/history.log.2.gz", Target::LogFile},
        {"/Applications/Some App.app/Contents/Resources/fr.lproj", Target::LocalizationFolder},
        {"/opt/x/Tool.app/Contents/Resources/pt_BR.lproj", Target::LocalizationFolder},
        {"", std::nullopt},
        {"var/log/syslog", std::nullopt},
        {"/", std::nullopt},
        {"/var/log", std::nullopt},
        {"/var/log/", std::nullopt},
        {"/var/log//syslog", std::nullopt},
        {"/var/log/./syslog", std::nullopt},
        {"/var/log/../../etc/shadow", std::nullopt},
        {"/var/log/journal/abc/system.journal", std::nullopt},
        {"/var/log/private/x", std::nullopt},
        {std::string("/var/log/a\0b", 12), std::nullopt},
        {"/var/log/" + std::string(5000, 'x'), std::nullopt},
        {"/etc/shadow", std::nullopt},
        {"/var/logs/x", std::nullopt},
        {"/A.app/Contents/Resources", std::nullopt},
        {"/A.app/Contents/Resources/fr.lproj/inner", std::nullopt},
        {"/A.app/Contents/Resources/deeper/fr.lproj", std::nullopt},
        {"/A.app/Contents/Resources/.lproj", std::nullopt},
        {"/.app/Contents/Resources/fr.lproj", std::nullopt},
        {"/A.app/Contents/Frameworks/fr.lproj", std::nullopt},
        {"/A.bundle/Contents/Resources/fr.lproj", std::nullopt},
    };
    // classify must fill reason exactly when it rejects a path; an accepted path leaves it empty.
    for (const auto& c : cases) {
        std::string reason;
        auto target = SafeRemoval::classify(c.path, &reason);
        // Messages are cut to 80 characters so the 5000-character case stays readable.
        EXPECT_EQ(target, c.target) << c.path.substr(0, 80);
        EXPECT_EQ(reason.empty(), c.target.has_value()) << c.path.substr(0, 80);
    }
}

TEST(SafeRemoval, RemovesALocalizationFolderTreeWithoutFollowingLinksOut) {
    for (Resolution resolution : kResolutions) {
        TempTree tree;
        // A newline and a space in the bundle name, plus the 0xff/0xfe bytes below, check that odd
        // names do not stop the removal.
        const std::string resources = "Odd App\n.app/Contents/Resources/";
        tree.file(resources + "fr.lproj/Localizable.strings", 10);
        tree.file(resources + "fr.lproj/.hidden", 1);
        tree.file(resources + "fr.lproj/sub folder/deeper/\xff\xfe name", 3);
        tree.file("outside/keep", 5);
        // Links inside the target that point outside it: removal must delete the links and leave
        // outside/keep alone.
        tree.link(resources + "fr.lproj/to-outside", tree.path("outside"));
        tree.link(resources + "fr.lproj/sub folder/to-keep", tree.path("outside/keep"));
        tree.file(resources + "de.lproj/Localizable.strings", 10);

        // nullopt means the whole target was removed; any string is the reason it was not.
        EXPECT_EQ(SafeRemoval::remove(tree.path(resources + "fr.lproj"), resolution), std::nullopt)
            << nameOf(resolution);
        EXPECT_FALSE(tree.exists(resources + "fr.lproj")) << nameOf(resolution);
        EXPECT_TRUE(tree.exists(resources + "de.lproj/Localizable.strings"));
        EXPECT_TRUE(tree.exists("outside/keep"));
    }
}

TEST(SafeRemoval, RefusesLinksAndWrongTypesOnTheWayOrAsTarget) {
    for (Resolution resolution : kResolutions) {
        TempTree tree;
        tree.file("Real.app/Contents/Resources/en.lproj/keep", 1);
        tree.file("Elsewhere/Contents/Resources/en.lproj/keep", 1);
        tree.file("Elsewhere/target/keep", 1);
        // Four ways a path can go wrong: the bundle itself is a link, a folder on the way is a
        // link, the target is a link, or the target is a file.
        tree.link("Linked.app", tree.path("Real.app"));
        tree.folder("Via.app");
        tree.link("Via.app/Contents", tree.path("Elsewhere/Contents"));
        tree.link("Real.app/Contents/Resources/link.lproj", tree.path("Elsewhere/target"));
        tree.file("Real.app/Contents/Resources/file.lproj", 1);

        struct Case {
            std::string path;
            std::string reason;
        } cases[] = {
            {tree.path("Linked.app/Contents/Resources/en.lproj"), "a symbolic link is on the way"},
            {tree.path("Via.app/Contents/Resources/en.lproj"), "a symbolic link is on the way"},
            {tree.path("Real.app/Contents/Resources/link.lproj"), "the target is a symbolic link"},
            {tree.path("Real.app/Contents/Resources/file.lproj"), "the target is not a folder"},
            {tree.path("Real.app/Contents/Resources/missing.lproj"), "No such file or directory"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(SafeRemoval::remove(c.path, resolution), c.reason)
                << c.path << " " << nameOf(resolution);
        EXPECT_TRUE(tree.exists("Real.app/Contents/Resources/en.lproj/keep"));
        EXPECT_TRUE(tree.exists("Elsewhere/Contents/Resources/en.lproj/keep"));
        EXPECT_TRUE(tree.exists("Elsewhere/target/keep"));
        // The refused link target is still there, so a refusal deletes nothing.
        EXPECT_TRUE(tree.exists("Real.app/Contents/Resources/link.lproj"));
    }
}

TEST(SafeRemoval, NeverLeavesTheTreeWhenFoldersAreSwappedForLinksMidway) {
    TempTree tree;
    tree.file("sentinel/keep", 1);
    const std::string lproj = "Race.app/Contents/Resources/en.lproj";
    // Each of the 1000 rounds rebuilds the files and alternates the resolution mode; round % 3
    // picks the target, sub or sub/nested as the folder to swap.
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 4; ++i)
            tree.file(lproj + "/sub/nested/file" + std::to_string(i), 1);
        tree.file(lproj + "/sub/file", 1);
        const Resolution resolution = kResolutions[round % 2];
        std::atomic<bool> stop{false};
        // Swaps a folder of the tree (or the target itself) for a link to the
        // sentinel while the removal runs.
        std::thread racer([&] {
            const std::string victim =
                tree.path(round % 3 == 0 ? lproj : lproj + "/sub" + (round % 3 == 1 ? "" : "/nested"));
            const std::string away = tree.path("moved-" + std::to_string(round));
            while (!stop.load()) {
                // rename succeeds only while the victim still exists; if the removal has already
                // deleted it, the thread keeps trying until stop is set.
                if (std::rename(victim.c_str(), away.c_str()) == 0) {
                    (void)!symlink(tree.path("sentinel").c_str(), victim.c_str());
                    break;
                }
            }
        });
        (void)SafeRemoval::remove(tree.path(lproj), resolution);
        // Set only after removal returns, so the racer exits even when it never won.
        stop.store(true);
        racer.join();
        ASSERT_TRUE(tree.exists("sentinel/keep")) << "round " << round;
        // Start the next round from a clean folder.
        removeAll(tree.path("Race.app"));
        removeAll(tree.path("moved-" + std::to_string(round)));
    }
}

TEST(SafeRemoval, LeavesMountPointsAlone) {
    REQUIRE_PRIVATE_VAR_LOG();
    for (Resolution resolution : kResolutions) {
        TempTree tree;
        const std::string resources = "Mounts.app/Contents/Resources/";
        tree.file(resources + "whole.lproj/x", 1);
        tree.file(resources + "inner.lproj/plain", 1);
        tree.folder(resources + "inner.lproj/mounted");
        // tmpfs is mounted over the target itself and over a folder inside the other target.
        ASSERT_EQ(mount("tmpfs", tree.path(resources + "whole.lproj").c_str(), "tmpfs", 0, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", tree.path(resources + "inner.lproj/mounted").c_str(), "tmpfs", 0, nullptr),
                  0);
        // Created after mounting, so these files live on the tmpfs, not in the tree.
        tree.file(resources + "whole.lproj/on-mount", 1);
        tree.file(resources + "inner.lproj/mounted/on-mount", 1);

        EXPECT_EQ(SafeRemoval::remove(tree.path(resources + "whole.lproj"), resolution),
                  "the target is a mount point")
            << nameOf(resolution);
        EXPECT_TRUE(tree.exists(resources + "whole.lproj/on-mount"));

        // The rest goes; the mount inside stays, and the removal says so.
        EXPECT_TRUE(SafeRemoval::remove(tree.path(resources + "inner.lproj"), resolution).has_value());
        EXPECT_FALSE(tree.exists(resources + "inner.lproj/plain"));
        EXPECT_TRUE(tree.exists(resources + "inner.lproj/mounted/on-mount"));

        // A detached unmount takes effect even if the mount is busy, so the tree can be cleaned up
        // afterwards.
        umount2(tree.path(resources + "whole.lproj").c_str(), MNT_DETACH);
        umount2(tree.path(resources + "inner.lproj/mounted").c_str(), MNT_DETACH);
    }
}

TEST(SafeRemoval, RemovesOnlyRegularLogFilesBelowVarLog) {
    REQUIRE_PRIVATE_VAR_LOG();
    for (Resolution resolution : kResolutions) {
        TempTree outside;
        const std::string keep = outside.file("keep", 5);
        // Rebuilds the private /var/log for each mode: two removable files, a journal file, a link
        // to a file, a link to a folder outside, a fifo, a folder that becomes a mount point, and
        // a file that becomes a bind mount.
        const std::string setup =
            "rm -rf /var/log/* && mkdir -p /var/log/apt /var/log/journal/m /var/log/mnt && "
            "echo x > /var/log/syslog.1 && echo x > '/var/log/apt/term log.1' && "
            "echo x > /var/log/journal/m/system.journal && echo x > /var/log/bound && "
            "ln -s '" +
            keep + "' /var/log/link.log && ln -s '" + outside.root() +
            "' /var/log/linked && mkfifo /var/log/fifo";
        ASSERT_EQ(std::system(setup.c_str()), 0);
        ASSERT_EQ(mount("tmpfs", "/var/log/mnt", "tmpfs", 0, nullptr), 0);
        ASSERT_EQ(std::system("echo x > /var/log/mnt/on-mount"), 0);
        // Bind-mounting keep over /var/log/bound makes a regular file that is also a mount point.
        ASSERT_EQ(mount(keep.c_str(), "/var/log/bound", nullptr, MS_BIND, nullptr), 0);

        EXPECT_EQ(SafeRemoval::remove("/var/log/syslog.1", resolution), std::nullopt);
        EXPECT_EQ(SafeRemoval::remove("/var/log/apt/term log.1", resolution), std::nullopt);
        EXPECT_FALSE(exists("/var/log/syslog.1"));
        EXPECT_FALSE(exists("/var/log/apt/term log.1"));
        // Removing a log file leaves its parent folder in place.
        EXPECT_TRUE(exists("/var/log/apt"));

        struct Case {
            const char* path;
            const char* reason;
        } cases[] = {
            {"/var/log/apt", "the target is not a regular file"},
            {"/var/log/fifo", "the target is not a regular file"},
            {"/var/log/link.log", "the target is a symbolic link"},
            {"/var/log/linked/keep", "a symbolic link is on the way"},
            {"/var/log/journal/m/system.journal", "the system journal and private logs are never removed"},
            {"/var/log/mnt/on-mount", "another file system is on the way"},
            {"/var/log/bound", "the target is a mount point"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(SafeRemoval::remove(c.path, resolution), c.reason)
                << c.path << " " << nameOf(resolution);
        EXPECT_TRUE(exists("/var/log/journal/m/system.journal"));
        EXPECT_TRUE(exists("/var/log/mnt/on-mount"));
        EXPECT_TRUE(exists(keep));
        // Unmounted before the next mode's rm -rf runs over /var/log.
        umount2("/var/log/bound", MNT_DETACH);
        umount2("/var/log/mnt", MNT_DETACH);
    }
}
