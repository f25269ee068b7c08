/*
 * Exercises FileTree's walking, listing, opening and removing of folders on real temporary trees.
 * The trees include odd names, hidden entries, links of every kind, unreadable folders, concurrent
 * churn and link swaps, chains deeper than PATH_MAX and folders with very many entries. Sizes
 * count non-hidden entries inside the start and count each link by its own length, never its
 * target. Removal deletes links as links and reports false whenever something stays behind.
 * Helpers build deep chains by handle and cap the descriptor limit, so a walk holding one
 * descriptor per level fails in plain view.
 */
#include "FileTree.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A name whose bytes are not valid UTF-8, used to show that names are handled as raw bytes.
const std::string kNonUtf8 = "caf\xE9\xFF";

// Lowers the descriptor limit for the scope, so that a walk that keeps one
// descriptor per level fails visibly.
class DescriptorLimit {
  public:
    // Only the soft limit is lowered; the saved hard limit lets the destructor raise it back on
    // scope exit.
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

  private:
    struct rlimit m_saved;
};

// A chain root/d/d/.../d of `levels` folders, built by handle because the
// path soon exceeds PATH_MAX; each level holds a one-byte file "f" and a
// hidden two-byte file ".h". Answers the path of the deepest folder.
std::string buildChain(const std::string& root, int levels) {
    // Each level's handle is opened before the previous one is closed, so at most two folder
    // handles and one file handle are open at once.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = root;
    // The loop stops early once a folder handle can't be opened.
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        // Each level adds two bytes to the path, so 10000 levels make a path of over 20000 bytes.
        path += "/d";
        int file = openat(fd, "f", O_CREAT | O_WRONLY, 0644);
        (void)!write(file, "x", 1);
        close(file);
        file = openat(fd, ".h", O_CREAT | O_WRONLY, 0644);
        (void)!write(file, "xy", 2);
        close(file);
    }
    if (fd >= 0)
        close(fd);
    return path;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// The fixture tree of odd names, hidden entries and links of every kind.
// Counted: 10 + 3 + 4 + 6 + 7 + the links' own lengths.
std::uint64_t buildOddTree(TempTree& tree, const std::string& outside) {
    // Counted are ten, sub/three, "with space", "new\nline" and the seven inside the non-UTF-8
    // folder; .hidden and the whole .hiddenfolder are not.
    tree.file("root/ten", 10);
    tree.file("root/.hidden", 5);
    tree.file("root/sub/three", 3);
    tree.file("root/.hiddenfolder/big", 1000);
    tree.file("root/with space", 4);
    tree.file("root/new\nline", 6);
    tree.file("root/" + kNonUtf8 + "/seven", 7);
    // outside lies beside root, so its 100000 bytes could enter a total only if a walk followed
    // the link to it.
    tree.file(outside + "/huge", 100000);
    std::uint64_t links = 0;
    for (const auto& [name, target] : std::initializer_list<std::pair<std::string, std::string>>{
             {"root/sub/to-file", tree.path("root/ten")},
             {"root/to-outside-folder", tree.path(outside)},
             {"root/dangling", "nowhere/at/all"},
             {"root/loop", "loop"},
             {"root/sub/up", ".."}}) {
        tree.link(name, target);
        // A link's own size is the length of its target text, e.g. 4 for "loop" and 2 for "..".
        links += target.size();
    }
    // Made after the loop so its length stays out of the expected total, as hidden entries are not
    // counted.
    tree.link("root/.hidden-link", tree.path(outside));
    return 10 + 3 + 4 + 6 + 7 + links;
}

} // namespace

TEST(FileTreeLogicalSize, CountsNonHiddenContentAndLinksThemselves) {
    TempTree tree;
    tree.file("plain/ten", 10);
    tree.file("plain/.hidden", 5);
    tree.file("plain/sub/three", 3);
    // 10 + 3; the hidden file is skipped.
    EXPECT_EQ(FileTree::logicalSize(tree.path("plain")), 13u);

    std::uint64_t expected = buildOddTree(tree, "outside");
    EXPECT_EQ(FileTree::logicalSize(tree.path("root")), expected);
    // A trailing slash on the start measures the same tree.
    EXPECT_EQ(FileTree::logicalSize(tree.path("root/")), expected);

    // The start itself may be hidden; only what is inside is filtered.
    tree.file(".start/a", 2);
    tree.file(".start/.b", 2);
    EXPECT_EQ(FileTree::logicalSize(tree.path(".start")), 2u);

    int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
    // logicalSizeAt takes a path relative to an open folder handle.
    EXPECT_EQ(FileTree::logicalSizeAt(fd, "root"), expected);
    // The last component is a link to a folder; it is not followed, so the result is zero, not the
    // outside folder's size.
    EXPECT_EQ(FileTree::logicalSizeAt(fd, "root/to-outside-folder"), 0u);
    close(fd);
}

