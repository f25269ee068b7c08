/*
 * System implementations of each volume fact. The mount table comes through MountInfo, space
 * figures from statvfs retried on EINTR, entry tests from fstatat relative to an opened folder,
 * labels from the udev by-label links (their names decoded) or from a libblkid superblock probe,
 * and sysfs from a fixed root. No call keeps state between calls; each opens and closes its own
 * handles, and system() hands out one shared instance.
 */
#include "volumes/VolumeSources.h"

#include "volumes/MountInfo.h"

#include <blkid/blkid.h>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// udev escapes every byte outside its safe set in a link name as \xHH.
std::string decodeUdevName(const std::string& name) {
    // "My\x20Disk" decodes to "My Disk". A backslash without "x" and two hex digits is copied as
    // it stands.
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit((unsigned char)name[i + 2]) && std::isxdigit((unsigned char)name[i + 3])) {
            out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
            // Together with the loop's ++i, this skips the four characters of the escape.
            i += 3;
            continue;
        }
        out.push_back(name[i]);
    }
    return out;
}

} // namespace

std::string VolumeSources::mountInfoText() const {
    return MountInfo::readSystemTable();
}

std::optional<FileSystemStats> VolumeSources::fileSystemStats(const std::string& path) const {
    struct statvfs info {};
    int result;
    // A call interrupted by a signal is retried, so EINTR never reaches the caller as a failure.
    do
        result = ::statvfs(path.c_str(), &info);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    FileSystemStats stats;
    stats.readOnly = (info.f_flag & ST_RDONLY) != 0;
    // A file system that reports no block size gives no figures at all.
    std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (unit != 0) {
        // f_blocks and f_bavail count units of f_frsize, so 1000 blocks of 4096 bytes give
        // 4,096,000 bytes.
        stats.totalBytes = static_cast<std::uint64_t>(info.f_blocks) * unit;
        stats.freeBytes = static_cast<std::uint64_t>(info.f_bavail) * unit;
    }
    return stats;
}

bool VolumeSources::entryExistsInFolder(const std::string& folder, const std::string& name) const {
    // O_DIRECTORY makes a path that is not a folder fail; a folder that cannot be opened reports
    // the entry as absent.
    int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return false;
    struct stat st {};
    bool exists = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dirfd);
    return exists;
}

std::map<std::string, std::string> VolumeSources::labelsByDeviceName() const {
    std::map<std::string, std::string> labels;
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = ::opendir(folder.c_str());
    // Without the by-label folder the map is empty, and every lookup falls back to probing.
    if (!dir)
        return labels;
    int dirfd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        char target[4096];
        // readlinkat does not add a terminator, so the text is built from the returned length n.
        ssize_t n = ::readlinkat(dirfd, name.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string link(target, static_cast<std::size_t>(n));
        // A target such as "../../sdb1" keys the label under "sdb1"; emplace keeps the first label
        // if two links name the same device.
        std::string device = link.substr(link.find_last_of('/') + 1);
        if (!device.empty())
            labels.emplace(device, decodeUdevName(name));
    }
    ::closedir(dir);
    return labels;
}

std::optional<std::string> VolumeSources::probeLabel(const std::string& deviceName) const {
    // A name with a slash is refused, so the probed path always stays directly under /dev.
    if (deviceName.empty() || deviceName.find('/') != std::string::npos)
        return std::nullopt;
    std::string devicePath = "/dev/" + deviceName;
    blkid_probe probe = blkid_new_probe_from_filename(devicePath.c_str());
    if (!probe)
        return std::nullopt;
    std::optional<std::string> label;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    // libblkid's safeprobe returns 0 only when exactly one file system is found; nothing found, an
    // ambiguous result or an error leaves no label.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        std::size_t length = 0;
        if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value && *value)
            label = std::string(value);
    }
    blkid_free_probe(probe);
    return label;
}

std::string VolumeSources::sysfsRoot() const {
    return "/sys";
}

const VolumeSources& VolumeSources::system() {
    // A function-local static is built once, on first use, and that initialisation is thread-safe.
    static const VolumeSources sources;
    return sources;
}
