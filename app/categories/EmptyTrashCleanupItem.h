#pragma once

#include "engine/QuickCleanupItem.h"

// Empties the trash for good: on the startup volume the user's own trash in
// the home folder, on another volume that volume's shared trash folder. When
// the trash cannot be listed, the item carries a link to the help page
// instead (and measures nothing it cannot read).
class EmptyTrashCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 30390000000ULL;

    EmptyTrashCleanupItem();
    std::string className() const override { return "EmptyTrashCleanupItem"; }

    static std::string getTrashPath();
    static bool isTrashAccessible();

    void runPreflight() override;
    void runRemove() override;
};