TEST(FileTreeLogicalSize, MeasuresZeroForWhatIsNotAFolder) {
    TempTree tree;
    tree.file("folder/f", 10);
    tree.file("file", 10);
    tree.link("link-to-folder", tree.path("folder"));
    // A trailing slash still does not make the link count as a folder, and a regular file measures
    // zero like a missing path.
    for (const std::string relative : {"missing", "file", "link-to-folder", "link-to-folder/"})
        EXPECT_EQ(FileTree::logicalSize(tree.path(relative)), 0u) << relative;
    EXPECT_EQ(FileTree::logicalSize(""), 0u);
}

TEST(FileTreeLogicalSize, PassesOverUnreadableFolders) {
    TempTree tree;
    tree.file("root/readable", 7);
    tree.file("root/locked/inside", 100);
    tree.file("root/nosearch/inside", 100);
    // Mode 0 denies both listing and entering the folder.
    chmod(tree.path("root/locked").c_str(), 0);
    chmod(tree.path("root/nosearch").c_str(), 0444); // listable, but no entry can be read
    std::string root = tree.path("root");
    std::string locked = tree.path("root/locked");
    // The child answers a distinct code for each failed check, so a nonzero status names which one
    // broke.
    int status = runAsUnprivilegedChild([&] {
        // Only root/readable counts; neither guarded folder's contents are reached.
        if (FileTree::logicalSize(root) != 7)
            return 1;
        if (FileTree::logicalSize(locked) != 0)
            return 2;
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        bool listed = FileTree::listFolder(fd).has_value();
        close(fd);
        // O_PATH opens without read permission, so a listing through that handle must fail rather
        // than answer an empty list.
        int lockedFd = open(locked.c_str(), O_PATH | O_DIRECTORY);
        bool lockedListed = FileTree::listFolder(lockedFd).has_value();
        close(lockedFd);
        return listed && !lockedListed ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST(FileTreeLogicalSize, HandlesEntriesVanishingMidWalk) {
    TempTree tree;
    // 200 files of 10 bytes give the steady 2000 bytes that every walk must see.
    for (int i = 0; i < 200; ++i)
        tree.file("root/stable/f" + std::to_string(i), 10);
    tree.folder("root/churn");
    std::atomic<bool> stop = false;
    std::thread churn([&] {
        std::string base = tree.path("root/churn/");
        for (int round = 0; !stop; ++round) {
            std::string folder = base + std::to_string(round % 4);
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < 20; ++i) {
                int fd = open((folder + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
                (void)!write(fd, "0123456789", 10);
                close(fd);
            }
            // The churn removes through removeTree too, so removal and measuring run concurrently.
            FileTree::removeTree(folder);
        }
    });
    for (int i = 0; i < 200; ++i) {
        std::uint64_t size = FileTree::logicalSize(tree.path("root"));
        EXPECT_GE(size, 2000u);
        // One walk may meet different rounds' folders at different moments, so the bound allows
        // all four names full at once: 4 × 20 files × 10 bytes.
        EXPECT_LE(size, 2000u + 4 * 200u);
    }
    stop = true;
    churn.join();
}

TEST(FileTreeLogicalSize, WalksTenThousandLevelsWithFewDescriptors) {
    TempTree tree;
    tree.folder("chain");
    const int levels = 10000;
    std::string deepest = buildChain(tree.path("chain"), levels);
    // The chain must really exceed PATH_MAX for the path checks below to mean anything.
    ASSERT_GT(deepest.size(), std::size_t(PATH_MAX));
    {
        // 200 descriptors lie far below 10000 levels, so a walk keeping one handle per level would
        // fail.
        DescriptorLimit limit(200);
        // Each level adds its one-byte "f"; the two-byte ".h" files are hidden and skipped.
        EXPECT_EQ(FileTree::logicalSize(tree.path("chain")), std::uint64_t(levels));

        // Paths longer than PATH_MAX open and read like any other.
        auto attributes = FileTree::attributes(deepest + "/f");
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->type, FileTree::EntryType::File);
        EXPECT_EQ(attributes->size, 1u);
        int fd = FileTree::openFolder(deepest);
        ASSERT_GE(fd, 0);
        auto entries = FileTree::listFolder(fd);
        close(fd);
        ASSERT_TRUE(entries);
        // The listing includes the hidden entry: "f" and ".h".
        EXPECT_EQ(entries->size(), 2u);
        std::string middle = tree.path("chain");
        for (int i = 0; i < levels / 2; ++i)
            middle += "/d";
        // The middle folder holds its own file and those of the levels below.
        EXPECT_EQ(FileTree::logicalSize(middle), std::uint64_t(levels / 2 + 1));

        EXPECT_TRUE(FileTree::removeTree(tree.path("chain")));
    }
    // Checked after the scope so the normal descriptor limit is back.
    EXPECT_FALSE(exists(tree.path("chain")));
}

TEST(FileTreeLogicalSize, MeasuresAWideFolderExactly) {
    TempTree tree;
    tree.folder("wide");
    int fd = open(tree.path("wide").c_str(), O_RDONLY | O_DIRECTORY);
    // Links cost one call to create and measure their target's length.
    const int count = 200000;
    std::uint64_t expected = 0;
    std::string target;
    for (int i = 0; i < count; ++i) {
        // Target lengths run from 1 to 37, e.g. i = 40 gives a four-character target.
        target.assign(std::size_t(1 + i % 37), 't');
        // Every twentieth name is hidden, and its length is left out of the expected total.
        std::string name = (i % 20 == 0 ? ".h" : "e") + std::to_string(i);
        // Every 5000th entry, starting at 1, is a folder holding one link named "inner". Its
        // length counts, since such an i is never a multiple of 20.
        if (i % 5000 == 1) {
            mkdirat(fd, name.c_str(), 0755);
            int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            symlinkat(target.c_str(), sub, "inner");
            close(sub);
        } else {
            symlinkat(target.c_str(), fd, name.c_str());
        }
        if (i % 20 != 0)
            expected += target.size();
    }
    EXPECT_EQ(FileTree::logicalSize(tree.path("wide")), expected);
    auto entries = FileTree::listFolder(fd);
    ASSERT_TRUE(entries);
    // The listing includes hidden entries, so it has exactly count entries.
    EXPECT_EQ(entries->size(), std::size_t(count));
    close(fd);
    EXPECT_TRUE(FileTree::removeTree(tree.path("wide")));
    EXPECT_FALSE(exists(tree.path("wide")));
}

TEST(FileTreeLogicalSize, SharesLargeTreesBetweenThreadsExactly) {
    // Large enough for the walk to ask helper threads in and hand them
    // subfolders: 8 x 8 x 8 folders of 16 links and a hidden link each.
    TempTree tree;
    // A second round repeats measuring and removal on a fresh tree of the same name, so a walk
    // after a completed one is checked as well.
    for (int round = 0; round < 2; ++round) {
        const std::string root = tree.folder("bushy");
        int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        std::uint64_t expected = 0;
        for (int a = 0; a < 8; ++a) {
            for (int b = 0; b < 8; ++b) {
                for (int c = 0; c < 8; ++c) {
                    std::string folder =
                        std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c);
                    // Digits are one character, so prefixes of length 1, 3 and 5 are "a", "a/b"
                    // and "a/b/c"; mkdirat on an existing folder just fails.
                    for (std::size_t length : {1, 3, 5})
                        mkdirat(rootFd, folder.substr(0, length).c_str(), 0755);
                    int fd = openat(rootFd, folder.c_str(), O_RDONLY | O_DIRECTORY);
                    for (int i = 0; i < 16; ++i) {
                        // Target lengths run from 1 to 11; only the sixteen visible links add to
                        // the total.
                        std::string target(std::size_t(1 + (a + b + c + i) % 11), 't');
                        symlinkat(target.c_str(), fd, ("l" + std::to_string(i)).c_str());
                        expected += target.size();
                    }
                    symlinkat("hidden", fd, ".h");
                    close(fd);
                }
            }
        }
        close(rootFd);
        EXPECT_EQ(FileTree::logicalSize(root), expected);
        EXPECT_TRUE(FileTree::removeTree(root));
        EXPECT_FALSE(tree.exists("bushy"));
    }
}

TEST(FileTreeRemoveTree, RemovesLinksAsLinksAndLeavesTargets) {
    TempTree tree;
    // Links inside root, including the hidden one, point at outside, which must survive.
    buildOddTree(tree, "outside");
    // Hidden entries are removed like any other; hiding matters only to measuring.
    tree.file("root/.hiddenfolder/deeper/x", 1);
    ASSERT_TRUE(FileTree::removeTree(tree.path("root")));
    EXPECT_FALSE(tree.exists("root"));
    EXPECT_TRUE(tree.exists("outside/huge"));

    // A link given as the start goes itself; its target stays.
    tree.file("target/kept", 1);
    tree.link("link", tree.path("target"));
    tree.link("slashed", tree.path("target"));
    EXPECT_TRUE(FileTree::removeTree(tree.path("link")));
    // Even with a trailing slash the link itself is removed, not the folder it names.
    EXPECT_TRUE(FileTree::removeTree(tree.path("slashed/")));
    EXPECT_FALSE(tree.exists("link"));
    EXPECT_FALSE(tree.exists("slashed"));
    EXPECT_TRUE(tree.exists("target/kept"));
}

TEST(FileTreeRemoveTree, AnswersWhetherTheEntryIsGone) {
    TempTree tree;
    tree.file("file", 3);
    tree.file("folder/" + kNonUtf8 + "/new\nline", 3);
    // A path that is already absent counts as gone, so the answer is true.
    EXPECT_TRUE(FileTree::removeTree(tree.path("missing")));
    EXPECT_TRUE(FileTree::removeTree(tree.path("file")));
    EXPECT_TRUE(FileTree::removeTree(tree.path("folder")));
    EXPECT_FALSE(tree.exists("file"));
    EXPECT_FALSE(tree.exists("folder"));
    // The file-system root is refused.
    EXPECT_FALSE(FileTree::removeTree("/"));

    // What the user may not remove is left, and reported.
    tree.file("guarded/locked/inside", 1);
    tree.file("guarded/free", 1);
    // Without write permission on locked, its entry can't be unlinked by the child.
    chmod(tree.path("guarded/locked").c_str(), 0555);
    std::string guarded = tree.path("guarded");
    (void)!chown(guarded.c_str(), 65534, 65534);
    (void)!chown(tree.path("guarded/free").c_str(), 65534, 65534);
    // Removal carries on past the entry it can't delete, so guarded/free is gone even though the
    // answer is false.
    EXPECT_EQ(runAsUnprivilegedChild([&] { return FileTree::removeTree(guarded) ? 1 : 0; }), 0);
    EXPECT_TRUE(tree.exists("guarded/locked/inside"));
    EXPECT_FALSE(tree.exists("guarded/free"));
}

TEST(FileTreeRemoveTree, NeverFollowsAFolderSwappedForALink) {
    TempTree tree;
    tree.file("sentinel/keep", 1);
    const std::string sentinel = tree.path("sentinel");
    for (int round = 0; round < 150; ++round) {
        const std::string root = tree.path("victim" + std::to_string(round));
        for (int i = 0; i < 40; ++i)
            tree.file("victim" + std::to_string(round) + "/a/sub/f" + std::to_string(i), 1);
        tree.folder("victim" + std::to_string(round) + "/a/sub/deeper/more");
        std::atomic<bool> stop = false;
        std::thread racer([&] {
            const std::string sub = root + "/a/sub";
            const std::string moved = root + "/a/moved";
            while (!stop) {
                // The racer briefly replaces a/sub with a link to sentinel and then restores it,
                // hoping removal enters it mid-swap.
                if (rename(sub.c_str(), moved.c_str()) == 0) {
                    symlink(sentinel.c_str(), sub.c_str());
                    std::this_thread::yield();
                    unlink(sub.c_str());
                    rename(moved.c_str(), sub.c_str());
                }
                std::this_thread::yield();
            }
        });
        // The result depends on the race, so only the sentinel's survival is checked.
        FileTree::removeTree(root);
        stop = true;
        racer.join();
        ASSERT_TRUE(tree.exists("sentinel/keep")) << "round " << round;
    }
}

TEST(FileTreeRemoveTree, StopsAtAnotherFileSystem) {
    TempTree tree;
    tree.file("root/a", 1);
    std::string mountPoint = tree.folder("root/mounted");
    // Mounting needs privilege, so the test skips where it is refused.
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    tree.file("root/mounted/kept", 1);
    // Removal does not cross into the mounted file system; it answers false but still removes
    // root/a.
    EXPECT_FALSE(FileTree::removeTree(tree.path("root")));
    EXPECT_TRUE(tree.exists("root/mounted/kept"));
    EXPECT_FALSE(tree.exists("root/a"));
    umount(mountPoint.c_str());
    // Once unmounted, the mount point is a plain empty folder and the whole tree goes.
    EXPECT_TRUE(FileTree::removeTree(tree.path("root")));
}

TEST(FileTreeListFolder, ListsEveryEntryInByteOrderWithItsType) {
    TempTree tree;
    tree.file("dir/b file", 1);
    tree.file("dir/.hidden", 1);
    tree.file("dir/" + kNonUtf8, 1);
    tree.file("dir/\xE9t\xE9", 1);
    tree.file("dir/new\nline", 1);
    tree.folder("dir/A folder");
    tree.link("dir/link", "dangling");
    mkfifo(tree.path("dir/fifo").c_str(), 0644);
    // The listing holds names of every kind, including a folder, a dangling link and a FIFO.
    int fd = FileTree::openFolder(tree.path("dir"));
    ASSERT_GE(fd, 0);
    auto entries = FileTree::listFolder(fd);
    auto again = FileTree::listFolder(fd); // the handle is not used up
    close(fd);
    ASSERT_TRUE(entries);
    ASSERT_TRUE(again);
    EXPECT_EQ(entries->size(), again->size());
    using T = FileTree::EntryType;
    // Bytes compare unsigned: a name led by 0xE9 comes last.
    const std::vector<std::pair<std::string, T>> expected = {
        {".hidden", T::File}, {"A folder", T::Folder}, {"b file", T::File},    {kNonUtf8, T::File},
        {"fifo", T::Other},   {"link", T::Link},       {"new\nline", T::File}, {"\xE9t\xE9", T::File}};
    ASSERT_EQ(entries->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].first);
        EXPECT_EQ((*entries)[i].type, expected[i].second) << expected[i].first;
    }
}

