/*
 * Exercises four cleanup categories through the shared fixture: the trash, the Downloads folder,
 * mail attachment downloads and device software update folders. Each test builds files under the
 * fixture home and scans the item on a worker thread. It then checks the measured size and the
 * enabled and disabled state, and most tests go on to remove and check what stayed on disk. Reveal
 * actions are checked through the workspace calls the fixture records, so nothing is actually
 * opened.
 */
#include "CategoryFixture.h"
#include "categories/EmptyTrashCleanupItem.h"
#include "categories/RemoveDownloadsCleanupItem.h"
#include "categories/RemoveMailDownloadsCleanupItem.h"
#include "categories/RemoveiOSUpdatesCleanupItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Only the tail of the help link is compared, so the host part of the URL can vary without
// breaking the tests.
const char* kHelpAnchor = "/support/faq/#How_do_get_Mail_Downloads_to_wo";

// The size check comes first so the subtraction cannot wrap around when the suffix is longer than
// the text.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

using EmptyTrash = CategoryFixture;

TEST_F(EmptyTrash, MeasuresAndRemovesEverythingButHiddenEntries) {
    // Names with spaces, a newline and non-UTF-8 bytes check that paths are treated as raw bytes;
    // hidden entries are left out both at the top and inside subfolders.
    home.file(".Trash/report final.pdf", 1000);
    home.file(".Trash/photos\nnew/a.jpg", 300);
    home.file(".Trash/photos\nnew/.hidden", 7000);
    home.file(".Trash/\xff\xfe-bytes", 20);
    home.file(".Trash/.DS_Store", 5000);
    // A link to the home root, measured and removed as a link in its own right.
    home.link(".Trash/link to home", home.root());

    EXPECT_EQ(EmptyTrashCleanupItem::getTrashPath(), home.path(".Trash"));
    EmptyTrashCleanupItem trash;
    scan(trash);
    EXPECT_FALSE(trash.needsToShowUrlLink());
    // A symbolic link's own size as lstat reports it is the length of its target path, here the
    // home root string; a root of 20 characters gives 1000 + 300 + 20 + 20 = 1340.
    EXPECT_EQ(trash.preflightSize(), 1000u + 300u + 20u + std::string(home.root()).size());
    EXPECT_TRUE(trash.enabled());

    remove(trash);
    // .DS_Store at the top level is skipped by the scan and by removal alike.
    EXPECT_TRUE(home.exists(".Trash/.DS_Store"));
    EXPECT_FALSE(home.exists(".Trash/report final.pdf"));
    EXPECT_FALSE(home.exists(".Trash/photos\nnew"));
    EXPECT_FALSE(home.exists(".Trash/link to home"));
    EXPECT_TRUE(home.exists(".Trash")); // the link was removed, never followed
    // Removal must report exactly what the scan measured.
    EXPECT_EQ(trash.removedSize(), trash.preflightSize());
}

TEST_F(EmptyTrash, AMissingTrashShowsTheHelpLinkAndEndsDisabled) {
    EmptyTrashCleanupItem trash;
    scan(trash);
    // The fixture home has no .Trash folder here, so the item asks to show the help link.
    EXPECT_TRUE(trash.needsToShowUrlLink());
    RichText link = trash.urlLink();
    EXPECT_EQ(link.text, localized("LearnHowToEnable"));
    // ASSERT stops the test before an empty attribute list is indexed.
    ASSERT_FALSE(link.attributes.empty());
    EXPECT_TRUE(endsWith(link.attributes[0].name, kHelpAnchor)) << link.attributes[0].name;
    // Nothing measured, so the scan end switches the item off and marks it disabled.
    EXPECT_EQ(trash.preflightSize(), 0u);
    EXPECT_TRUE(trash.isDisabled());
    EXPECT_FALSE(trash.enabled());
}

TEST_F(EmptyTrash, ATrashThatCannotBeListedIsNotAccessible) {
    home.file(".Trash/a", 10);
    ::chmod(home.path(".Trash").c_str(), 0);
    // Permission bits do not stop root, so the check runs in a child without privileges and its
    // exit status carries the answer.
    int status = runAsUnprivilegedChild([] { return EmptyTrashCleanupItem::isTrashAccessible() ? 1 : 0; });
    EXPECT_EQ(status, 0);
    ::chmod(home.path(".Trash").c_str(), 0755);
    // Once the folder is listable again the check passes in this process too.
    EXPECT_TRUE(EmptyTrashCleanupItem::isTrashAccessible());
    // Before 10.14 nothing is checked.
    SystemVersion::setCurrentForTesting({10, 13, 6});
    ::rmdir(home.path(".Trash/a").c_str());
    // The version override is undone by the fixture's TearDown.
    EXPECT_TRUE(EmptyTrashCleanupItem::isTrashAccessible());
}

