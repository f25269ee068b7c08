/*
 * Tests the base cleanup item's state rules without any folder. It covers what a scan's end does
 * to enabled and disabled, when the configuration window opens and how optional switching works.
 * It also covers property observation and the fixed-size and simulated-removal paths used for
 * testing. CountingItem counts configuration requests instead of showing a window, and
 * EnableAllMode turns the global mode on for one scope and off again when the scope ends.
 */
#include "MainQueue.h"
#include "Worker.h"
#include "engine/QuickCleanupItem.h"

#include <future>
#include <gtest/gtest.h>

namespace {

// An item whose configuration window is counted instead of shown.
class CountingItem : public QuickCleanupItem {
  public:
    int configureCalls = 0;
    void showConfigureDialog() override { ++configureCalls; }
};

void onWorker(const std::function<void()>& work) {
    runOnWorker(work);
}

// Always resets the mode to false on leaving the scope, not to whatever it was before.
struct EnableAllMode {
    EnableAllMode() { Utils::setIsInEnableAllMode(true); }
    ~EnableAllMode() { Utils::setIsInEnableAllMode(false); }
};

} // namespace

TEST(ItemScanEnd, DisablesAnEmptyItemAndLeavesAFullOneAsItWas) {
    CountingItem empty;
    // Ending a scan at size 0 switches the item off and marks it disabled; with a size above 0 it
    // clears disabled but leaves enabled as it was set.
    empty.setIsRunningPreflight(false);
    EXPECT_FALSE(empty.enabled());
    EXPECT_TRUE(empty.isDisabled());

    CountingItem full;
    full.setEnabled(false);
    full.setIsDisabled(true);
    full.setPreflightSize(5);
    full.setIsRunningPreflight(false);
    EXPECT_FALSE(full.enabled());
    EXPECT_FALSE(full.isDisabled());
}

TEST(ItemScanEnd, SameValueTouchesNothingExceptInEnableAllMode) {
    CountingItem item;
    item.setIsRunningPreflight(false); // empty: off and disabled
    item.setEnabled(true);
    item.setIsDisabled(false);
    // Assigning false again while already false does not rerun the scan-end rule, so the values
    // set by hand survive.
    item.setIsRunningPreflight(false);
    EXPECT_TRUE(item.enabled());
    EXPECT_FALSE(item.isDisabled());

    EnableAllMode mode;
    item.setEnabled(false);
    // In enable-all mode even a repeated false runs the scan-end handling, and here that handling
    // switches the item on.
    item.setIsRunningPreflight(false);
    EXPECT_TRUE(item.enabled());
}

TEST(ItemEnable, OpensConfigurationOnceUnlessInEnableAllMode) {
    CountingItem item;
    item.setShowConfigureOnEnable(true);
    item.setEnabled(true);
    EXPECT_EQ(item.configureCalls, 1);
    // Switching off never opens the window, and in enable-all mode switching on does not either.
    item.setEnabled(false);
    EXPECT_EQ(item.configureCalls, 1);
    EnableAllMode mode;
    item.setEnabled(true);
    EXPECT_EQ(item.configureCalls, 1);
}

TEST(ItemOptional, SwitchingOffWhileScanningCountsAsScannedAndEmpty) {
    CountingItem item;
    item.setIsOptional(true);
    // A new item starts out as scanning.
    ASSERT_TRUE(item.isRunningPreflight());
    item.setOptionalEnabled(false);
    EXPECT_FALSE(item.isRunningPreflight());
    EXPECT_FALSE(item.enabled());
    EXPECT_TRUE(item.isDisabled());
}

TEST(ItemObservation, SeesEveryAssignmentWithOldAndNewEvenWhenEqual) {
    CountingItem item;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> changes;
    // The observer gets the old and new value on every setter call, repeated equal values
    // included.
    item.addObserver("preflightSize", [&](Observable&, const std::string&, const Value& o, const Value& n) {
        changes.emplace_back(valueAsUInt64(o), valueAsUInt64(n));
    });
    item.setPreflightSize(7);
    item.setPreflightSize(7);
    item.setPreflightSize(2);
    EXPECT_EQ(changes, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 7}, {7, 7}, {7, 2}}));
}

TEST(TestingSize, ReportsTheSizeEnabledAndAvailableWithoutConfiguring) {
    CountingItem item;
    item.setShowConfigureOnEnable(true);
    item.setEnabled(false);
    // Runs on a worker like a real scan: it sets the size, ends scanning, enables the item and
    // clears showConfigureOnEnable without opening the window.
    onWorker([&] { item.skipPreflightAndUseSpecificSizeForTesting(384000000); });
    EXPECT_EQ(item.preflightSize(), 384000000u);
    EXPECT_FALSE(item.isRunningPreflight());
    EXPECT_TRUE(item.enabled());
    EXPECT_FALSE(item.isDisabled());
    EXPECT_FALSE(item.showConfigureOnEnable());
    EXPECT_EQ(item.configureCalls, 0);
}

TEST(SimulatedRemoval, TakesOneHundredAndOneStepsOfTenAndEndsAtTheFullSize) {
    CountingItem item;
    item.setPreflightSize(1000);
    std::vector<std::uint64_t> progress, removed;
    item.addObserver("removalProgress", [&](Observable&, const std::string&, const Value&, const Value& n) {
        progress.push_back(valueAsUInt64(n));
    });
    item.addObserver("removedSize", [&](Observable&, const std::string&, const Value&, const Value& n) {
        removed.push_back(valueAsUInt64(n));
    });
    onWorker([&] { item.runRemove(); });
    // With a preflight size of 1000, progress runs from 0 to 100 over 101 notifications, and
    // removedSize rises by 10 each time; afterwards removedSize is set to the real 1000.
    ASSERT_EQ(progress.size(), 101u);
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 100u);
    EXPECT_EQ(removed[100], 1010u); // 101 steps of 10
    EXPECT_EQ(item.removedSize(), 1000u);
    EXPECT_TRUE(item.removalFinished());
    EXPECT_FALSE(item.isRunningRemoval());
    // 1000 bytes are shown as 1.0 KB in the message.
    EXPECT_EQ(item.removedMessage(), "Removed 1.0 KB");
}

TEST(SimulatedRemoval, WithAMaximumOfZeroTakesOneStepWithoutDividing) {
    CountingItem item;
    item.setPreflightSize(500);
    // With a maximum of zero the simulation takes a single step and sets the full size directly.
    item.setPreflightProgressMax(0);
    int steps = 0;
    item.addObserver("removalProgress",
                     [&](Observable&, const std::string&, const Value&, const Value&) { ++steps; });
    onWorker([&] { item.runRemove(); });
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(item.removedSize(), 500u);
}
