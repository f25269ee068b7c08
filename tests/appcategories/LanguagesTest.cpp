/*
 * Tests the languages tree nodes, the languages window and the remove-languages cleanup item.
 * Nodes are built by hand with leaf, or by the item from fixture application bundles on the volume
 * that CategoryEnvironment supplies for each test. RecordingHelper takes the place of the helper
 * connection: it really deletes each folder it is sent, so checks made after runRemove see the
 * file system change, and its sent list gives the order. LanguagesCategory sets the preferred
 * languages to fr-CA then en, and lays out bundles whose localisation folders decide which are
 * kept and which are offered.
 */
#include "AppBundleFixture.h"
#include "CategoryTestSupport.h"
#include "FileTree.h"
#include "categories/LanguagesItem.h"
#include "categories/RemoveLanguagesCleanupItem.h"
#include "windows/RemoveLanguagesWindowController.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {
// A node with no children, whose size is its own.
LanguagesItem::Ptr leaf(const std::string& name, std::uint64_t size) {
    auto node = std::make_shared<LanguagesItem>();
    node->setName(name);
    node->setSize(size);
    return node;
}

// Stands in for the helper's client: removes each folder it is sent, as the
// helper does, and records the order.
class RecordingHelper : public HelperToolAccess {
  public:
    // The flag decides whether the item can remove anything; the unconnected case lists its nodes
    // unchecked.
    explicit RecordingHelper(bool connected) : m_connected(connected) {}
    bool isConnectedToHelper() override { return m_connected; }
    void sendMessageToRemoveFolderPathSync(const std::string& path) override {
        // Recorded before removal, so the order holds even if a folder is already gone.
        sent.push_back(path);
        FileTree::removeTree(path);
    }
    std::vector<std::string> sent;

  private:
    bool m_connected;
};

// A minimal Info.plist whose name and executable are the same string.
PlistDict app(const std::string& identifier, const std::string& name) {
    return {{"CFBundleIdentifier", identifier}, {"CFBundleName", name}, {"CFBundleExecutable", name}};
}

std::vector<std::string> names(const std::vector<LanguagesItem::Ptr>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n->name());
    return out;
}
} // namespace

TEST(LanguagesItem, ParentFollowsChildrenAndChildrenFollowParent) {
    auto parent = std::make_shared<LanguagesItem>();
    EXPECT_EQ(parent->removeState(), 1); // no children reads as on
    EXPECT_EQ(parent->size(), 0u);
    auto a = leaf("a", 10), b = leaf("b", 20), c = leaf("c", 30);
    parent->setChildren({a, b, c});
    // The parent's size is the sum of its children: 10 + 20 + 30 = 60.
    EXPECT_EQ(parent->size(), 60u);
    std::vector<std::int32_t> heard;
    parent->addObserver("removeState", [&](Observable&, const std::string&, const Value&, const Value& v) {
        heard.push_back(std::get<std::int32_t>(v));
    });

    b->setRemoveState(0);
    // One child off and two on reads as mixed, -1; only the checked ones count toward removal: 10
    // + 30 = 40.
    EXPECT_EQ(parent->removeState(), -1);
    EXPECT_EQ(parent->sizeOfChildrenToRemove(), 40u);
    a->setRemoveState(0);
    c->setRemoveState(0);
    EXPECT_EQ(parent->removeState(), 0);
    EXPECT_EQ(parent->sizeOfChildrenToRemove(), 0u);
    // Setting the parent pushes the state down to every child.
    parent->setRemoveState(1);
    for (const auto& child : {a, b, c})
        EXPECT_EQ(child->removeState(), 1);
    EXPECT_EQ(parent->removeState(), 1);
    // The observer heard the mixed state first, when b was turned off, and ended on 1.
    EXPECT_EQ(heard.front(), -1);
    EXPECT_EQ(heard.back(), 1);

    // A copy shares the children and follows them too.
    auto copy = parent->copy();
    a->setRemoveState(0);
    EXPECT_EQ(copy->removeState(), -1);
    EXPECT_EQ(parent->removeState(), -1);
    // Replaced children are no longer heard.
    parent->setChildren({c});
    a->setRemoveState(1);
    b->setRemoveState(0);
    // After the replacement, only c, still on, decides the parent's state, so changes to a and b
    // leave it at 1.
    EXPECT_EQ(parent->removeState(), 1);
}

