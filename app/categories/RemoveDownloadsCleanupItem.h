#pragma once

#include "engine/QuickCleanupItem.h"

// Empties the user's downloads folder, leaving downloads still in progress
// (".download" bundles) in place. Starts switched off: a scan never switches
// it on, only the user or a remembered choice does.
class RemoveDownloadsCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 28310000000ULL;

    RemoveDownloadsCleanupItem();
    std::string className() const override { return "RemoveDownloadsCleanupItem"; }

    static std::string getDownloadsPath();

    void runPreflight() override;
    void runRemove() override;
    // Opens the downloads folder in the file manager.
    void revealFolderInFinder() override;
};
