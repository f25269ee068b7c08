#pragma once

#include "LargeAppItem.h"
#include "engine/QuickCleanupItem.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class RemoveLargeAppsWindowController;

// Lists the applications of the chosen volume (on the startup volume, the
// /Applications tree) with their size and last-opened date, preselects
// those not opened within the stored date range, and deletes the chosen
// bundles permanently. There is no size threshold.
class RemoveLargeAppsCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 6850000000ULL;

    // Date-range tags of the window's pop-up.
    enum DateRangeTag : std::uint64_t {
        kAll = 0,
        kNone = 1,
        kOneWeek = 2,
        kOneMonth = 3,
        kOneYear = 4,
        kCustom = 5,
        kTwoYears = 6
    };

    RemoveLargeAppsCleanupItem();
    ~RemoveLargeAppsCleanupItem() override;
    std::string className() const override { return "RemoveLargeAppsCleanupItem"; }

    void runPreflight() override;
    void runRemove() override;
    void showConfigureDialog() override;

    // Chooses the item by the tag, measured from now: all, none, or those
    // last opened no later than one week, month, year or two years ago
    // (Gregorian calendar). Other tags, custom included, change nothing. In
    // the enable-all mode every item ends up chosen.
    static void updateShouldRemoveForItem(LargeAppItem& item, std::uint64_t tag);
    static void updateShouldRemoveForItem(LargeAppItem& item, std::uint64_t tag, Date now);
    void updateIsDisabledForRemoveChoices();

    std::vector<std::shared_ptr<LargeAppItem>> largeAppsItems() const { return m_largeAppsItems.load(); }
    std::shared_ptr<RemoveLargeAppsWindowController> wc() const { return m_wc.load(); }

    // Told of every chosen application a scan finds, on the main thread.
    using Delegate = std::function<void(std::uint64_t size, QuickCleanupItem* item)>;
    void setDelegate(Delegate delegate);

  private:
    void forgetItems();
    void observeItem(const std::shared_ptr<LargeAppItem>& item);
    void dateRangeTagChanged(std::uint64_t tag);

    Atomic<std::vector<std::shared_ptr<LargeAppItem>>> m_largeAppsItems;
    Atomic<std::shared_ptr<RemoveLargeAppsWindowController>> m_wc;
    std::mutex m_delegateMutex;
    Delegate m_delegate;
    std::mutex m_tokenMutex;
    std::map<LargeAppItem*, Observable::Token> m_itemTokens;
};
