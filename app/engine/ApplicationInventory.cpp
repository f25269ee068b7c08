/*
 * Keeps one list of application bundles per search root for the life of the process. Each lookup
 * holds the same process-wide lock for the whole search, so a second caller for the same root
 * waits and then reads the cached list instead of searching again.
 */
#include "ApplicationInventory.h"

#include "ApplicationQuery.h"

#include <mutex>

namespace {
// The lock every inventory call runs under ("UtilsGlobalLock").
std::mutex& utilsGlobalLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, std::vector<QFApplicationResult>>& cache() {
    static std::map<std::string, std::vector<QFApplicationResult>> map;
    return map;
}
} // namespace

std::string ApplicationInventory::searchRoot() {
    return Utils::userChoseStartupDrive() ? std::string("/Applications") : Utils::chosenDrivePath();
}

std::vector<QFApplicationResult> ApplicationInventory::getAllApplicationResults() {
    return applicationResultsForRoot(searchRoot());
}

std::vector<QFApplicationResult> ApplicationInventory::applicationResultsForRoot(const std::string& root) {
    std::lock_guard lock(utilsGlobalLock());
    // Returned by value, so callers never share the cached vector.
    if (auto it = cache().find(root); it != cache().end())
        return it->second;
    std::vector<QFApplicationResult> results;
    // An empty root is not searched. Both an empty root and a failed search store an empty list,
    // so neither is tried again.
    if (auto found = root.empty() ? std::nullopt : ApplicationQuery::findApplications(root)) {
        results.reserve(found->size());
        for (auto& app : *found) {
            QFApplicationResult r;
            r.setPath(std::move(app.path));
            r.setLastLaunchedDate(app.lastUsedDate);
            r.setLastContentChangedDate(app.contentChangeDate);
            r.setFileSize(app.size);
            results.push_back(std::move(r));
        }
    }
    cache()[root] = results;
    return results;
}

// A copy of the whole cache, taken under the lock.
std::map<std::string, std::vector<QFApplicationResult>> ApplicationInventory::volumeToAplicationPathsMap() {
    std::lock_guard lock(utilsGlobalLock());
    return cache();
}

void ApplicationInventory::resetCacheForTesting() {
    std::lock_guard lock(utilsGlobalLock());
    cache().clear();
}
