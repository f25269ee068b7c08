/*
 * Runs the whole session. Start-up loads the preferences, finds the home folder, lists the volumes
 * once and selects one. Selecting a volume reads its space figures, rebuilds the item list from
 * the category table, restores which items are enabled and starts a scan. Each item is watched for
 * seven keys, and observeItem folds their changes into the scan total, the removal progress, the
 * amount removed and the drive bar. The scan and the clean queue each item on the cleanup queue
 * under a dispatch group, whose notification finishes on the main queue.
 */
#include "TrimwellAppDelegate.h"

#include "CategoryTable.h"
#include "Localization.h"
#include "Log.h"
#include "MainBundle.h"
#include "MainQueue.h"
#include "UserDefaults.h"
#include "engine/ProductSettings.h"
#include "categories/RemoveLargeAppsCleanupItem.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace {
constexpr const char* kDoNotShowTrimWarningKey = "QFPreferenceKeyDoNotShowTrimWarningMessage";
constexpr const char* kEnabledItemsKey = "enabledQuickCleanupItemClassNames";
constexpr const char* kApplicationsASBKey = "applicationsASBData";
constexpr const char* kLibraryASBKey = "libraryASBData";
constexpr const char* kSysLogsASBKey = "sysLogsASBData";
constexpr const char* kDidSignupKey = "didSignupForNewsletter";
constexpr const char* kDidPromptSignupKey = "didPromptSignupForNewsletter";
constexpr const char* kSkipSysLogsKey = "skipSysLogs";
constexpr unsigned kEnableAllModePause = 5'000'000; // microseconds

// Process-wide rather than per delegate: the first call of appIsReadyForUser sets it, so the
// newsletter prompt is queued at most once per process.
std::atomic<bool> appWasReadyForUser{false};

// A missing value removes the key, so data cleared in this run does not survive from an earlier
// one.
void storeData(UserDefaults& defaults, const char* key, const std::optional<PlistData>& data) {
    if (data)
        defaults.setData(key, *data);
    else
        defaults.removeObjectForKey(key);
}
} // namespace

TrimwellAppDelegate::TrimwellAppDelegate(AlertPresenter& alerts, const std::vector<CategoryEntry>& categories)
    : m_alerts(alerts), m_categories(categories),
      m_cleanupQueue(std::make_unique<DispatchQueue>("com.quillfensoftware.trimwell.cleanupqueue")),
      m_sleep([](unsigned microseconds) { ::usleep(microseconds); }) {}

// Removes every observer this delegate added, so an item that outlives it no longer calls back
// into it.
TrimwellAppDelegate::~TrimwellAppDelegate() {
    for (auto& item : m_quickListItems)
        stopObserving(item);
}

// --- Start-up, preferences and termination ------------------------------------------

