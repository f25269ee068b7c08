#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Space figures of a mounted file system; a figure the file system does not
// give is absent.
struct FileSystemStats {
    std::optional<std::uint64_t> totalBytes;
    std::optional<std::uint64_t> freeBytes; // available to unprivileged users
    bool readOnly = false;
};

// An error value of the volume operations: a domain, the errno-style code and
// a sentence for the user.
struct FileSystemError {
    std::string domain = "NSPOSIXErrorDomain";
    int code = 0;
    std::string description;
};

// Where the facts about mounted volumes come from. The system sources read
// the kernel's mount table, statvfs, the udev label links, the file-system
// superblock (through libblkid) and sysfs; a test derives its own to feed a
// fixture table. Each call is one read of its source; callers cache.
class VolumeSources {
  public:
    virtual ~VolumeSources() = default;

    // The text of /proc/self/mountinfo; empty when it cannot be read.
    virtual std::string mountInfoText() const;

    // statvfs of the path; none when the call fails, with errno telling why.
    virtual std::optional<FileSystemStats> fileSystemStats(const std::string& path) const;

    // Whether an entry of that name exists directly inside the folder (a
    // link counts as existing whatever it points to).
    virtual bool entryExistsInFolder(const std::string& folder, const std::string& name) const;

    // Labels by kernel device name ("sdb1" → "Photos"), from the udev links
    // in /dev/disk/by-label. Empty when there are none.
    virtual std::map<std::string, std::string> labelsByDeviceName() const;

    // The label in the file system's own superblock of /dev/NAME; none when
    // the device cannot be read or has no label.
    virtual std::optional<std::string> probeLabel(const std::string& deviceName) const;

    // Where sysfs is mounted ("/sys").
    virtual std::string sysfsRoot() const;

    // The sources of the running system, shared by the whole process.
    static const VolumeSources& system();
};
