#pragma once

#include "AlertPresenter.h"
#include "DispatchQueue.h"
#include "Observable.h"
#include "PropertyList.h"
#include "RichText.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QuickCleanupItem;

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

    explicit TrimwellAppDelegate(AlertPresenter& alerts);
    ~TrimwellAppDelegate() override;

    // --- Start-up, preferences and termination --------------------------------------
    void awakeFromNib();
    void loadPreferences();
    void savePreferences();
    std::optional<std::vector<std::string>> loadEnabledQuickCleanupItems() const;
    void saveEnabledQuickCleanupItems();
    void applicationWillTerminate();

    // --- Volume choice --------------------------------------------------------
    // Chooses the volume mounted at `path` and starts over with a new list.
    void selectVolumePath(const std::string& path);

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

    // --- The volume's space figures ---------------------------------------------------
    std::uint64_t driveTotalSpace() const { return m_driveTotalSpace.load(); }
    void setDriveTotalSpace(std::uint64_t v) { setObserved(m_driveTotalSpace, "driveTotalSpace", v); }
    std::uint64_t driveFreeSize() const { return m_driveFreeSize.load(); }
    void setDriveFreeSize(std::uint64_t v) { setObserved(m_driveFreeSize, "driveFreeSize", v); }
    std::uint64_t driveUsedSize() const { return m_driveUsedSize.load(); }
    void setDriveUsedSize(std::uint64_t v) { setObserved(m_driveUsedSize, "driveUsedSize", v); }
    std::uint64_t driveJunkSize() const { return m_driveJunkSize.load(); }
    void setDriveJunkSize(std::uint64_t v) { setObserved(m_driveJunkSize, "driveJunkSize", v); }
    std::uint64_t driveOtherSize() const { return m_driveOtherSize.load(); }
    void setDriveOtherSize(std::uint64_t v) { setObserved(m_driveOtherSize, "driveOtherSize", v); }

    // Scans and cleans whose group completion has not reached the main
    // thread yet; a front end that waits for the end of a run waits for 0.
    int pendingRuns() const { return m_pendingRuns; }

    Value valueForKey(const std::string& key) const override;

    // --- Slices filled by folder access and rating --------------------------------------
    void setupASBFromData(const std::optional<PlistData>& data) {}
    void showPromptIfNecessaryForRating() {}
    void significantEventOccurredForRating() {}

  private:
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
    std::unique_ptr<DispatchQueue> m_cleanupQueue;
    std::vector<std::shared_ptr<QuickCleanupItem>> m_quickListItems;
    std::vector<std::shared_ptr<QuickCleanupItem>> m_enabledQuickListItems;
    std::map<QuickCleanupItem*, std::vector<Observable::Token>> m_observations;
    int m_pendingRuns = 0;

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