void TrimwellAppDelegate::awakeFromNib() {
    // Must be set before any volume is selected. selectVolume keeps the stored data loaded from
    // preferences only while this is true, and clears it on every later selection.
    setIsStartingUp(true);
    m_appVersionString.store(getAppVersionString());
    Log::line(appVersionString() + " is starting up...");

    setLaunchModesFromArguments();
    if (Utils::isInEnableAllMode())
        m_sleep(kEnableAllModePause);

    if (m_windowSteps.progressIndicatorUsesCoreImageFilters)
        m_windowSteps.progressIndicatorUsesCoreImageFilters();

    m_cachedVolumePaths.clear();
    m_cachedVolumePaths.reserve(5);
    m_enabledQuickListItems.clear();
    setMultipleDrivesAvailable(false);
    m_amountRemoved.store(0);
    m_totalRemovalProgress.store(0);
    m_totalRemovalProgressMax.store(0);
    m_applicationsASBData.reset();
    m_libraryASBData.reset();
    m_sysLogsASBData.reset();
    setIsSomethingChecked(false);
    setCanUserChooseDrive(true);

    m_usedSpaceRoundedView.setDrawColor(kUsedSpaceColor);
    m_usedSpaceRoundedView.setCornerRounding(kSwatchCornerRounding);
    m_junkSpaceRoundedView.setDrawColor(kJunkSpaceColor);
    m_junkSpaceRoundedView.setCornerRounding(kSwatchCornerRounding);
    m_driveSpaceTwoBarView.setFirstColor(kUsedSpaceColor);
    m_driveSpaceTwoBarView.setSecondColor(kJunkSpaceColor);

    loadPreferences();
    // If the applications or library data is missing, all three stored blocks are dropped,
    // including a system-log block that was present.
    if (!m_applicationsASBData || !m_libraryASBData)
        clearAllASB();

    std::optional<std::string> home = Utils::realHomeDirectory();
    m_userHomeFolderPath.store(home.value_or(""));
    // Without a home folder nothing else is built: the critical alert is shown, and then the
    // terminate step runs if one is set.
    if (userHomeFolderPath().empty()) {
        showHomeFolderAlert();
        return;
    }

    buildVolumeList();

    setupReviewManager();
    createEmailSignupWindowController();
    if (m_windowSteps.setupSoftwareUpdater)
        m_windowSteps.setupSoftwareUpdater();
    setObserved(m_checkForUpdatesMenuItemTitle, "checkForUpdatesMenuItemTitle", localized("CheckForUpdates"));
    setObserved(m_rateMenuItemTitle, "rateMenuItemTitle", localized("RateOnMacUpdate"));

    // Shows the scan tab without scanning; the scan starts from selectVolume once a volume is
    // chosen.
    switchToPreflightTabAndRun(false);
    std::size_t first = 0;
    // A set startup path picks that volume's index. If that path is not among the offered volumes,
    // start-up ends with nothing selected and no scan. Without a startup path, the first volume is
    // used. Example: paths / and /mnt/data with startup path /mnt/data give index 1.
    if (m_startupVolumePath) {
        auto found = std::find(m_cachedVolumePaths.begin(), m_cachedVolumePaths.end(), *m_startupVolumePath);
        if (found == m_cachedVolumePaths.end()) {
            setIsStartingUp(false);
            return;
        }
        first = static_cast<std::size_t>(found - m_cachedVolumePaths.begin());
    }
    setSelectedVolumeIndex(first);
    selectVolume();
    setIsStartingUp(false);
}

std::string TrimwellAppDelegate::getAppVersionString() const {
    return "Unknown App Version";
}

void TrimwellAppDelegate::setLaunchModesFromArguments() {
    for (const std::string& word : m_arguments) {
        if (word == "TestingMode")
            Utils::setIsInTestingMode(true);
        else if (word == "EnableAllMode")
            Utils::setIsInEnableAllMode(true);
        else if (word == "TestingNumbersMode")
            Utils::setIsInTestingNumbersMode(true);
    }
}

void TrimwellAppDelegate::showHomeFolderAlert() {
    AlertRequest request;
    request.style = AlertRequest::Style::Critical;
    request.messageText = "Home Folder";
    request.defaultButton = "Quit";
    request.informativeText = std::string("Trimwell was unable to get the path to the home folder.\n\n") +
                              "Please e-mail " + ProductSettings::kSupportEmailAddress + " for assistance.";
    m_alerts.runModal(request);
    if (m_windowSteps.terminate)
        m_windowSteps.terminate();
}

void TrimwellAppDelegate::applicationDidFinishLaunching() {
    if (m_windowSteps.showMainWindow)
        m_windowSteps.showMainWindow();
    appIsReadyForUser();
}

// exchange returns the earlier value, so only the first call goes on. The prompt check runs later
// on the main queue and is skipped once the user has been prompted.
void TrimwellAppDelegate::appIsReadyForUser() {
    if (appWasReadyForUser.exchange(true))
        return;
    MainQueue::async([this] {
        if (!didPromptSignupForNewsletter())
            showPromptForNewsletterSignup();
    });
}

