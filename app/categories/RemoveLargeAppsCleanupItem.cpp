/*
 * Scans the application inventory for deletable bundles and keeps each as a shared item holding
 * its size, last-opened date and a shouldRemove choice. Removal deletes the chosen bundles
 * permanently. Choices come from a date-range tag stored in user defaults: it is applied per item
 * during the scan, and to every item when the window opens or its pop-up changes. Each item is
 * observed, so a manual tick switches the pop-up to custom, except while a range is being applied.
 * Observer tokens are kept in a map keyed by item pointer and are dropped before each scan and at
 * destruction.
 */
#include "RemoveLargeAppsCleanupItem.h"

#include "Bundle.h"
#include "BundleNames.h"
#include "FileTree.h"
#include "Localization.h"
#include "Log.h"
#include "MainQueue.h"
#include "UserDefaults.h"
#include "engine/AppBundleRules.h"
#include "engine/ApplicationInventory.h"
#include "engine/CalendarArithmetic.h"
#include "windows/ConfigurationWindowPresenter.h"
#include "windows/RemoveLargeAppsWindowController.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
// Set while a date range re-chooses every item, so that those changes do not
// read as the user's own ticks. Main thread only.
std::atomic<bool> dateRangeUpdateInProgress{false};

bool contains(const std::string& s, const char* needle) {
    return s.find(needle) != std::string::npos;
}

// The first list matches anywhere in the path, case-sensitively. It excludes, for example,
// "/Applications/Utilities/X.app" and any bundle nested inside another ".app". Uninstaller names
// are matched case-insensitively, so "Foo Uninstaller.app" is excluded.
bool isExcludedPath(const std::string& path) {
    for (const char* part :
         {".app/Contents/", "Applications/Utilities", "Library/Application Support", "Firmware", "firmware"})
        if (contains(path, part))
            return true;
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return contains(lower, "uninstaller") || contains(lower, "un-installer");
}

// Falls back in order: last launch, then the first of the last-used dates, then the last content
// change, then a placeholder date.
Date lastOpenedDate(const QFApplicationResult& result) {
    if (result.lastLaunchedDate())
        return *result.lastLaunchedDate();
    if (!result.lastUsedDates().empty())
        return result.lastUsedDates().front();
    if (result.lastContentChangedDate())
        return *result.lastContentChangedDate();
    return Utils::placeHolderDate();
}
} // namespace

RemoveLargeAppsCleanupItem::RemoveLargeAppsCleanupItem() {
    setName(localized("LargeApps"));
    setDescription(localized("LargeAppsDescription"));
    setHasRevealButton(false);
    setHasConfigureButton(true);
    setEnabled(false);
    setShowConfigureOnEnable(true);
}

RemoveLargeAppsCleanupItem::~RemoveLargeAppsCleanupItem() {
    forgetItems();
}

void RemoveLargeAppsCleanupItem::forgetItems() {
    // A scan starts from an empty list, so that a repeated scan of the same
    // item neither lists nor removes an application twice.
    std::lock_guard lock(m_tokenMutex);
    // Observers are removed under the same lock that observeItem writes under. An item with no
    // recorded token is skipped.
    for (const auto& item : largeAppsItems())
        if (auto it = m_itemTokens.find(item.get()); it != m_itemTokens.end())
            item->removeObserver(it->second);
    m_itemTokens.clear();
    m_largeAppsItems.store({});
}

void RemoveLargeAppsCleanupItem::setDelegate(Delegate delegate) {
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

// The current time is used here. dateRangeTagChanged instead passes one shared `now`, so every
// item is judged against the same threshold.
void RemoveLargeAppsCleanupItem::updateShouldRemoveForItem(LargeAppItem& item, std::uint64_t tag) {
    updateShouldRemoveForItem(item, tag, std::chrono::system_clock::now());
}

void RemoveLargeAppsCleanupItem::updateShouldRemoveForItem(LargeAppItem& item, std::uint64_t tag, Date now) {
    using CalendarArithmetic::Unit;
    std::optional<Date> threshold;
    // kAll and kNone set the choice directly. The range tags only compute a threshold, and kCustom
    // or an unknown tag leaves the choice as it was.
    switch (tag) {
    case kAll:
        item.setShouldRemove(true);
        break;
    case kNone:
        item.setShouldRemove(false);
        break;
    case kOneWeek:
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Week, -1);
        break;
    case kOneMonth:
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Month, -1);
        break;
    case kOneYear:
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Year, -1);
        break;
    case kTwoYears:
        threshold = CalendarArithmetic::dateByAdding(now, Unit::Year, -2);
        break;
    default:
        break;
    }
    // Equal dates count as not opened since.
    if (threshold)
        item.setShouldRemove(!(item.lastOpened() > *threshold));
    // Enable-all mode overrides whatever the tag decided.
    if (Utils::isInEnableAllMode())
        item.setShouldRemove(true);
}

void RemoveLargeAppsCleanupItem::updateIsDisabledForRemoveChoices() {
    // The category is disabled only when the list is empty. Whether anything is chosen makes no
    // difference.
    setIsDisabled(largeAppsItems().empty());
}

void RemoveLargeAppsCleanupItem::observeItem(const std::shared_ptr<LargeAppItem>& item) {
    // Any change outside a date-range update counts as the user's own tick, so the pop-up becomes
    // custom. In either case the disabled state is recomputed.
    auto token = item->addObserver("shouldRemove",
                                   [this](Observable&, const std::string&, const Value&, const Value&) {
                                       if (!dateRangeUpdateInProgress.load()) {
                                           if (auto window = wc())
                                               window->setRemoveDateRangeTag(kCustom);
                                       }
                                       updateIsDisabledForRemoveChoices();
                                   });
    std::lock_guard lock(m_tokenMutex);
    // Keyed by raw pointer; forgetItems looks tokens up by the pointers in the current list.
    m_itemTokens[item.get()] = token;
}

