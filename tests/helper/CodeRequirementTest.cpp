/*
 * Checks the requirement language that decides which signed code is admitted. It covers which
 * signing records satisfy the protocol's requirements A, B and C, and how operator precedence,
 * negation, strings, comments and certificate indices evaluate. Malformed texts must compile to
 * nothing and never be satisfied. A signing record must be read from an embedded property list,
 * with bad records refused.
 */
#include "CodeRequirement.h"
#include "HelperProtocol.h"

#include <gtest/gtest.h>

namespace {

using HelperProtocol::kApplicationIdentifier;
using HelperProtocol::kTeamIdentifier;

// Certificate field keys as requirement texts name them; the fixtures mark a certificate as
// carrying one by mapping it to an empty value.
const std::string kMacAppStore = "field.1.2.840.113635.100.6.1.9";
const std::string kDeveloperIdIntermediate = "field.1.2.840.113635.100.6.2.6";
const std::string kDeveloperIdApplication = "field.1.2.840.113635.100.6.1.13";

// An anchored two-certificate chain: the leaf names the team and carries the application field,
// the second certificate the intermediate field.
CodeSigningInfo developerId(const std::string& identifier, const std::string& team) {
    CodeSigningInfo code;
    code.identifier = identifier;
    code.teamIdentifier = team;
    code.anchored = true;
    code.certificates = {{{"subject.OU", team}, {kDeveloperIdApplication, ""}},
                         {{kDeveloperIdIntermediate, ""}}};
    return code;
}

// An anchored one-certificate chain with only the store field and no team.
CodeSigningInfo appStore(const std::string& identifier) {
    CodeSigningInfo code;
    code.identifier = identifier;
    code.anchored = true;
    code.certificates = {{{kMacAppStore, ""}}};
    return code;
}

} // namespace