// Values registered from the bundle's Defaults.plist, when that file exists, answer for keys the
// user never set. A data key with nothing stored gives an empty optional.
void TrimwellAppDelegate::loadPreferences() {
    UserDefaults& defaults = UserDefaults::standard();
    if (auto registered = MainBundle::resourcePath("Defaults.plist"))
        defaults.registerDefaultsFromFile(*registered);
    m_applicationsASBData = defaults.dataForKey(kApplicationsASBKey);
    m_libraryASBData = defaults.dataForKey(kLibraryASBKey);
    m_sysLogsASBData = defaults.dataForKey(kSysLogsASBKey);
    setDidSignupForNewsletter(defaults.boolForKey(kDidSignupKey));
    setDidPromptSignupForNewsletter(defaults.boolForKey(kDidPromptSignupKey));
    setSkipSysLogs(defaults.boolForKey(kSkipSysLogsKey));
}

// Writes the three data blocks (removing absent ones), the three flags and the enabled item names,
// then synchronizes once more for all of them.
void TrimwellAppDelegate::savePreferences() {
    UserDefaults& defaults = UserDefaults::standard();
    storeData(defaults, kApplicationsASBKey, m_applicationsASBData);
    storeData(defaults, kLibraryASBKey, m_libraryASBData);
    storeData(defaults, kSysLogsASBKey, m_sysLogsASBData);
    defaults.setBool(kDidSignupKey, didSignupForNewsletter());
    defaults.setBool(kDidPromptSignupKey, didPromptSignupForNewsletter());
    defaults.setBool(kSkipSysLogsKey, skipSysLogs());
    saveEnabledQuickCleanupItems();
    defaults.synchronize();
}

std::optional<std::vector<std::string>> TrimwellAppDelegate::loadEnabledQuickCleanupItems() const {
    return UserDefaults::standard().stringArrayForKey(kEnabledItemsKey);
}

// Names are stored in the order the items were enabled. An empty list is still stored as an array,
// so restoreEnabledItems treats it as saved and switches every item off.
void TrimwellAppDelegate::saveEnabledQuickCleanupItems() {
    std::vector<std::string> names;
    for (const auto& item : m_enabledQuickListItems)
        names.push_back(item->className());
    UserDefaults::standard().setStringArray(kEnabledItemsKey, names);
    UserDefaults::standard().synchronize();
}

// Preferences are written before each item is told the app is quitting.
void TrimwellAppDelegate::applicationWillTerminate() {
    savePreferences();
    for (auto& item : m_quickListItems)
        item->appWillTerminate();
    // Folder access restored from bookmarks needs no ending on this platform.
}

// --- Volumes ------------------------------------------------------------------------

void TrimwellAppDelegate::buildVolumeList() {
    // Built once per run: later mounts and unmounts are not followed.
    if (!m_volumes.empty())
        return;
    // m_cachedVolumePaths mirrors m_volumes entry for entry. An index found among the paths
    // therefore selects the same entry in m_volumes, which selectVolume depends on.
    m_volumes = m_volumeDiscovery.offeredVolumes();
    willChangeValueForKey("cachedVolumePaths");
    m_cachedVolumePaths.clear();
    for (const Volume& volume : m_volumes)
        m_cachedVolumePaths.push_back(volume.path);
    didChangeValueForKey("cachedVolumePaths");
    // Only ever turned on here; start-up resets it to false before the list is built.
    if (m_cachedVolumePaths.size() >= 2)
        setMultipleDrivesAvailable(true);
}

// Empty until a volume has been selected, or when the chosen path is not one of the listed
// volumes.
std::optional<Volume> TrimwellAppDelegate::chosenVolume() const {
    for (const Volume& volume : m_volumes)
        if (volume.path == Utils::chosenDrivePath())
            return volume;
    return std::nullopt;
}

bool TrimwellAppDelegate::selectVolumePath(const std::string& path) {
    auto found = std::find(m_cachedVolumePaths.begin(), m_cachedVolumePaths.end(), path);
    if (found == m_cachedVolumePaths.end())
        return false;
    setSelectedVolumeIndex(static_cast<std::size_t>(found - m_cachedVolumePaths.begin()));
    selectVolume();
    return true;
}

