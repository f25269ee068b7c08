#pragma once

#include "engine/QuickCleanupItem.h"

// Empties the mail application's folder of opened attachments, leaving
// downloads in progress in place. When the mail data cannot be listed the
// item carries a link to the help page.
class RemoveMailDownloadsCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 1704000000ULL;

    RemoveMailDownloadsCleanupItem();
    std::string className() const override { return "RemoveMailDownloadsCleanupItem"; }

    static std::string getMailDownloadsPath();
    // Tests the mail application's data folder (Library/Mail), not the
    // attachments folder itself.
    static bool isMailDownloadsAccessible();

    void runPreflight() override;
    void runRemove() override;
    void revealFolderInFinder() override;
};
