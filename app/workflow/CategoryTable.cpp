/*
 * Lists the cleanup categories in display order, pairing each with a test of whether it applies
 * and a factory. The tests read the startup-drive flag at the moment they are called. That flag
 * must therefore be set before a list is built from this table.
 */
#include "CategoryTable.h"

#include "SystemVersion.h"
#include "categories/EmptyTrashCleanupItem.h"
#include "categories/RemoveApplicationLogsCleanupItem.h"
#include "categories/RemoveCachesCleanupItem.h"
#include "categories/RemoveDerivedDataCleanupItem.h"
#include "categories/RemoveDownloadsCleanupItem.h"
#include "categories/RemoveLanguagesCleanupItem.h"
#include "categories/RemoveLargeAppsCleanupItem.h"
#include "categories/RemoveMailDownloadsCleanupItem.h"
#include "categories/RemoveSystemLogsCleanupItem.h"
#include "categories/RemoveiOSUpdatesCleanupItem.h"
#include "engine/Utils.h"

namespace {
template <class T> std::shared_ptr<QuickCleanupItem> make() {
    return std::make_shared<T>();
}
// Most categories apply only when the chosen drive is the startup drive.
bool startupVolume() {
    return Utils::userChoseStartupDrive();
}
bool anyVolume() {
    return true;
}
// Systems before 10.15 keep a shared trash on every volume.
bool startupVolumeOrSharedTrash() {
    return Utils::userChoseStartupDrive() || !SystemVersion::isAtLeast(10, 15);
}
} // namespace

const std::vector<CategoryEntry>& categoryTable() {
    // Built on the first call and shared after that; the anyVolume entries are offered for every
    // drive. Example: on a second drive with a system at 10.15 or later, only the large-apps and
    // languages entries remain.
    static const std::vector<CategoryEntry> table = {
        {"RemoveApplicationLogsCleanupItem", startupVolume, make<RemoveApplicationLogsCleanupItem>},
        {"RemoveSystemLogsCleanupItem", startupVolume, make<RemoveSystemLogsCleanupItem>},
        {"RemoveCachesCleanupItem", startupVolume, make<RemoveCachesCleanupItem>},
        {"EmptyTrashCleanupItem", startupVolumeOrSharedTrash, make<EmptyTrashCleanupItem>},
        {"RemoveDownloadsCleanupItem", startupVolume, make<RemoveDownloadsCleanupItem>},
        {"RemoveMailDownloadsCleanupItem", startupVolume, make<RemoveMailDownloadsCleanupItem>},
        {"RemoveiOSUpdatesCleanupItem", startupVolume, make<RemoveiOSUpdatesCleanupItem>},
        {"RemoveDerivedDataCleanupItem", startupVolume, make<RemoveDerivedDataCleanupItem>},
        {"RemoveLargeAppsCleanupItem", anyVolume, make<RemoveLargeAppsCleanupItem>},
        {"RemoveLanguagesCleanupItem", anyVolume, make<RemoveLanguagesCleanupItem>},
    };
    return table;
}
