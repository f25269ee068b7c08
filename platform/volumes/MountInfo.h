#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of the kernel's mount table (/proc/self/mountinfo), with the
// octal escapes of its text fields (\040 space, \011 tab, \012 newline,
// \134 backslash) decoded.
struct MountEntry {
    std::uint32_t mountId = 0;
    std::uint32_t parentId = 0;
    std::uint32_t major = 0; // st_dev of files on the mount
    std::uint32_t minor = 0;
    std::string root; // folder of the file system shown at the mount point
    std::string mountPoint;
    std::string mountOptions;
    std::string fileSystemType; // "ext4", "fuse.sshfs", ...
    std::string source;         // "/dev/nvme0n1p2", "tmpfs", ...
    std::string superOptions;

    // Read-only at the mount or at the file system.
    bool isReadOnly() const;
};

namespace MountInfo {
// Parses the whole text of a mountinfo file, in the kernel's order (parents
// before children, later mounts after earlier ones). Malformed lines are
// passed over; nothing here touches the file system.
std::vector<MountEntry> parse(std::string_view text);

// Decodes the kernel's three-digit octal escapes; a backslash not followed
// by three octal digits stays as it is.
std::string decodeField(std::string_view field);

// Reads /proc/self/mountinfo in one go; empty on failure.
std::string readSystemTable();

// Whether a comma-separated option list holds exactly `option`.
bool hasOption(std::string_view options, std::string_view option);
} // namespace MountInfo
