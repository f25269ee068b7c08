/*
 * Preflight lists each project folder under the derived-data root as a DerivedDataItem, sized and
 * dated from its direct contents; removal deletes the items still ticked. In the configure window,
 * a pop-up index is pushed onto every item, while a tick the user changes by hand flips the pop-up
 * to kCustom through per-item observers. selectionUpdateInProgress tells these two kinds of change
 * apart. The token map lets forgetItems detach observers before each new scan, and m_wc holds the
 * window only while it is shown.
 */
#include "RemoveDerivedDataCleanupItem.h"

#include "FileTree.h"
#include "Localization.h"
#include "Log.h"
#include "MainQueue.h"
#include "UserDefaults.h"
#include "Workspace.h"
#include "engine/CalendarArithmetic.h"
#include "windows/ConfigurationWindowPresenter.h"
#include "windows/RemoveDerivedDataWindowController.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Set while a selection re-chooses every folder, so that those changes do
// not read as the user's own ticks. Main thread only.
std::atomic<bool> selectionUpdateInProgress{false};

Date toDate(const struct timespec& ts) {
    // Seconds and nanoseconds are added before the conversion, so sub-second precision survives as
    // far as Date's duration allows.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(ts.tv_sec) +
                                                           std::chrono::nanoseconds(ts.tv_nsec)));
}

// Non-hidden entry names of an open folder, in byte order.
std::vector<std::string> visibleNames(int dirfd) {
    std::vector<std::string> names;
    // The descriptor is duplicated because closedir also closes the one fdopendir took, and the
    // caller still needs dirfd afterwards.
    int fd = dup(dirfd);
    if (fd < 0)
        return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    while (struct dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The entry's own modification date, then the latest of its direct
// non-hidden contents' dates. Links are not followed.
std::optional<Date> lastUsedAt(int parentfd, const std::string& name) {
    struct stat st;
    // A missing or unreadable entry yields no date, which applySelection treats as old.
    if (fstatat(parentfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    Date latest = toDate(st.st_mtim);
    if (!S_ISDIR(st.st_mode))
        return latest;
    int fd = openat(parentfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // If the folder cannot be opened, its own date is all that is returned.
    if (fd < 0)
        return latest;
    for (const std::string& child : visibleNames(fd)) {
        struct stat cst;
        if (fstatat(fd, child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) == 0)
            latest = std::max(latest, toDate(cst.st_mtim));
    }
    close(fd);
    return latest;
}
} // namespace

RemoveDerivedDataCleanupItem::RemoveDerivedDataCleanupItem() {
    setName(localized("DerivedData"));
    setDescription(localized("RemoveDerivedDataDescription"));
    setHasRevealButton(false);
    setHasConfigureButton(true);
    setEnabled(false);
    setShowConfigureOnEnable(true);
}

RemoveDerivedDataCleanupItem::~RemoveDerivedDataCleanupItem() {
    forgetItems();
}

void RemoveDerivedDataCleanupItem::forgetItems() {
    // A scan starts from an empty list, so that a repeated scan of the same
    // item neither lists nor removes a folder twice.
    std::lock_guard lock(m_tokenMutex);
    for (const auto& item : derivedDataItems())
        if (auto it = m_itemTokens.find(item.get()); it != m_itemTokens.end())
            item->removeObserver(it->second);
    m_itemTokens.clear();
    m_derivedDataItems.store({});
}

namespace {
Atomic<std::string>& derivedDataPathForTesting() {
    static Atomic<std::string> path;
    return path;
}
} // namespace

void RemoveDerivedDataCleanupItem::setDerivedDataPathForTesting(const std::string& path) {
    derivedDataPathForTesting().store(path);
}

std::string RemoveDerivedDataCleanupItem::getDerivedDataPath() {
    if (auto path = derivedDataPathForTesting().load(); !path.empty())
        return path;
    return Utils::realHomeDirectory().value_or("") + "/Library/Developer/Xcode/DerivedData";
}

std::string RemoveDerivedDataCleanupItem::projectNameForFolderName(const std::string& folderName) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dash = folderName.find('-', start);
        // Example: "My-App-abc" splits into My, App and abc and gives "App". "abc" has one part
        // and is returned whole, while "-x" gives an empty name.
        parts.push_back(
            folderName.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    return parts.size() >= 2 ? parts[parts.size() - 2] : folderName;
}

void RemoveDerivedDataCleanupItem::applySelection(DerivedDataItem& item, std::int32_t index, Date now) {
    using CalendarArithmetic::Unit;
    std::optional<Date> threshold;
    switch (index) {
    case kAll:
        item.setShouldRemove(true);
        return;
    case kNone:
        item.setShouldRemove(false);
        return;
    case kOneWeek:
        // The thresholds are calendar steps back from now; the threshold is only read below for
        // these three cases.
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Week, -1);
        break;
    case kOneMonth:
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Month, -1);
        break;
    case kOneYear:
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Year, -1);
        break;
    default:
        // kNothing, kCustom and any unknown index leave the item as it is.
        return;
    }
    auto lastUsed = item.lastUsed();
    // An item is chosen when it has no date or was last used at or before the threshold. For
    // example, with kOneWeek a folder used 8 days ago is chosen and one used 6 days ago is kept.
    item.setShouldRemove(!lastUsed || !(*lastUsed > *threshold));
}

void RemoveDerivedDataCleanupItem::selectionChanged(std::int32_t index) {
    // The flag is raised around the loop, so each item's notification is not taken for a user's
    // tick and does not move the pop-up to kCustom.
    selectionUpdateInProgress.store(true);
    // All items are compared against one threshold taken from a single now.
    const Date now = std::chrono::system_clock::now();
    for (const auto& item : derivedDataItems())
        applySelection(*item, index, now);
    selectionUpdateInProgress.store(false);
}

void RemoveDerivedDataCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    forgetItems();
    const std::string root = getDerivedDataPath();
    int rootfd = FileTree::openFolder(root);
    // A root that cannot be opened gives no folders, a progress max of 0 and a preflight size of
    // 0.
    std::vector<std::string> names = rootfd >= 0 ? visibleNames(rootfd) : std::vector<std::string>{};
    MainQueue::sync([&] { setPreflightProgressMax(names.size()); });

    std::uint64_t total = 0;
    for (const std::string& name : names) {
        auto item = std::make_shared<DerivedDataItem>();
        item->setUrl(root + "/" + name);
        item->setName(projectNameForFolderName(name));
        item->setLastUsed(lastUsedAt(rootfd, name));
        item->setSize(FileTree::logicalSize(root + "/" + name));
        // Outside a selection pass, any shouldRemove change sets an open window's pop-up to
        // kCustom; with no window nothing happens.
        auto token = item->addObserver("shouldRemove",
                                       [this](Observable&, const std::string&, const Value&, const Value&) {
                                           if (selectionUpdateInProgress.load())
                                               return;
                                           if (auto window = wc())
                                               window->setSelectPopupIndex(kCustom);
                                       });
        {
            std::lock_guard lock(m_tokenMutex);
            m_itemTokens[item.get()] = token;
        }
        // The list is copied, extended and stored back as a whole, so items appear one at a time
        // as they are measured.
        auto items = derivedDataItems();
        items.push_back(item);
        m_derivedDataItems.store(std::move(items));
        MainQueue::sync([&] { setPreflightProgress(preflightProgress() + 1); });
        total += item->size();
    }
    if (rootfd >= 0)
        close(rootfd);
    MainQueue::sync([&] {
        // The total counts every folder, since each new item starts with shouldRemove true.
        setPreflightSize(total);
        setIsRunningPreflight(false);
    });
}

