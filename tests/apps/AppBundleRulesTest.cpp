/*
 * One table-driven test checks, for each bundle, whether the rules allow deleting it and modifying
 * it, judged from its identifier and its folder path.
 */
#include "engine/AppBundleRules.h"
#include "AppBundleFixture.h"
#include "Bundle.h"

#include <gtest/gtest.h>
#include <optional>

TEST(AppBundleRules, DecideDeletionAndModificationByIdentifierAndPath) {
    struct Case {
        const char* folder;
        std::optional<std::string> identifier;
        bool okToDelete;
        bool okToModify;
    };
    // The rows show several rules. A bundle without an identifier may be deleted but not modified.
    // The com.apple prefix is a plain text match, so com.applesauce is refused too. This app's own
    // identifier blocks deletion only in exact case. Some vendor identifiers block modification
    // whatever their case, while the Pacifist one matches only exactly. The manager folder blocks
    // deletion only with its exact capitalisation.
    const Case cases[] = {
        {"Plain.app", "com.example.plain", true, true},
        {"NoId.app", std::nullopt, true, false},
        {"Safari.app", "com.apple.Safari", false, false},
        {"AppleLike.app", "com.applesauce.tool", false, false}, // the prefix test is on text only
        {"Trimwell.app", "com.quillfensoftware.trimwell", false, true},
        {"TrimwellCase.app", "com.quillfensoftware.Trimwell", true, true},
        {"Word.app", "com.Microsoft.Word", true, false},
        {"Teams.app", "com.MICROSOFT.teams2", true, false},
        {"Speed.app", "com.yazsoft.SpeedDownload", true, false},
        {"Pacifist.app", "com.charlessoft.pacifist", true, false},
        {"PacifistCase.app", "com.charlessoft.Pacifist", true, true},
        {"Adobe Application Manager/Setup.app", "com.adobe.setup", false, true},
        {"adobe application manager/Setup.app", "com.adobe.setup", true, true},
        {"Adobe Application Manager/Apple.app", "com.apple.x", false, false},
    };
    // All bundles share one temporary tree. Each row gets its own folder, so the rows do not
    // interfere.
    TempTree tree;
    for (const auto& c : cases) {
        PlistDict info;
        if (c.identifier)
            info["CFBundleIdentifier"] = *c.identifier;
        auto bundle = Bundle::bundleWithPath(AppBundleFixture::make(tree, c.folder, info));
        ASSERT_TRUE(bundle);
        EXPECT_EQ(AppBundleRules::isAppBundleOKToDelete(*bundle), c.okToDelete) << c.folder;
        EXPECT_EQ(AppBundleRules::isAppBundleOKToModify(*bundle), c.okToModify) << c.folder;
    }
}
