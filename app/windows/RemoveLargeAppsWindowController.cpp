/*
 * Holds the large-applications window's date-range tag, kept in the preferences, and its list
 * ordered oldest-opened first. Each setter announces its key, and valueForKey reports the tag or
 * the list's count.
 */
#include "RemoveLargeAppsWindowController.h"

#include "UserDefaults.h"

#include <algorithm>

RemoveLargeAppsWindowController::RemoveLargeAppsWindowController(UserDefaults& defaults)
    : m_defaults(defaults) {
    // Going through the setter writes the stored value straight back and synchronizes during
    // construction.
    setRemoveDateRangeTag(static_cast<std::uint64_t>(defaults.integerForKey(kDateRangeKey)));
}

void RemoveLargeAppsWindowController::setRemoveDateRangeTag(std::uint64_t tag) {
    willChangeValueForKey("removeDateRangeTag");
    m_removeDateRangeTag.store(tag);
    m_defaults.setInteger(kDateRangeKey, static_cast<std::int64_t>(tag));
    m_defaults.synchronize();
    didChangeValueForKey("removeDateRangeTag");
}

void RemoveLargeAppsWindowController::setLargeAppsItems(
    const std::vector<std::shared_ptr<LargeAppItem>>& items) {
    willChangeValueForKey("largeAppsItems");
    auto sorted = items;
    // Example: two apps last opened at the same time, of 2 GB and 5 GB, come out with the 5 GB one
    // first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a->lastOpened() != b->lastOpened())
            return a->lastOpened() < b->lastOpened();
        return a->size() > b->size();
    });
    m_largeAppsItems.store(std::move(sorted));
    didChangeValueForKey("largeAppsItems");
}

Value RemoveLargeAppsWindowController::valueForKey(const std::string& key) const {
    if (key == "removeDateRangeTag")
        return removeDateRangeTag();
    if (key == "largeAppsItems")
        return static_cast<std::uint64_t>(largeAppsItems().size());
    return {};
}
