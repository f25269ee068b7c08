/*
 * Measures and empties the user's cache folder through the base class's folder routines. It passes
 * two exclusion lists: full paths, and bare folder names. On systems before 14, the App Store
 * container's cache folder is added as a second root.
 */
#include "RemoveCachesCleanupItem.h"

#include "Localization.h"
#include "SystemVersion.h"

RemoveCachesCleanupItem::RemoveCachesCleanupItem() {
    setName(localized("Caches"));
    setDescription(localized("CachesDescription"));
}

std::string RemoveCachesCleanupItem::pathToCaches() {
    return Utils::realHomeDirectory().value_or("") + "/Library/Caches";
}

std::vector<std::string> RemoveCachesCleanupItem::allPathsToCaches() {
    // The main cache folder always comes first. Preflight and removal build the same list, so both
    // cover the same folders.
    std::vector<std::string> paths{pathToCaches()};
    // Older systems keep the App Store's cache in its sandbox container.
    if (!SystemVersion::isAtLeast(14))
        paths.push_back(Utils::realHomeDirectory().value_or("") +
                        "/Library/Containers/com.apple.appstore/Data/Library/Caches/");
    return paths;
}

std::vector<std::string> RemoveCachesCleanupItem::getPathsToIgnore() {
    const std::string caches = pathToCaches();
    std::vector<std::string> paths;
    // Each name becomes a full path under the main cache folder only, e.g. "VSL" gives
    // <home>/Library/Caches/VSL.
    for (const char* name : {"com.spotify.client", "com.spotify.danstaller", "com.apple.Safari/Extensions",
                             "com.apple.audiounits.cache", "AudioUnitCache", "com.quillfensoftware.trimwell",
                             "VSL", "CloudKit", "com.apple.Music", "com.apple.TV",
                             "com.apple.AuthenticationServicesCore.AuthenticationServicesAgent"})
        paths.push_back(caches + "/" + name);
    return paths;
}

std::vector<std::string> RemoveCachesCleanupItem::folderNamesToIgnore() {
    return {"CloudKit", "MMCS"};
}

void RemoveCachesCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    runPreflightForFoldersAtPaths(allPathsToCaches(), false, getPathsToIgnore(), folderNamesToIgnore());
}

void RemoveCachesCleanupItem::runRemove() {
    runRemoveForFoldersAtPaths(allPathsToCaches(), false, getPathsToIgnore(), folderNamesToIgnore(), nullptr);
}
