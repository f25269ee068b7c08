/*
 * Holds the derived-data window's state: the pop-up index, restored from and written back to the
 * preferences, and the folder list kept largest first. Each setter brackets its change with
 * will/did announcements, and valueForKey reports the index or only the list's count.
 */
#include "RemoveDerivedDataWindowController.h"

#include "UserDefaults.h"

#include <algorithm>

RemoveDerivedDataWindowController::RemoveDerivedDataWindowController(UserDefaults& defaults)
    : m_defaults(defaults) {
    // Stored directly, so building the window neither announces a change nor rewrites the
    // preference.
    m_selectPopupIndex.store(static_cast<std::int32_t>(defaults.integerForKey(kSelectionKey)));
}

void RemoveDerivedDataWindowController::setSelectPopupIndex(std::int32_t index) {
    willChangeValueForKey("selectPopupIndex");
    m_selectPopupIndex.store(index);
    m_defaults.setInteger(kSelectionKey, index);
    m_defaults.synchronize();
    didChangeValueForKey("selectPopupIndex");
}

void RemoveDerivedDataWindowController::setDerivedDataItems(
    const std::vector<std::shared_ptr<DerivedDataItem>>& items) {
    willChangeValueForKey("derivedDataItems");
    auto sorted = items;
    // Stable, so folders of equal size keep the order they arrived in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->size() > b->size(); });
    m_derivedDataItems.store(std::move(sorted));
    didChangeValueForKey("derivedDataItems");
}

Value RemoveDerivedDataWindowController::valueForKey(const std::string& key) const {
    if (key == "selectPopupIndex")
        return selectPopupIndex();
    if (key == "derivedDataItems")
        return static_cast<std::uint64_t>(derivedDataItems().size());
    return {};
}
