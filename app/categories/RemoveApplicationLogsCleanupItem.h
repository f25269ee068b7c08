#pragma once

#include "engine/QuickCleanupItem.h"

// Empties the user's own log folder (~/Library/Logs), deleting its top-level
// entries directly and leaving the folder itself. Only offered for the
// startup volume.
class RemoveApplicationLogsCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 613500000ULL;

    RemoveApplicationLogsCleanupItem();
    std::string className() const override { return "RemoveApplicationLogsCleanupItem"; }

    static std::string getLogsPath();

    void runPreflight() override;
    void runRemove() override;
};