void RemoveLargeAppsCleanupItem::dateRangeTagChanged(std::uint64_t tag) {
    // The flag must be set before the loop, because each setShouldRemove fires the item observer.
    // Without it, the pop-up would be switched to custom in the middle of applying a range.
    dateRangeUpdateInProgress.store(true);
    const Date now = std::chrono::system_clock::now();
    for (const auto& item : largeAppsItems())
        updateShouldRemoveForItem(*item, tag, now);
    dateRangeUpdateInProgress.store(false);
    updateIsDisabledForRemoveChoices();
}

void RemoveLargeAppsCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    QuickCleanupItem::runPreflight();
    forgetItems();
    const auto results = ApplicationInventory::getAllApplicationResults();
    // As in the other scans, each iteration reports its own index, so for n results the maximum is
    // n - 1.
    MainQueue::sync([&] { setPreflightProgressMax(results.empty() ? 0 : results.size() - 1); });
    // The stored pop-up value is read once per scan and applied to every item found.
    const auto tag = static_cast<std::uint64_t>(
        UserDefaults::standard().integerForKey(RemoveLargeAppsWindowController::kDateRangeKey));

    for (std::size_t i = 0; i < results.size(); ++i) {
        MainQueue::sync([&] { setPreflightProgress(i); });
        const QFApplicationResult& result = results[i];
        if (!result.path())
            continue;
        const std::string& path = *result.path();
        if (isExcludedPath(path))
            continue;
        // A bundle that vanished since the inventory was taken is passed over.
        auto bundle = Bundle::bundleWithPath(path);
        if (!bundle || !AppBundleRules::isAppBundleOKToDelete(*bundle))
            continue;
        // Entries with no size or a zero size are skipped, as are bundles inside a trash folder.
        if (!result.fileSize() || *result.fileSize() == 0)
            continue;
        if (contains(bundle->bundlePath(), "/.Trash"))
            continue;

        auto item = std::make_shared<LargeAppItem>();
        item->setName(*BundleNames::applicationName(*bundle, BundleNames::OddDisplayName::UseAsText));
        item->setLastOpened(lastOpenedDate(result));
        item->setUrl(bundle->bundlePath());
        item->setSize(*result.fileSize());
        // Under kCustom the tag gives no rule, so new items start unchosen. The choice is made
        // before the observer is attached, so the scan itself never switches the pop-up to custom.
        if (tag != kCustom)
            updateShouldRemoveForItem(*item, tag);
        else
            item->setShouldRemove(false);
        observeItem(item);
        auto items = largeAppsItems();
        items.push_back(item);
        m_largeAppsItems.store(std::move(items));

        // Only chosen items add to the size and reach the delegate. The delegate is copied under
        // its lock and called outside it, so a delegate that calls setDelegate cannot block on the
        // lock.
        if (item->shouldRemove()) {
            MainQueue::sync([&] {
                setPreflightSize(preflightSize() + item->size());
                Delegate delegate;
                {
                    std::lock_guard lock(m_delegateMutex);
                    delegate = m_delegate;
                }
                if (delegate)
                    delegate(item->size(), this);
            });
        }
    }
    MainQueue::sync([&] {
        setIsRunningPreflight(false);
        updateIsDisabledForRemoveChoices();
    });
}

void RemoveLargeAppsCleanupItem::showConfigureDialog() {
    // A new window is made for each opening. m_wc holds it only while it is shown; at other times
    // the item observers find wc() empty and leave the pop-up alone.
    auto window = std::make_shared<RemoveLargeAppsWindowController>(UserDefaults::standard());
    m_wc.store(window);
    window->setLargeAppsItems(largeAppsItems());
    auto token = window->addObserver(
        "removeDateRangeTag", [this](Observable&, const std::string&, const Value&, const Value& newValue) {
            dateRangeTagChanged(valueAsUInt64(newValue));
        });
    // The stored range applies to every item once as the window opens.
    dateRangeTagChanged(window->removeDateRangeTag());

    // On close, the size is recomputed from the chosen items alone, since the ticks may have
    // changed.
    ConfigurationWindowPresenter::run(*window, [&] {
        window->removeObserver(token);
        std::uint64_t total = 0;
        for (const auto& item : largeAppsItems())
            if (item->shouldRemove())
                total += item->size();
        setPreflightSize(total);
    });
    m_wc.store(nullptr);
}

void RemoveLargeAppsCleanupItem::runRemove() {
    removeStarted();
    for (const auto& item : largeAppsItems()) {
        if (!item->shouldRemove())
            continue;
        if (!Utils::isInTestingMode()) {
            const std::string path = item->url();
            // errno is cleared first, so a failure that sets no error code is logged with a
            // generic reason instead of a stale one.
            errno = 0;
            // A failed removal is only logged. Progress and removed size still grow by the item's
            // full size.
            if (!FileTree::removeTree(path)) {
                const char* reason = errno ? std::strerror(errno) : "the bundle could not be removed";
                Log::line("-[RemoveLargeAppsCleanupItem runRemove] - failed to remove item file://" + path +
                          " because " + reason + ".");
            }
        }
        MainQueue::sync([&] {
            setRemovalProgress(removalProgress() + 1);
            setRemovedSize(removedSize() + item->size());
        });
    }
    removeFinished();
}
