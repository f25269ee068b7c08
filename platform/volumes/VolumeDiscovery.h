#pragma once

#include "volumes/DiskIdentity.h"
#include "volumes/MountInfo.h"
#include "volumes/VolumeSources.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A mounted volume as the volume menu offers it.
struct Volume {
    std::string path; // mount point
    std::string displayName;
    std::string fileSystemType;
    bool writable = false;
    std::uint64_t totalBytes = 0; // 0 when the file system does not tell
    std::uint64_t freeBytes = 0;
    DiskIdentity disk;
    std::optional<MountEntry> mount; // none for "/" offered as the fallback

    // Used space; 0 rather than a wrapped figure when free exceeds total.
    std::uint64_t usedBytes() const { return totalBytes > freeBytes ? totalBytes - freeBytes : 0; }
};

// Finds the volumes that may be cleaned. Visible volumes are "/" and the
// mounts under /media, /run/media and /mnt, except pseudo file systems. "/"
// is always offered, first; any other visible volume only when it is
// writable, of a native file system type, outside the excluded places and
// without the marks of a backup disk or another system's disk at its top.
class VolumeDiscovery {
  public:
    explicit VolumeDiscovery(const VolumeSources& sources = VolumeSources::system());

    // The offered volumes in menu order; "/" alone when nothing qualifies.
    // Reads the mount table once, statvfs once per visible mount, the label
    // links at most once, and sysfs once per offered volume.
    std::vector<Volume> offeredVolumes() const;

    // Space figures of a chosen volume, read afresh. A volume that is no
    // longer mounted where the list found it, or whose file system cannot be
    // asked, gives an error; missing figures read as absent.
    std::variant<FileSystemStats, FileSystemError> attributesOfFileSystem(const Volume& volume) const;

    // The rules, one by one.
    static bool isVisibleMountPoint(const std::string& path);
    static bool isPseudoFileSystem(const std::string& type);
    static bool isEligibleFileSystemType(const std::string& type);
    static bool isExcludedPath(const std::string& path);
    static const std::vector<std::string>& foreignMarkerNames();

    // The last component of a path; "/" for the root.
    static std::string lastPathComponent(const std::string& path);

  private:
    Volume describe(const MountEntry& mount, const FileSystemStats& stats) const;
    std::string displayNameFor(const std::string& path, const DiskIdentity& disk) const;

    const VolumeSources* m_sources;
    mutable std::optional<std::map<std::string, std::string>> m_labels; // read once per list build
};
