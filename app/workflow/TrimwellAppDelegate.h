#pragma once

#include "AlertPresenter.h"
#include "CategoryTable.h"
#include "DispatchQueue.h"
#include "Observable.h"
#include "PropertyList.h"
#include "RichText.h"
#include "views/QFRoundedView.h"
#include "views/QFTwoBarHorizontalView.h"
#include "volumes/VolumeDiscovery.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QuickCleanupItem;

// The steps of start-up and termination that only a window can take. The
// desktop app fills them; a front end without windows leaves them empty.
struct StartupWindowSteps {
    std::function<void()> progressIndicatorUsesCoreImageFilters;
    std::function<void()> setupSoftwareUpdater; // the updater, its delegate and its menu item
    std::function<void()> showMainWindow;       // centred, key and in front
    // Ends the application after an alert that cannot be got past. Nothing
    // was loaded into the list then, so the front end quits without the
    // termination save (which would store an empty switched-on set).
    std::function<void()> terminate;
};

// The one controller of the cleaning workflow, free of any toolkit: the
// front ends bind their widgets to its observable values (the Trim button's
// title, the prompt under the list, the removal status, the totals) and
// forward the user's actions to its methods. Everything here runs on the
// main thread; the items' scans and removals run on cleanupQueue() and hand
// their changes back to the main thread.
class TrimwellAppDelegate : public Observable {
  public:
    // Window steps.
    enum class Step { ChooseFolders = 0, Preflight = 1, Remove = 2 };

    // `categories` is the table the item list is built from; the product
    // always uses categoryTable().
    explicit TrimwellAppDelegate(AlertPresenter& alerts,
                                 const std::vector<CategoryEntry>& categories = categoryTable());
    ~TrimwellAppDelegate() override;

    // The colours of the disk space bar and its legend (calibrated RGB).
    static constexpr Color kUsedSpaceColor = Color::calibratedRGB(0.15, 0.74, 0.97);
    static constexpr Color kJunkSpaceColor = Color::calibratedRGB(1.0, 0.29, 0.49);
    static constexpr Color kThirdBarColor = Color::calibratedRGB(0.0, 0.0, 1.0);
    static constexpr float kSwatchCornerRounding = 6.0f;

    // --- What the front end hands over before start-up -------------------------
    // The process arguments after the program name; the launch modes are the
    // exact words "TestingMode", "EnableAllMode" and "TestingNumbersMode".
    void setProcessArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
    void setWindowSteps(StartupWindowSteps steps) { m_windowSteps = std::move(steps); }
    // Where volume facts come from (the running system unless a test says).
    void setVolumeSources(const VolumeSources& sources) { m_volumeDiscovery = VolumeDiscovery(sources); }
    // The volume start-up chooses instead of the menu's first entry (a front
    // end's own choice, such as a command-line option). When no entry offers
    // it, start-up ends without choosing a volume: no list, no scan.
    void setStartupVolumePath(std::optional<std::string> path) { m_startupVolumePath = std::move(path); }
    // How the enable-all mode pauses at start-up, in microseconds.
    void setSleepFunction(std::function<void(unsigned)> sleep) { m_sleep = std::move(sleep); }

    // --- Start-up, preferences and termination --------------------------------------
    // The start-up sequence, ending with the first volume chosen (which
    // normally starts the first scan).
    void awakeFromNib();
    // After start-up: shows the main window, then appIsReadyForUser().
    void applicationDidFinishLaunching();
    // Once per process: schedules the newsletter invitation unless it was
    // shown before.
    void appIsReadyForUser();
    void loadPreferences();
    void savePreferences();
    std::optional<std::vector<std::string>> loadEnabledQuickCleanupItems() const;
    void saveEnabledQuickCleanupItems();
    void applicationWillTerminate();

    // --- Volume choice --------------------------------------------------------
    // Fills the volume menu; once per run, during start-up.
    void buildVolumeList();
    // Makes the menu's selected entry the chosen volume: measures it, names
    // its disk, rebuilds the item list and starts over. A volume that cannot
    // be measured (gone since the list was built) is logged and shown in an
    // error alert, and nothing else changes.
    void selectVolume();
    void setSelectedVolumeIndex(std::size_t index) {
        setObserved(m_selectedVolumeIndex, "selectedVolumeIndex", static_cast<std::uint64_t>(index));
    }
    std::size_t selectedVolumeIndex() const { return static_cast<std::size_t>(m_selectedVolumeIndex.load()); }
    // Selects the menu entry of the volume mounted at `path` and chooses it;
    // false, and nothing done, when no entry offers that path.
    bool selectVolumePath(const std::string& path);

