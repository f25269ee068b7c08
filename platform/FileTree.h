#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// File-system walking and removal by directory handle. Nothing here follows
// a symbolic link below the starting point: a link is measured and removed
// as a link. Hidden entries are those whose name begins with a full stop.
// Trees of any depth and width are handled: paths are never built per entry,
// so depth is not limited by PATH_MAX and open descriptors stay bounded.
namespace FileTree {

// Sum of the logical sizes (content length) of every non-hidden entry below
// the folder at `path`, which itself may be hidden. Hidden entries are
// neither counted nor descended into; folders contribute nothing; a symbolic
// link contributes its own size; unreadable folders and entries that vanish
// are passed over. A path that is missing, not a folder, or a symbolic link
// measures 0. Large trees are measured on several threads.
std::uint64_t logicalSize(const std::string& path);

// The same for the entry `name` inside the open folder `dirfd`.
std::uint64_t logicalSizeAt(int dirfd, const std::string& name);

// Permanently removes the file, link or folder tree at `path`. The final
// component is not followed when it is a link (the link itself goes); folders
// are opened with O_NOFOLLOW and emptied by handle, so a folder swapped for a
// link mid-way is never followed out of the tree. Answers true when the
// entry no longer exists.
bool removeTree(const std::string& path);
bool removeTreeAt(int dirfd, const std::string& name);

enum class EntryType : std::uint8_t { Unknown, File, Folder, Link, Other };

struct Entry {
    std::string name;
    EntryType type = EntryType::Unknown;
};

// The entries of an open folder except "." and "..", in byte order of their
// names; none when the folder cannot be read.
std::optional<std::vector<Entry>> listFolder(int dirfd);

// Opens a folder for walking (O_DIRECTORY | O_NOFOLLOW on the last
// component); works for paths longer than PATH_MAX. -1 on failure.
int openFolder(const std::string& path);
int openFolderAt(int dirfd, const std::string& name);

struct Attributes {
    EntryType type = EntryType::Unknown;
    std::uint64_t size = 0;
};

// lstat-like attributes of a path (the final link is not followed).
std::optional<Attributes> attributes(const std::string& path);
// The same for the entry `name` inside the open folder `dirfd`.
std::optional<Attributes> attributesAt(int dirfd, const std::string& name);

} // namespace FileTree
