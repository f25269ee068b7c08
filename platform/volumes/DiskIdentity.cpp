/*
 * Finds the sysfs folder of the block device behind a mount and reads what the kernel reports
 * about its whole disk. The device folder is reached through sysfs links and resolved to its
 * canonical place in the device tree, and transportOf inspects that path. Filesystem errors leave
 * fields empty rather than failing the lookup.
 */
#include "volumes/DiskIdentity.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The dev/block and class/block entries are links; resolving them yields the real path under
// devices, which carries the bus hierarchy.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return canonical;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Takes a single read of at most 512 bytes and strips surrounding blanks and newlines; a file that
// is empty or all blanks gives none.
std::optional<std::string> readTrimmed(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return std::nullopt;
    std::size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// The transport of a whole disk, read from where the kernel placed it in the
// device tree: a USB bridge wins over the SCSI/ATA layers it emulates.
std::optional<std::string> transportOf(const fs::path& disk) {
    const std::string p = disk.string() + "/";
    const std::string name = disk.filename().string();
    // Virtual devices are tested first, then USB before NVMe and ATA, so a disk behind a USB
    // bridge whose path also contains an ata component still reports USB.
    if (p.find("/devices/virtual/") != std::string::npos || p.find("/virtio") != std::string::npos)
        return "Virtual";
    if (p.find("/usb") != std::string::npos)
        return "USB";
    if (p.find("/nvme/") != std::string::npos || name.rfind("nvme", 0) == 0)
        return "NVMe";
    if (p.find("/ata") != std::string::npos)
        return "SATA";
    return std::nullopt;
}

} // namespace

DiskIdentity DiskIdentity::forMount(const std::string& sysfsRoot, const MountEntry& mount) {
    DiskIdentity identity;
    const fs::path sys(sysfsRoot);

    std::optional<fs::path> device;
    // Major 0 marks an anonymous device number, which names no sysfs device.
    if (mount.major != 0)
        device =
            resolved(sys / "dev/block" / (std::to_string(mount.major) + ":" + std::to_string(mount.minor)));
    if (!device && mount.source.rfind("/dev/", 0) == 0) {
        std::string name = fs::path(mount.source).filename().string();
        if (!name.empty())
            device = resolved(sys / "class/block" / name);
    }
    if (!device)
        return identity;
    identity.deviceName = device->filename().string();

    // A partition's folder sits inside its disk's folder.
    fs::path disk = pathExists(*device / "partition") ? device->parent_path() : *device;
    // For partition sda1 the disk folder is sda, so transport and model come from the whole disk.
    identity.protocol = transportOf(disk);
    identity.model = readTrimmed(disk / "device/model");
    return identity;
}