    const std::vector<std::string>& cachedVolumePaths() const { return m_cachedVolumePaths; }
    const std::vector<Volume>& volumes() const { return m_volumes; }
    // The entry of the chosen volume, none before the first choice.
    std::optional<Volume> chosenVolume() const;
    void clearAllASB();
    void switchToViewBasedOnChosenVolumeAccess();

    // --- Scan and clean ----------------------------------------------------------
    void setupQuickCleanupItems();
    void preflightItems();
    void preflightFinished();
    void setPreflightFinishedMessage();
    void runTrimClicked();
    void runTrim();
    void trimFinished();
    void totalSizeOfApplicationsIncreasedBy(std::uint64_t size, QuickCleanupItem* item) {}

    // --- Window steps ----------------------------------------------------------------
    void switchToPreflightTabAndRun(bool run);
    void switchToRemoveTabAndRun(bool run);
    Step currentStep() const { return static_cast<Step>(m_currentStep.load()); }

    // --- Observable values ----------------------------------------------------------------
    const std::vector<std::shared_ptr<QuickCleanupItem>>& quickListItems() const { return m_quickListItems; }
    const std::vector<std::shared_ptr<QuickCleanupItem>>& enabledQuickListItems() const {
        return m_enabledQuickListItems;
    }
    DispatchQueue& cleanupQueue() { return *m_cleanupQueue; }

    bool isFinishedPreflight() const { return m_isFinishedPreflight.load(); }
    void setIsFinishedPreflight(bool v);
    bool isSomethingChecked() const { return m_isSomethingChecked.load(); }
    void setIsSomethingChecked(bool v) { setObserved(m_isSomethingChecked, "isSomethingChecked", v); }
    bool isFinishedRemoving() const { return m_isFinishedRemoving.load(); }
    void setIsFinishedRemoving(bool v) { setObserved(m_isFinishedRemoving, "isFinishedRemoving", v); }
    bool canUserChooseDrive() const { return m_canUserChooseDrive.load(); }
    void setCanUserChooseDrive(bool v) { setObserved(m_canUserChooseDrive, "canUserChooseDrive", v); }

    std::uint64_t totalPreflightSize() const { return m_totalPreflightSize.load(); }
    void setTotalPreflightSize(std::uint64_t v);
    std::uint64_t sizeToRemove() const { return m_sizeToRemove.load(); }
    void setSizeToRemove(std::uint64_t v) { setObserved(m_sizeToRemove, "sizeToRemove", v); }
    std::uint64_t amountRemoved() const { return m_amountRemoved.load(); }
    void setAmountRemoved(std::uint64_t v);
    std::int32_t totalRemovalProgress() const { return m_totalRemovalProgress.load(); }
    std::int32_t totalRemovalProgressMax() const { return m_totalRemovalProgressMax.load(); }
    void setTotalRemovalProgressMax(std::int32_t v) {
        setObserved(m_totalRemovalProgressMax, "totalRemovalProgressMax", v);
    }

    // The outlets' contents.
    std::string trimButtonTitle() const { return m_trimButtonTitle.load(); }
    void setTrimButtonTitle(const std::string& v) { setObserved(m_trimButtonTitle, "trimButtonTitle", v); }
    RichText preflightFinishedMessageText() const { return m_preflightFinishedMessage.load(); }
    RichText removalStatusLabel() const { return m_removalStatusLabel.load(); }

