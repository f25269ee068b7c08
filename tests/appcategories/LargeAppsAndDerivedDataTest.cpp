/*
 * Tests cover four things: calendar month, year and week steps; the rule that marks a large app
 * for removal from its last-opened date and a range tag; the large-apps window's sorting and
 * stored range; and the whole preflight, configure and remove cycle of the large-apps and
 * derived-data cleanup items on the scratch volume from CategoryEnvironment. Each cleanup test
 * runs in the same order. It builds folders and sets their times, then runPreflight lists and
 * sizes the items. Next, setEnabled shows the configuration window through a ScriptedPresenter
 * whose script changes the choices, and runRemove deletes what is chosen. The stored range or
 * selection in UserDefaults is what the window and the item share.
 */
#include "AppBundleFixture.h"
#include "CategoryTestSupport.h"
#include "categories/RemoveDerivedDataCleanupItem.h"
#include "categories/RemoveLargeAppsCleanupItem.h"
#include "engine/CalendarArithmetic.h"
#include "windows/RemoveDerivedDataWindowController.h"
#include "windows/RemoveLargeAppsWindowController.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {
// Builds a Date from local calendar fields at noon by default. tm_isdst of -1 lets mktime work out
// whether daylight saving applies on that date instead of assuming either way.
Date localDate(int year, int month, int day, int hour = 12) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

PlistDict app(const std::string& identifier, const std::string& executable) {
    return {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", executable}};
}

// Collects display names in list order, so a whole ordering can be checked in one comparison.
std::vector<std::string> names(const std::vector<std::shared_ptr<LargeAppItem>>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i->name());
    return out;
}
} // namespace

// A month back from 31 March clamps to the last day of February: 2021-02-28 in a common year and
// 2024-02-29 in a leap year. A year back from 29 Feb 2024 clamps to 28 Feb 2023, and a week is
// exactly seven days (8 March to 1 March).
TEST(CalendarArithmetic, MonthBackFromEndOfMarchIsEndOfFebruary) {
    EXPECT_EQ(CalendarArithmetic::dateByAdding(localDate(2021, 3, 31), CalendarArithmetic::Unit::Month, -1),
              localDate(2021, 2, 28));
    EXPECT_EQ(CalendarArithmetic::dateByAdding(localDate(2024, 3, 31), CalendarArithmetic::Unit::Month, -1),
              localDate(2024, 2, 29));
    EXPECT_EQ(CalendarArithmetic::dateByAdding(localDate(2024, 2, 29), CalendarArithmetic::Unit::Year, -1),
              localDate(2023, 2, 28));
    EXPECT_EQ(CalendarArithmetic::dateByAdding(localDate(2024, 3, 8), CalendarArithmetic::Unit::Week, -1),
              localDate(2024, 3, 1));
}

TEST(LargeAppsDateRanges, ChooseByLastOpenedWithEqualDatesCountingAsOld) {
    const Date now = localDate(2024, 3, 31);
    // Each row gives a last-opened date, a range tag and the prior choice, and expects the choice
    // after the rule runs against the fixed now of 2024-03-31 noon.
    struct Case {
        Date lastOpened;
        std::uint64_t tag;
        bool before; // the choice before the update
        bool expected;
    };
    const Case cases[] = {
        {localDate(2024, 3, 24), 2, false, true}, // exactly one week ago
        {localDate(2024, 3, 24) + std::chrono::seconds(1), 2, true, false},
        {localDate(2024, 2, 29), 3, false, true}, // one month back is 29 February
        {localDate(2024, 3, 1), 3, true, false},
        {localDate(2023, 3, 31), 4, false, true},
        {localDate(2022, 4, 1), 6, true, false},
        {Utils::placeHolderDate(), 6, false, true}, // never opened: old for every range
        {now, 0, false, true},
        {Utils::placeHolderDate(), 1, true, false},
        {now, 5, true, true}, // custom changes nothing
        {now, 99, false, false},
        {now + std::chrono::hours(24 * 400), 4, true, false}, // a date in the future is recent
    };
    // A fresh item per row keeps one row's shouldRemove from leaking into the next.
    for (const auto& c : cases) {
        LargeAppItem item;
        item.setLastOpened(c.lastOpened);
        item.setShouldRemove(c.before);
        // The rule takes now as an argument, so the boundary rows are exact. With tag 2,
        // 2024-03-24 noon is old, but one second later is recent, so a date equal to the cutoff
        // counts as old.
        RemoveLargeAppsCleanupItem::updateShouldRemoveForItem(item, c.tag, now);
        EXPECT_EQ(item.shouldRemove(), c.expected) << "tag " << c.tag;
    }
}

