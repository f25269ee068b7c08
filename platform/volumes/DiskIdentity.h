#pragma once

#include "volumes/MountInfo.h"

#include <optional>
#include <string>

// The disk behind a mount, as sysfs describes it: the kernel's name of the
// block device ("nvme0n1p2"), the transport of the whole disk it belongs to
// ("NVMe", "SATA", "USB" or "Virtual") and the disk's model text. Any of the
// three is absent when sysfs does not tell it; nothing is reported.
struct DiskIdentity {
    std::optional<std::string> deviceName;
    std::optional<std::string> protocol;
    std::optional<std::string> model;

    // Reads below `sysfsRoot` ("/sys" on a running system). The device is
    // found by the mount's device number, or, for file systems that number
    // their mounts anonymously (btrfs), by the mount source under /dev.
    static DiskIdentity forMount(const std::string& sysfsRoot, const MountEntry& mount);
};
