/*
 * Runs TrimwellAppDelegate through scan and clean with fake categories and an alert presenter that
 * replies with a set answer. Work runs off the main thread while the test thread drives the main
 * queue until it settles. The tests cover the first-run selection, restoring and saving the
 * selected set in UserDefaults, the confirmation alert and its do-not-ask-again choice, and the
 * sizes and texts shown before and after cleaning. Each test points XDG_CONFIG_HOME at a temporary
 * folder, so saved preferences never leak between tests.
 */
#include "MainQueue.h"
#include "TempTree.h"
#include "UserDefaults.h"
#include "engine/QuickCleanupItem.h"
#include "workflow/TrimwellAppDelegate.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A category that reports a fixed size and removes nothing but counts.
template <int Size, bool Configurable = false> class FakeItem : public QuickCleanupItem {
  public:
    // A configurable item starts switched off and shows a configure button.
    FakeItem() {
        setName("Fake" + std::to_string(Size));
        if (Configurable) {
            setHasConfigureButton(true);
            setEnabled(false);
        }
    }
    // Every configurable instance shares one class name, which is the name the saved-set tests
    // refer to.
    std::string className() const override {
        return Configurable ? "ConfigurableFake" : "Fake" + std::to_string(Size);
    }
    // The size is published on the main queue with sync, so the worker waits until the main thread
    // has applied it, and the item only reports its scan finished after that.
    void runPreflight() override {
        QuickCleanupItem::runPreflight();
        MainQueue::sync([this] {
            setPreflightSize(Size);
            setPreflightProgressMax(2);
            setIsRunningPreflight(false);
        });
    }
    // Two steps each add removable / 2; for example 300 gives 150 + 150, and a removable of 400
    // gives 200 + 200.
    void runRemove() override {
        removeStarted();
        for (int i = 1; i <= 2; ++i)
            MainQueue::sync([this, i] {
                setRemovalProgress(i);
                setRemovedSize(removedSize() + removable / 2);
            });
        removeFinished();
    }
    // Kept apart from Size so a test can make removal free less than the scan found.
    std::uint64_t removable = Size;
};

// Answers every alert with `answer` and counts how many were shown.
struct RecordingAlerts : AlertPresenter {
    AlertResponse answer;
    int shown = 0;
    AlertResponse runModal(const AlertRequest&) override {
        ++shown;
        return answer;
    }
};

// A table row whose predicate always holds and whose factory makes a new T each time.
template <class T> CategoryEntry entry() {
    return {"", [] { return true; }, [] { return std::make_shared<T>(); }};
}

// Each test gets its own preferences folder.
class Workflow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable is set before the reset, so the standard defaults are reopened under this
        // test's folder.
        setenv("XDG_CONFIG_HOME", m_config.root().c_str(), 1);
        UserDefaults::resetStandardForTesting();
    }
    void TearDown() override { UserDefaults::resetStandardForTesting(); }

    void scan(TrimwellAppDelegate& app) {
        app.preflightItems();
        // Waits for both the finished flag and no pending runs, so no queued update lands after
        // the check.
        MainQueue::runUntil([&] { return app.isFinishedPreflight() && app.pendingRuns() == 0; });
    }
    void clean(TrimwellAppDelegate& app) {
        app.runTrimClicked();
        // Only waits when the step became Remove; a declined alert leaves the Preflight step,
        // where waiting would never end.
        if (app.currentStep() == TrimwellAppDelegate::Step::Remove)
            MainQueue::runUntil([&] { return app.isFinishedRemoving() && app.pendingRuns() == 0; });
    }

    TempTree m_config;
    RecordingAlerts m_alerts;
    // Sizes 1000, 0, 500 and a configurable 300 that starts off.
    std::vector<CategoryEntry> m_table = {entry<FakeItem<1000>>(), entry<FakeItem<0>>(),
                                          entry<FakeItem<500>>(), entry<FakeItem<300, true>>()};
};

} // namespace

TEST_F(Workflow, FirstRunSwitchesOnTheCategoriesDefaultsAndPromptsWithTheirSize) {
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    // Fake1000, Fake0 and Fake500 start on; the configurable 300 does not.
    EXPECT_EQ(app.enabledQuickListItems().size(), 3u); // the configurable one starts off
    scan(app);
    // The empty item switched itself off at the end of its scan.
    EXPECT_EQ(app.enabledQuickListItems().size(), 2u);
    // The total scanned, 1800, counts all four items, while the size to remove, 1500 = 1000 + 500,
    // counts only those switched on.
    EXPECT_EQ(app.totalPreflightSize(), 1800u);
    EXPECT_EQ(app.sizeToRemove(), 1500u);
    RichText prompt = app.preflightFinishedMessageText();
    EXPECT_EQ(prompt.text, "Click Trim to free 1.5 KB");
    ASSERT_EQ(prompt.attributes.size(), 1u);
    // The bold run starts after "Click Trim to free " and covers the 6 characters of "1.5 KB".
    EXPECT_EQ(prompt.attributes[0].location, std::string("Click Trim to free ").size());
    EXPECT_EQ(prompt.attributes[0].length, 6u);
    EXPECT_EQ(prompt.attributes[0].name, "LucidaGrande-Bold");
    EXPECT_EQ(app.trimButtonTitle(), "Trim");
    EXPECT_TRUE(app.isSomethingChecked());
}

