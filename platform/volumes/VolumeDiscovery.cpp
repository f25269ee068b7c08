/*
 * Builds the list of volumes the menu offers and re-reads the space figures of a chosen one.
 * offeredVolumes parses the mount table from the VolumeSources, keeps the latest mount of each
 * visible mount point, asks statvfs for each, filters them by the static rules and turns the
 * survivors into Volume values through describe, with "/" at the front. describe resolves the
 * display name through displayNameFor, which fills the m_labels cache lazily; offeredVolumes
 * clears that cache first, so each list build reads the label links at most once.
 * attributesOfFileSystem parses the table again to confirm the volume is still mounted as it was
 * listed before calling statvfs.
 */
#include "volumes/VolumeDiscovery.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// rfind starting at position 0 can only match at the start, so the test never scans the rest of
// the text.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Code and message come from the errno value; the domain keeps the struct's default.
FileSystemError errorFor(const std::string& path, int code) {
    FileSystemError error;
    error.code = code;
    error.description = "The volume at “" + path + "” could not be read: " + std::strerror(code) + ".";
    return error;
}

} // namespace

// The sources are held by pointer, so they must outlive this object; the default system() instance
// lives for the whole process.
VolumeDiscovery::VolumeDiscovery(const VolumeSources& sources) : m_sources(&sources) {}

// A bare prefix does not count: "/mnt/" is not visible, but "/mnt/usb" and "/media/a/b" are.
// "/mnt" without its slash does not match either.
bool VolumeDiscovery::isVisibleMountPoint(const std::string& path) {
    if (path == "/")
        return true;
    for (std::string_view prefix : {"/media/", "/run/media/", "/mnt/"})
        if (startsWith(path, prefix) && path.size() > prefix.size())
            return true;
    return false;
}

// Only an exact match counts, so a FUSE type missing from the list, such as "fuse.sshfs", is not
// treated as pseudo.
bool VolumeDiscovery::isPseudoFileSystem(const std::string& type) {
    static const std::array<std::string_view, 28> kinds = {
        "autofs",    "binfmt_misc", "bpf",      "cgroup",  "cgroup2",         "configfs",    "debugfs",
        "devpts",    "devtmpfs",    "efivarfs", "fusectl", "hugetlbfs",       "mqueue",      "nfsd",
        "nsfs",      "proc",        "pstore",   "ramfs",   "rootfs",          "rpc_pipefs",  "securityfs",
        "selinuxfs", "sysfs",       "tmpfs",    "tracefs", "fuse.gvfsd-fuse", "fuse.portal", "overlay"};
    return std::find(kinds.begin(), kinds.end(), type) != kinds.end();
}

// Any type missing from this list, for example "vfat", makes a volume ineligible.
bool VolumeDiscovery::isEligibleFileSystemType(const std::string& type) {
    static const std::array<std::string_view, 10> kinds = {"hfs",  "hfsplus", "ufs", "apfs",  "ext2",
                                                           "ext3", "ext4",    "xfs", "btrfs", "f2fs"};
    return std::find(kinds.begin(), kinds.end(), type) != kinds.end();
}

bool VolumeDiscovery::isExcludedPath(const std::string& path) {
    return startsWith(path, "/System/Volumes/") || path == "/Volumes/Recovery HD" ||
           path == "/Volumes/Time Machine Backups";
}

const std::vector<std::string>& VolumeDiscovery::foreignMarkerNames() {
    // A backup disk's top folder, and the marks of a disk that another system uses.
    static const std::vector<std::string> names = {"Backups.backupdb", "MSDOS.SYS", "$Recycle.Bin"};
    return names;
}

// Trailing slashes are dropped, but never the last character: "/media/usb/" becomes "/media/usb"
// and gives "usb", "" and "///" give "/", and a path with no slash at all is returned whole
// because npos + 1 wraps to 0.
std::string VolumeDiscovery::lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed == "/" || trimmed.empty())
        return "/";
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// Tries the udev label map, then the file system's superblock, then the folder name. An empty udev
// label falls through to the probe. A disk with no device name goes straight to the folder name.
std::string VolumeDiscovery::displayNameFor(const std::string& path, const DiskIdentity& disk) const {
    if (disk.deviceName) {
        // m_labels is mutable, so this const method can fill it on first use.
        if (!m_labels)
            m_labels = m_sources->labelsByDeviceName();
        auto found = m_labels->find(*disk.deviceName);
        if (found != m_labels->end() && !found->second.empty())
            return found->second;
        if (auto label = m_sources->probeLabel(*disk.deviceName))
            return *label;
    }
    return lastPathComponent(path);
}