// The window reads the stored range (3) when it is built. It sorts by last-opened ascending and
// breaks ties by larger size first. "small" and "big" share t, so "big" (5) leads, and "new" comes
// last despite size 9 because it is an hour later.
TEST(LargeAppsWindow, SortsOldestFirstThenLargestAndStoresTag) {
    CategoryEnvironment env;
    UserDefaults::standard().setInteger(RemoveLargeAppsWindowController::kDateRangeKey, 3);
    RemoveLargeAppsWindowController window(UserDefaults::standard());
    EXPECT_EQ(window.removeDateRangeTag(), 3u);
    auto make = [](const char* name, Date opened, std::uint64_t size) {
        auto i = std::make_shared<LargeAppItem>();
        i->setName(name);
        i->setLastOpened(opened);
        i->setSize(size);
        return i;
    };
    const Date t = localDate(2020, 1, 1);
    window.setLargeAppsItems(
        {make("small", t, 1), make("new", t + std::chrono::hours(1), 9), make("big", t, 5)});
    EXPECT_EQ(names(window.largeAppsItems()), (std::vector<std::string>{"big", "small", "new"}));
    window.setRemoveDateRangeTag(6);
    // A separate UserDefaults on the same domain and folder rereads the file, which shows the new
    // tag 6 was written to disk.
    UserDefaults reread(UserDefaults::kApplicationDomain, UserDefaults::defaultFolder());
    EXPECT_EQ(reread.integerForKey(RemoveLargeAppsWindowController::kDateRangeKey), 6);
}

