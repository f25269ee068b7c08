/*
 * Finds application bundles below a root and describes each one. findApplications walks depth
 * first with an explicit stack of open folder handles, listing each level through subfolders;
 * names ending in ".app" are collected instead of entered. Up to two threads then describe the
 * collected paths, taking indices from a shared counter, so each result keeps its walk-order
 * position.
 */
#include "ApplicationQuery.h"

#include "Bundle.h"
#include "FileTree.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using ApplicationQuery::Date;

Date toDate(const struct timespec& ts) {
    // Seconds and nanoseconds are added before converting, so 5 s and 250000000 ns become 5.25 s
    // in the clock's unit.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(ts.tv_sec) +
                                                           std::chrono::nanoseconds(ts.tv_nsec)));
}

bool later(const struct timespec& a, const struct timespec& b) {
    // Strictly later: equal access and modification times give no last-used date.
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool endsWithApp(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
}

struct Child {
    std::string name;
    bool isBundle;
};

// The non-hidden sub-folders of an open folder, in byte order; links and
// files are left out.
std::vector<Child> subfolders(int dirfd) {
    std::vector<Child> out;
    // The listing works on a duplicate because closedir also closes its descriptor; the caller's
    // dirfd stays open.
    int fd = dup(dirfd);
    if (fd < 0)
        return out;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return out;
    }
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue; // hidden, "." and ".."
        bool isFolder = e->d_type == DT_DIR;
        // Without a type in the entry, the type is read without following a link, so a link to a
        // folder stays left out.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            std::string name = e->d_name;
            out.push_back({name, endsWithApp(name)});
        }
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    return out;
}

ApplicationQuery::Application describe(int parentfd, const std::string& path, const std::string& name) {
    ApplicationQuery::Application app;
    app.path = path;
    struct stat st;
    if (fstatat(parentfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        app.contentChangeDate = toDate(st.st_mtim);
    if (auto bundle = Bundle::bundleWithPath(path)) {
        struct stat exe;
        if (lstat(bundle->executablePath().c_str(), &exe) == 0 && S_ISREG(exe.st_mode) &&
            later(exe.st_atim, exe.st_mtim))
            app.lastUsedDate = toDate(exe.st_atim);
    }
    app.size = FileTree::logicalSize(path);
    return app;
}

struct Level {
    int fd;
    std::string path;
    std::vector<Child> children;
    size_t next = 0;
};

} // namespace

std::optional<std::vector<ApplicationQuery::Application>>
ApplicationQuery::findApplications(const std::string& root) {
    int rootfd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootfd < 0)
        return std::nullopt;
    std::string rootPath = root;
    while (rootPath.size() > 1 && rootPath.back() == '/')
        rootPath.pop_back();

    std::vector<std::string> bundles;
    // One open descriptor per level being walked; the walk is iterative.
    std::vector<Level> stack;
    // A root of "/" is stored as empty so children become "/name" rather than "//name".
    stack.push_back({rootfd, rootPath == "/" ? std::string() : rootPath, subfolders(rootfd)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.children.size()) {
            close(level.fd);
            stack.pop_back();
            continue;
        }
        // Copied, not referenced: the push_back below may reallocate the stack and invalidate
        // level and its children.
        const Child child = level.children[level.next++];
        std::string childPath = level.path + "/" + child.name;
        if (child.isBundle) {
            bundles.push_back(std::move(childPath));
            continue;
        }
        // O_NOFOLLOW makes the open fail on a link, so a folder replaced by a link after listing
        // is skipped.
        int fd = openat(level.fd, child.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // unreadable, vanished or swapped for a link
        auto children = subfolders(fd);
        stack.push_back({fd, std::move(childPath), std::move(children)});
    }

    // Describing a bundle means measuring it: two threads share the work.
    std::vector<Application> found(bundles.size());
    std::atomic<size_t> next{0};
    auto describeSome = [&] {
        // fetch_add gives each index to exactly one thread, so every slot of found is written once
        // without a lock; the join makes those writes visible before returning.
        for (size_t i; (i = next.fetch_add(1)) < bundles.size();)
            found[i] = describe(AT_FDCWD, bundles[i], bundles[i]);
    };
    if (bundles.size() > 1) {
        std::thread second(describeSome);
        describeSome();
        second.join();
    } else {
        describeSome();
    }
    return found;
}
