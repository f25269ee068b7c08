/*
 * Answers the home folder from the test override when set, otherwise from a reentrant
 * password-database lookup.
 */
#include "UserDatabase.h"

#include <cerrno>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
std::mutex overrideMutex;
std::optional<std::string> homeOverride;
} // namespace

void UserDatabase::setHomeDirectoryForTesting(const std::string& home) {
    std::lock_guard lock(overrideMutex);
    homeOverride = home;
}

void UserDatabase::resetHomeDirectoryForTesting() {
    std::lock_guard lock(overrideMutex);
    homeOverride.reset();
}

std::optional<std::string> UserDatabase::homeDirectory() {
    {
        std::lock_guard lock(overrideMutex);
        // A set override wins even when empty, which answers none without asking the database.
        if (homeOverride)
            return homeOverride->empty() ? std::nullopt : homeOverride;
    }
    // Starts from the system's suggested buffer size, or 16384 bytes when none is given, doubling
    // it while the lookup reports ERANGE.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_dir || !result->pw_dir[0])
        return std::nullopt;
    return std::string(result->pw_dir);
}