TEST_F(EmptyTrash, OnAnotherVolumeEmptiesItsSharedTrash) {
    TempTree volume;
    volume.file(".Trashes/501/old.zip", 4096);
    // With a non-startup volume chosen, the trash is that volume's shared .Trashes folder, and the
    // scan counts everything below it, per-user subfolder included.
    Utils::setUserChoseStartupDrive(false);
    Utils::setChosenDrivePath(volume.root());
    EXPECT_EQ(EmptyTrashCleanupItem::getTrashPath(), volume.path(".Trashes"));
    EmptyTrashCleanupItem trash;
    scan(trash);
    EXPECT_EQ(trash.preflightSize(), 4096u);
}

TEST_F(EmptyTrash, TestingNumbersModeTouchesNothing) {
    // The fixed kTestingSize is reported without reading the disk, and the missing trash brings no
    // help link.
    Utils::setIsInTestingNumbersMode(true);
    EmptyTrashCleanupItem trash; // no trash folder at all
    scan(trash);
    EXPECT_EQ(trash.preflightSize(), EmptyTrashCleanupItem::kTestingSize);
    EXPECT_FALSE(trash.needsToShowUrlLink());
    EXPECT_TRUE(trash.urlLink().text.empty());
    EXPECT_TRUE(trash.enabled());
}

using Downloads = CategoryFixture;

TEST_F(Downloads, StaysOffAfterFindingFilesAndSparesDownloadsInProgress) {
    home.file("Downloads/installer.dmg", 5000);
    home.file("Downloads/movie.mp4.download/part", 9000);
    home.file("Downloads/notes.txt.download", 30);
    home.file("Downloads/.localized", 10);
    RemoveDownloadsCleanupItem downloads;
    // Downloads starts switched off and stays off even after a scan finds files, yet it is not
    // marked disabled.
    EXPECT_FALSE(downloads.enabled());
    EXPECT_TRUE(downloads.hasRevealButton());
    scan(downloads);
    // Only installer.dmg counts: the .download folder and file are in-progress downloads and
    // .localized is hidden.
    EXPECT_EQ(downloads.preflightSize(), 5000u);
    EXPECT_FALSE(downloads.enabled());
    EXPECT_FALSE(downloads.isDisabled());

    remove(downloads);
    EXPECT_FALSE(home.exists("Downloads/installer.dmg"));
    EXPECT_TRUE(home.exists("Downloads/movie.mp4.download/part"));
    EXPECT_TRUE(home.exists("Downloads/notes.txt.download"));
    EXPECT_TRUE(home.exists("Downloads/.localized"));

    // Downloads is revealed by opening a file URL built from the home root, not by a file path.
    downloads.revealFolderInFinder();
    ASSERT_EQ(workspaceCalls.size(), 1u);
    EXPECT_EQ(workspaceCalls[0].first, Workspace::Action::OpenURL);
    EXPECT_EQ(workspaceCalls[0].second, "file://" + home.root() + "/Downloads");
}

using MailDownloads = CategoryFixture;

TEST_F(MailDownloads, ChecksTheMailDataFolderAndMeasuresTheAttachments) {
    // The attachments sit under the mail container's Data folder; whether Library/Mail exists
    // decides only the help link.
    const std::string folder = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
    home.file(folder + "/E1A2/invoice.pdf", 777);
    home.file(folder + "/pending.download/x", 50);

    RemoveMailDownloadsCleanupItem mail;
    scan(mail); // no Library/Mail yet: the link shows, the scan still measures
    EXPECT_TRUE(mail.needsToShowUrlLink());
    EXPECT_TRUE(endsWith(mail.urlLink().attributes.at(0).name, kHelpAnchor));
    // 777 bytes, because the pending .download folder is left out.
    EXPECT_EQ(mail.preflightSize(), 777u);

    home.folder("Library/Mail/V10");
    // A fresh item scans again now that Library/Mail/V10 exists.
    RemoveMailDownloadsCleanupItem readable;
    scan(readable);
    EXPECT_FALSE(readable.needsToShowUrlLink());
    remove(readable);
    EXPECT_FALSE(home.exists(folder + "/E1A2"));
    EXPECT_TRUE(home.exists(folder + "/pending.download/x"));

    readable.revealFolderInFinder();
    ASSERT_EQ(workspaceCalls.size(), 1u);
    // Unlike Downloads, the mail folder is revealed with OpenFile on its plain path.
    EXPECT_EQ(workspaceCalls[0].first, Workspace::Action::OpenFile);
    EXPECT_EQ(workspaceCalls[0].second, home.path(folder));
}

