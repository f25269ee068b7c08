/*
 * Builds a two-level tree during a scan: eligible applications, each with its removable
 * localization folders as children. The ticked folders are then removed through the privileged
 * helper. The scan runs on a worker and replaces the tree wholesale through the atomic store,
 * pushing progress and size to the main thread in synchronous hops. The configure window edits the
 * same nodes. When it closes, the size is recomputed from the chosen children, or the category is
 * switched off if no helper is connected.
 */
#include "RemoveLanguagesCleanupItem.h"

#include "Bundle.h"
#include "BundleNames.h"
#include "Locale.h"
#include "Localization.h"
#include "MainQueue.h"
#include "UserDefaults.h"
#include "Workspace.h"
#include "engine/AppBundleRules.h"
#include "engine/ApplicationInventory.h"
#include "windows/ConfigurationWindowPresenter.h"
#include "windows/RemoveLanguagesWindowController.h"

#include <sys/stat.h>

RemoveLanguagesCleanupItem::RemoveLanguagesCleanupItem() {
    const auto preferred = Locale::preferredLanguages(UserDefaults::standard());
    // Both kept codes go through the same Locale::languageCode normalization as each localization
    // in addLocalizationsForBundle, so the comparisons there are like for like.
    m_preferredLanguageCode = Locale::languageCode(preferred.front());
    m_englishLanguageCode = Locale::languageCode("en");
    m_wc = std::make_unique<RemoveLanguagesWindowController>();
    setName(localized("ExtraLanguages"));
    setDescription(localized("RemoveLanguagesDescription"));
    setHasConfigureButton(true);
    setEnabled(false);
    setShowConfigureOnEnable(true);
    setIsOptional(true);
    setOptionalEnabled(UserDefaults::standard().boolForKey(kTurnedOnKey));
    // The user's switch is stored at once, whoever flips it.
    addObserver("optionalEnabled", [](Observable&, const std::string&, const Value&, const Value& newValue) {
        UserDefaults::standard().setBool(kTurnedOnKey, valueAsBool(newValue));
        UserDefaults::standard().synchronize();
    });
}

RemoveLanguagesCleanupItem::~RemoveLanguagesCleanupItem() {
    // Rows may outlive the category in a front end's hands; their reveal
    // buttons must not reach it any more.
    for (const auto& app : languagesItems())
        for (const auto& child : app->children())
            child->setRevealAction(nullptr);
}

bool RemoveLanguagesCleanupItem::isConnectedToHelper() const {
    auto helper = helperTool();
    return helper && helper->isConnectedToHelper();
}

void RemoveLanguagesCleanupItem::addLocalizationsForBundle(const Bundle& bundle, LanguagesItem& node) {
    const auto localizations = bundle.localizations();
    if (localizations.empty())
        return;
    // Appends to whatever children the node already has, then writes the whole list back.
    auto children = node.children();
    // Asked once per bundle, not once per folder.
    const bool connected = isConnectedToHelper();
    for (const std::string& localization : localizations) {
        const std::string displayName =
            Locale::displayNameForLanguageCode(localization).value_or(localization);
        const std::string folder = bundle.resourcePath() + "/" + localization + ".lproj";
        struct stat st;
        const std::uint64_t size =
            lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? utils().folderSizeAtPath(folder) : 0;
        const std::string code = Locale::languageCode(localization);
        // With preferred code "fr", the folders fr.lproj and en.lproj are skipped, along with any
        // localization whose code is "base". de.lproj becomes a child.
        if (code == m_preferredLanguageCode || code == m_englishLanguageCode || code == "base")
            continue;
        auto child = std::make_shared<LanguagesItem>();
        child->setName(displayName);
        child->setUrl(folder);
        child->setSize(size);
        child->setShowRevealIcon(true);
        // The action holds a raw pointer to this category, which is why the destructor clears it
        // on every child.
        child->setRevealAction([this](const LanguagesItem& item) { revealClickedForItem(item); });
        // Without a helper the row gets state 0. runRemove acts only on state 1, so such rows are
        // never removed.
        if (!connected)
            child->setRemoveState(0);
        children.push_back(std::move(child));
    }
    node.setChildren(std::move(children));
}

