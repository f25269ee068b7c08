#pragma once

#include "ConfigurationWindowController.h"
#include "categories/LargeAppItem.h"

#include <memory>
#include <vector>

class UserDefaults;

// The large-applications window: the candidates, oldest-opened first, each
// with a check box, and a pop-up that preselects by how long ago they were
// last opened. Its choice is stored under "lastUsedAppsDateRangePopupTag".
class RemoveLargeAppsWindowController : public ConfigurationWindowController {
  public:
    static constexpr const char* kDateRangeKey = "lastUsedAppsDateRangePopupTag";

    // Sets the tag from the stored value (0 when none) through the setter,
    // which writes it back.
    explicit RemoveLargeAppsWindowController(UserDefaults& defaults);
    std::string windowNibName() const override { return "RemoveLargeAppsWindowController"; }

    std::uint64_t removeDateRangeTag() const { return m_removeDateRangeTag.load(); }
    // Announces "removeDateRangeTag", stores it and writes it to the
    // preferences at once.
    void setRemoveDateRangeTag(std::uint64_t tag);

    std::vector<std::shared_ptr<LargeAppItem>> largeAppsItems() const { return m_largeAppsItems.load(); }
    // Keeps the same items sorted by last opened, oldest first, then by
    // size, largest first; announced under "largeAppsItems".
    void setLargeAppsItems(const std::vector<std::shared_ptr<LargeAppItem>>& items);

    Value valueForKey(const std::string& key) const override;

  private:
    UserDefaults& m_defaults;
    Atomic<std::uint64_t> m_removeDateRangeTag{0};
    Atomic<std::vector<std::shared_ptr<LargeAppItem>>> m_largeAppsItems;
};
