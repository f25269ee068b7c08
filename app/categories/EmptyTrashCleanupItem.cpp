/*
 * Picks the trash folder for the chosen volume and, on newer systems, checks whether it can be
 * listed. It then passes that single path to the base class's folder preflight and removal.
 */
#include "EmptyTrashCleanupItem.h"

#include "FolderAccess.h"
#include "Localization.h"
#include "MainQueue.h"
#include "SystemVersion.h"

EmptyTrashCleanupItem::EmptyTrashCleanupItem() {
    setName(localized("EmptyTrash"));
    setDescription(localized("EmptyTrashDescription"));
}

std::string EmptyTrashCleanupItem::getTrashPath() {
    // The startup drive uses the home folder's .Trash. Any other chosen drive uses .Trashes at
    // that drive's path.
    if (Utils::userChoseStartupDrive())
        return Utils::realHomeDirectory().value_or("") + "/.Trash";
    return Utils::chosenDrivePath() + "/.Trashes";
}

bool EmptyTrashCleanupItem::isTrashAccessible() {
    // Before 10.14 no listing is tried, and the trash always counts as accessible.
    if (!SystemVersion::isAtLeast(10, 14))
        return true;
    return canListFolder(getTrashPath());
}

void EmptyTrashCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        // In testing numbers mode a fixed kTestingSize is reported and the disk is not touched.
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    // Checked here on the worker; the flag and the link change on the main
    // thread like every observed property.
    bool accessible = isTrashAccessible();
    MainQueue::sync([this, accessible] {
        setNeedsToShowUrlLink(!accessible);
        if (needsToShowUrlLink())
            setUrlLink(folderAccessHelpLink());
    });
    runPreflightForFoldersAtPaths({getTrashPath()}, false, std::nullopt, std::nullopt);
}

void EmptyTrashCleanupItem::runRemove() {
    runRemoveForFoldersAtPaths({getTrashPath()}, false, std::nullopt, std::nullopt, nullptr);
}