void RemoveLanguagesCleanupItem::revealClickedForItem(const LanguagesItem& node) {
    std::string path = node.url();
    if (!path.empty())
        Workspace::revealItem(path);
}

void RemoveLanguagesCleanupItem::runPreflight() {
    if (Utils::isInTestingNumbersMode()) {
        skipPreflightAndUseSpecificSizeForTesting(kTestingSize);
        return;
    }
    QuickCleanupItem::runPreflight();
    // The helper handle is fetched afresh on each scan. runRemove and the window read this stored
    // copy.
    m_helperTool.store(HelperToolAccess::sharedHelperTool());
    // A scan starts from an empty tree: switching the category off and on
    // scans again, and stale nodes would be counted and removed twice.
    m_languagesItems.store({});

    const auto results = ApplicationInventory::getAllApplicationResults();
    // Each iteration reports its own index before working, so for 10 results the maximum is 9 and
    // the last report is 9.
    MainQueue::sync([&] { setPreflightProgressMax(results.empty() ? 0 : results.size() - 1); });
    for (std::size_t i = 0; i < results.size(); ++i) {
        MainQueue::sync([&] { setPreflightProgress(i); });
        if (!results[i].path())
            continue;
        auto bundle = Bundle::bundleWithPath(*results[i].path());
        if (!bundle || !AppBundleRules::isAppBundleOKToModify(*bundle))
            continue;
        auto name = BundleNames::applicationName(*bundle, BundleNames::OddDisplayName::Skip);
        if (!name)
            continue;
        auto node = std::make_shared<LanguagesItem>();
        node->setName(*name);
        node->setUrl(bundle->bundlePath());
        addLocalizationsForBundle(*bundle, *node);
        // Applications whose node ends up with no size are left out of both the tree and the
        // total.
        if (node->size() > 0) {
            // Copy, append, store: a reader on another thread sees either the old whole list or
            // the new one.
            auto items = languagesItems();
            items.push_back(node);
            m_languagesItems.store(std::move(items));
            MainQueue::sync([&] { setPreflightSize(preflightSize() + node->size()); });
        }
    }
    MainQueue::sync([&] { setIsRunningPreflight(false); });
}

void RemoveLanguagesCleanupItem::runRemove() {
    removeStarted();
    auto helper = helperTool();
    for (const auto& app : languagesItems()) {
        for (const auto& child : app->children()) {
            // State 1 marks a folder chosen for removal. Every other state is passed over.
            if (child->removeState() != 1)
                continue;
            // Every folder goes to the helper; nothing here deletes directly.
            if (!Utils::isInTestingMode() && helper)
                helper->sendMessageToRemoveFolderPathSync(child->url());
        }
        MainQueue::sync([&] {
            // Progress counts applications, not folders. The removed size adds the node's total of
            // children chosen for removal.
            setRemovalProgress(removalProgress() + 1);
            setRemovedSize(removedSize() + app->sizeOfChildrenToRemove());
        });
    }
    removeFinished();
}

void RemoveLanguagesCleanupItem::showConfigureDialog() {
    // The window receives the live node pointers, so ticks made there change the same nodes that
    // runRemove later walks.
    m_wc->setLanguagesItems(languagesItems());
    const bool connected = isConnectedToHelper();
    m_wc->setIsPluginInstalled(connected);
    // The connection is checked again on close, because the helper may have appeared or gone while
    // the window was open.
    ConfigurationWindowPresenter::run(*m_wc, [&] {
        if (isConnectedToHelper()) {
            std::uint64_t total = 0;
            for (const auto& app : languagesItems())
                total += app->sizeOfChildrenToRemove();
            setPreflightSize(total);
        } else {
            setEnabled(false);
        }
    });
}