void TrimwellAppDelegate::selectVolume() {
    std::size_t index = selectedVolumeIndex();
    // An index past the end, such as any index when no volumes were found, does nothing.
    if (index >= m_volumes.size())
        return;
    const Volume volume = m_volumes[index];

    auto attributes = m_volumeDiscovery.attributesOfFileSystem(volume);
    // On failure the error is logged and shown, and the method returns before any drive figure,
    // chosen path or item list changes, so the previous volume's state stays.
    if (auto* error = std::get_if<FileSystemError>(&attributes)) {
        Log::line(
            "-[TrimwellAppDelegate selectVolume:] call to attributesOfFileSystemForPath failed with error " +
            error->description);
        AlertRequest request;
        request.style = AlertRequest::Style::Warning;
        request.messageText = error->description;
        request.defaultButton = localized("OK");
        m_alerts.runModal(request);
        return;
    }
    const FileSystemStats& stats = std::get<FileSystemStats>(attributes);
    // A figure the file system does not give counts as zero. Example: total 500 GB and free 120 GB
    // give 380 GB used.
    std::uint64_t total = stats.totalBytes.value_or(0);
    std::uint64_t free = stats.freeBytes.value_or(0);
    setDriveTotalSpace(total);
    setDriveFreeSize(free);
    // Free beyond the total (a figure missing) leaves nothing used rather than a wrapped figure.
    setDriveUsedSize(total > free ? total - free : 0);

    setChosenDriveName(volume.displayName);
    setChosenDriveNamePlusTotalSpace(volume.displayName + " (" + Utils::stringForSize(total) + ")");

    // A fact sysfs does not tell leaves the field as it was.
    if (volume.disk.deviceName)
        setChosenDiskBSDName(*volume.disk.deviceName);
    if (volume.disk.protocol)
        setChosenDiskProtocol(*volume.disk.protocol);
    if (volume.disk.model)
        setChosenDiskMediaName(*volume.disk.model);

    // Until the scan reports, all used space counts as other data, and the junk and third segments
    // are zero.
    setDriveOtherSize(driveUsedSize());
    m_driveSpaceTwoBarView.setFirstColor(kUsedSpaceColor);
    m_driveSpaceTwoBarView.setSecondColor(kJunkSpaceColor);
    m_driveSpaceTwoBarView.setThirdColor(kThirdBarColor);
    m_driveSpaceTwoBarView.setTotal(driveTotalSpace());
    m_driveSpaceTwoBarView.setFirstAmount(driveUsedSize());
    m_driveSpaceTwoBarView.setSecondAmount(0);
    m_driveSpaceTwoBarView.setThirdAmount(0);

    setTotalPreflightSize(0);
    Utils::setChosenDrivePath(volume.path);
    // During start-up the data loaded from preferences is kept; any later selection drops it for
    // the new volume.
    if (!isStartingUp())
        clearAllASB();
    // Only the root path counts as the startup drive. The flag is set before
    // setupQuickCleanupItems because the category tests read it; setting it later would offer the
    // previous drive's categories.
    bool startup = Utils::chosenDrivePath() == "/";
    Utils::setUserChoseStartupDrive(startup);
    setUserChoseStartupDrive(startup);

    setupQuickCleanupItems();
    switchToViewBasedOnChosenVolumeAccess();
}

void TrimwellAppDelegate::clearAllASB() {
    m_applicationsASBData.reset();
    m_libraryASBData.reset();
    m_sysLogsASBData.reset();
}

// Drive choice stays locked from here until preflightFinished turns it back on.
void TrimwellAppDelegate::switchToViewBasedOnChosenVolumeAccess() {
    // This platform always names the Applications and Library folders, so the
    // check passes and the scan starts.
    setCanUserChooseDrive(false);
    setObserved(m_areAllFoldersChosen, "areAllFoldersChosen", true);
    switchToPreflightTabAndRun(true);
}