using DeviceUpdates = CategoryFixture;

TEST_F(DeviceUpdates, ListsTheThreeFoldersOneLevelDeepWithoutDSStoreOrDownloads) {
    home.file("Library/iTunes/iPhone Software Updates/iPhone15,2_17.1_Restore.ipsw", 6000);
    home.file("Library/iTunes/iPhone Software Updates/.DS_Store", 100);
    home.file("Library/iTunes/iPhone Software Updates/.partial", 40); // hidden, yet counted
    home.file("Library/iTunes/iPhone Software Updates/next.ipsw.download", 999);
    home.file("Library/iTunes/iPad Software Updates/bundle/a", 300);
    home.file("Library/iTunes/iPad Software Updates/bundle/.b", 11);
    home.file("Library/iTunes/iPod Software Updates/iPod.ipsw", 5);

    RemoveiOSUpdatesCleanupItem updates;
    std::vector<std::uint64_t> sizes;
    // Records every preflightSize assignment, to show the value is reset to 0 when the scan starts
    // and set once with the total rather than per folder.
    updates.addObserver("preflightSize", [&](Observable&, const std::string&, const Value&, const Value& n) {
        sizes.push_back(valueAsUInt64(n));
    });
    scan(updates);
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{0, 6000 + 40 + 300 + 5})); // reset, then the total once
    // Four entries: the .ipsw, .partial, the iPad bundle folder taken whole and iPod.ipsw;
    // .DS_Store and the .download file are excluded.
    EXPECT_EQ(updates.pathsToRemove().size(), 4u);
    EXPECT_EQ(updates.preflightProgressMax(), 4u);
    EXPECT_EQ(updates.preflightProgress(), 4u);
    // This item keeps no per-path size map from its scan.
    EXPECT_TRUE(updates.savedPathsToSizeFromPreflight().empty());

    // Between scan and removal one update grows and another goes away.
    home.file("Library/iTunes/iPhone Software Updates/iPhone15,2_17.1_Restore.ipsw", 8000);
    ::unlink(home.path("Library/iTunes/iPod Software Updates/iPod.ipsw").c_str());
    remove(updates);
    // Removal measures each path as it deletes it: the grown file counts 8000, the vanished one
    // adds nothing and no step, giving 8000 + 40 + 300 = 8340 over 3 steps.
    EXPECT_EQ(updates.removedSize(), 8000u + 40 + 300);
    EXPECT_EQ(updates.removalProgress(), 3u);
    EXPECT_TRUE(updates.removalFinished());
    EXPECT_TRUE(home.exists("Library/iTunes/iPhone Software Updates/.DS_Store"));
    EXPECT_TRUE(home.exists("Library/iTunes/iPhone Software Updates/next.ipsw.download"));
    EXPECT_FALSE(home.exists("Library/iTunes/iPad Software Updates/bundle"));

    updates.revealFolderInFinder();
    ASSERT_EQ(workspaceCalls.size(), 1u);
    // The reveal opens the parent iTunes folder, trailing slash included, rather than any one
    // update folder.
    EXPECT_EQ(workspaceCalls[0].second, home.path("Library/iTunes/"));
}

TEST_F(DeviceUpdates, TestingModeCountsButDeletesNothing) {
    home.file("Library/iTunes/iPhone Software Updates/a.ipsw", 70);
    RemoveiOSUpdatesCleanupItem updates;
    scan(updates);
    // Testing mode is switched on only after the scan, so the measured 70 bytes are still reported
    // as removed while the file stays.
    Utils::setIsInTestingMode(true);
    remove(updates);
    EXPECT_EQ(updates.removedSize(), 70u);
    EXPECT_TRUE(home.exists("Library/iTunes/iPhone Software Updates/a.ipsw"));
}

TEST_F(DeviceUpdates, NoUpdateFoldersLeaveTheItemDisabled) {
    RemoveiOSUpdatesCleanupItem updates;
    // No update folders exist at all, so the empty scan leaves the item disabled.
    scan(updates);
    EXPECT_EQ(updates.preflightSize(), 0u);
    EXPECT_TRUE(updates.isDisabled());
    EXPECT_FALSE(updates.enabled());
}
