/*
 * Runs VolumeDiscovery against the real mount table. The startup volume must come first. As root,
 * the tests also build small ext4 and vfat images and mount them through loop devices under
 * /media. They then check offering, label, disk identity and stats, and that a foreign marker, a
 * read-only remount, vfat and an unmount taking effect after listing each keep a volume from being
 * used. Tests skip when not root or when the machine cannot mount the image.
 */
#include "TempTree.h"
#include "volumes/VolumeDiscovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed to posix_spawnp so the child searches PATH and runs with the
// same settings.
extern char** environ;

namespace {

// Runs a program with its output discarded; true when it exits with 0.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The argv pointers point into args, which is taken by value and outlives the spawn and wait.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 of the child are opened on /dev/null, so mkfs and mount output stays out
    // of the test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the exit status of the child is read
    // rather than lost.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file-system image mounted through a loop device under /media, with a
// blank in its mount point; unmounted and removed when it goes.
class MountedImage {
  public:
    // Each failing step returns early with m_mounted still false, so the caller skips instead of
    // failing. The image is 16 << 20 bytes, 16 MiB. The /media mkdir result is ignored because the
    // folder may already exist.
    MountedImage(const TempTree& tree, const std::string& name, std::vector<std::string> mkfs) {
        m_image = tree.path(name + ".img");
        // The pid keeps mount points of concurrent runs apart, and the blanks make the kernel
        // escape them in the mount table.
        m_mountPoint = "/media/Trimwell test " + name + " " + std::to_string(getpid());
        int fd = ::open(m_image.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0 || ::ftruncate(fd, 16 << 20) != 0)
            return;
        ::close(fd);
        mkfs.push_back(m_image);
        if (!run(mkfs))
            return;
        ::mkdir("/media", 0755);
        if (::mkdir(m_mountPoint.c_str(), 0755) != 0)
            return;
        m_mounted = run({"mount", "-o", "loop", m_image, m_mountPoint});
        if (!m_mounted)
            ::rmdir(m_mountPoint.c_str());
    }
    // The mount point is unmounted and removed only when this object mounted it; the image file
    // stays inside the TempTree.
    ~MountedImage() {
        if (m_mounted) {
            run({"umount", m_mountPoint});
            ::rmdir(m_mountPoint.c_str());
        }
    }
    bool mounted() const { return m_mounted; }
    const std::string& mountPoint() const { return m_mountPoint; }

  private:
    std::string m_image;
    std::string m_mountPoint;
    bool m_mounted = false;
};

// Returns a pointer into `volumes`, valid only while that vector lives.
const Volume* find(const std::vector<Volume>& volumes, const std::string& path) {
    for (const Volume& v : volumes)
        if (v.path == path)
            return &v;
    return nullptr;
}

} // namespace

TEST(VolumeDiscoveryOnThisMachine, OffersTheStartupVolumeFirst) {
    auto volumes = VolumeDiscovery().offeredVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_GT(volumes[0].totalBytes, 0u);
}

TEST(VolumeDiscoveryOnThisMachine, OffersALoopMountedExt4ImageUnderMedia) {
    if (getuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    TempTree tree;
    MountedImage ext4(tree, "ext4", {"mkfs.ext4", "-q", "-F", "-L", "Trim Test"});
    if (!ext4.mounted())
        GTEST_SKIP() << "this machine does not allow mounting a loop device";

    VolumeDiscovery discovery;
    auto volumes = discovery.offeredVolumes();
    EXPECT_EQ(volumes.front().path, "/");
    const Volume* v = find(volumes, ext4.mountPoint());
    ASSERT_NE(v, nullptr) << "not offered: " << ext4.mountPoint();
    EXPECT_EQ(v->fileSystemType, "ext4");
    EXPECT_TRUE(v->writable);
    EXPECT_EQ(v->displayName, "Trim Test");
    // 8u << 20 is 8 MiB, half the 16 MiB image, which leaves room for the file system's own
    // overhead.
    EXPECT_GT(v->totalBytes, 8u << 20);
    EXPECT_LE(v->freeBytes, v->totalBytes);
    EXPECT_EQ(v->disk.protocol, "Virtual");
    ASSERT_TRUE(v->disk.deviceName);
    // rfind with position 0 returns 0 only when the device name begins with "loop".
    EXPECT_EQ(v->disk.deviceName->rfind("loop", 0), 0u);

    auto attributes = discovery.attributesOfFileSystem(*v);
    ASSERT_TRUE(std::holds_alternative<FileSystemStats>(attributes));
    EXPECT_EQ(std::get<FileSystemStats>(attributes).totalBytes, v->totalBytes);

    // A mark of a disk another system uses takes it off the list.
    int fd = ::open((ext4.mountPoint() + "/$Recycle.Bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A fresh VolumeDiscovery lists again, so the new marker file is seen.
    EXPECT_EQ(find(VolumeDiscovery().offeredVolumes(), ext4.mountPoint()), nullptr);
    ::unlink((ext4.mountPoint() + "/$Recycle.Bin").c_str());

    // Mounted read-only, it is no longer offered.
    ASSERT_TRUE(run({"mount", "-o", "remount,ro", ext4.mountPoint()}));
    EXPECT_EQ(find(VolumeDiscovery().offeredVolumes(), ext4.mountPoint()), nullptr);
}

TEST(VolumeDiscoveryOnThisMachine, NeverOffersAVfatImage) {
    if (getuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    TempTree tree;
    MountedImage vfat(tree, "vfat", {"mkfs.vfat", "-n", "FATDISK"});
    if (!vfat.mounted())
        GTEST_SKIP() << "this machine cannot mount a vfat image (mkfs.vfat or the kernel's vfat missing)";
    auto volumes = VolumeDiscovery().offeredVolumes();
    EXPECT_EQ(find(volumes, vfat.mountPoint()), nullptr);
}

TEST(VolumeDiscoveryOnThisMachine, AVolumeUnmountedAfterTheListCannotBeChosen) {
    if (getuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    TempTree tree;
    std::optional<Volume> chosen;
    VolumeDiscovery discovery;
    std::string mountPoint;
    {
        MountedImage ext4(tree, "gone", {"mkfs.ext4", "-q", "-F"});
        if (!ext4.mounted())
            GTEST_SKIP() << "this machine does not allow mounting a loop device";
        mountPoint = ext4.mountPoint();
        auto volumes = discovery.offeredVolumes();
        const Volume* v = find(volumes, mountPoint);
        ASSERT_NE(v, nullptr);
        chosen = *v;
        // The unlabelled image takes its name from the last component of its mount point.
        EXPECT_EQ(chosen->displayName, "Trimwell test gone " + std::to_string(getpid()));
        // Unmounted, and the folder left behind as unmounting by hand does.
        ASSERT_TRUE(run({"umount", mountPoint}));
        ::mkdir(mountPoint.c_str(), 0755);
    }
    // `chosen` is the copy taken from the earlier list, asked about after its mount went away.
    auto attributes = discovery.attributesOfFileSystem(*chosen);
    ::rmdir(mountPoint.c_str());
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(attributes));
    EXPECT_EQ(std::get<FileSystemError>(attributes).code, ENOENT);
}
