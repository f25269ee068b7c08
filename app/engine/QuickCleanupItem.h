#pragma once

#include "Observable.h"
#include "RichText.h"
#include "engine/Utils.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class HelperToolClient;

// One cleanup category. The workflow calls runPreflight() to measure and
// later runRemove() to delete, each on a worker thread of its concurrent
// queue, and observes the item's properties to keep its totals. Every change
// of an observed property is made on the main thread: workers hand it over
// with MainQueue::sync and wait, so observers see every change in order on
// the main thread. Accessors are atomic: any thread may read.
class QuickCleanupItem : public Observable {
  public:
    QuickCleanupItem();
    ~QuickCleanupItem() override = default;

    // The class name is the item's identity in the stored preferences.
    virtual std::string className() const { return "QuickCleanupItem"; }

    // --- Operations subclasses override --------------------------------------
    // Base: resets the scan state (running, size 0, progress 0 of 100).
    virtual void runPreflight();
    // Base: a paced simulated removal that deletes nothing.
    virtual void runRemove();
    virtual void appWillTerminate() {}
    virtual void removeStarted();
    virtual void removeFinished();
    virtual void revealFolderInFinder() {}
    virtual void showConfigureDialog() {}

    // --- Shared folder scan and removal ----------------------------------------
    // Collects the removable entries of the roots under the ignore rules,
    // measures each and records it in savedPathsToSizeFromPreflight(). Records
    // of an earlier scan are dropped first.
    void runPreflightForFoldersAtPaths(const std::vector<std::string>& paths, bool ignorePartialDownloads,
                                       const std::optional<std::vector<std::string>>& ignorePaths,
                                       const std::optional<std::vector<std::string>>& ignoreFolderNames);
    // Deletes exactly the paths the latest scan recorded, directly or through
    // the helper client when one is given. The first four arguments are not
    // used. The removed size is the size the scan measured.
    void runRemoveForFoldersAtPaths(const std::vector<std::string>& paths, bool ignorePartialDownloads,
                                    const std::optional<std::vector<std::string>>& ignorePaths,
                                    const std::optional<std::vector<std::string>>& ignoreFolderNames,
                                    HelperToolClient* useHelperTool);

    // Reports `size` instead of scanning; switches the item on and available.
    void skipPreflightAndUseSpecificSizeForTesting(std::uint64_t size);

    // --- Properties --------------------------------------------------------------
    Utils& utils() { return m_utils; }

    std::string name() const { return m_name.load(); }
    void setName(const std::string& v) { setObserved(m_name, "name", v); }
    std::string description() const { return m_description.load(); }
    void setDescription(const std::string& v) { setObserved(m_description, "description", v); }
    std::string removedMessage() const { return m_removedMessage.load(); }
    void setRemovedMessage(const std::string& v) { setObserved(m_removedMessage, "removedMessage", v); }

    std::uint64_t preflightSize() const { return m_preflightSize.load(); }
    void setPreflightSize(std::uint64_t v) { setObserved(m_preflightSize, "preflightSize", v); }
    std::uint64_t removedSize() const { return m_removedSize.load(); }
    void setRemovedSize(std::uint64_t v) { setObserved(m_removedSize, "removedSize", v); }
    std::uint64_t preflightProgress() const { return m_preflightProgress.load(); }
    void setPreflightProgress(std::uint64_t v) { setObserved(m_preflightProgress, "preflightProgress", v); }
    std::uint64_t preflightProgressMax() const { return m_preflightProgressMax.load(); }
    void setPreflightProgressMax(std::uint64_t v) {
        setObserved(m_preflightProgressMax, "preflightProgressMax", v);
    }
    std::uint64_t removalProgress() const { return m_removalProgress.load(); }
    void setRemovalProgress(std::uint64_t v) { setObserved(m_removalProgress, "removalProgress", v); }

    bool isRunningPreflight() const { return m_isRunningPreflight.load(); }
    void setIsRunningPreflight(bool v);
    bool enabled() const { return m_enabled.load(); }
    void setEnabled(bool v);
    bool showConfigureOnEnable() const { return m_showConfigureOnEnable.load(); }
    void setShowConfigureOnEnable(bool v) {
        setObserved(m_showConfigureOnEnable, "showConfigureOnEnable", v);
    }
    bool hasRevealButton() const { return m_hasRevealButton.load(); }
    void setHasRevealButton(bool v) { setObserved(m_hasRevealButton, "hasRevealButton", v); }
    bool hasConfigureButton() const { return m_hasConfigureButton.load(); }
    void setHasConfigureButton(bool v) { setObserved(m_hasConfigureButton, "hasConfigureButton", v); }
    bool isRunningRemoval() const { return m_isRunningRemoval.load(); }
    void setIsRunningRemoval(bool v) { setObserved(m_isRunningRemoval, "isRunningRemoval", v); }
    bool removalFinished() const { return m_removalFinished.load(); }
    void setRemovalFinished(bool v) { setObserved(m_removalFinished, "removalFinished", v); }
    bool isDisabled() const { return m_isDisabled.load(); }
    void setIsDisabled(bool v) { setObserved(m_isDisabled, "isDisabled", v); }
    bool isOptional() const { return m_isOptional.load(); }
    void setIsOptional(bool v);
    bool optionalEnabled() const { return m_optionalEnabled.load(); }
    void setOptionalEnabled(bool v);
    bool needsToShowUrlLink() const { return m_needsToShowUrlLink.load(); }
    void setNeedsToShowUrlLink(bool v) { setObserved(m_needsToShowUrlLink, "needsToShowUrlLink", v); }
    RichText urlLink() const { return m_urlLink.load(); }
    void setUrlLink(const RichText& v) { setObserved(m_urlLink, "urlLink", v); }

    using PathSizes = std::map<std::string, std::uint64_t>;
    PathSizes savedPathsToSizeFromPreflight() const;
    void setSavedPathsToSizeFromPreflight(PathSizes paths);

    Value valueForKey(const std::string& key) const override;

  private:
    void tailOfOptionalSetters();

    Utils m_utils;
    Atomic<std::string> m_name;
    Atomic<std::string> m_description;
    Atomic<std::string> m_removedMessage;
    Atomic<std::uint64_t> m_preflightSize{0};
    Atomic<std::uint64_t> m_removedSize{0};
    Atomic<bool> m_isRunningPreflight{true};
    Atomic<std::uint64_t> m_preflightProgress{0};
    Atomic<std::uint64_t> m_preflightProgressMax{100};
    Atomic<bool> m_enabled{true};
    Atomic<bool> m_showConfigureOnEnable{false};
    Atomic<bool> m_hasRevealButton{false};
    Atomic<bool> m_hasConfigureButton{false};
    Atomic<bool> m_isRunningRemoval{false};
    Atomic<bool> m_removalFinished{false};
    Atomic<std::uint64_t> m_removalProgress{0};
    Atomic<bool> m_isDisabled{false};
    Atomic<bool> m_isOptional{false};
    Atomic<bool> m_optionalEnabled{true};
    Atomic<bool> m_needsToShowUrlLink{false};
    Atomic<RichText> m_urlLink;
    mutable std::mutex m_pathsMutex;
    PathSizes m_savedPathsToSizeFromPreflight;
};