TEST(LargeAppsCategory, ListsEligibleApplicationsAndRemovesTheChosen) {
    CategoryEnvironment env;
    auto& v = env.volume();
    // About three years ago. It is used as the modification time of every bundle folder and of the
    // executables.
    const std::int64_t old = AppBundleFixture::secondsAgo(3 * 365 * 86400);
    std::string stale = AppBundleFixture::make(v, "Stale.app", app("com.example.stale", "Stale"),
                                               AppBundleFixture::Plist::Binary, {{"fr", 4000}});
    // The executable was accessed 400 days ago, after it was written three years ago, so 400 days
    // ago becomes Stale's last use.
    AppBundleFixture::setTimes(stale + "/Contents/MacOS/Stale", AppBundleFixture::secondsAgo(400 * 86400),
                               old);
    std::string fresh = AppBundleFixture::make(v, "Fresh.app", app("com.example.fresh", "Fresh"));
    AppBundleFixture::setTimes(fresh + "/Contents/MacOS/Fresh", AppBundleFixture::secondsAgo(60), old);
    // An empty display name falls back to CFBundleName, and the numeric display name 7 below is
    // shown as "7".
    PlistDict named = app("com.example.named", "Exe");
    named["CFBundleDisplayName"] = "";
    named["CFBundleName"] = "Bundle Name";
    AppBundleFixture::make(v, "Named.app", named);
    PlistDict numbered = app("com.example.num", "Num");
    numbered["CFBundleDisplayName"] = 7;
    AppBundleFixture::make(v, "Num.app", numbered);
    // Several bundles are expected to be left out of the list: the one under
    // Applications/Utilities, those with Uninstaller or Updater in their names, and those whose
    // identifier or folder the deletion rules refuse.
    AppBundleFixture::make(v, "Applications/Utilities/Tool.app", app("com.example.tool", "Tool"));
    AppBundleFixture::make(v, "Foo Uninstaller.app", app("com.example.u", "U"));
    AppBundleFixture::make(v, "Safari.app", app("com.apple.Safari", "Safari"));
    AppBundleFixture::make(v, "Trimwell.app", app("com.quillfensoftware.trimwell", "Trimwell"));
    AppBundleFixture::make(v, "Firmware Updater.app", app("com.example.fw", "Fw"));
    AppBundleFixture::make(v, "Adobe Application Manager/Setup.app", app("com.adobe.setup", "Setup"));
    // Named and Num have no recorded run, so their last-opened date falls back to this bundle
    // folder time.
    for (const char* p : {"Fresh.app", "Named.app", "Num.app"})
        AppBundleFixture::setTimes(v.path(p), old, old);
    AppBundleFixture::setTimes(stale, old, old);

    // Range tag 4 is stored before preflight; the item reads it to choose what to mark.
    UserDefaults::standard().setInteger(RemoveLargeAppsWindowController::kDateRangeKey, 4);
    RemoveLargeAppsCleanupItem item;
    std::uint64_t told = 0;
    // The delegate sums each size reported during preflight; the total must equal preflightSize.
    item.setDelegate([&](std::uint64_t size, QuickCleanupItem*) { told += size; });
    item.runPreflight();
    auto items = item.largeAppsItems();
    // The list comes back in bundle path order here (Fresh, Named, Num, Stale), not sorted by
    // date.
    ASSERT_EQ(names(items), (std::vector<std::string>{"Fresh", "Bundle Name", "7", "Stale"}));
    EXPECT_FALSE(items[0]->shouldRemove());
    // Every item except Fresh is last opened more than a year ago, so items 1 to 3 are marked and
    // their sizes make up preflightSize.
    EXPECT_TRUE(items[3]->shouldRemove());
    EXPECT_EQ(items[1]->lastOpened(), std::chrono::system_clock::from_time_t(old)); // content change date
    EXPECT_EQ(item.preflightSize(), told);
    EXPECT_EQ(item.preflightSize(), items[1]->size() + items[2]->size() + items[3]->size());
    EXPECT_FALSE(item.isDisabled());

    // The window applies the stored range as it opens; a hand tick makes it custom.
    ScriptedPresenter presenter;
    // The script runs while the window is shown. Setting kNone clears every choice, and ticking
    // Stale by hand switches the range to kCustom.
    presenter.script = [&](ConfigurationWindowController& wc) {
        auto& window = static_cast<RemoveLargeAppsWindowController&>(wc);
        window.setRemoveDateRangeTag(RemoveLargeAppsCleanupItem::kNone);
        items[3]->setShouldRemove(true);
        EXPECT_EQ(window.removeDateRangeTag(), RemoveLargeAppsCleanupItem::kCustom);
    };
    ConfigurationWindowPresenter::setShared(&presenter);
    item.setEnabled(true);
    // After the window closes, only Stale's size remains, the stored range is 5 (the value the
    // window stores for the custom choice), and the item no longer holds a window controller.
    EXPECT_EQ(item.preflightSize(), items[3]->size());
    EXPECT_EQ(UserDefaults::standard().integerForKey(RemoveLargeAppsWindowController::kDateRangeKey), 5);
    EXPECT_FALSE(item.wc());

    // Only the chosen Stale bundle is deleted. removedSize is its size, and removalProgress counts
    // the one item removed.
    item.runRemove();
    EXPECT_FALSE(v.exists("Stale.app"));
    EXPECT_TRUE(v.exists("Fresh.app"));
    EXPECT_EQ(item.removedSize(), items[3]->size());
    EXPECT_EQ(item.removalProgress(), 1u);
}

