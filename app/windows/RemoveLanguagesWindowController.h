#pragma once

#include "ConfigurationWindowController.h"
#include "categories/LanguagesItem.h"

#include <vector>

// The languages window: applications and their removable localizations in a
// two-level list with tri-state check boxes, a pop-up that checks or
// unchecks everything, and, without the helper (called the plug-in here), a
// notice with a link instead of the check boxes.
class RemoveLanguagesWindowController : public ConfigurationWindowController {
  public:
    // The list's ordering; the size column's prototype is largest first.
    struct SortDescriptor {
        enum class Key { Size, Name, RemoveState };
        Key key = Key::Size;
        bool ascending = false;
        bool operator==(const SortDescriptor&) const = default;
    };

    // Pop-up entries.
    static constexpr int kCheckAllTag = 1;
    static constexpr int kUncheckAllTag = 2;
    // The notice's link: the helper support page of the maker's site.
    static constexpr const char* kPluginSupportPath = "/support/trimwellhelper/";

    std::string windowNibName() const override { return "RemoveLanguages"; }

    std::vector<LanguagesItem::Ptr> languagesItems() const { return m_languagesItems.load(); }
    // Announces "languagesItems" and stores the application nodes sorted by
    // the size column's descriptor; every node's children are replaced by a
    // sorted copy of them.
    void setLanguagesItems(const std::vector<LanguagesItem::Ptr>& items);

    bool isPluginInstalled() const { return m_isPluginInstalled.load(); }
    void setIsPluginInstalled(bool value);
    // Without the helper the check boxes are hidden and the notice shown.
    bool isCheckBoxColumnHidden() const { return !isPluginInstalled(); }
    bool showsPluginNotice() const { return !isPluginInstalled(); }

    SortDescriptor sortDescriptor() const { return m_sortDescriptor.load(); }
    // A header click: re-sorts the applications and each one's localizations.
    void outlineViewDidClickTableColumn(SortDescriptor descriptor);

    // Check all (tag 1) or uncheck all (tag 2); other tags change nothing.
    // The list reloads in every case (announced under "languagesItems").
    void selectAction(int tag);
    // The pop-up's entry when the window loads; not stored between runs.
    int selectedPopupTag() const { return m_selectedPopupTag.load(); }

    // Whether the row's check box may show the mixed state: only for an
    // application node that is mixed.
    static bool allowsMixedState(const LanguagesItem& node);

    Value valueForKey(const std::string& key) const override;

  private:
    static void sortNodes(std::vector<LanguagesItem::Ptr>& nodes, const SortDescriptor& descriptor);
    void resortChildren(const std::vector<LanguagesItem::Ptr>& nodes);

    Atomic<std::vector<LanguagesItem::Ptr>> m_languagesItems;
    Atomic<bool> m_isPluginInstalled{false};
    Atomic<SortDescriptor> m_sortDescriptor;
    Atomic<int> m_selectedPopupTag{kCheckAllTag};
};