TEST(LanguagesWindow, SortsBySizeChecksAllAndResortsChildren) {
    auto big = std::make_shared<LanguagesItem>();
    big->setName("Big");
    auto small = std::make_shared<LanguagesItem>();
    small->setName("Small");
    big->setChildren({leaf("Alpha", 5), leaf("Zulu", 500)});
    small->setChildren({leaf("Mid", 50)});
    RemoveLanguagesWindowController window;
    // Given small then big, the items are sorted by size, largest first: Big at 505 ahead of Small
    // at 50, and Zulu at 500 ahead of Alpha at 5.
    window.setLanguagesItems({small, big});
    EXPECT_EQ(names(window.languagesItems()), (std::vector<std::string>{"Big", "Small"}));
    EXPECT_EQ(names(big->children()), (std::vector<std::string>{"Zulu", "Alpha"}));

    // Sorting by name, ascending, also re-sorts each item's children.
    window.outlineViewDidClickTableColumn({RemoveLanguagesWindowController::SortDescriptor::Key::Name, true});
    EXPECT_EQ(names(big->children()), (std::vector<std::string>{"Alpha", "Zulu"}));

    big->children()[0]->setRemoveState(0);
    // Only a node with children may show the mixed state.
    EXPECT_TRUE(RemoveLanguagesWindowController::allowsMixedState(*big));
    EXPECT_FALSE(RemoveLanguagesWindowController::allowsMixedState(*big->children()[0]));
    window.selectAction(RemoveLanguagesWindowController::kCheckAllTag);
    EXPECT_EQ(big->removeState(), 1);
    EXPECT_EQ(big->children()[0]->removeState(), 1);
    window.selectAction(RemoveLanguagesWindowController::kUncheckAllTag);
    EXPECT_EQ(small->children()[0]->removeState(), 0);
    // Tag 7 leaves Small off, as uncheck-all set it.
    window.selectAction(7);
    EXPECT_EQ(small->removeState(), 0);

    // With no plugin installed, the check boxes are hidden.
    window.setIsPluginInstalled(false);
    EXPECT_TRUE(window.isCheckBoxColumnHidden());
    window.setIsPluginInstalled(true);
    EXPECT_FALSE(window.showsPluginNotice());
}

class LanguagesCategory : public ::testing::Test {
  protected:
    void SetUp() override {
        UserDefaults::standard().setStringArray("AppleLanguages", {"fr-CA", "en"});
        auto& v = env.volume();
        // en, Base, fr, fr_CA and en_GB are kept for the preferred fr and English; de, zh-Hans and
        // the dangling ja link are offered.
        editor = AppBundleFixture::make(v, "Editor.app", app("com.example.editor", "Editor"),
                                        AppBundleFixture::Plist::Binary,
                                        {{"en", 100},
                                         {"Base", 100},
                                         {"fr", 100},
                                         {"fr_CA", 100},
                                         {"de", 200},
                                         {"zh-Hans", 300},
                                         {"en_GB", 50}});
        // The link points nowhere, so ja is listed with size 0.
        v.link("Editor.app/Contents/Resources/ja.lproj", "/nonexistent");
        // Only kept languages: no node.
        AppBundleFixture::make(v, "Kept.app", app("com.example.kept", "Kept"), AppBundleFixture::Plist::XML,
                               {{"en", 10}, {"Base", 10}, {"fr", 10}});
        // Of the bundles holding only "it", the tests expect only Tools/Named.app to be listed,
        // under its CFBundleName; the others, including one whose display name is a number and one
        // with no identifier, are expected to be left out.
        PlistDict noDisplay = app("com.example.named", "Named Tool");
        AppBundleFixture::make(v, "Tools/Named.app", noDisplay, AppBundleFixture::Plist::XML, {{"it", 70}});
        PlistDict odd = app("com.example.odd", "Odd");
        odd["CFBundleDisplayName"] = 42;
        AppBundleFixture::make(v, "Odd.app", odd, AppBundleFixture::Plist::XML, {{"it", 70}});
        AppBundleFixture::make(v, "Word.app", app("com.microsoft.Word", "Word"), AppBundleFixture::Plist::XML,
                               {{"it", 70}});
        AppBundleFixture::make(v, "NoId.app", {{"CFBundleName", "NoId"}}, AppBundleFixture::Plist::XML,
                               {{"it", 70}});
        AppBundleFixture::make(v, "Mail.app", app("com.apple.mail", "Mail"), AppBundleFixture::Plist::XML,
                               {{"it", 70}});
    }

    CategoryEnvironment env;
    std::string editor;
};

