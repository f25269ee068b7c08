/*
 * Points the base category's shared folder cleanup at a single folder: the downloads folder under
 * the real home directory. Both the scan and the removal pass that one path, and the reveal button
 * opens it through a file address. The category starts switched off.
 */
#include "RemoveDownloadsCleanupItem.h"

#include "Localization.h"
#include "Workspace.h"

namespace {
// A file address for a path: every byte outside the unreserved set and "/"
// is percent-encoded.
std::string fileURL(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 15]);
        }
    }
    return url;
}
} // namespace

RemoveDownloadsCleanupItem::RemoveDownloadsCleanupItem() {
    setName(localized("Downloads"));
    setDescription(localized("RemoveDownloadsDescription"));
    setHasRevealButton(true);
    setEnabled(false);
}

std::string RemoveDownloadsCleanupItem::getDownloadsPath() {
    // With no known home directory this falls back to "/Downloads" at the root, whereas
    // revealFolderInFinder then does nothing.
    return Utils::realHomeDirectory().value_or("") + "/Downloads";
}

void RemoveDownloadsCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    runPreflightForFoldersAtPaths({getDownloadsPath()}, true, std::nullopt, std::nullopt);
}

void RemoveDownloadsCleanupItem::runRemove() {
    runRemoveForFoldersAtPaths({getDownloadsPath()}, true, std::nullopt, std::nullopt, nullptr);
}

void RemoveDownloadsCleanupItem::revealFolderInFinder() {
    if (auto home = Utils::realHomeDirectory())
        Workspace::openURL(fileURL(*home + "/Downloads"));
}
