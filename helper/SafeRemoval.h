#pragma once

#include <optional>
#include <string>
#include <string_view>

// The helper's removal, as root, of the one kind of path each category may
// send it. A path is accepted only when it is absolute and normalised (no
// empty, "." or ".." component, no NUL, shorter than PATH_MAX) and names one
// of the allowed targets:
//   - a regular file below /var/log, outside /var/log/journal and
//     /var/log/private;
//   - a folder "*.lproj" directly inside the Contents/Resources folder of a
//     folder "*.app".
// The path is resolved without following any symbolic link; below the
// allowed root (/var/log, or the .app folder) it never crosses into another
// mount. A target that is a link, a mount point or of the wrong type is
// refused. A folder is emptied by handle: links inside it are removed as
// links, and folders that are mount points are left in place.
namespace SafeRemoval {

enum class Target { LogFile, LocalizationFolder };

// The kind of target a path names by its text alone; none, with the reason,
// for anything else.
std::optional<Target> classify(std::string_view path, std::string* reason = nullptr);

enum class Resolution {
    Automatic,    // openat2 with RESOLVE_NO_SYMLINKS / RESOLVE_NO_XDEV where the kernel has it
    FallbackWalk, // a walk by directory handle with O_NOFOLLOW and mount checks
};

// Removes the target; none on success, otherwise why nothing (or not
// everything) was removed, as a short sentence fit for the error log.
std::optional<std::string> remove(const std::string& path, Resolution resolution = Resolution::Automatic);

} // namespace SafeRemoval
