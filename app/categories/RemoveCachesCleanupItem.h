#pragma once

#include "engine/QuickCleanupItem.h"

// Empties the user's cache folder of everything that is safe to throw away.
// Only offered for the startup volume; always works in the home folder of
// the user the application runs as.
class RemoveCachesCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 10840000000ULL;

    RemoveCachesCleanupItem();
    std::string className() const override { return "RemoveCachesCleanupItem"; }

    static std::string pathToCaches();
    static std::vector<std::string> allPathsToCaches();
    static std::vector<std::string> getPathsToIgnore();
    static std::vector<std::string> folderNamesToIgnore();

    void runPreflight() override;
    void runRemove() override;
};
