/*
 * Drives one cleanup category through scan and removal and keeps its observed flags consistent
 * with each other. The running, optional and enabled setters react to one another: a scan that
 * ends at zero bytes switches the item off and marks it unavailable, and enable-all mode switches
 * it back on. The folder operations work as a pair. runPreflightForFoldersAtPaths stores a
 * path-to-size map under a mutex, and runRemoveForFoldersAtPaths deletes exactly that map's
 * entries. Workers hand every property change to the main thread through MainQueue::sync or a
 * MainThreadBatch.
 */
#include "QuickCleanupItem.h"

#include "FileTree.h"
#include "FolderCollection.h"
#include "HelperToolClient.h"
#include "Localization.h"
#include "MainQueue.h"
#include "MainThreadBatch.h"

#include <atomic>
#include <string_view>
#include <thread>
#include <unistd.h>

QuickCleanupItem::QuickCleanupItem() = default;

// --- Setter rules ---------------------------------------------------------------

void QuickCleanupItem::setEnabled(bool v) {
    // The dialog opens only when switching on and never in enable-all mode; an item that is
    // already enabled and set to true again also opens it, since the old value is not checked.
    setObserved(m_enabled, "enabled", v);
    if (v && showConfigureOnEnable() && !Utils::isInEnableAllMode())
        showConfigureDialog();
}

void QuickCleanupItem::setIsRunningPreflight(bool v) {
    // The old value is read first so the availability rule runs only when the flag really flips,
    // in either direction; the enable-all rule below runs on every call.
    bool old = m_isRunningPreflight.load();
    setObserved(m_isRunningPreflight, "isRunningPreflight", v);
    if (old != v) {
        // At the end of a scan an empty category goes off and unavailable.
        if (preflightSize() == 0) {
            setEnabled(false);
            setIsDisabled(true);
        } else {
            setIsDisabled(false);
        }
    }
    // Runs after the availability rule, so in enable-all mode an item just switched off for a zero
    // size is switched on again while isDisabled stays true, and setEnabled skips the configure
    // dialog.
    if (Utils::isInEnableAllMode())
        setEnabled(true);
}

// Clearing the scan flag goes through setIsRunningPreflight. A switched-off optional item whose
// flag was still set with no measured size therefore also ends switched off and disabled.
void QuickCleanupItem::tailOfOptionalSetters() {
    // A switched-off optional category counts as scanned.
    if (isOptional() && !optionalEnabled())
        setIsRunningPreflight(false);
}

void QuickCleanupItem::setOptionalEnabled(bool v) {
    setObserved(m_optionalEnabled, "optionalEnabled", v);
    tailOfOptionalSetters();
}

void QuickCleanupItem::setIsOptional(bool v) {
    setObserved(m_isOptional, "isOptional", v);
    tailOfOptionalSetters();
}

QuickCleanupItem::PathSizes QuickCleanupItem::savedPathsToSizeFromPreflight() const {
    // Returns a copy taken under the lock, so a caller can iterate it while a scan replaces the
    // stored map on another thread.
    std::lock_guard lock(m_pathsMutex);
    return m_savedPathsToSizeFromPreflight;
}

void QuickCleanupItem::setSavedPathsToSizeFromPreflight(PathSizes paths) {
    std::lock_guard lock(m_pathsMutex);
    m_savedPathsToSizeFromPreflight = std::move(paths);
}

// Only these nine keys are served; any other key, name and description included, gives an empty
// Value.
Value QuickCleanupItem::valueForKey(const std::string& key) const {
    if (key == "enabled")
        return enabled();
    if (key == "preflightSize")
        return preflightSize();
    if (key == "removedSize")
        return removedSize();
    if (key == "isRunningPreflight")
        return isRunningPreflight();
    if (key == "optionalEnabled")
        return optionalEnabled();
    if (key == "isOptional")
        return isOptional();
    if (key == "isDisabled")
        return isDisabled();
    if (key == "urlLink")
        return urlLink();
    if (key == "needsToShowUrlLink")
        return needsToShowUrlLink();
    return {};
}

// --- Life cycle -------------------------------------------------------------------

void QuickCleanupItem::runPreflight() {
    // Blocks the worker until the main thread has applied all four changes. The running flag is
    // set while the size is still the previous one, so the availability rule reads that size.
    MainQueue::sync([this] {
        setIsRunningPreflight(true);
        setPreflightSize(0);
        setPreflightProgress(0);
        setPreflightProgressMax(100);
    });
}

