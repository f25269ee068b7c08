// Temporary stand-in until the file-tree walker joins the platform library.
#include "FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Sums st_size over everything below name, recursing into subfolders. It returns 0 when name
// cannot be opened as a folder. Links are not followed, so a link adds the length of its target
// text.
std::uint64_t FileTree::logicalSizeAt(int dirfd, const std::string& name) {
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    std::uint64_t total = 0;
    while (struct dirent* e = readdir(dir)) {
        // Skips hidden entries, and with them the "." and ".." entries, so the recursion never
        // climbs back up.
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            total += logicalSizeAt(fd, e->d_name);
        else
            total += static_cast<std::uint64_t>(st.st_size);
    }
    // fdopendir took over fd, so closedir releases it; close(fd) above runs only when fdopendir
    // failed.
    closedir(dir);
    return total;
}

std::uint64_t FileTree::logicalSize(const std::string& path) { return logicalSizeAt(AT_FDCWD, path); }
