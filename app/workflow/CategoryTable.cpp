#include "CategoryTable.h"

#include "SystemVersion.h"
#include "categories/RemoveCachesCleanupItem.h"
#include "engine/Utils.h"

namespace {
template <class T> std::shared_ptr<QuickCleanupItem> make() {
    return std::make_shared<T>();
}
bool startupVolume() {
    return Utils::userChoseStartupDrive();
}
} // namespace

const std::vector<CategoryEntry>& categoryTable() {
    static const std::vector<CategoryEntry> table = {
        {"RemoveCachesCleanupItem", startupVolume, make<RemoveCachesCleanupItem>},
    };
    return table;
}