// --- Item list ----------------------------------------------------------------------

void TrimwellAppDelegate::setupQuickCleanupItems() {
    setupASBFromData(applicationsASBData());
    setupASBFromData(libraryASBData());
    setupASBFromData(sysLogsASBData());

    // Observers on the old items are removed before the list is replaced, and observeItem also
    // ignores any item that is not in the current list.
    for (auto& item : m_quickListItems)
        stopObserving(item);

    std::vector<std::shared_ptr<QuickCleanupItem>> items;
    // Every selection makes new item objects. Their enabled state comes from the names last
    // written to the preferences, not from the previous list.
    for (const CategoryEntry& entry : m_categories)
        if (entry.isPresent())
            items.push_back(entry.make());
    // Only the large-apps item reports growth in application size, and it does so through this
    // callback.
    for (auto& item : items)
        if (auto* largeApps = dynamic_cast<RemoveLargeAppsCleanupItem*>(item.get()))
            largeApps->setDelegate([this](std::uint64_t size, QuickCleanupItem* sender) {
                totalSizeOfApplicationsIncreasedBy(size, sender);
            });

    willChangeValueForKey("quickListItems");
    m_quickListItems = std::move(items);
    didChangeValueForKey("quickListItems");

    for (auto& item : m_quickListItems)
        startObserving(item);

    willChangeValueForKey("enabledQuickListItems");
    restoreEnabledItems();
    didChangeValueForKey("enabledQuickListItems");
}

// With a saved list, every item is switched off first. Then each saved name switches its item back
// on, unless that item has a configuration window. Without a saved list, the items keep their own
// default states. Example: saved names A and B, where B has a configure button, enable only A.
void TrimwellAppDelegate::restoreEnabledItems() {
    auto saved = loadEnabledQuickCleanupItems();
    m_enabledQuickListItems.clear();
    if (saved) {
        for (auto& item : m_quickListItems)
            item->setEnabled(false);
        // Items with a configuration window always start switched off.
        for (const std::string& name : *saved) {
            for (auto& item : m_quickListItems) {
                if (item->className() == name && !item->hasConfigureButton()) {
                    m_enabledQuickListItems.push_back(item);
                    item->setEnabled(true);
                }
            }
        }
    } else {
        for (auto& item : m_quickListItems)
            if (item->enabled())
                m_enabledQuickListItems.push_back(item);
    }
}

// One handler serves all seven keys. The returned tokens are kept per item, so stopObserving
// removes exactly these.
void TrimwellAppDelegate::startObserving(const std::shared_ptr<QuickCleanupItem>& item) {
    auto handler = [this](Observable& object, const std::string& key, const Value& oldValue,
                          const Value& newValue) {
        observeItem(static_cast<QuickCleanupItem&>(object), key, oldValue, newValue);
    };
    auto& tokens = m_observations[item.get()];
    for (const char* key : {"enabled", "preflightSize", "preflightProgressMax", "removalProgress",
                            "removedSize", "optionalEnabled", "isRunningPreflight"})
        tokens.push_back(item->addObserver(key, handler));
}

void TrimwellAppDelegate::stopObserving(const std::shared_ptr<QuickCleanupItem>& item) {
    auto it = m_observations.find(item.get());
    if (it == m_observations.end())
        return;
    for (auto token : it->second)
        item->removeObserver(token);
    m_observations.erase(it);
}

// --- Scan ---------------------------------------------------------------------------

void TrimwellAppDelegate::preflightItems() {
    // Only items whose optional switch is on are scanned, each as its own task on the cleanup
    // queue. m_pendingRuns counts runs whose completion is still undelivered. The notification
    // hops synchronously to the main queue, so preflightFinished and the decrement both run there.
    setIsFinishedPreflight(false);
    DispatchGroup group;
    for (auto& item : m_quickListItems) {
        if (!item->optionalEnabled())
            continue;
        m_cleanupQueue->async(group, [item] { item->runPreflight(); });
    }
    ++m_pendingRuns;
    group.notify(*m_cleanupQueue, [this] {
        MainQueue::sync([this] {
            preflightFinished();
            --m_pendingRuns;
        });
    });
}