// Derived-data folders are named project-suffix. The name is the dash-separated piece just before
// the last dash: "MyApp-abcdef" gives MyApp and "Two-Part-Name-xyz" gives Name. A name with no
// dash stays whole, and hidden folders are skipped.
TEST(DerivedDataCategory, NamesDatesSelectionAndRemoval) {
    CategoryEnvironment env;
    auto& v = env.volume();
    RemoveDerivedDataCleanupItem::setDerivedDataPathForTesting(v.path("DerivedData"));
    const std::int64_t old = AppBundleFixture::secondsAgo(90 * 86400);
    v.file("DerivedData/MyApp-abcdef/Build/a.o", 3000);
    v.file("DerivedData/Two-Part-Name-xyz/Index/b", 200);
    v.file("DerivedData/NoDash/c", 10);
    v.file("DerivedData/Busy-123/info.plist", 40);
    v.file("DerivedData/.hidden-1/x", 5);
    // The folders and their inner folders are set to 90 days old, so only Busy's recently changed
    // file makes it recent.
    for (const char* p :
         {"DerivedData/MyApp-abcdef/Build", "DerivedData/MyApp-abcdef", "DerivedData/Two-Part-Name-xyz",
          "DerivedData/Two-Part-Name-xyz/Index", "DerivedData/NoDash", "DerivedData/Busy-123"})
        AppBundleFixture::setTimes(v.path(p), old, old);
    // An old folder with one recently changed entry counts as recently used.
    AppBundleFixture::setTimes(v.path("DerivedData/Busy-123/info.plist"), old,
                               AppBundleFixture::secondsAgo(3600));

    RemoveDerivedDataCleanupItem item;
    item.runPreflight();
    auto items = item.derivedDataItems();
    std::vector<std::string> projectNames;
    for (const auto& i : items)
        projectNames.push_back(i->name());
    // Items come in folder-name order. Their sizes sum to 3000 + 200 + 10 + 40 = 3250, and
    // progress counts the four folders.
    EXPECT_EQ(projectNames, (std::vector<std::string>{"Busy", "MyApp", "NoDash", "Name"}));
    EXPECT_EQ(item.preflightSize(), 3250u);
    EXPECT_EQ(item.preflightProgressMax(), 4u);

    UserDefaults::standard().setInteger(RemoveDerivedDataWindowController::kSelectionKey, 4);
    ScriptedPresenter presenter;
    // The window lists the largest first, while items stays in folder-name order. Unticking NoDash
    // turns the selection to kCustom, leaving MyApp and Two-Part marked.
    presenter.script = [&](ConfigurationWindowController& wc) {
        auto& window = static_cast<RemoveDerivedDataWindowController&>(wc);
        EXPECT_EQ(window.derivedDataItems().front()->name(), "MyApp"); // largest first
        EXPECT_FALSE(items[0]->shouldRemove());                        // used within the month
        EXPECT_TRUE(items[1]->shouldRemove());
        items[2]->setShouldRemove(false);
        EXPECT_EQ(window.selectPopupIndex(), RemoveDerivedDataCleanupItem::kCustom);
    };
    ConfigurationWindowPresenter::setShared(&presenter);
    item.setEnabled(true);
    EXPECT_EQ(item.preflightSize(), 3000u + 200u);
    UserDefaults reread(UserDefaults::kApplicationDomain, UserDefaults::defaultFolder());
    // The custom selection is stored as 7 and read back from disk through a separate UserDefaults.
    EXPECT_EQ(reread.integerForKey(RemoveDerivedDataWindowController::kSelectionKey), 7);

    item.runRemove();
    EXPECT_FALSE(v.exists("DerivedData/MyApp-abcdef"));
    EXPECT_FALSE(v.exists("DerivedData/Two-Part-Name-xyz"));
    EXPECT_TRUE(v.exists("DerivedData/Busy-123"));
    EXPECT_TRUE(v.exists("DerivedData/NoDash"));
    EXPECT_TRUE(v.exists("DerivedData/.hidden-1"));
    // The removed size is MyApp's 3000 plus Name's 200. The unmarked and hidden folders stay.
    EXPECT_EQ(item.removedSize(), 3200u);
    // Clears the path override so later tests see the default location.
    RemoveDerivedDataCleanupItem::setDerivedDataPathForTesting("");
}

// With no derived-data folder, preflight finds nothing and the item is disabled and left off.
TEST(DerivedDataCategory, MissingFolderFindsNothing) {
    CategoryEnvironment env;
    RemoveDerivedDataCleanupItem::setDerivedDataPathForTesting(env.volume().path("nothing here"));
    RemoveDerivedDataCleanupItem item;
    item.runPreflight();
    EXPECT_TRUE(item.derivedDataItems().empty());
    EXPECT_TRUE(item.isDisabled());
    EXPECT_FALSE(item.enabled());
    RemoveDerivedDataCleanupItem::setDerivedDataPathForTesting("");
}
