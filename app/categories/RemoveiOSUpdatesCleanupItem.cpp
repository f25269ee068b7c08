/*
 * Finds the entries directly inside three device software update folders under the home directory,
 * totals their size, and later deletes them. runPreflight stores the list under a mutex, and
 * runRemove works on a copy of that list, so removal handles only what the last scan found.
 * Progress and sizes are set through MainQueue::sync, so both scans can run off the main thread.
 */
#include "RemoveiOSUpdatesCleanupItem.h"

#include "FileTree.h"
#include "Localization.h"
#include "MainQueue.h"
#include "Workspace.h"

#include <unistd.h>

namespace {
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
std::string home() {
    // With no known home directory this is empty, so the paths below start at the filesystem root.
    return Utils::realHomeDirectory().value_or("");
}
} // namespace

RemoveiOSUpdatesCleanupItem::RemoveiOSUpdatesCleanupItem() {
    setName(localized("iOSUpdatesFolder"));
    setDescription(localized("iOSSoftwareUpdatesDescription"));
    setHasRevealButton(true);
}

std::string RemoveiOSUpdatesCleanupItem::getiTunesFolderPath() {
    return home() + "/Library/iTunes/";
}
std::string RemoveiOSUpdatesCleanupItem::getiPhoneUpdatesPath() {
    return home() + "/Library/iTunes/iPhone Software Updates";
}
std::string RemoveiOSUpdatesCleanupItem::getiPadUpdatesPath() {
    return home() + "/Library/iTunes/iPad Software Updates";
}
std::string RemoveiOSUpdatesCleanupItem::getiPodUpdatesPath() {
    return home() + "/Library/iTunes/iPod Software Updates";
}

std::vector<std::string> RemoveiOSUpdatesCleanupItem::pathsToRemove() const {
    std::lock_guard lock(m_pathsToRemoveMutex);
    return m_pathsToRemove;
}

std::optional<std::uint64_t> RemoveiOSUpdatesCleanupItem::measure(const std::string& path) {
    auto attributes = FileTree::attributes(path);
    if (!attributes)
        return std::nullopt;
    if (attributes->type == FileTree::EntryType::Folder)
        return utils().folderSizeAtPath(path);
    return attributes->size;
}

void RemoveiOSUpdatesCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    QuickCleanupItem::runPreflight();

    std::vector<std::string> paths;
    for (const std::string& folder : {getiPhoneUpdatesPath(), getiPadUpdatesPath(), getiPodUpdatesPath()}) {
        int fd = FileTree::openFolder(folder);
        if (fd < 0)
            continue;
        auto entries = FileTree::listFolder(fd);
        ::close(fd);
        if (!entries)
            continue;
        for (const FileTree::Entry& entry : *entries) {
            std::string path = folder + "/" + entry.name;
            // Tested on the whole path, so an entry named "x.download" is left out while "x" is
            // kept.
            if (!endsWith(path, ".DS_Store") && !endsWith(path, ".download"))
                paths.push_back(std::move(path));
        }
    }
    {
        std::lock_guard lock(m_pathsToRemoveMutex);
        m_pathsToRemove = paths;
    }

    MainQueue::sync([&] {
        setPreflightProgressMax(paths.size());
        setPreflightProgress(0);
    });
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        // An entry that cannot be read adds 0 but still advances the progress by one.
        total += measure(path).value_or(0);
        MainQueue::sync([this] { setPreflightProgress(preflightProgress() + 1); });
    }
    MainQueue::sync([&] {
        setPreflightSize(total);
        setIsRunningPreflight(false);
    });
}

void RemoveiOSUpdatesCleanupItem::runRemove() {
    removeStarted();
    for (const std::string& path : pathsToRemove()) {
        // Measured again: the size at removal time, and nothing for an entry gone since the scan.
        std::optional<std::uint64_t> size = measure(path);
        if (!size)
            continue;
        // In testing mode nothing is deleted, but progress and size advance as if it were.
        if (!Utils::isInTestingMode())
            FileTree::removeTree(path);
        MainQueue::sync([this, &size] {
            setRemovalProgress(removalProgress() + 1);
            setRemovedSize(removedSize() + *size);
        });
    }
    removeFinished();
}

void RemoveiOSUpdatesCleanupItem::revealFolderInFinder() {
    Workspace::openFile(getiTunesFolderPath());
}