void TrimwellAppDelegate::preflightFinished() {
    setIsFinishedPreflight(true);
    setCanUserChooseDrive(true);
}

// Falling to false shows the Determining text and the Finding title; rising to true builds the
// result message and may prompt for a rating.
void TrimwellAppDelegate::setIsFinishedPreflight(bool v) {
    setObserved(m_isFinishedPreflight, "isFinishedPreflight", v);
    if (!v) {
        setPreflightFinishedMessageText(RichText(localized("Determining")));
        setTrimButtonTitle(localized("Finding"));
    } else {
        setPreflightFinishedMessage();
        showPromptIfNecessaryForRating();
    }
}

// Does nothing while a scan is running, so partial sizes are never shown as the result.
void TrimwellAppDelegate::setPreflightFinishedMessage() {
    if (!isFinishedPreflight())
        return;
    std::string title = localized("TrimButtonTitle");
    if (trimButtonTitle() != title)
        setTrimButtonTitle(title);

    bool anyEnabled = std::any_of(m_quickListItems.begin(), m_quickListItems.end(),
                                  [](const auto& item) { return item->enabled(); });
    // With nothing enabled, the message says so and sizeToRemove keeps its previous value.
    if (!anyEnabled) {
        RichText text(localized("NothingSelected"));
        text.addFont(0, text.length(), "LucidaGrande-Bold", 13);
        setPreflightFinishedMessageText(text);
        setIsSomethingChecked(false);
        return;
    }
    setIsSomethingChecked(true);
    std::uint64_t size = 0;
    for (const auto& item : m_quickListItems)
        if (item->enabled())
            size += item->preflightSize();
    setSizeToRemove(size);

    std::string s = Utils::stringForSize(sizeToRemove());
    std::string p = localized("ClickTrimButton");
    RichText text(p + " " + s);
    // RichText positions are in UTF-16 units, hence utf16Length; the +1 skips the space. Example:
    // a 10-unit prompt followed by "1.2 GB" puts units 11 to 16 in bold.
    text.addFont(utf16Length(p) + 1, utf16Length(s), "LucidaGrande-Bold", 14);
    setPreflightFinishedMessageText(text);
}

// --- Observation ------------------------------------------------------------------------

void TrimwellAppDelegate::observeItem(QuickCleanupItem& object, const std::string& key, const Value& oldValue,
                                      const Value& newValue) {
    auto found = std::find_if(m_quickListItems.begin(), m_quickListItems.end(),
                              [&](const auto& item) { return item.get() == &object; });
    if (found == m_quickListItems.end())
        return; // an item of an earlier list
    std::shared_ptr<QuickCleanupItem> item = *found;

    // Keeps the enabled list in step with each item's flag, without duplicates; an item enabled
    // again goes to the end of the list.
    if (key == "enabled") {
        willChangeValueForKey("enabledQuickListItems");
        auto inList = std::find(m_enabledQuickListItems.begin(), m_enabledQuickListItems.end(), item);
        if (valueAsBool(newValue)) {
            if (inList == m_enabledQuickListItems.end())
                m_enabledQuickListItems.push_back(item);
        } else if (inList != m_enabledQuickListItems.end()) {
            m_enabledQuickListItems.erase(inList);
        }
        didChangeValueForKey("enabledQuickListItems");
        setPreflightFinishedMessage();
    } else if (key == "preflightSize") {
        if (!isFinishedPreflight())
            setTotalPreflightSize(totalPreflightSize() + (valueAsUInt64(newValue) - valueAsUInt64(oldValue)));
        setPreflightFinishedMessage();
    } else if (key == "removalProgress") {
        // Uses the same delta arithmetic in 32 bits, stored as a signed value. Example: progress
        // 40, old 5 and new 8 add 3 to give 43.
        willChangeValueForKey("totalRemovalProgress");
        std::uint32_t difference = static_cast<std::uint32_t>(valueAsUInt64(newValue)) -
                                   static_cast<std::uint32_t>(valueAsUInt64(oldValue));
        m_totalRemovalProgress.store(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(m_totalRemovalProgress.load()) + difference));
        didChangeValueForKey("totalRemovalProgress");
    } else if (key == "removedSize") {
        setAmountRemoved(amountRemoved() + (valueAsUInt64(newValue) - valueAsUInt64(oldValue)));
    } else if (key == "optionalEnabled") {
        // Switching an item's option on rescans just that item; switching it off starts nothing
        // and leaves the totals as they are.
        if (valueAsBool(newValue)) {
            setIsFinishedPreflight(false);
            m_cleanupQueue->async([item] { item->runPreflight(); });
        }
    } else if (key == "isRunningPreflight") {
        // When no item is still running, the scan is marked finished here, and the group
        // notification in preflightItems also calls preflightFinished.
        bool anyRunning = std::any_of(m_quickListItems.begin(), m_quickListItems.end(),
                                      [](const auto& i) { return i->isRunningPreflight(); });
        if (!anyRunning)
            preflightFinished();
    }
}

