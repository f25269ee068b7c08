// Placeholder walk; replaced by the handle-based parallel walker.
#define _GNU_SOURCE 1
#include "FileTree.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local std::uint64_t t_total = 0;
int addEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    if (ftw->level > 0 && path[ftw->base] == '.')
        return FTW_SKIP_SUBTREE;
    if (ftw->level > 0 && flag != FTW_D && flag != FTW_DNR)
        t_total += static_cast<std::uint64_t>(st->st_size);
    return FTW_CONTINUE;
}
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}
FileTree::EntryType typeOf(mode_t mode) {
    if (S_ISDIR(mode))
        return FileTree::EntryType::Folder;
    if (S_ISREG(mode))
        return FileTree::EntryType::File;
    if (S_ISLNK(mode))
        return FileTree::EntryType::Link;
    return FileTree::EntryType::Other;
}
} // namespace

std::uint64_t FileTree::logicalSize(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    t_total = 0;
    nftw(path.c_str(), addEntry, 32, FTW_PHYS | FTW_ACTIONRETVAL);
    return t_total;
}

bool FileTree::removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0;
    nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
    return lstat(path.c_str(), &st) != 0;
}

std::optional<std::vector<FileTree::Entry>> FileTree::listFolder(int dirfd) {
    int fd = dup(dirfd);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return std::nullopt;
    }
    rewinddir(dir);
    std::vector<Entry> out;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        EntryType type = e->d_type == DT_DIR       ? EntryType::Folder
                         : e->d_type == DT_REG     ? EntryType::File
                         : e->d_type == DT_LNK     ? EntryType::Link
                         : e->d_type == DT_UNKNOWN ? EntryType::Unknown
                                                   : EntryType::Other;
        if (type == EntryType::Unknown) {
            struct stat st;
            if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = typeOf(st.st_mode);
        }
        out.push_back({std::move(name), type});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

int FileTree::openFolder(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int FileTree::openFolderAt(int dirfd, const std::string& name) {
    return openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<FileTree::Attributes> FileTree::attributes(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Attributes{typeOf(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

std::uint64_t FileTree::logicalSizeAt(int, const std::string&) {
    return 0;
}
bool FileTree::removeTreeAt(int, const std::string&) {
    return false;
}