void RemoveDerivedDataCleanupItem::showConfigureDialog() {
    auto window = std::make_shared<RemoveDerivedDataWindowController>(UserDefaults::standard());
    m_wc.store(window);
    window->setDerivedDataItems(derivedDataItems());
    auto token = window->addObserver(
        "selectPopupIndex", [this](Observable&, const std::string&, const Value&, const Value& newValue) {
            // When an item observer sets kCustom, it comes back here as well, but kCustom changes
            // no item, so the chain stops there.
            selectionChanged(static_cast<std::int32_t>(valueAsUInt64(newValue)));
        });
    // The stored selection applies to every folder once as the window opens.
    selectionChanged(window->selectPopupIndex());

    // The completion callback stops listening and sets the preflight size to the total of the
    // ticked folders only.
    ConfigurationWindowPresenter::run(*window, [&] {
        window->removeObserver(token);
        std::uint64_t total = 0;
        for (const auto& item : derivedDataItems())
            if (item->shouldRemove())
                total += item->size();
        setPreflightSize(total);
    });
    // m_wc is cleared after run returns, so later shouldRemove changes find no window to update.
    m_wc.store(nullptr);
}

void RemoveDerivedDataCleanupItem::revealFolderInFinder() {
    std::string path = getDerivedDataPath();
    if (!path.empty())
        Workspace::openFile(path);
}

void RemoveDerivedDataCleanupItem::runRemove() {
    removeStarted();
    for (const auto& item : derivedDataItems()) {
        if (!item->shouldRemove())
            continue;
        // In testing mode nothing is deleted, but progress and removed size still advance.
        if (!Utils::isInTestingMode()) {
            const std::string path = item->url();
            // errno is cleared first, so a failure that sets no errno is logged with the generic
            // reason rather than a stale one.
            errno = 0;
            if (!FileTree::removeTree(path)) {
                const char* reason = errno ? std::strerror(errno) : "the folder could not be removed";
                Log::line("RemoveDerivedDataCleanupItem - failed to remove folder file://" + path +
                          " because " + reason + ".");
            }
        }
        // Progress and removed size advance for every chosen folder, including one whose removal
        // failed.
        MainQueue::sync([&] {
            setRemovalProgress(removalProgress() + 1);
            setRemovedSize(removedSize() + item->size());
        });
    }
    removeFinished();
}
