/*
 * Finds the resource folder by reading the executable's path from the kernel and looking beside it
 * for the installed share folder, falling back to a folder fixed at build time.
 */
#include "MainBundle.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef TRIMWELL_SOURCE_RESOURCES_DIR
#define TRIMWELL_SOURCE_RESOURCES_DIR ""
#endif

namespace {
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
} // namespace

std::string MainBundle::executablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminating NUL, so the string is cut to the returned count; an error
    // gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string MainBundle::resourcesFolder() {
    // Worked out once and cached for the process; the installed candidate counts only if it holds
    // en.lproj.
    static const std::string folder = [] {
        std::string exe = executablePath();
        auto slash = exe.find_last_of('/');
        if (slash != std::string::npos) {
            std::string installed = exe.substr(0, slash) + "/../share/trimwell";
            if (exists(installed + "/en.lproj"))
                return installed;
        }
        std::string source = TRIMWELL_SOURCE_RESOURCES_DIR;
        if (!source.empty() && exists(source))
            return source;
        return std::string();
    }();
    return folder;
}

std::optional<std::string> MainBundle::resourcePath(const std::string& name) {
    std::string folder = resourcesFolder();
    if (folder.empty())
        return std::nullopt;
    std::string path = folder + "/" + name;
    if (!exists(path))
        return std::nullopt;
    return path;
}
