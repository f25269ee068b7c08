/*
 * Runs the base class's folder preflight and removal over the real home folder's Library/Logs with
 * nothing excluded. In testing numbers mode it reports a fixed size instead.
 */
#include "RemoveApplicationLogsCleanupItem.h"

#include "Localization.h"

RemoveApplicationLogsCleanupItem::RemoveApplicationLogsCleanupItem() {
    setName(localized("ApplicationLogs"));
    setDescription(localized("RemoveLogsDescription"));
}

std::string RemoveApplicationLogsCleanupItem::getLogsPath() {
    // When no home folder is found, the empty fallback makes this "/Library/Logs".
    return Utils::realHomeDirectory().value_or("") + "/Library/Logs";
}

void RemoveApplicationLogsCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    runPreflightForFoldersAtPaths({getLogsPath()}, false, std::nullopt, std::nullopt);
}

void RemoveApplicationLogsCleanupItem::runRemove() {
    runRemoveForFoldersAtPaths({getLogsPath()}, false, std::nullopt, std::nullopt, nullptr);
}
