/*
 * Drives TrimwellAppDelegate through start-up against fake volume sources, a temporary home and
 * preferences folder, and an alert presenter that records requests and always picks the default
 * button. Each test builds the controller with start, which injects volumes, arguments, a
 * recording sleep function and a terminate step, then calls awakeFromNib and pumps the main queue
 * until preflight ends and no run is pending. The tests then check the chosen volume, its space
 * split into junk and other, the per-volume category list, launch modes, saved preferences and the
 * home-folder alert. They need root to hide /var/log and are skipped otherwise.
 */
#include "../volumes/FakeVolumeSources.h"
#include "Log.h"
#include "MainQueue.h"
#include "SystemVersion.h"
#include "TempTree.h"
#include "UserDatabase.h"
#include "UserDefaults.h"
#include "engine/QuickCleanupItem.h"
#include "engine/Utils.h"
#include "workflow/TrimwellAppDelegate.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

namespace {

// The system-logs category reads the machine's /var/log; the figures here
// must not depend on it. The process moves into a private mount namespace
// with an empty /var/log once.
bool hidesTheMachinesLogs() {
    // As a static local, the unshare and both mounts run at most once per process, and every later
    // call answers the same result. Making / recursively private first stops the tmpfs over
    // /var/log from propagating to other mount namespaces.
    static const bool hidden = unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                               mount("tmpfs", "/var/log", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
    return hidden;
}

// Records every request and answers as if the user pressed the default button, so any confirmation
// the controller asks for goes ahead.
class RecordingAlerts : public AlertPresenter {
  public:
    std::vector<AlertRequest> shown;
    AlertResponse runModal(const AlertRequest& request) override {
        shown.push_back(request);
        AlertResponse response;
        response.button = AlertResponse::Button::Default;
        return response;
    }
};

// Builds one line in the /proc/self/mountinfo layout: mount id, parent id 1, major:minor, root /,
// mount point, options, the - separator, file-system type, source and super options.
std::string line(int id, const std::string& device, const std::string& point, const std::string& type,
                 const std::string& source) {
    return std::to_string(id) + " 1 " + device + " / " + point + " rw,relatime - " + type + " " + source +
           " rw\n";
}

// A fixture home and preferences folder, two volumes ("/" and /media/x), and
// a controller that has not started yet.
class Startup : public ::testing::Test {
  protected:
    TempTree home;
    TempTree config;
    FakeVolumeSources volumes;
    RecordingAlerts alerts;
    std::vector<unsigned> sleeps;
    std::vector<std::string> logLines;
    bool terminated = false;

    // The environment variable is set before resetStandardForTesting, so the next standard
    // instance is built after it changes.
    void SetUp() override {
        if (!hidesTheMachinesLogs())
            GTEST_SKIP() << "needs root and a private mount namespace to hide the machine's logs";
        ::setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
        UserDefaults::resetStandardForTesting();
        UserDatabase::setHomeDirectoryForTesting(home.root());
        volumes.table =
            line(27, "254:0", "/", "ext4", "/dev/vda") + line(40, "8:1", "/media/x", "ext4", "/dev/sdb1");
        // / has 1,000,000 bytes in total and 400,000 free, giving the 600,000 used that the first
        // test checks.
        volumes.stats["/"] = FakeVolumeSources::sized(1'000'000, 400'000);
        volumes.stats["/media/x"] = FakeVolumeSources::sized(50'000, 20'000);
        Log::setSink([this](const std::string& l) { logLines.push_back(l); });
    }
    // Restores every global the tests change (home override, standard defaults, launch-mode flags,
    // system version and log sink) so the next test starts from defaults.
    void TearDown() override {
        UserDatabase::resetHomeDirectoryForTesting();
        UserDefaults::resetStandardForTesting();
        ::unsetenv("XDG_CONFIG_HOME");
        Utils::setIsInTestingMode(false);
        Utils::setIsInEnableAllMode(false);
        Utils::setIsInTestingNumbersMode(false);
        SystemVersion::resetForTesting();
        Log::setSink(nullptr);
    }

    std::unique_ptr<TrimwellAppDelegate> start(std::vector<std::string> arguments = {}) {
        // Resetting here makes each start read the preferences file as the previous controller
        // left it, which is how the termination test sees or misses earlier changes.
        UserDefaults::resetStandardForTesting(); // a new run reads the file afresh
        auto app = std::make_unique<TrimwellAppDelegate>(alerts);
        app->setVolumeSources(volumes);
        app->setProcessArguments(std::move(arguments));
        // Sleeps are recorded instead of taken, so the EnableAllMode delay shows up in sleeps
        // without slowing the test.
        app->setSleepFunction([this](unsigned us) { sleeps.push_back(us); });
        StartupWindowSteps steps;
        steps.terminate = [this] { terminated = true; };
        app->setWindowSteps(steps);
        app->awakeFromNib();
        settle(*app);
        return app;
    }
    static void settle(TrimwellAppDelegate& app) {
        // Pumps main-queue blocks until preflight is over and no run remains; the result of
        // runUntil is not checked here.
        MainQueue::runUntil([&] { return app.isFinishedPreflight() && app.pendingRuns() == 0; });
    }
    // Answers the first quick-list item with a matching className, or nullptr when none matches.
    static std::shared_ptr<QuickCleanupItem> item(TrimwellAppDelegate& app, const std::string& className) {
        for (auto& i : app.quickListItems())
            if (i->className() == className)
                return i;
        return nullptr;
    }
    static std::vector<std::string> enabledNames(TrimwellAppDelegate& app) {
        std::vector<std::string> names;
        for (auto& i : app.enabledQuickListItems())
            names.push_back(i->className());
        return names;
    }
};

} // namespace

TEST_F(Startup, ChoosesTheFirstVolumeAndSplitsItsUsedSpaceIntoJunkAndOther) {
    home.file(".Trash/old.iso", 3000);
    home.file("Library/Caches/com.example/blob", 500);
    auto app = start();

    EXPECT_FALSE(app->isStartingUp());
    // Volumes keep mount-table order, and the first one, /, is chosen.
    EXPECT_EQ(app->cachedVolumePaths(), (std::vector<std::string>{"/", "/media/x"}));
    EXPECT_TRUE(app->multipleDrivesAvailable());
    EXPECT_EQ(Utils::chosenDrivePath(), "/");
    EXPECT_TRUE(Utils::userChoseStartupDrive());
    EXPECT_TRUE(app->userChoseStartupDrive());
    EXPECT_EQ(app->chosenDriveName(), "/");
    // The name is followed by the formatted total in parentheses.
    EXPECT_EQ(app->chosenDriveNamePlusTotalSpace(), "/ (" + Utils::stringForSize(1'000'000) + ")");
    EXPECT_EQ(app->driveTotalSpace(), 1'000'000u);
    EXPECT_EQ(app->driveFreeSize(), 400'000u);
    EXPECT_EQ(app->driveUsedSize(), 600'000u);
    // Junk is the home's trash plus caches: 3000 + 500 = 3500 bytes.
    EXPECT_EQ(app->driveJunkSize(), 3500u);
    // Other is used minus junk: 600,000 - 3,500 = 596,500.
    EXPECT_EQ(app->driveOtherSize(), 600'000u - 3500u);

    // The bar takes other as its first segment and junk as its second; its third segment stays
    // empty.
    QFTwoBarHorizontalView& bar = app->driveSpaceTwoBarView();
    EXPECT_EQ(bar.total(), 1'000'000u);
    EXPECT_EQ(bar.firstAmount(), app->driveOtherSize());
    EXPECT_EQ(bar.secondAmount(), 3500u);
    EXPECT_EQ(bar.thirdAmount(), 0u);
    EXPECT_EQ(bar.firstColor(), TrimwellAppDelegate::kUsedSpaceColor);
    EXPECT_EQ(bar.secondColor(), TrimwellAppDelegate::kJunkSpaceColor);
    EXPECT_EQ(bar.thirdColor(), TrimwellAppDelegate::kThirdBarColor);
    EXPECT_EQ(app->usedSpaceRoundedView().drawColor(), TrimwellAppDelegate::kUsedSpaceColor);
    EXPECT_EQ(app->junkSpaceRoundedView().drawColor(), TrimwellAppDelegate::kJunkSpaceColor);
    EXPECT_FLOAT_EQ(app->junkSpaceRoundedView().cornerRounding(), 6.0f);
    EXPECT_EQ(volumes.mountInfoReads, 1); // "/" needs no check that it is still mounted

    // A clean moves what it frees out of junk and used space into free space;
    // the other segment stays.
    std::uint64_t other = app->driveOtherSize();
    // The recording presenter answers any confirmation with the default button, so the clean runs
    // without input.
    app->runTrimClicked();
    MainQueue::runUntil([&] { return app->isFinishedRemoving() && app->pendingRuns() == 0; });
    EXPECT_EQ(app->amountRemoved(), 3500u);
    // Freed bytes move into free space: 400,000 + 3,500 = 403,500, and used drops to 596,500, the
    // old other figure, since junk is now 0.
    EXPECT_EQ(app->driveFreeSize(), 403'500u);
    EXPECT_EQ(app->driveUsedSize(), 596'500u);
    EXPECT_EQ(app->driveJunkSize(), 0u);
    EXPECT_EQ(app->driveOtherSize(), other);
    EXPECT_EQ(bar.secondAmount(), 0u);
    EXPECT_FALSE(home.exists(".Trash/old.iso"));
    app->applicationWillTerminate();
}

TEST_F(Startup, AnotherVolumeGetsItsOwnListAndForgetsTheGrants) {
    PlistData bookmark{1, 2, 3};
    UserDefaults::standard().setData("applicationsASBData", bookmark);
    UserDefaults::standard().setData("libraryASBData", bookmark);
    UserDefaults::standard().synchronize();
    auto app = start();
    EXPECT_TRUE(app->applicationsASBData()); // kept while starting up

    // Choosing a non-startup volume clears both stored bookmarks and recomputes the figures for
    // /media/x, whose total is 50,000.
    ASSERT_TRUE(app->selectVolumePath("/media/x"));
    settle(*app);
    EXPECT_EQ(Utils::chosenDrivePath(), "/media/x");
    EXPECT_FALSE(Utils::userChoseStartupDrive());
    EXPECT_FALSE(app->applicationsASBData());
    EXPECT_FALSE(app->libraryASBData());
    EXPECT_EQ(app->driveTotalSpace(), 50'000u);
    auto classes = [&] {
        std::vector<std::string> names;
        for (const auto& item : app->quickListItems())
            names.push_back(item->className());
        return names;
    };
    // This system is newer than 10.15: no shared trash on other volumes.
    EXPECT_EQ(classes(),
              (std::vector<std::string>{"RemoveLargeAppsCleanupItem", "RemoveLanguagesCleanupItem"}));

    // Reporting 10.14.6 puts EmptyTrashCleanupItem at the front of the list for a non-startup
    // volume; selecting the same path again rebuilds the list under the new version.
    SystemVersion::setCurrentForTesting({10, 14, 6});
    ASSERT_TRUE(app->selectVolumePath("/media/x"));
    settle(*app);
    EXPECT_EQ(classes(), (std::vector<std::string>{"EmptyTrashCleanupItem", "RemoveLargeAppsCleanupItem",
                                                   "RemoveLanguagesCleanupItem"}));
    // A path not among the cached volumes is refused with false.
    EXPECT_FALSE(app->selectVolumePath("/media/elsewhere"));
}

TEST_F(Startup, AVolumeGoneBeforeItIsChosenGivesTheErrorAndChangesNothing) {
    auto app = start();
    auto list = app->quickListItems();
    // The mount table changes after start, so the later selection finds /media/x gone.
    volumes.table = line(27, "254:0", "/", "ext4", "/dev/vda"); // /media/x unmounted since
    logLines.clear();
    // Index 1 is /media/x in cached-volume order.
    app->setSelectedVolumeIndex(1);
    app->selectVolume();

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_NE(alerts.shown[0].messageText.find("/media/x"), std::string::npos);
    ASSERT_EQ(logLines.size(), 1u);
    // rfind from position 0 tests a prefix: the log line must begin with this text, whatever error
    // text follows.
    EXPECT_EQ(
        logLines[0].rfind("-[TrimwellAppDelegate selectVolume:] call to attributesOfFileSystemForPath failed "
                          "with error ",
                          0),
        0u);
    EXPECT_EQ(Utils::chosenDrivePath(), "/");
    EXPECT_EQ(app->driveTotalSpace(), 1'000'000u);
    EXPECT_EQ(app->chosenDriveName(), "/");
    // Equal shared pointers show that the list was not rebuilt.
    EXPECT_EQ(app->quickListItems(), list);
}

TEST_F(Startup, UnreadableSizesGiveZeroFiguresWithoutWrapping) {
    // Empty stats leave total and free unknown; used and other stay at 0 instead of wrapping below
    // zero, while junk still counts the 100-byte trash file.
    volumes.stats["/"] = FileSystemStats{};
    home.file(".Trash/a", 100);
    auto app = start();
    EXPECT_EQ(app->driveTotalSpace(), 0u);
    EXPECT_EQ(app->driveUsedSize(), 0u);
    EXPECT_EQ(app->driveJunkSize(), 100u);
    EXPECT_EQ(app->driveOtherSize(), 0u);
}

TEST_F(Startup, LaunchModesNeedTheExactWords) {
    // The first case lists near misses: a leading dash, the wrong case, a trailing space, a
    // shortened word and a double-dash prefix, none of which turns a mode on.
    struct Case {
        std::vector<std::string> arguments;
        bool testing, enableAll, numbers;
    } cases[] = {
        {{"-TestingMode", "testingmode", "TestingMode ", "EnableAll", "--TestingNumbersMode"},
         false,
         false,
         false},
        {{"TestingMode"}, true, false, false},
        {{"EnableAllMode"}, false, true, false},
        {{"TestingNumbersMode", "TestingMode"}, true, false, true},
    };
    // A single controller can see both TestingNumbersMode and TestingMode in one argument list.
    for (const Case& c : cases) {
        sleeps.clear();
        auto app = start(c.arguments);
        EXPECT_EQ(Utils::isInTestingMode(), c.testing) << c.arguments[0];
        EXPECT_EQ(Utils::isInEnableAllMode(), c.enableAll) << c.arguments[0];
        EXPECT_EQ(Utils::isInTestingNumbersMode(), c.numbers) << c.arguments[0];
        // Only EnableAllMode sleeps, once, for 5,000,000 microseconds.
        EXPECT_EQ(sleeps, c.enableAll ? std::vector<unsigned>{5'000'000} : std::vector<unsigned>{});
        // The flags are process-wide, so each case clears them before the next start.
        Utils::setIsInTestingMode(false);
        Utils::setIsInEnableAllMode(false);
        Utils::setIsInTestingNumbersMode(false);
    }
}

// Three runs in turn: the first changes settings and terminates normally, the second changes them
// again but is dropped without termination, and the third checks which changes were kept.
TEST_F(Startup, PreferencesAreSavedOnlyAtNormalTermination) {
    home.file("Downloads/big.dmg", 10);
    home.file(".Trash/x", 10);
    {
        auto first = start();
        EXPECT_FALSE(item(*first, "RemoveDownloadsCleanupItem")->enabled()); // off until switched on
        item(*first, "RemoveDownloadsCleanupItem")->setEnabled(true);
        first->setSkipSysLogs(true);
        // Normal termination writes the enabled list and skipSysLogs to disk.
        first->applicationWillTerminate();
    }
    {
        auto second = start();
        EXPECT_TRUE(second->skipSysLogs());
        EXPECT_TRUE(item(*second, "RemoveDownloadsCleanupItem")->enabled());
        item(*second, "RemoveDownloadsCleanupItem")->setEnabled(false);
        item(*second, "EmptyTrashCleanupItem")->setEnabled(false);
        // Killed: no termination.
    }
    // The second run's changes were never saved, so the third sees the first run's state with both
    // categories on.
    auto third = start();
    EXPECT_TRUE(item(*third, "RemoveDownloadsCleanupItem")->enabled());
    EXPECT_TRUE(item(*third, "EmptyTrashCleanupItem")->enabled());
    // Only the items switched on are listed, in quick-list order.
    EXPECT_EQ(enabledNames(*third),
              (std::vector<std::string>{"EmptyTrashCleanupItem", "RemoveDownloadsCleanupItem"}));
}

TEST_F(Startup, StoredValuesOfTheWrongTypeReadAsAbsent) {
    UserDefaults& d = UserDefaults::standard();
    // Every key below is stored with a type other than the one the controller reads it as.
    d.setString("skipSysLogs", "YES");
    d.setString("didPromptSignupForNewsletter", "true");
    d.setString("enabledQuickCleanupItemClassNames", "RemoveDownloadsCleanupItem");
    d.setString("libraryASBData", "not data");
    // This one is real data, yet it still reads as absent because libraryASBData does not hold
    // data.
    d.setData("applicationsASBData", PlistData{9});
    d.synchronize();
    home.file("Downloads/a", 10);
    home.file(".Trash/b", 10);
    auto app = start();
    EXPECT_FALSE(app->skipSysLogs());
    EXPECT_FALSE(app->didPromptSignupForNewsletter());
    // A missing Library bookmark forgets the Applications bookmark too.
    EXPECT_FALSE(app->applicationsASBData());
    EXPECT_FALSE(app->libraryASBData());
    // No readable saved list: each category's own default.
    EXPECT_TRUE(item(*app, "EmptyTrashCleanupItem")->enabled());
    EXPECT_FALSE(item(*app, "RemoveDownloadsCleanupItem")->enabled());

    // Termination removes bookmarks that are none and stores proper types.
    app->applicationWillTerminate();
    // Resetting forces the saved file to be read again.
    UserDefaults::resetStandardForTesting();
    EXPECT_FALSE(UserDefaults::standard().objectForKey("applicationsASBData"));
    // skipSysLogs is now stored as a real boolean false in place of the earlier string.
    EXPECT_EQ(UserDefaults::standard().optionalBoolForKey("skipSysLogs"), false);
}

TEST_F(Startup, WithoutAHomeFolderTheAlertEndsTheRunBeforeAnyVolume) {
    // An empty home path must stop start-up; this test calls awakeFromNib directly rather than
    // through start, so there is no settle.
    UserDatabase::setHomeDirectoryForTesting("");
    auto app = std::make_unique<TrimwellAppDelegate>(alerts);
    app->setVolumeSources(volumes);
    StartupWindowSteps steps;
    steps.terminate = [this] { terminated = true; };
    app->setWindowSteps(steps);
    app->awakeFromNib();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, "Home Folder");
    EXPECT_EQ(alerts.shown[0].defaultButton, "Quit");
    EXPECT_EQ(alerts.shown[0].informativeText.rfind(
                  "Trimwell was unable to get the path to the home folder.\n\n", 0),
              0u);
    // The Quit answer leads straight to the terminate step.
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(app->cachedVolumePaths().empty());
    // No mount-table read: the run ends before any volume is looked at.
    EXPECT_EQ(volumes.mountInfoReads, 0);
}

TEST_F(Startup, ReadyForUserOncePerProcess) {
    auto app = start();
    app->applicationDidFinishLaunching();
    // drain answers how many main-queue blocks it ran; once the one queued step has run, a further
    // appIsReadyForUser queues nothing.
    EXPECT_EQ(MainQueue::drain(), 1); // the invitation step
    app->appIsReadyForUser();
    EXPECT_EQ(MainQueue::drain(), 0);
}