void QuickCleanupItem::runRemove() {
    MainQueue::sync([this] { setIsRunningRemoval(true); });
    for (std::uint64_t i = 0;; ++i) {
        // Re-read on every pass. Example: size 1050 with maximum 100 gives a step of 10; passes 0
        // to 100 make 101 steps adding 1010 to a removed size of 0, and the end sets the exact
        // 1050.
        std::uint64_t max = preflightProgressMax();
        // A maximum of 0 takes one step of nothing; the end sets the full size.
        std::uint64_t step = max == 0 ? 0 : preflightSize() / max;
        MainQueue::sync([this, i, step] {
            setRemovalProgress(i);
            setRemovedSize(removedSize() + step);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!(i < preflightProgressMax()))
            break;
    }
    MainQueue::sync([this] {
        // Replaces the sum of the steps, which integer division leaves short, with the scanned
        // size.
        setRemovedSize(preflightSize());
        setRemovedMessage(localized("Removed") + " " + Utils::stringForSize(removedSize()));
        setIsRunningRemoval(false);
        setRemovalFinished(true);
    });
}

void QuickCleanupItem::removeStarted() {
    MainQueue::sync([this] { setIsRunningRemoval(true); });
}

void QuickCleanupItem::removeFinished() {
    MainQueue::sync([this] {
        // Unlike the end of runRemove, this keeps removedSize as the steps accumulated it.
        setRemovedMessage(localized("Removed") + " " + Utils::stringForSize(removedSize()));
        setIsRunningRemoval(false);
        setRemovalFinished(true);
    });
}

void QuickCleanupItem::skipPreflightAndUseSpecificSizeForTesting(std::uint64_t size) {
    // The size is set before the scan flag clears so the availability rule sees it, and the dialog
    // is turned off before enabling so none opens; with size 0 the item ends enabled but disabled.
    MainQueue::sync([this, size] {
        setPreflightSize(size);
        setIsRunningPreflight(false);
        setShowConfigureOnEnable(false);
        setEnabled(true);
    });
}

// --- Folder scan and removal ------------------------------------------------------

namespace {

// Collected entries come folder by folder: each is read through its
// parent's handle rather than by walking its whole path again.
// The open parent folder of the entry being measured, kept while the
// following entries share it.
class ParentFolder {
  public:
    ~ParentFolder() { reset(); }
    int open(std::string_view path) {
        // A failed open leaves -1, so the same parent is retried on the next call rather than
        // remembered as failed.
        if (m_fd >= 0 && path == m_path)
            return m_fd;
        reset();
        m_path = path;
        // An entry right under the root, such as "/tmp", has an empty parent text and opens "/".
        m_fd = FileTree::openFolder(m_path.empty() ? std::string("/") : m_path);
        return m_fd;
    }

  private:
    void reset() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    std::string m_path;
    int m_fd = -1;
};

// The logical size of a collected entry: a folder measures everything
// visible below it, anything else its own length. None when its attributes
// cannot be read.
std::optional<std::uint64_t> measureCollectedPath(ParentFolder& parent, const std::string& path) {
    auto slash = path.find_last_of('/');
    // Example: "/a/b/c" opens "/a/b" and measures "c" through it; a path without a slash, or whose
    // parent cannot be opened, is measured by its full path.
    int fd = slash == std::string::npos ? -1 : parent.open(std::string_view(path).substr(0, slash));
    if (fd < 0) {
        auto attributes = FileTree::attributes(path);
        if (!attributes)
            return std::nullopt;
        return attributes->type == FileTree::EntryType::Folder ? FileTree::logicalSize(path)
                                                               : attributes->size;
    }
    std::string name = path.substr(slash + 1);
    auto attributes = FileTree::attributesAt(fd, name);
    if (!attributes)
        return std::nullopt;
    return attributes->type == FileTree::EntryType::Folder ? FileTree::logicalSizeAt(fd, name)
                                                           : attributes->size;
}

} // namespace

void QuickCleanupItem::runPreflightForFoldersAtPaths(
    const std::vector<std::string>& paths, bool ignorePartialDownloads,
    const std::optional<std::vector<std::string>>& ignorePaths,
    const std::optional<std::vector<std::string>>& ignoreFolderNames) {
    MainQueue::sync([this] { setIsRunningPreflight(true); });
    setSavedPathsToSizeFromPreflight({});

    FolderCollectionRules rules;
    rules.ignorePartialDownloads = ignorePartialDownloads;
    if (ignorePaths)
        rules.ignorePaths = *ignorePaths;
    if (ignoreFolderNames)
        rules.ignoreFolderNames = *ignoreFolderNames;
    std::vector<std::string> collection = collectRemovablePaths(paths, rules);

    MainQueue::sync([this, count = collection.size()] {
        setPreflightProgressMax(count);
        setPreflightProgress(0);
    });

    MainThreadBatch batch;
    std::uint64_t total = 0;
    PathSizes recorded;
    // Entries are measured a chunk at a time on two threads, then recorded
    // and reported in collection order.
    constexpr size_t kChunk = 512;
    // Chunks shorter than this are measured on one thread; chunks of 32 to 512 entries are split
    // in two.
    constexpr size_t kWorthASecondThread = 32;
    ParentFolder parent;
    std::vector<std::optional<std::uint64_t>> sizes;
    for (size_t start = 0; start < collection.size(); start += kChunk) {
        size_t end = std::min(collection.size(), start + kChunk);
        sizes.assign(end - start, std::nullopt);
        auto measureRange = [&](ParentFolder& folder, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                sizes[i - start] = measureCollectedPath(folder, collection[i]);
        };
        if (end - start >= kWorthASecondThread) {
            // Example: 1000 entries give chunks 0–511 and 512–999; the second splits at 756. Each
            // thread has its own ParentFolder, so the two never share an open handle, and the join
            // comes before any slot is read.
            size_t middle = start + (end - start) / 2;
            std::thread second([&] {
                ParentFolder own;
                measureRange(own, middle, end);
            });
            measureRange(parent, start, middle);
            second.join();
        } else {
            measureRange(parent, start, end);
        }
        for (size_t i = start; i < end; ++i) {
            // An entry that could not be measured adds nothing to the records or total but still
            // advances progress by one, so progress reaches the maximum.
            if (const auto& size = sizes[i - start]) {
                // Collections come in name order: the hint makes each insert cheap.
                recorded.insert_or_assign(recorded.end(), collection[i], *size);
                total += *size;
            }
            // The running total is captured by value, so each queued update shows the size as of
            // its own entry.
            batch.add([this, total] {
                setPreflightSize(total);
                setPreflightProgress(preflightProgress() + 1);
            });
        }
    }
    // The records are stored before the scan flag clears, so an observer reacting to the flag
    // finds the full map.
    setSavedPathsToSizeFromPreflight(std::move(recorded));
    batch.flush();

    MainQueue::sync([this] { setIsRunningPreflight(false); });
}

void QuickCleanupItem::runRemoveForFoldersAtPaths(const std::vector<std::string>&, bool,
                                                  const std::optional<std::vector<std::string>>&,
                                                  const std::optional<std::vector<std::string>>&,
                                                  HelperToolClient* useHelperTool) {
    removeStarted();
    // Works on a copy of the latest records; entries point into this local copy, which outlives
    // both threads.
    const PathSizes saved = savedPathsToSizeFromPreflight();
    std::vector<std::pair<const std::string*, std::uint64_t>> entries;
    for (const auto& [path, size] : saved)
        entries.emplace_back(&path, size);

    // Each path is deleted, then counted; two threads take paths in turn
    // when the removal is direct. Through the helper every path waits for
    // its answer before the next is sent.
    std::atomic<size_t> next{0};
    auto removeSome = [&] {
        MainThreadBatch batch;
        // Each thread claims the next unclaimed index with fetch_add, so every entry is handled
        // once, in no fixed order across threads.
        for (size_t i; (i = next.fetch_add(1)) < entries.size();) {
            const auto& [path, size] = entries[i];
            // In testing mode nothing is deleted, but progress and removed size still advance.
            if (!Utils::isInTestingMode()) {
                if (useHelperTool)
                    useHelperTool->sendMessageToRemoveFolderPathSync(*path);
                else
                    FileTree::removeTree(*path); // errors only leave files behind
            }
            // Adds the scanned size whether or not the deletion succeeded.
            batch.add([this, size = size] {
                setRemovalProgress(removalProgress() + 1);
                setRemovedSize(removedSize() + size);
            });
        }
        batch.flush();
    };
    // A second thread is used only for direct removal of more than one entry outside testing mode.
    if (!useHelperTool && !Utils::isInTestingMode() && entries.size() > 1) {
        std::thread second(removeSome);
        removeSome();
        second.join();
    } else {
        removeSome();
    }
    removeFinished();
}
