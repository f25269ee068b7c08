#include "CategoryTable.h"

#include "SystemVersion.h"
#include "categories/RemoveCachesCleanupItem.h"
#include "categories/RemoveDerivedDataCleanupItem.h"
#include "categories/RemoveLanguagesCleanupItem.h"
#include "categories/RemoveLargeAppsCleanupItem.h"
#include "engine/Utils.h"

namespace {
template <class T> std::shared_ptr<QuickCleanupItem> make() {
    return std::make_shared<T>();
}
bool startupVolume() {
    return Utils::userChoseStartupDrive();
}
bool anyVolume() {
    return true;
}
} // namespace

const std::vector<CategoryEntry>& categoryTable() {
    static const std::vector<CategoryEntry> table = {
        {"RemoveCachesCleanupItem", startupVolume, make<RemoveCachesCleanupItem>},
        {"RemoveDerivedDataCleanupItem", startupVolume, make<RemoveDerivedDataCleanupItem>},
        {"RemoveLargeAppsCleanupItem", anyVolume, make<RemoveLargeAppsCleanupItem>},
        {"RemoveLanguagesCleanupItem", anyVolume, make<RemoveLanguagesCleanupItem>},
    };
    return table;
}