    // --- Start-up state and preferences ----------------------------------------------------
    bool isStartingUp() const { return m_isStartingUp.load(); }
    void setIsStartingUp(bool v) { setObserved(m_isStartingUp, "isStartingUp", v); }
    std::string appVersionString() const { return m_appVersionString.load(); }
    std::string userHomeFolderPath() const { return m_userHomeFolderPath.load(); }
    bool didSignupForNewsletter() const { return m_didSignupForNewsletter.load(); }
    void setDidSignupForNewsletter(bool v) {
        setObserved(m_didSignupForNewsletter, "didSignupForNewsletter", v);
    }
    bool didPromptSignupForNewsletter() const { return m_didPromptSignupForNewsletter.load(); }
    void setDidPromptSignupForNewsletter(bool v) {
        setObserved(m_didPromptSignupForNewsletter, "didPromptSignupForNewsletter", v);
    }
    bool skipSysLogs() const { return m_skipSysLogs.load(); }
    void setSkipSysLogs(bool v) { setObserved(m_skipSysLogs, "skipSysLogs", v); }
    std::optional<PlistData> applicationsASBData() const { return m_applicationsASBData; }
    void setApplicationsASBData(std::optional<PlistData> v) { m_applicationsASBData = std::move(v); }
    std::optional<PlistData> libraryASBData() const { return m_libraryASBData; }
    void setLibraryASBData(std::optional<PlistData> v) { m_libraryASBData = std::move(v); }
    std::optional<PlistData> sysLogsASBData() const { return m_sysLogsASBData; }
    void setSysLogsASBData(std::optional<PlistData> v) { m_sysLogsASBData = std::move(v); }
    std::string checkForUpdatesMenuItemTitle() const { return m_checkForUpdatesMenuItemTitle.load(); }
    std::string rateMenuItemTitle() const { return m_rateMenuItemTitle.load(); }

    // --- The chosen volume -------------------------------------------------------------
    bool multipleDrivesAvailable() const { return m_multipleDrivesAvailable.load(); }
    void setMultipleDrivesAvailable(bool v) {
        setObserved(m_multipleDrivesAvailable, "multipleDrivesAvailable", v);
    }
    std::string chosenDriveName() const { return m_chosenDriveName.load(); }
    void setChosenDriveName(const std::string& v) { setObserved(m_chosenDriveName, "chosenDriveName", v); }
    std::string chosenDriveNamePlusTotalSpace() const { return m_chosenDriveNamePlusTotalSpace.load(); }
    void setChosenDriveNamePlusTotalSpace(const std::string& v) {
        setObserved(m_chosenDriveNamePlusTotalSpace, "chosenDriveNamePlusTotalSpace", v);
    }
    std::string chosenDiskBSDName() const { return m_chosenDiskBSDName.load(); }
    void setChosenDiskBSDName(const std::string& v) {
        setObserved(m_chosenDiskBSDName, "chosenDiskBSDName", v);
    }
    std::string chosenDiskProtocol() const { return m_chosenDiskProtocol.load(); }
    void setChosenDiskProtocol(const std::string& v) {
        setObserved(m_chosenDiskProtocol, "chosenDiskProtocol", v);
    }
    std::string chosenDiskMediaName() const { return m_chosenDiskMediaName.load(); }
    void setChosenDiskMediaName(const std::string& v) {
        setObserved(m_chosenDiskMediaName, "chosenDiskMediaName", v);
    }
    bool userChoseStartupDrive() const { return m_userChoseStartupDrive.load(); }
    void setUserChoseStartupDrive(bool v) {
        setObserved(m_userChoseStartupDrive, "userChoseStartupDrive", v);
    }

    // The disk space bar and the two swatches of its legend.
    QFTwoBarHorizontalView& driveSpaceTwoBarView() { return m_driveSpaceTwoBarView; }
    QFRoundedView& usedSpaceRoundedView() { return m_usedSpaceRoundedView; }
    QFRoundedView& junkSpaceRoundedView() { return m_junkSpaceRoundedView; }

    // --- The volume's space figures ---------------------------------------------------
    std::uint64_t driveTotalSpace() const { return m_driveTotalSpace.load(); }
    void setDriveTotalSpace(std::uint64_t v) { setObserved(m_driveTotalSpace, "driveTotalSpace", v); }
    std::uint64_t driveFreeSize() const { return m_driveFreeSize.load(); }
    void setDriveFreeSize(std::uint64_t v) { setObserved(m_driveFreeSize, "driveFreeSize", v); }
    std::uint64_t driveUsedSize() const { return m_driveUsedSize.load(); }
    void setDriveUsedSize(std::uint64_t v) { setObserved(m_driveUsedSize, "driveUsedSize", v); }
    std::uint64_t driveJunkSize() const { return m_driveJunkSize.load(); }
    // Also the bar's second amount.
    void setDriveJunkSize(std::uint64_t v);
    std::uint64_t driveOtherSize() const { return m_driveOtherSize.load(); }
    // Also the bar's first amount.
    void setDriveOtherSize(std::uint64_t v);

    // Scans and cleans whose group completion has not reached the main
    // thread yet; a front end that waits for the end of a run waits for 0.
    int pendingRuns() const { return m_pendingRuns; }

    Value valueForKey(const std::string& key) const override;