TEST(FileTreeOpenFolder, OpensOnlyRealFolders) {
    TempTree tree;
    tree.file("folder/f", 4);
    tree.link("link", tree.path("folder"));
    tree.file("file", 4);
    // A trailing slash on a real folder still opens.
    int fd = FileTree::openFolder(tree.path("folder/"));
    EXPECT_GE(fd, 0);
    // Opening a regular file as a folder fails with -1.
    EXPECT_EQ(FileTree::openFolderAt(fd, "f"), -1);
    close(fd);
    // A link to a folder is never followed, with or without a trailing slash.
    for (const std::string relative : {"link", "link/", "file", "missing"})
        EXPECT_EQ(FileTree::openFolder(tree.path(relative)), -1) << relative;

    using T = FileTree::EntryType;
    struct Case {
        std::string relative;
        std::optional<T> type;
        std::uint64_t size;
    };
    for (const Case& c : std::vector<Case>{{"file", T::File, 4},
                                           {"link", T::Link, tree.path("folder").size()},
                                           {"link/", T::Link, tree.path("folder").size()},
                                           {"folder", T::Folder, 0},
                                           {"missing", std::nullopt, 0}}) {
        auto attributes = FileTree::attributes(tree.path(c.relative));
        ASSERT_EQ(attributes.has_value(), c.type.has_value()) << c.relative;
        if (!attributes)
            continue;
        EXPECT_EQ(attributes->type, *c.type) << c.relative;
        // A folder's size is left unchecked.
        if (c.type != T::Folder) {
            EXPECT_EQ(attributes->size, c.size) << c.relative;
        }
    }
}
