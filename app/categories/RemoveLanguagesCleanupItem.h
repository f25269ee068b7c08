#pragma once

#include "HelperToolAccess.h"
#include "LanguagesItem.h"
#include "engine/QuickCleanupItem.h"

#include <memory>
#include <vector>

class Bundle;
class RemoveLanguagesWindowController;

// Frees the localization folders of installed applications in languages the
// user does not need. It keeps the first preferred language, English and
// the base localization, offers every other localization of every eligible
// application in a tree the user edits in its window, and removes the
// chosen folders one at a time through the privileged helper only: without
// a connected helper it measures but cannot be switched on. The category is
// optional; its switch is stored under "areLanguagesTurnedOn".
class RemoveLanguagesCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 384000000ULL;
    static constexpr const char* kTurnedOnKey = "areLanguagesTurnedOn";

    RemoveLanguagesCleanupItem();
    ~RemoveLanguagesCleanupItem() override;
    std::string className() const override { return "RemoveLanguagesCleanupItem"; }

    void runPreflight() override;
    void runRemove() override;
    void showConfigureDialog() override;

    // Fills the children of one application node from the bundle's
    // localizations, leaving out the kept languages.
    void addLocalizationsForBundle(const Bundle& bundle, LanguagesItem& node);
    // Shows a localization folder in the file manager.
    void revealClickedForItem(const LanguagesItem& node);

    std::vector<LanguagesItem::Ptr> languagesItems() const { return m_languagesItems.load(); }
    const std::string& preferredLanguageCode() const { return m_preferredLanguageCode; }
    const std::string& englishLanguageCode() const { return m_englishLanguageCode; }
    RemoveLanguagesWindowController& wc() { return *m_wc; }
    std::shared_ptr<HelperToolAccess> helperTool() const { return m_helperTool.load(); }

  private:
    bool isConnectedToHelper() const;

    Atomic<std::vector<LanguagesItem::Ptr>> m_languagesItems;
    std::string m_preferredLanguageCode;
    std::string m_englishLanguageCode;
    std::unique_ptr<RemoveLanguagesWindowController> m_wc;
    Atomic<std::shared_ptr<HelperToolAccess>> m_helperTool;
};
