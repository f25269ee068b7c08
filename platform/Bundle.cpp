#include "Bundle.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An information list is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxInfoPlistBytes = 8 * 1024 * 1024;

// Reads a regular file below `dirfd` without following a final link and
// without blocking on a FIFO or device that happens to carry the name.
std::optional<std::string> readSmallFileAt(int dirfd, const char* relative) {
    int fd = openat(dirfd, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxInfoPlistBytes) {
        close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(done);
    return bytes;
}

std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace

std::optional<Bundle> Bundle::bundleWithPath(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Bundle bundle;
    bundle.m_path = path;
    while (bundle.m_path.size() > 1 && bundle.m_path.back() == '/')
        bundle.m_path.pop_back();
    // Only read: a link in the middle of the path may be followed, the file
    // itself must be a regular file.
    if (auto bytes = readSmallFileAt(fd, "Contents/Info.plist")) {
        if (auto parsed = PropertyList::parse(*bytes); parsed && parsed->asDict())
            bundle.m_info = *parsed->asDict();
    }
    close(fd);
    return bundle;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    const PlistValue* v = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!v || !v->asString())
        return std::nullopt;
    return *v->asString();
}

const PlistValue* Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = m_info.find(key);
    return it == m_info.end() ? nullptr : &it->second;
}

std::string Bundle::executablePath() const {
    std::string name;
    if (const PlistValue* v = objectForInfoDictionaryKey("CFBundleExecutable"); v && v->asString())
        name = *v->asString();
    // A name with a slash would leave the MacOS folder; fall back as for none.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        name = lastComponent(m_path);
        if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.erase(dot);
    }
    return m_path + "/Contents/MacOS/" + name;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> names;
    int fd = open(resourcePath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    static const std::string suffix = ".lproj";
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || name.size() <= suffix.size())
            continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        names.push_back(name.substr(0, name.size() - suffix.size()));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