// --- Clean ----------------------------------------------------------------------------

void TrimwellAppDelegate::runTrimClicked() {
    UserDefaults& defaults = UserDefaults::standard();
    // Unless suppressed, the user must confirm. A checked suppression box is stored even when the
    // user cancels, and only the default button goes on to the clean.
    if (!defaults.boolForKey(kDoNotShowTrimWarningKey)) {
        AlertRequest request;
        request.messageText = localized("ConfirmMessage");
        request.defaultButton = localized("ConfirmDefaultButton");
        request.alternateButton = localized("ConfirmAlternateButton");
        request.informativeText = localized("ConfirmInfo");
        request.showsSuppressionButton = true;
        AlertResponse response = m_alerts.runModal(request);
        if (response.suppressionChecked) {
            defaults.setBool(kDoNotShowTrimWarningKey, true);
            defaults.synchronize();
        }
        if (response.button != AlertResponse::Button::Default)
            return;
    }
    switchToRemoveTabAndRun(true);
}

void TrimwellAppDelegate::runTrim() {
    setIsFinishedRemoving(false);
    // The progress total is the 32-bit sum of the enabled items' preflightProgressMax, matching
    // the 32-bit deltas kept for removalProgress.
    std::uint32_t max = 0;
    for (const auto& item : m_enabledQuickListItems)
        max += static_cast<std::uint32_t>(item->preflightProgressMax());
    setTotalRemovalProgressMax(static_cast<std::int32_t>(max));

    DispatchGroup group;
    // Unlike the scan, only enabled items run; completion reaches the main queue in the same way.
    for (auto& item : m_enabledQuickListItems)
        m_cleanupQueue->async(group, [item] { item->runRemove(); });
    ++m_pendingRuns;
    group.notify(*m_cleanupQueue, [this] {
        MainQueue::sync([this] {
            trimFinished();
            --m_pendingRuns;
        });
    });
}

void TrimwellAppDelegate::trimFinished() {
    // Setting the same amount again redraws the status label with the final figures. The delta is
    // zero, so the drive figures do not move. A rating event counts only when something was
    // removed.
    setAmountRemoved(amountRemoved());
    setIsFinishedRemoving(true);
    if (amountRemoved() != 0)
        significantEventOccurredForRating();
}

void TrimwellAppDelegate::switchToPreflightTabAndRun(bool run) {
    setObserved(m_currentStep, "currentStep", static_cast<int>(Step::Preflight));
    if (run)
        preflightItems();
}

void TrimwellAppDelegate::switchToRemoveTabAndRun(bool run) {
    setObserved(m_currentStep, "currentStep", static_cast<int>(Step::Remove));
    if (run)
        runTrim();
}

