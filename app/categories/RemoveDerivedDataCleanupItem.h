#pragma once

#include "DerivedDataItem.h"
#include "engine/QuickCleanupItem.h"

#include <map>
#include <memory>
#include <vector>

class RemoveDerivedDataWindowController;

// Frees the build products Xcode keeps per project in the user's
// Library/Developer/Xcode/DerivedData folder: lists each project folder with
// its size and last use, preselects by age in its window, and deletes the
// chosen folders permanently. Offered for the startup volume only.
class RemoveDerivedDataCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 5910000000ULL;

    // Selection indices of the window's pop-up.
    enum SelectionIndex : std::int32_t {
        kAll = 0,
        kNone = 1,
        kNothing = 2,
        kOneWeek = 3,
        kOneMonth = 4,
        kOneYear = 5,
        kCustom = 7
    };

    RemoveDerivedDataCleanupItem();
    ~RemoveDerivedDataCleanupItem() override;
    std::string className() const override { return "RemoveDerivedDataCleanupItem"; }

    static std::string getDerivedDataPath();
    // Tests point the category at a folder of their own; empty restores the
    // user's folder.
    static void setDerivedDataPathForTesting(const std::string& path);
    // The project a folder belongs to: the second-to-last dash-separated part
    // of its name ("App-abcdef" gives "App"), the whole name without a dash.
    static std::string projectNameForFolderName(const std::string& folderName);
    // Chooses the item by the selection index, measured from `now`; indices
    // above 5 and below 0 change nothing. An item without a date counts as
    // old.
    static void applySelection(DerivedDataItem& item, std::int32_t index, Date now);

    void runPreflight() override;
    void runRemove() override;
    void revealFolderInFinder() override;
    void showConfigureDialog() override;

    std::vector<std::shared_ptr<DerivedDataItem>> derivedDataItems() const {
        return m_derivedDataItems.load();
    }
    std::shared_ptr<RemoveDerivedDataWindowController> wc() const { return m_wc.load(); }

  private:
    void forgetItems();
    void selectionChanged(std::int32_t index);

    Atomic<std::vector<std::shared_ptr<DerivedDataItem>>> m_derivedDataItems;
    Atomic<std::shared_ptr<RemoveDerivedDataWindowController>> m_wc;
    std::mutex m_tokenMutex;
    std::map<DerivedDataItem*, Observable::Token> m_itemTokens;
};
