#include "TrimwellAppDelegate.h"

#include "CategoryTable.h"
#include "Localization.h"
#include "MainBundle.h"
#include "MainQueue.h"
#include "UserDefaults.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"

#include <algorithm>

namespace {
constexpr const char* kDoNotShowTrimWarningKey = "QFPreferenceKeyDoNotShowTrimWarningMessage";
constexpr const char* kEnabledItemsKey = "enabledQuickCleanupItemClassNames";
} // namespace

TrimwellAppDelegate::TrimwellAppDelegate(AlertPresenter& alerts)
    : m_alerts(alerts),
      m_cleanupQueue(std::make_unique<DispatchQueue>("com.quillfensoftware.trimwell.cleanupqueue")) {}

TrimwellAppDelegate::~TrimwellAppDelegate() {
    for (auto& item : m_quickListItems)
        stopObserving(item);
}

// --- Start-up, preferences and termination ------------------------------------------

void TrimwellAppDelegate::awakeFromNib() {
    loadPreferences();
    switchToPreflightTabAndRun(false);
    selectVolumePath("/");
}

void TrimwellAppDelegate::loadPreferences() {
    if (auto defaults = MainBundle::resourcePath("Defaults.plist"))
        UserDefaults::standard().registerDefaultsFromFile(*defaults);
}

void TrimwellAppDelegate::savePreferences() {
    saveEnabledQuickCleanupItems();
    UserDefaults::standard().synchronize();
}

std::optional<std::vector<std::string>> TrimwellAppDelegate::loadEnabledQuickCleanupItems() const {
    return UserDefaults::standard().stringArrayForKey(kEnabledItemsKey);
}

void TrimwellAppDelegate::saveEnabledQuickCleanupItems() {
    std::vector<std::string> names;
    for (const auto& item : m_enabledQuickListItems)
        names.push_back(item->className());
    UserDefaults::standard().setStringArray(kEnabledItemsKey, names);
    UserDefaults::standard().synchronize();
}

void TrimwellAppDelegate::applicationWillTerminate() {
    savePreferences();
    for (auto& item : m_quickListItems)
        item->appWillTerminate();
}

void TrimwellAppDelegate::selectVolumePath(const std::string& path) {
    Utils::setChosenDrivePath(path);
    Utils::setUserChoseStartupDrive(path == "/");
    setTotalPreflightSize(0);
    setupQuickCleanupItems();
    switchToPreflightTabAndRun(true);
}

// --- Item list ----------------------------------------------------------------------

void TrimwellAppDelegate::setupQuickCleanupItems() {
    for (auto& item : m_quickListItems)
        stopObserving(item);

    std::vector<std::shared_ptr<QuickCleanupItem>> items;
    for (const CategoryEntry& entry : categoryTable())
        if (entry.isPresent())
            items.push_back(entry.make());

    willChangeValueForKey("quickListItems");
    m_quickListItems = std::move(items);
    didChangeValueForKey("quickListItems");

    for (auto& item : m_quickListItems)
        startObserving(item);

    willChangeValueForKey("enabledQuickListItems");
    restoreEnabledItems();
    didChangeValueForKey("enabledQuickListItems");
}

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

void TrimwellAppDelegate::setPreflightFinishedMessage() {
    if (!isFinishedPreflight())
        return;
    std::string title = localized("TrimButtonTitle");
    if (trimButtonTitle() != title)
        setTrimButtonTitle(title);

    bool anyEnabled = std::any_of(m_quickListItems.begin(), m_quickListItems.end(),
                                  [](const auto& item) { return item->enabled(); });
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
        willChangeValueForKey("totalRemovalProgress");
        std::uint32_t difference = static_cast<std::uint32_t>(valueAsUInt64(newValue)) -
                                   static_cast<std::uint32_t>(valueAsUInt64(oldValue));
        m_totalRemovalProgress.store(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(m_totalRemovalProgress.load()) + difference));
        didChangeValueForKey("totalRemovalProgress");
    } else if (key == "removedSize") {
        setAmountRemoved(amountRemoved() + (valueAsUInt64(newValue) - valueAsUInt64(oldValue)));
    } else if (key == "optionalEnabled") {
        if (valueAsBool(newValue)) {
            setIsFinishedPreflight(false);
            m_cleanupQueue->async([item] { item->runPreflight(); });
        }
    } else if (key == "isRunningPreflight") {
        bool anyRunning = std::any_of(m_quickListItems.begin(), m_quickListItems.end(),
                                      [](const auto& i) { return i->isRunningPreflight(); });
        if (!anyRunning)
            preflightFinished();
    }
}

// --- Clean ----------------------------------------------------------------------------

void TrimwellAppDelegate::runTrimClicked() {
    UserDefaults& defaults = UserDefaults::standard();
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
    std::uint32_t max = 0;
    for (const auto& item : m_enabledQuickListItems)
        max += static_cast<std::uint32_t>(item->preflightProgressMax());
    setTotalRemovalProgressMax(static_cast<std::int32_t>(max));

    DispatchGroup group;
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
    willChangeValueForKey("totalPreflightSize");
    m_totalPreflightSize.store(static_cast<std::int64_t>(v) < 0 ? 0 : v);
    didChangeValueForKey("totalPreflightSize");
    setDriveJunkSize(totalPreflightSize());
    setDriveOtherSize(driveUsedSize() - driveJunkSize());
}

void TrimwellAppDelegate::setAmountRemoved(std::uint64_t v) {
    std::uint64_t previous = amountRemoved();
    willChangeValueForKey("amountRemoved");
    m_amountRemoved.store(v);
    didChangeValueForKey("amountRemoved");

    std::string s = Utils::stringForSize(sizeToRemove());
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

    std::uint64_t d = v - previous;
    std::uint64_t junk = driveJunkSize() - d;
    setDriveJunkSize(static_cast<std::int64_t>(junk) > 0 ? junk : 0);
    setDriveUsedSize(driveUsedSize() - d);
    setDriveFreeSize(driveFreeSize() + d);
}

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
    return {};
}