TEST_F(Workflow, RestoresTheSavedSetButNeverAConfigurableCategory) {
    // The saved set names a configurable category, which must not be restored as on.
    UserDefaults::standard().setStringArray("enabledQuickCleanupItemClassNames",
                                            {"Fake500", "ConfigurableFake"});
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    ASSERT_EQ(app.enabledQuickListItems().size(), 1u);
    EXPECT_EQ(app.enabledQuickListItems()[0]->className(), "Fake500");
    scan(app);
    EXPECT_EQ(app.sizeToRemove(), 500u);
}

TEST_F(Workflow, AnEmptySavedSetLeavesEverythingOffAndSaysNothingIsSelected) {
    UserDefaults::standard().setStringArray("enabledQuickCleanupItemClassNames", {});
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    scan(app);
    EXPECT_TRUE(app.enabledQuickListItems().empty());
    EXPECT_FALSE(app.isSomethingChecked());
    EXPECT_EQ(app.preflightFinishedMessageText().text,
              "Nothing is selected. Switch on the categories you want to clean.");
}

TEST_F(Workflow, TheSwitchedOnSetIsSavedAtTerminationInSwitchingOrder) {
    {
        TrimwellAppDelegate app(m_alerts, m_table);
        app.setupQuickCleanupItems();
        scan(app);
        // Item 0 is Fake1000 (table order); switching it off and on moves it to the end of the
        // switching order, after Fake500. Fake0 switched itself off during the scan, so it is not
        // saved.
        app.quickListItems()[0]->setEnabled(false);
        app.quickListItems()[0]->setEnabled(true);
        app.applicationWillTerminate();
    }
    // Reloading the defaults proves the set was written out, not only kept in memory.
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().stringArrayForKey("enabledQuickCleanupItemClassNames"),
              (std::vector<std::string>{"Fake500", "Fake1000"}));
}

TEST_F(Workflow, DecliningWithDoNotAskAgainRemovesNothingAndStopsAsking) {
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    scan(app);
    // Alternate declines, and true asks not to be asked again, so the next clean removes without
    // an alert.
    m_alerts.answer = {AlertResponse::Button::Alternate, true};
    clean(app);
    EXPECT_EQ(m_alerts.shown, 1);
    EXPECT_EQ(app.amountRemoved(), 0u);
    EXPECT_EQ(app.currentStep(), TrimwellAppDelegate::Step::Preflight);

    clean(app);
    EXPECT_EQ(m_alerts.shown, 1); // not asked again
    EXPECT_EQ(app.amountRemoved(), 1500u);
}

TEST_F(Workflow, CleanEndsWithTheFinishedTextOnlyWhenThePlannedAmountWasFreed) {
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    app.setDriveUsedSize(10000);
    scan(app);
    m_alerts.answer = {AlertResponse::Button::Default, false};
    clean(app);
    EXPECT_EQ(app.amountRemoved(), 1500u);
    // Two switched-on items with two progress steps each give 4.
    EXPECT_EQ(app.totalRemovalProgressMax(), 4);
    EXPECT_EQ(app.totalRemovalProgress(), 4);
    RichText status = app.removalStatusLabel();
    EXPECT_EQ(status.text, "Done! You freed 1.5 KB");
    ASSERT_EQ(status.attributes.size(), 3u);
    EXPECT_EQ(status.attributes[1].name, "LucidaGrande-Bold");
    // Junk left is 1800 scanned minus 1500 freed, 300; used drops from 10000 to 8500.
    EXPECT_EQ(app.driveJunkSize(), 300u);
    EXPECT_EQ(app.driveUsedSize(), 8500u);
    EXPECT_EQ(app.driveFreeSize(), 1500u);
}

TEST_F(Workflow, CleanThatFreesLessKeepsTheRemovedText) {
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    scan(app);
    // Fake1000 now frees 400 instead of 1000, so 400 + 500 = 900 is freed and shown as "1 KB"
    // against the planned 1.5 KB.
    static_cast<FakeItem<1000>&>(*app.quickListItems()[0]).removable = 400;
    m_alerts.answer = {AlertResponse::Button::Default, false};
    clean(app);
    EXPECT_EQ(app.amountRemoved(), 900u);
    EXPECT_EQ(app.removalStatusLabel().text, "Removed 1 KB / 1.5 KB");
    EXPECT_TRUE(app.removalStatusLabel().attributes.empty());
}

TEST_F(Workflow, TotalsFollowDifferencesAndNeverGoBelowZero) {
    TrimwellAppDelegate app(m_alerts, m_table);
    app.setupQuickCleanupItems();
    scan(app);
    // Casting -5 to unsigned gives 2^64 - 5, which the test expects to read back as 0 in both the
    // total and the junk size.
    app.setTotalPreflightSize(static_cast<std::uint64_t>(-5));
    EXPECT_EQ(app.totalPreflightSize(), 0u);
    EXPECT_EQ(app.driveJunkSize(), 0u);

    // After the scan a size change no longer moves the total, but the prompt follows.
    app.setTotalPreflightSize(1800);
    // Fake1000's new size of 2000 plus Fake500's 500 gives the 2500 to remove, while the scanned
    // total stays at 1800.
    app.quickListItems()[0]->setPreflightSize(2000);
    EXPECT_EQ(app.totalPreflightSize(), 1800u);
    EXPECT_EQ(app.sizeToRemove(), 2500u);
}
