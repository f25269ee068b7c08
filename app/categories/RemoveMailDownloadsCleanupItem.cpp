/*
 * Points the base category's folder cleanup at the mail application's attachments folder inside
 * its container under the real home directory. Before each scan it checks whether the mail data
 * can be listed, so the item can carry a help link.
 */
#include "RemoveMailDownloadsCleanupItem.h"

#include "FolderAccess.h"
#include "Localization.h"
#include "MainQueue.h"
#include "SystemVersion.h"
#include "Workspace.h"

RemoveMailDownloadsCleanupItem::RemoveMailDownloadsCleanupItem() {
    setName(localized("MailDownloads"));
    setDescription(localized("RemoveMailDownloadsDescription"));
    setHasRevealButton(true);
}

std::string RemoveMailDownloadsCleanupItem::getMailDownloadsPath() {
    return Utils::realHomeDirectory().value_or("") +
           "/Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
}

bool RemoveMailDownloadsCleanupItem::isMailDownloadsAccessible() {
    // Before system version 10.14 the folder is taken as readable without a test. From 10.14 on,
    // listing Library/Mail decides.
    if (!SystemVersion::isAtLeast(10, 14))
        return true;
    return canListFolder(Utils::realHomeDirectory().value_or("") + "/Library/Mail");
}

void RemoveMailDownloadsCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    // Checked here on the worker; the flag and the link change on the main
    // thread like every observed property.
    bool accessible = isMailDownloadsAccessible();
    MainQueue::sync([this, accessible] {
        setNeedsToShowUrlLink(!accessible);
        // Reads back the flag just set, so the help link is set only when access is missing.
        if (needsToShowUrlLink())
            setUrlLink(folderAccessHelpLink());
    });
    runPreflightForFoldersAtPaths({getMailDownloadsPath()}, true, std::nullopt, std::nullopt);
}

void RemoveMailDownloadsCleanupItem::runRemove() {
    runRemoveForFoldersAtPaths({getMailDownloadsPath()}, true, std::nullopt, std::nullopt, nullptr);
}

void RemoveMailDownloadsCleanupItem::revealFolderInFinder() {
    // Only the presence of a home directory is checked here; the attachments folder itself may not
    // exist.
    if (Utils::realHomeDirectory())
        Workspace::openFile(getMailDownloadsPath());
}