    // --- Slices filled by folder access, rating and the newsletter ---------------------------
    void setupReviewManager() {}
    void createEmailSignupWindowController() {}
    void showPromptForNewsletterSignup() {}
    void setupASBFromData(const std::optional<PlistData>& data) {}
    void showPromptIfNecessaryForRating() {}
    void significantEventOccurredForRating() {}

  private:
    // The version text; filled by the library's application information.
    std::string getAppVersionString() const;
    void setLaunchModesFromArguments();
    void showHomeFolderAlert();
    void observeItem(QuickCleanupItem& item, const std::string& key, const Value& oldValue,
                     const Value& newValue);
    void startObserving(const std::shared_ptr<QuickCleanupItem>& item);
    void stopObserving(const std::shared_ptr<QuickCleanupItem>& item);
    void restoreEnabledItems();
    void setPreflightFinishedMessageText(const RichText& v) {
        setObserved(m_preflightFinishedMessage, "preflightFinishedMessage", v);
    }
    void setRemovalStatusLabel(const RichText& v) {
        setObserved(m_removalStatusLabel, "removalStatusLabel", v);
    }

    AlertPresenter& m_alerts;
    std::vector<CategoryEntry> m_categories;
    std::unique_ptr<DispatchQueue> m_cleanupQueue;
    std::vector<std::shared_ptr<QuickCleanupItem>> m_quickListItems;
    std::vector<std::shared_ptr<QuickCleanupItem>> m_enabledQuickListItems;
    std::map<QuickCleanupItem*, std::vector<Observable::Token>> m_observations;
    int m_pendingRuns = 0;
    std::vector<std::string> m_arguments;
    std::optional<std::string> m_startupVolumePath;
    StartupWindowSteps m_windowSteps;
    std::function<void(unsigned)> m_sleep;
    VolumeDiscovery m_volumeDiscovery;
    std::vector<Volume> m_volumes;
    std::vector<std::string> m_cachedVolumePaths;
    std::optional<PlistData> m_applicationsASBData;
    std::optional<PlistData> m_libraryASBData;
    std::optional<PlistData> m_sysLogsASBData;
    QFTwoBarHorizontalView m_driveSpaceTwoBarView;
    QFRoundedView m_usedSpaceRoundedView;
    QFRoundedView m_junkSpaceRoundedView;

    Atomic<bool> m_isStartingUp{false};
    Atomic<std::string> m_appVersionString;
    Atomic<std::string> m_userHomeFolderPath;
    Atomic<bool> m_didSignupForNewsletter{false};
    Atomic<bool> m_didPromptSignupForNewsletter{false};
    Atomic<bool> m_skipSysLogs{false};
    Atomic<bool> m_areAllFoldersChosen{false};
    Atomic<std::string> m_checkForUpdatesMenuItemTitle;
    Atomic<std::string> m_rateMenuItemTitle;
    Atomic<std::uint64_t> m_selectedVolumeIndex{0};
    Atomic<bool> m_multipleDrivesAvailable{false};
    Atomic<std::string> m_chosenDriveName;
    Atomic<std::string> m_chosenDriveNamePlusTotalSpace;
    Atomic<std::string> m_chosenDiskBSDName;
    Atomic<std::string> m_chosenDiskProtocol;
    Atomic<std::string> m_chosenDiskMediaName;
    Atomic<bool> m_userChoseStartupDrive{false};

    Atomic<int> m_currentStep{static_cast<int>(Step::Preflight)};
    Atomic<bool> m_isFinishedPreflight{false};
    Atomic<bool> m_isSomethingChecked{false};
    Atomic<bool> m_isFinishedRemoving{false};
    Atomic<bool> m_canUserChooseDrive{true};
    Atomic<std::uint64_t> m_totalPreflightSize{0};
    Atomic<std::uint64_t> m_sizeToRemove{0};
    Atomic<std::uint64_t> m_amountRemoved{0};
    Atomic<std::int32_t> m_totalRemovalProgress{0};
    Atomic<std::int32_t> m_totalRemovalProgressMax{0};
    Atomic<std::string> m_trimButtonTitle;
    Atomic<RichText> m_preflightFinishedMessage;
    Atomic<RichText> m_removalStatusLabel;
    Atomic<std::uint64_t> m_driveTotalSpace{0};
    Atomic<std::uint64_t> m_driveFreeSize{0};
    Atomic<std::uint64_t> m_driveUsedSize{0};
    Atomic<std::uint64_t> m_driveJunkSize{0};
    Atomic<std::uint64_t> m_driveOtherSize{0};
};