TEST_F(LanguagesCategory, OffersOnlyUnneededLocalizationsOfEligibleApplications) {
    auto helper = std::make_shared<RecordingHelper>(true);
    HelperToolAccess::setSharedSource([helper] { return helper; });
    RemoveLanguagesCleanupItem item;
    // "fr-CA" yields the language code "fr".
    EXPECT_EQ(item.preferredLanguageCode(), "fr");
    EXPECT_EQ(item.englishLanguageCode(), "en");
    item.runPreflight();

    auto nodes = item.languagesItems();
    ASSERT_EQ(names(nodes), (std::vector<std::string>{"Editor", "Named Tool"}));
    auto children = nodes[0]->children();
    std::vector<std::string> urls;
    for (const auto& c : children)
        urls.push_back(c->url().substr(editor.size()));
    // Editor offers its unneeded folders in name order, not size order.
    EXPECT_EQ(urls, (std::vector<std::string>{"/Contents/Resources/de.lproj", "/Contents/Resources/ja.lproj",
                                              "/Contents/Resources/zh-Hans.lproj"}));
    EXPECT_EQ(children[1]->size(), 0u); // listed without a folder
    EXPECT_EQ(children[2]->size(), 300u);
    EXPECT_TRUE(children[0]->showRevealIcon());
    EXPECT_EQ(nodes[0]->removeState(), 1);
    // 200 (de) + 0 (ja) + 300 (zh-Hans) from Editor, plus 70 (it) from Named Tool.
    EXPECT_EQ(item.preflightSize(), 500u + 70u);
    EXPECT_FALSE(item.isRunningPreflight());

    // Removal goes to the helper, one folder at a time, chosen ones only.
    children[0]->setRemoveState(0);
    // With de unchecked, the helper is sent ja, zh-Hans and Named's it, in that order, and de
    // stays on disk.
    item.runRemove();
    EXPECT_EQ(helper->sent, (std::vector<std::string>{children[1]->url(), children[2]->url(),
                                                      nodes[1]->children()[0]->url()}));
    EXPECT_TRUE(env.volume().exists("Editor.app/Contents/Resources/de.lproj"));
    EXPECT_FALSE(env.volume().exists("Editor.app/Contents/Resources/zh-Hans.lproj"));
    // Freed 0 + 300 + 70 = 370 bytes.
    EXPECT_EQ(item.removedSize(), 370u);
    EXPECT_EQ(item.removalProgress(), 2u);
}

TEST_F(LanguagesCategory, WithoutHelperListsUncheckedAndConfigurationDisables) {
    HelperToolAccess::setSharedSource([] { return std::make_shared<RecordingHelper>(false); });
    ScriptedPresenter presenter;
    bool sawHiddenBoxes = false;
    presenter.script = [&](ConfigurationWindowController& wc) {
        sawHiddenBoxes = static_cast<RemoveLanguagesWindowController&>(wc).isCheckBoxColumnHidden();
    };
    ConfigurationWindowPresenter::setShared(&presenter);
    RemoveLanguagesCleanupItem item;
    item.runPreflight();
    ASSERT_FALSE(item.languagesItems().empty());
    for (const auto& node : item.languagesItems())
        EXPECT_EQ(node->removeState(), 0);
    EXPECT_EQ(item.preflightSize(), 570u); // measured all the same
    // The presenter runs the script, which sees the check boxes hidden, then presses OK; without a
    // helper the item stays disabled.
    item.setEnabled(true);                 // opens the window
    EXPECT_TRUE(sawHiddenBoxes);
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"present RemoveLanguages", "end RemoveLanguages"}));
    EXPECT_FALSE(item.enabled());
}

TEST_F(LanguagesCategory, SwitchIsStoredAtOnceAndRescanDoesNotDuplicate) {
    auto helper = std::make_shared<RecordingHelper>(true);
    HelperToolAccess::setSharedSource([helper] { return helper; });
    RemoveLanguagesCleanupItem item;
    // The switch is written at once: a fresh UserDefaults reading the same folder already sees
    // false.
    item.setOptionalEnabled(false);
    UserDefaults reread(UserDefaults::kApplicationDomain, UserDefaults::defaultFolder());
    EXPECT_EQ(reread.optionalBoolForKey(RemoveLanguagesCleanupItem::kTurnedOnKey), false);
    item.setOptionalEnabled(true);
    item.runPreflight();
    // A second preflight replaces the first one's results rather than adding to them, so there are
    // still 2 nodes and 570 bytes.
    item.runPreflight();
    EXPECT_EQ(item.languagesItems().size(), 2u);
    EXPECT_EQ(item.preflightSize(), 570u);
}

TEST(LanguagesCategoryTestingNumbers, ReportsFixedSizeWithoutScanning) {
    CategoryEnvironment env;
    Utils::setIsInTestingNumbersMode(true);
    RemoveLanguagesCleanupItem item;
    item.runPreflight();
    // Turned off before the checks, so the mode does not carry over into later tests.
    Utils::setIsInTestingNumbersMode(false);
    EXPECT_EQ(item.preflightSize(), 384000000u);
    EXPECT_TRUE(item.enabled());
}
