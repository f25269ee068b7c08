#pragma once

#include "ConfigurationWindowController.h"
#include "categories/DerivedDataItem.h"

#include <memory>
#include <vector>

class UserDefaults;

// The derived-data window: the project folders, largest first, each with a
// check box, and a pop-up that chooses all, none, or those not used for a
// week, a month or a year. Its choice is stored under
// "derivedDataSelectionPopupIndex".
class RemoveDerivedDataWindowController : public ConfigurationWindowController {
  public:
    static constexpr const char* kSelectionKey = "derivedDataSelectionPopupIndex";

    // Reads the stored index (0 when none) without going through the setter.
    explicit RemoveDerivedDataWindowController(UserDefaults& defaults);
    std::string windowNibName() const override { return "RemoveDerivedData"; }

    std::int32_t selectPopupIndex() const { return m_selectPopupIndex.load(); }
    // Announces "selectPopupIndex", stores it and writes it to the
    // preferences at once.
    void setSelectPopupIndex(std::int32_t index);

    std::vector<std::shared_ptr<DerivedDataItem>> derivedDataItems() const {
        return m_derivedDataItems.load();
    }
    // Keeps the same items sorted by size, largest first; announced under
    // "derivedDataItems".
    void setDerivedDataItems(const std::vector<std::shared_ptr<DerivedDataItem>>& items);

    Value valueForKey(const std::string& key) const override;

  private:
    UserDefaults& m_defaults;
    Atomic<std::int32_t> m_selectPopupIndex{0};
    Atomic<std::vector<std::shared_ptr<DerivedDataItem>>> m_derivedDataItems;
};