// The volume is writable only when neither the mount options nor statvfs report read-only. Missing
// figures become 0. The copied mount entry lets attributesOfFileSystem later tell whether the same
// file system is still mounted.
Volume VolumeDiscovery::describe(const MountEntry& mount, const FileSystemStats& stats) const {
    Volume volume;
    volume.path = mount.mountPoint;
    volume.fileSystemType = mount.fileSystemType;
    volume.writable = !mount.isReadOnly() && !stats.readOnly;
    volume.totalBytes = stats.totalBytes.value_or(0);
    volume.freeBytes = stats.freeBytes.value_or(0);
    volume.mount = mount;
    volume.disk = DiskIdentity::forMount(m_sources->sysfsRoot(), mount);
    volume.displayName = displayNameFor(volume.path, volume.disk);
    return volume;
}

std::vector<Volume> VolumeDiscovery::offeredVolumes() const {
    // Drops labels cached by an earlier build, so a disk relabelled since then shows its new name.
    m_labels.reset();
    std::vector<MountEntry> table = MountInfo::parse(m_sources->mountInfoText());

    // A mount point mounted over again shows only its latest mount.
    std::vector<const MountEntry*> visible;
    // The table lists later mounts after earlier ones, so an entry is hidden when any later entry
    // has the same mount point, pseudo types included. If /mnt/a appears at index 3 and again at
    // 7, only index 7 survives. The stored pointers stay valid because the table is not changed
    // after parsing.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MountEntry& entry = table[i];
        if (!isVisibleMountPoint(entry.mountPoint) || isPseudoFileSystem(entry.fileSystemType))
            continue;
        bool hiddenLater = std::any_of(table.begin() + static_cast<std::ptrdiff_t>(i) + 1, table.end(),
                                       [&](const MountEntry& e) { return e.mountPoint == entry.mountPoint; });
        if (!hiddenLater)
            visible.push_back(&entry);
    }

    std::vector<Volume> offered;
    for (const MountEntry* entry : visible) {
        std::optional<FileSystemStats> stats = m_sources->fileSystemStats(entry->mountPoint);
        // A mount that statvfs cannot answer for is left out altogether.
        if (!stats)
            continue;
        const std::string& path = entry->mountPoint;
        if (path == "/") {
            // The startup volume is always offered, writable or not.
            offered.insert(offered.begin(), describe(*entry, *stats));
            continue;
        }
        bool writable = !entry->isReadOnly() && !stats->readOnly;
        if (!writable || isExcludedPath(path) || !isEligibleFileSystemType(entry->fileSystemType))
            continue;
        const auto& markers = foreignMarkerNames();
        // A marker counts even when it is a dangling link, because the existence test does not
        // follow links.
        if (std::any_of(markers.begin(), markers.end(),
                        [&](const std::string& name) { return m_sources->entryExistsInFolder(path, name); }))
            continue;
        // Each further volume goes right after the first entry.
        auto at = offered.empty() ? offered.begin() : offered.begin() + 1;
        // With mounts "/", "/mnt/a", "/mnt/b" in that order, the list grows [/] → [/, a] → [/, b,
        // a], so later mounts after "/" come first.
        offered.insert(at, describe(*entry, *stats));
    }

    // When nothing at all was offered, "/" is added on its own. It is described from the latest
    // "/" entry in the full table, pseudo types included, when statvfs answers; otherwise it is a
    // bare entry with no mount.
    if (offered.empty()) {
        Volume root;
        root.path = "/";
        auto rootEntry = std::find_if(table.rbegin(), table.rend(),
                                      [](const MountEntry& e) { return e.mountPoint == "/"; });
        std::optional<FileSystemStats> stats = m_sources->fileSystemStats("/");
        if (rootEntry != table.rend() && stats) {
            root = describe(*rootEntry, *stats);
        } else {
            // If statvfs of "/" fails too, the figures stay 0 and writable stays false.
            if (stats) {
                root.totalBytes = stats->totalBytes.value_or(0);
                root.freeBytes = stats->freeBytes.value_or(0);
                root.writable = !stats->readOnly;
            }
            root.displayName = lastPathComponent("/");
        }
        offered.push_back(std::move(root));
    }
    return offered;
}

std::variant<FileSystemStats, FileSystemError>
VolumeDiscovery::attributesOfFileSystem(const Volume& volume) const {
    // "/" and the fallback entry without a mount are never checked against the table.
    if (volume.mount && volume.path != "/") {
        // Unmounting leaves the folder behind, and statvfs would then answer for
        // the file system around it: ask the mount table whether it is still there.
        std::vector<MountEntry> table = MountInfo::parse(m_sources->mountInfoText());
        auto current = std::find_if(table.rbegin(), table.rend(),
                                    [&](const MountEntry& e) { return e.mountPoint == volume.path; });
        // A different device or file system type now mounted at the same folder counts as the
        // listed volume being gone.
        if (current == table.rend() || current->source != volume.mount->source ||
            current->fileSystemType != volume.mount->fileSystemType)
            return errorFor(volume.path, ENOENT);
    }
    // Cleared so that a stale errno is not reported; a failure that leaves errno at 0 is reported
    // as EIO.
    errno = 0;
    std::optional<FileSystemStats> stats = m_sources->fileSystemStats(volume.path);
    if (!stats)
        return errorFor(volume.path, errno != 0 ? errno : EIO);
    return *stats;
}
