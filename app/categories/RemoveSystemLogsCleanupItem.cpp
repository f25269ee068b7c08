/*
 * Measures rotated log files under the system log folder on a worker thread. Their removal is
 * handed to the base category's folder machinery, which works through a helper client. The scan
 * walks folders with an explicit stack of open handles and fills a map from path to size. That map
 * is stored as the preflight result, and the running totals reach the main thread as one batch.
 * Removal passes the same ignore paths, and without a helper handle a client that does nothing
 * stands in.
 */
#include "RemoveSystemLogsCleanupItem.h"

#include "FileTree.h"
#include "Localization.h"
#include "MainQueue.h"
#include "Workspace.h"
#include "engine/MainThreadBatch.h"
#include "engine/ProductSettings.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in when no helper client is available: the root-owned logs are
// never deleted by the application itself.
class NoHelper : public HelperToolClient {
  public:
    // Accepts every request and does nothing, so the removal pass runs to its end without deleting
    // anything.
    void sendMessageToRemoveFolderPathSync(const std::string&) override {}
};

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIgnored(const std::string& path, const std::vector<std::string>& ignorePaths) {
    return std::any_of(ignorePaths.begin(), ignorePaths.end(), [&](const std::string& ignored) {
        // A plain text prefix test, so "/var/log/apache2" also matches a sibling such as
        // "/var/log/apache2-old".
        return path.compare(0, ignored.size(), ignored) == 0;
    });
}

} // namespace

RemoveSystemLogsCleanupItem::RemoveSystemLogsCleanupItem() {
    setName(localized("SystemLogs"));
    setDescription(localized("RemoveLogsDescription"));
    setHasRevealButton(false);
    setShowConfigureOnEnable(true);
    setEnabled(true);
}

std::string RemoveSystemLogsCleanupItem::getLogsPath() {
    return "/var/log";
}

std::vector<std::string> RemoveSystemLogsCleanupItem::getPathsToIgnore() {
    return {"/var/log/apache2", "/var/log/powermanagement", "/private/var/log/apache2",
            "/private/var/log/powermanagement"};
}

bool RemoveSystemLogsCleanupItem::isRotatedLogName(std::string_view name) {
    // The size check rejects a bare ".gz" that has no stem before it.
    for (std::string_view archive : {".gz", ".xz", ".bz2", ".zst", ".old"})
        if (name.size() > archive.size() && endsWith(name, archive))
            return true;
    // "syslog.1", "messages-20261201": a stem, then a separator and digits.
    const auto separator = name.find_last_of(".-");
    // A separator at position 0 means there is no stem, as in ".1" or "-5".
    if (separator == std::string_view::npos || separator == 0)
        return false;
    const std::string_view digits = name.substr(separator + 1);
    if (!allDigits(digits))
        return false;
    // A dot may be followed by any run of digits, as in "syslog.1" or "x.10". A dash needs eight
    // or more digits, so "app-2" is kept.
    return name[separator] == '.' || digits.size() >= 8;
}

QuickCleanupItem::PathSizes
RemoveSystemLogsCleanupItem::collectRotatedLogs(const std::string& root,
                                                const std::vector<std::string>& ignorePaths) {
    PathSizes found;
    // The root's device number, read next, keeps the walk on the root's own file system.
    int rootFd = FileTree::openFolder(root);
    struct stat rootStat;
    if (rootFd < 0)
        return found;
    if (fstat(rootFd, &rootStat) != 0) {
        close(rootFd);
        return found;
    }
    // Folders still to read, each with its path; one open handle per
    // pending folder, and /var/log is shallow.
    struct Pending {
        int fd;
        std::string path;
    };
    std::vector<Pending> pending{{rootFd, root}};
    while (!pending.empty()) {
        // Depth-first: the folder pushed last is read next. Each handle is closed once its folder
        // has been listed, even when listing fails.
        Pending folder = std::move(pending.back());
        pending.pop_back();
        // Only direct children of the root are tested against "journal" and "private".
        const bool atTop = folder.path == root;
        if (auto entries = FileTree::listFolder(folder.fd)) {
            for (const FileTree::Entry& entry : *entries) {
                if (entry.name.empty() || entry.name.front() == '.')
                    continue;
                const std::string path = folder.path + "/" + entry.name;
                if (isIgnored(path, ignorePaths))
                    continue;
                struct stat st;
                // With AT_SYMLINK_NOFOLLOW a link reports as a link, so it is neither descended
                // into nor collected.
                if (fstatat(folder.fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISDIR(st.st_mode)) {
                    // The journal and the private logs are never touched, and
                    // neither is another file system mounted below.
                    if ((atTop && (entry.name == "journal" || entry.name == "private")) ||
                        st.st_dev != rootStat.st_dev)
                        continue;
                    int child = FileTree::openFolderAt(folder.fd, entry.name);
                    if (child >= 0)
                        pending.push_back({child, path});
                } else if (S_ISREG(st.st_mode) && isRotatedLogName(entry.name)) {
                    // st_size is the logical length, not the space actually allocated on disk.
                    found[path] = static_cast<std::uint64_t>(st.st_size);
                }
            }
        }
        close(folder.fd);
    }
    return found;
}

void RemoveSystemLogsCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    // The helper handle is refreshed on each scan, and runRemove uses this stored copy.
    setHelperTool(HelperToolAccess::sharedHelperTool());
    const auto helper = helperTool();
    const bool connected = helper && helper->isConnectedToHelper();
    MainQueue::sync([this, connected] {
        setNeedsToShowUrlLink(!connected);
        if (needsToShowUrlLink())
            setUrlLink(
                Utils::createClickableURL(std::string(ProductSettings::kSupportWebSite) + kHelperSupportPath,
                                          localized("LearnHowToEnable")));
        setIsRunningPreflight(true);
    });

    // Cleared first, so that during the walk no reader sees the previous scan's list.
    setSavedPathsToSizeFromPreflight({});
    PathSizes found = collectRotatedLogs(getLogsPath(), getPathsToIgnore());
    MainQueue::sync([this, count = found.size()] {
        // The maximum is the file count, and each batched step below adds one to the progress.
        setPreflightProgressMax(count);
        setPreflightProgress(0);
    });
    MainThreadBatch batch;
    std::uint64_t total = 0;
    for (const auto& entry : found) {
        total += entry.second;
        // Each step captures the running total by value: for sizes 10, 20 and 5 the shown size
        // goes 10, 30, 35.
        batch.add([this, total] {
            setPreflightSize(total);
            setPreflightProgress(preflightProgress() + 1);
        });
    }
    setSavedPathsToSizeFromPreflight(std::move(found));
    batch.flush();
    MainQueue::sync([this] { setIsRunningPreflight(false); });
}

void RemoveSystemLogsCleanupItem::runRemove() {
    auto helper = helperTool();
    NoHelper noHelper;
    // Passes the log folder together with the ignore paths. noHelper only has to live until this
    // synchronous call returns.
    runRemoveForFoldersAtPaths({getLogsPath()}, false, getPathsToIgnore(), std::nullopt,
                               helper ? static_cast<HelperToolClient*>(helper.get()) : &noHelper);
}

void RemoveSystemLogsCleanupItem::revealFolderInFinder() {
    Workspace::openFile(getLogsPath());
}