// --- Totals -------------------------------------------------------------------------------

void TrimwellAppDelegate::setTotalPreflightSize(std::uint64_t v) {
    // A value with the top bit set, as a wrapped sum would give, is stored as zero. The total
    // becomes the junk figure, and the other figure is what remains of the used space. Example:
    // 380 GB used with 12 GB junk leaves 368 GB other.
    willChangeValueForKey("totalPreflightSize");
    m_totalPreflightSize.store(static_cast<std::int64_t>(v) < 0 ? 0 : v);
    didChangeValueForKey("totalPreflightSize");
    setDriveJunkSize(totalPreflightSize());
    // A junk figure above the used space (a file system that gives no sizes)
    // leaves no other data rather than a wrapped figure.
    setDriveOtherSize(driveUsedSize() > driveJunkSize() ? driveUsedSize() - driveJunkSize() : 0);
}

void TrimwellAppDelegate::setDriveJunkSize(std::uint64_t v) {
    willChangeValueForKey("driveJunkSize");
    m_driveJunkSize.store(v);
    didChangeValueForKey("driveJunkSize");
    m_driveSpaceTwoBarView.setSecondAmount(v);
}

void TrimwellAppDelegate::setDriveOtherSize(std::uint64_t v) {
    willChangeValueForKey("driveOtherSize");
    m_driveOtherSize.store(v);
    didChangeValueForKey("driveOtherSize");
    m_driveSpaceTwoBarView.setFirstAmount(v);
}

void TrimwellAppDelegate::setAmountRemoved(std::uint64_t v) {
    std::uint64_t previous = amountRemoved();
    willChangeValueForKey("amountRemoved");
    m_amountRemoved.store(v);
    didChangeValueForKey("amountRemoved");

    std::string s = Utils::stringForSize(sizeToRemove());
    // Once the removed amount reaches the size found by the scan, the label switches to the
    // finished text with the size in bold. Before that, it shows the amount removed so far over
    // the total.
    if (v >= sizeToRemove()) {
        std::string finished = localized("FinishedStatus");
        RichText text(finished + " " + s);
        text.addFont(0, utf16Length(finished), "LucidaGrande", 15);
        text.addFont(utf16Length(finished) + 1, utf16Length(s), "LucidaGrande-Bold", 15);
        text.addParagraphAlignment(0, text.length(), "left");
        setRemovalStatusLabel(text);
    } else {
        setRemovalStatusLabel(RichText(localized("Removed") + " " + Utils::stringForSize(v) + " / " + s));
    }

    // The increase moves from junk and used space into free space. Example: junk 500 MB, with the
    // amount going from 100 to 300, gives d 200 and leaves 300 MB junk. If d exceeds the junk, the
    // difference wraps and reads negative as signed, so junk becomes zero.
    std::uint64_t d = v - previous;
    std::uint64_t junk = driveJunkSize() - d;
    setDriveJunkSize(static_cast<std::int64_t>(junk) > 0 ? junk : 0);
    setDriveUsedSize(driveUsedSize() > d ? driveUsedSize() - d : 0);
    setDriveFreeSize(driveFreeSize() + d);
}

// List keys report only their element count, so observers see sizes rather than contents; unknown
// keys give an empty Value.
Value TrimwellAppDelegate::valueForKey(const std::string& key) const {
    if (key == "totalPreflightSize")
        return totalPreflightSize();
    if (key == "amountRemoved")
        return amountRemoved();
    if (key == "totalRemovalProgress")
        return totalRemovalProgress();
    if (key == "enabledQuickListItems")
        return static_cast<std::uint64_t>(m_enabledQuickListItems.size());
    if (key == "quickListItems")
        return static_cast<std::uint64_t>(m_quickListItems.size());
    if (key == "cachedVolumePaths")
        return static_cast<std::uint64_t>(m_cachedVolumePaths.size());
    if (key == "driveJunkSize")
        return driveJunkSize();
    if (key == "driveOtherSize")
        return driveOtherSize();
    return {};
}
