#include "SafeRemoval.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Enough for any localization folder; deeper trees are left partly in place.
constexpr std::size_t kMaxDepth = 64;

// Owns one descriptor and closes it on destruction. A move hands ownership over and leaves -1
// behind, and release gives the descriptor out without closing it.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

std::string errorText(int error) {
    return std::strerror(error);
}

// Splits after the leading slash; repeated or trailing slashes give empty components. For example,
// "/a//b/" gives "a", "", "b", "", and "/" gives a single empty component. classify refuses both.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

// The name must be strictly longer than the suffix, so ".app" on its own does not count.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Joins components[from, to) with slashes and no leading slash; an empty range gives "".
std::string join(const std::vector<std::string_view>& components, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty())
            out += '/';
        out += components[i];
    }
    return out;
}

// The mount a handle lies on; falls back to the device where the kernel
// cannot tell mounts apart.
std::optional<std::uint64_t> mountOf(int fd, const char* name = "", int flags = AT_EMPTY_PATH) {
    struct statx sx {};
    if (statx(fd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    // Without a mount id, major and minor are packed into one value with major in the upper 32
    // bits: 8 and 1 give 0x800000001.
    if (sx.stx_mask & STATX_MNT_ID)
        return sx.stx_mnt_id;
    return (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

// O_NOFOLLOW with O_DIRECTORY reports a final link as "not a folder"; say
// what it is.
int linkAware(int error, int base, const std::string& relative) {
    struct stat st;
    // Only ENOTDIR is looked at again. fstatat without following shows whether the name is itself
    // a link, and if so ELOOP is reported so openFailure can name it.
    if (error == ENOTDIR && fstatat(base, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return ELOOP;
    return error;
}

// Starts with the resolution it is given. The first time openat2 answers ENOSYS it switches to
// FallbackWalk for the rest of its life, so later opens skip that syscall.
class Resolver {
  public:
    explicit Resolver(SafeRemoval::Resolution resolution) : m_resolution(resolution) {}

    // Opens `relative` below `base` (or from "/" when base is AT_FDCWD and
    // relative is absolute) as a folder, following no link. With
    // `sameMount`, every step must stay on the mount of `base`.
    Fd openFolder(int base, const std::string& relative, bool sameMount, int* error, int openFlags = O_PATH) {
        // An empty relative path means base itself. It is duplicated so the caller owns a
        // descriptor of its own.
        if (relative.empty())
            return Fd(fcntl(base, F_DUPFD_CLOEXEC, 0));
        if (m_resolution == SafeRemoval::Resolution::Automatic) {
            struct open_how how {};
            // RESOLVE_NO_SYMLINKS refuses a link at every step, not only the last. RESOLVE_BENEATH
            // and RESOLVE_NO_XDEV also keep the result below base and on base's mount.
            how.flags = static_cast<std::uint64_t>(openFlags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            if (sameMount)
                how.resolve |= RESOLVE_NO_XDEV | RESOLVE_BENEATH;
            long fd = syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
            if (fd >= 0)
                return Fd(static_cast<int>(fd));
            // Any error other than ENOSYS is final; only a missing syscall leads to the walk.
            if (errno != ENOSYS) {
                *error = linkAware(errno, base, relative);
                return Fd();
            }
            m_resolution = SafeRemoval::Resolution::FallbackWalk;
        }
        return walk(base, relative, sameMount, error, openFlags);
    }

  private:
    // Opens one component at a time from base, or from "/" for an absolute path. With sameMount,
    // each new folder's mount is compared with base's. For example, "Contents/Resources" is opened
    // as "Contents", then "Resources" inside it.
    Fd walk(int base, const std::string& relative, bool sameMount, int* error, int openFlags) {
        std::optional<std::uint64_t> mount;
        if (sameMount && !(mount = mountOf(base))) {
            *error = errno;
            return Fd();
        }
        Fd current(relative[0] == '/' ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                      : fcntl(base, F_DUPFD_CLOEXEC, 0));
        std::size_t start = relative[0] == '/' ? 1 : 0;
        while (start < relative.size()) {
            std::size_t slash = relative.find('/', start);
            if (slash == std::string::npos)
                slash = relative.size();
            std::string name = relative.substr(start, slash - start);
            start = slash + 1;
            // O_RDONLY rather than O_PATH: O_NOFOLLOW then refuses a link
            // outright instead of opening the link itself.
            Fd next(openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) {
                *error = linkAware(errno, current.get(), name);
                return Fd();
            }
            // A failed mountOf gives nothing, which differs from the saved mount, so that case
            // also ends in EXDEV.
            if (sameMount && mountOf(next.get()) != mount) {
                *error = EXDEV;
                return Fd();
            }
            current = std::move(next);
        }
        (void)openFlags;
        return current;
    }

    SafeRemoval::Resolution m_resolution;
};

// ELOOP and EXDEV come from the resolver's refusals or from linkAware, so they get reasons in
// plain words; any other error uses strerror.
std::string openFailure(int error) {
    if (error == ELOOP)
        return "a symbolic link is on the way";
    if (error == EXDEV)
        return "another file system is on the way";
    return errorText(error);
}

// Empties the open folder `top` and removes it as `name` from `parent`.
std::optional<std::string> removeFolder(Resolver& resolver, int parent, const std::string& name, Fd top) {
    // One folder being emptied: its descriptor, the DIR stream over it, and its name within the
    // folder one entry lower on the stack (or within parent, for the first entry).
    struct Level {
        int fd;
        DIR* dir;
        std::string name;
    };
    std::optional<std::string> firstFailure;
    // Keeps only the first failure; removal carries on past errors so that as much as possible
    // goes.
    auto fail = [&](std::string why) {
        if (!firstFailure)
            firstFailure = std::move(why);
    };

    std::vector<Level> stack;
    // fdopendir takes over the descriptor. It is closed by hand only if fdopendir fails.
    int topFd = top.release();
    DIR* topDir = fdopendir(topFd);
    if (!topDir) {
        int error = errno;
        close(topFd);
        return errorText(error);
    }
    stack.push_back({topFd, topDir, name});

    // A depth-first walk without recursion. The top folder is read one entry at a time; a
    // subfolder is pushed and emptied before its parent resumes. A finished folder is then removed
    // from the folder beneath it on the stack.
    while (!stack.empty()) {
        Level& level = stack.back();
        errno = 0;
        struct dirent* entry = readdir(level.dir);
        // readdir gives null both at the end and on error; errno was cleared before the call so
        // the two can be told apart.
        if (!entry) {
            if (errno != 0)
                fail(errorText(errno));
            // The name is moved out before pop_back destroys the Level. If the folder could not be
            // emptied, this unlink fails too, and its error is kept only if none came first.
            std::string finished = std::move(level.name);
            closedir(level.dir);
            stack.pop_back();
            int into = stack.empty() ? parent : stack.back().fd;
            if (unlinkat(into, finished.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                fail(errorText(errno));
            continue;
        }
        std::string child = entry->d_name;
        if (child == "." || child == "..")
            continue;
        struct stat st;
        // Looks at the entry itself, not at what a link points to. An entry that disappeared since
        // readdir is skipped without a failure.
        if (fstatat(level.fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                fail(errorText(errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Files, links (as links) and everything else go by name.
            if (unlinkat(level.fd, child.c_str(), 0) != 0 && errno != ENOENT)
                fail(errorText(errno));
            continue;
        }
        // With 64 levels open, the subfolder is not entered, so it and each folder above it stay
        // in place.
        if (stack.size() >= kMaxDepth) {
            fail("the folder tree is too deep");
            continue;
        }
        int error = 0;
        // The subfolder is reopened through the resolver instead of trusting the fstatat result,
        // so the open itself refuses a link or a mount found there.
        Fd sub = resolver.openFolder(level.fd, child, /*sameMount=*/true, &error, O_RDONLY);
        if (sub.get() < 0) {
            // Swapped for a link since the look, or a mount point: left alone.
            if (error != ENOENT)
                fail(openFailure(error));
            continue;
        }
        int subFd = sub.release();
        DIR* subDir = fdopendir(subFd);
        if (!subDir) {
            fail(errorText(errno));
            close(subFd);
            continue;
        }
        stack.push_back({subFd, subDir, child});
    }
    return firstFailure;
}

} // namespace

// Works on the text alone and never touches the disk. "/var/log/app/x.log" is a LogFile,
// "/var/log/journal/x" is refused, and "/opt/A.app/Contents/Resources/en.lproj" is a
// LocalizationFolder. The /var/log test comes first, so an .lproj path below /var/log is classed
// as a log file.
std::optional<SafeRemoval::Target> SafeRemoval::classify(std::string_view path, std::string* reason) {
    auto refuse = [&](const char* why) -> std::optional<Target> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (path.empty() || path[0] != '/')
        return refuse("not an absolute path");
    if (path.size() >= PATH_MAX)
        return refuse("the path is too long");
    // A string_view can hold NUL bytes, and the c_str-based calls later on would cut the path
    // short at them.
    if (path.find('\0') != std::string_view::npos)
        return refuse("the path contains a NUL byte");
    auto components = split(path);
    for (auto c : components)
        if (c.empty() || c == "." || c == "..")
            return refuse("not a normalised path");

    const std::size_t n = components.size();
    if (n >= 3 && components[0] == "var" && components[1] == "log") {
        if (components[2] == "journal" || components[2] == "private")
            return refuse("the system journal and private logs are never removed");
        return Target::LogFile;
    }
    if (n >= 4 && endsWith(components[n - 1], ".lproj") && components[n - 2] == "Resources" &&
        components[n - 3] == "Contents" && endsWith(components[n - 4], ".app"))
        return Target::LocalizationFolder;
    return refuse("not a log file or a localization folder of an application");
}

// A refusal from classify comes back as its reason text. The path is then resolved in two stages:
// links are barred at every step, and mount crossings only below the allowed root.
std::optional<std::string> SafeRemoval::remove(const std::string& path, Resolution resolution) {
    std::string reason;
    auto target = classify(path, &reason);
    if (!target)
        return reason;
    auto components = split(path);
    const std::size_t n = components.size();
    // The allowed root is reached without links; below it, without mounts.
    const std::size_t rootLength = *target == Target::LogFile ? 2 : n - 3;

    Resolver resolver(resolution);
    int error = 0;
    // For a log file the root is /var/log (two components). For a localization folder it is the
    // .app folder, n-3 components. With /opt/A.app/Contents/Resources/en.lproj (n=5) the root is
    // /opt/A.app and the parent is Contents/Resources. With /var/log/x (n=3) the parent path is
    // empty, so the parent is a copy of the root.
    Fd root = resolver.openFolder(AT_FDCWD, "/" + join(components, 0, rootLength), false, &error);
    if (root.get() < 0)
        return openFailure(error);
    Fd parent = resolver.openFolder(root.get(), join(components, rootLength, n - 1), true, &error);
    if (parent.get() < 0)
        return openFailure(error);
    const std::string name(components[n - 1]);

    // The name is checked without following and unlinked relative to the parent handle. The
    // mount-root attribute and a differing mount id each refuse a file that is itself a mount
    // point; the id is compared only when the kernel reported one.
    if (*target == Target::LogFile) {
        struct statx sx {};
        if (statx(parent.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
            return errorText(errno);
        if (S_ISLNK(sx.stx_mode))
            return std::string("the target is a symbolic link");
        if (!S_ISREG(sx.stx_mode))
            return std::string("the target is not a regular file");
        if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return std::string("the target is a mount point");
        if ((sx.stx_mask & STATX_MNT_ID) && mountOf(parent.get()) != sx.stx_mnt_id)
            return std::string("the target is a mount point");
        if (unlinkat(parent.get(), name.c_str(), 0) != 0)
            return errorText(errno);
        return std::nullopt;
    }

    // Opened O_RDONLY rather than O_PATH, so removeFolder can read it through fdopendir.
    Fd folder = resolver.openFolder(parent.get(), name, true, &error, O_RDONLY);
    if (folder.get() < 0) {
        if (error == ELOOP)
            return std::string("the target is a symbolic link");
        if (error == EXDEV)
            return std::string("the target is a mount point");
        if (error == ENOTDIR)
            return std::string("the target is not a folder");
        return errorText(error);
    }
    // The folder's handle moves into removeFolder, which closes it.
    return removeFolder(resolver, parent.get(), name, std::move(folder));
}