TEST(CodeRequirement, AdmitsOnlyTheApplicationOfTheTeam) {
    CodeSigningInfo unanchored = developerId(kApplicationIdentifier, kTeamIdentifier);
    unanchored.anchored = false;
    // The leaf names the team but neither Developer ID field is present.
    CodeSigningInfo teamWithoutDeveloperIdChain = developerId(kApplicationIdentifier, kTeamIdentifier);
    teamWithoutDeveloperIdChain.certificates = {{{"subject.OU", kTeamIdentifier}}};
    CodeSigningInfo noChain = developerId(kApplicationIdentifier, kTeamIdentifier);
    noChain.certificates.clear();

    struct Case {
        const char* name;
        CodeSigningInfo code;
        bool a, b;
    } cases[] = {
        {"Developer ID build", developerId(kApplicationIdentifier, kTeamIdentifier), true, true},
        {"Mac App Store build", appStore(kApplicationIdentifier), false, true},
        {"team certificate without the Developer ID fields", teamWithoutDeveloperIdChain, true, false},
        {"another team", developerId(kApplicationIdentifier, "Z9Z9Z9Z9Z9"), false, false},
        {"another identifier of the team", developerId("com.quillfensoftware.other", kTeamIdentifier), false,
         false},
        {"store build of another program", appStore("com.example.other"), false, false},
        {"not anchored", unanchored, false, false},
        {"no certificates", noChain, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(satisfiesRequirement(c.code, HelperProtocol::kRequirementA), c.a) << c.name;
        EXPECT_EQ(satisfiesRequirement(c.code, HelperProtocol::kRequirementB), c.b) << c.name;
    }
}

TEST(CodeRequirement, RequirementCNamesItsIdentifier) {
    // requirementC is built from an identifier; either build kind of that identifier passes,
    // another identifier of the same team does not.
    auto helper = HelperProtocol::requirementC(HelperProtocol::kHelperLabel);
    EXPECT_TRUE(satisfiesRequirement(developerId(HelperProtocol::kHelperLabel, kTeamIdentifier), helper));
    EXPECT_TRUE(satisfiesRequirement(appStore(HelperProtocol::kHelperLabel), helper));
    EXPECT_FALSE(satisfiesRequirement(developerId(kApplicationIdentifier, kTeamIdentifier), helper));
}

TEST(CodeRequirement, FollowsPrecedenceParenthesesAndNegation) {
    CodeSigningInfo code = developerId("id.one", "T");
    struct Case {
        const char* text;
        bool satisfied;
    } cases[] = {
        {"always or never and never", true}, // and binds tighter than or
        {"(always or never) and never", false},
        {"! never and always", true},
        {"!(always)", false},
        {"identifier id.one", true}, // bare word operand
        {"identifier = \"id.one\"", true},
        {"identifier \"id.two\"", false},
        {"certificate leaf[subject.OU] = T", true},
        {"certificate 0[subject.OU] exists", true},
        {"certificate root[field.1.2.840.113635.100.6.2.6]", true},
        {"certificate -1[field.1.2.840.113635.100.6.2.6]", true},
        {"certificate 2[subject.OU]", false}, // beyond the chain
        {"certificate -3[subject.OU]", false},
        {"anchor apple", false}, // the vendor's own code: never here
        {"// a whole-line comment\nanchor apple generic /* and more */", true},
        {"identifier \"id.\\\"one\"", false}, // escaped quote inside a string
    };
    for (const auto& c : cases) {
        auto requirement = CodeRequirement::compile(c.text);
        // ASSERT stops at the first text that fails to compile, since evaluating it would be
        // meaningless.
        ASSERT_TRUE(requirement) << c.text;
        EXPECT_EQ(requirement->isSatisfiedBy(code), c.satisfied) << c.text;
    }
}

TEST(CodeRequirement, TextsThatDoNotParseAreNeverSatisfied) {
    CodeSigningInfo code = developerId(kApplicationIdentifier, kTeamIdentifier);
    // 200 levels of nesting and 2001 operands both fail to compile below, so nesting depth and
    // chain length are bounded.
    std::string deep(200, '(');
    deep += "always" + std::string(200, ')');
    std::string longChain = "always";
    for (int i = 0; i < 2000; ++i)
        longChain += " and always";
    const std::string cases[] = {
        "",
        "anchor apple generic and",
        "anchor apple generic /* unterminated comment",
        "identifier \"unterminated",
        "certificate leaf[subject.OU = \"x\"",
        "certificate leaf subject.OU",
        "certificate middle[subject.OU]",
        "(always",
        "always)",
        "always always",
        "anchor trusted",
        "info[CFBundleVersion] = 1",
        "identifier \"a\" & identifier \"b\"",
        deep,
        longChain,
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(CodeRequirement::compile(text)) << text.substr(0, 60);
        // Evaluating a text that doesn't compile gives false, not an error.
        EXPECT_FALSE(satisfiesRequirement(code, text)) << text.substr(0, 60);
    }
}

TEST(CodeSigningInfo, ReadsTheEmbeddedRecord) {
    std::string record = "<plist version=\"1.0\"><dict><key>Identifier</key><string>a.b</string>"
                         "<key>TeamIdentifier</key><string>T</string><key>Certificates</key><array>"
                         "<dict><key>subject.OU</key><string>T</string><key>flag</key><true/></dict>"
                         "</array></dict></plist>";
    // The trailing NUL must be tolerated, as the record reaches the reader with it.
    record.push_back('\0'); // embedded as a C string
    auto info = CodeSigningInfo::fromRecord(record);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->identifier, "a.b");
    EXPECT_EQ(info->teamIdentifier, "T");
    ASSERT_EQ(info->certificates.size(), 1u);
    EXPECT_EQ(info->certificates[0].at("subject.OU"), "T");
    // A boolean-valued field is still recorded under its key.
    EXPECT_EQ(info->certificates[0].count("flag"), 1u);
    EXPECT_FALSE(info->anchored); // only the reader of the running process decides that

    EXPECT_FALSE(CodeSigningInfo::fromRecord("not a plist"));
    // A NUL inside the text (libplist would abort on reading the string).
    EXPECT_FALSE(CodeSigningInfo::fromRecord(
        std::string("<plist version=\"1.0\"><dict><key>Identifier</key><string>a\0b"
                    "</string></dict></plist>",
                    83)));
    // An empty identifier is refused.
    EXPECT_FALSE(
        CodeSigningInfo::fromRecord("<plist version=\"1.0\"><dict><key>Identifier</key><string></string>"
                                    "</dict></plist>"));
    // Certificates must be an array; a string there refuses the whole record.
    EXPECT_FALSE(
        CodeSigningInfo::fromRecord("<plist version=\"1.0\"><dict><key>Identifier</key><string>a</string>"
                                    "<key>Certificates</key><string>x</string></dict></plist>"));
}
