// The embedded information list reader over hand-built Mach-O images (thin
// 32- and 64-bit, universal) and over this build's real ELF executables,
// with every error it reports; and the small system readers.
#include "helperclient/ObjCUtils.h"
#include "HelperHarness.h"
#include "HelperProtocol.h"
#include "MachOFixture.h"
#include "TempTree.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace MachOFixture;

// A list whose only key, CFBundleVersion, maps to "42"; the version-expecting cases look for this
// value.
const std::string kPlist =
    "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>42</string></dict></plist>";

// Gives nullopt for any gap: no list, no dictionary, no key, or a value that is not a string. A
// result of "42" therefore shows the whole list was found and parsed.
std::optional<std::string> versionOf(const std::optional<PlistValue>& list) {
    if (!list || !list->asDict() || !list->asDict()->count("CFBundleVersion"))
        return std::nullopt;
    auto v = list->asDict()->at("CFBundleVersion").asString();
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

// The outcomes a case can expect: the version, no list with the error untouched, the corrupt-file
// error, or a parse error.
enum class Expect { Version, Nothing, Corrupt, NotAList };

} // namespace

TEST(EmbeddedInfoPlist, ReadsMachOImagesAndReportsEachFault) {
    const std::string good64 = thin(true, {{"__text", "code"}, {"__info_plist", kPlist}});
    const std::string good32 = thin(false, {{"__info_plist", kPlist}});
    std::string commandPastEnd = good64;
    // Offset 32+4 is the cmdsize of the symbol-table command that comes right after the 32-byte
    // header; 1 MiB reaches far past the image.
    put32(commandPastEnd, 32 + 4, 1u << 20);
    std::string zeroSizeCommand = good64;
    put32(zeroSizeCommand, 32 + 4, 0);
    std::string sectionPastEnd = good64;
    // 32+24+72+80 is the start of the second section header (__info_plist), and +40 is its 64-bit
    // size field.
    put64(sectionPastEnd, 32 + 24 + 72 + 80 + 40, 1u << 20);
    std::string manySections = thin(true, {{"__text", "x"}}); // section headers run off the image
    // The section count of the 64-bit segment; 1000 headers run off the image, and the case
    // expects no list rather than a corrupt-file error.
    put32(manySections, 32 + 24 + 64, 1000);
    std::string fatOffsetBeyond = universal({good64});
    // Offset 16 is the offset field of the first table entry (8 for the header plus 8 into the
    // entry); pointing it at the file size puts the slice right at the end of the file.
    put32(fatOffsetBeyond, 16, static_cast<std::uint32_t>(fatOffsetBeyond.size()), true);
    // 30 bytes is less than the 32-byte 64-bit header.
    std::string short64 = good64.substr(0, 30);
    // The 32-bit magic in the byte order thin() writes, then 20 zero bytes: 24 bytes in all, short
    // of the 28-byte 32-bit header.
    std::string tooShortThin = std::string("\xce\xfa\xed\xfe", 4) + std::string(20, '\0');

    struct Case {
        const char* what;
        std::string image;
        Expect expect;
    } cases[] = {
        {"thin 64-bit", good64, Expect::Version},
        {"thin 32-bit", good32, Expect::Version},
        {"section in another segment", thin(true, {{"__info_plist", kPlist}}, "__DATA"), Expect::Nothing},
        {"no such section", thin(true, {{"__text", "x"}}), Expect::Nothing},
        {"universal, first slice without the section", universal({thin(false, {{"__text", "x"}}), good64}),
         Expect::Version},
        {"universal, first slice not Mach-O", universal({std::string(64, 'z'), good32}), Expect::Version},
        {"universal with no slices", universal({}, 0), Expect::Nothing},
        {"universal with a negative count", universal({good64}, -5), Expect::Nothing},
        {"universal whose table runs past the file", universal({good64}, 1000), Expect::Corrupt},
        {"universal slice offset beyond the file", fatOffsetBeyond, Expect::Corrupt},
        {"other magic", std::string(64, '\x7e'), Expect::Nothing},
        {"shorter than 8 bytes", "\xcf\xfa\xed", Expect::Nothing},
        {"thin shorter than its header", tooShortThin, Expect::Corrupt},
        {"64-bit magic in 30 bytes", short64, Expect::Corrupt},
        {"load command past the end", commandPastEnd, Expect::Corrupt},
        {"load command of size zero", zeroSizeCommand, Expect::Corrupt},
        {"section bytes past the end", sectionPastEnd, Expect::Corrupt},
        {"section headers past the end", manySections, Expect::Nothing},
        {"section that is not a list", thin(true, {{"__info_plist", "not a list"}}), Expect::NotAList},
    };
    for (const Case& c : cases) {
        ObjCUtils::Error error;
        // A sentinel: cases that expect a version or nothing check that the reader never wrote to
        // the error.
        error.code = -1;
        // The path is used only in error text; the image is read from memory.
        auto list = ObjCUtils::embeddedInfoPlistInImage(c.image, "/x/y", &error);
        switch (c.expect) {
        case Expect::Version:
            EXPECT_EQ(versionOf(list), "42") << c.what;
            EXPECT_EQ(error.code, -1) << c.what;
            break;
        case Expect::Nothing:
            EXPECT_FALSE(list) << c.what;
            EXPECT_EQ(error.code, -1) << c.what;
            break;
        case Expect::Corrupt:
            EXPECT_FALSE(list) << c.what;
            EXPECT_EQ(error.domain, "com.ornwick.PlistExtractor.ErrorDomain") << c.what;
            EXPECT_EQ(error.code, 3) << c.what;
            EXPECT_EQ(error.description, "File /x/y is corrupt.") << c.what;
            EXPECT_EQ(error.filePath, "/x/y") << c.what;
            break;
        case Expect::NotAList:
            EXPECT_FALSE(list) << c.what;
            EXPECT_EQ(error.domain, "NSCocoaErrorDomain") << c.what;
            EXPECT_EQ(error.code, 3840) << c.what;
            break;
        }
    }
}

TEST(EmbeddedInfoPlist, FilesThatCannotBeOpenedOrAreEmptyAreErrors) {
    TempTree tree;
    ObjCUtils::Error error;
    EXPECT_FALSE(ObjCUtils::embeddedInfoPlistAtURL(tree.path("missing"), &error));
    EXPECT_EQ(error.domain, "com.ornwick.PlistExtractor.ErrorDomain");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.underlyingPOSIXError, ENOENT);
    EXPECT_EQ(error.description,
              "File " + tree.path("missing") + " could not be opened. No such file or directory.");

    // Reset so fields set by the missing-file case cannot satisfy the next checks.
    error = {};
    EXPECT_FALSE(ObjCUtils::embeddedInfoPlistAtURL(tree.file("empty"), &error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.description, "File " + tree.path("empty") + " is empty.");

    // Through the file mapping, a universal file reads like its bytes.
    std::ofstream(tree.path("fat"), std::ios::binary)
        << universal({thin(false, {{"__text", "x"}}), thin(true, {{"__info_plist", kPlist}})});
    error = {};
    EXPECT_EQ(versionOf(ObjCUtils::embeddedInfoPlistAtURL(tree.path("fat"), &error)), "42");
    EXPECT_EQ(error.code, 0);
    // A null error pointer is accepted, and the list is still returned.
    EXPECT_FALSE(ObjCUtils::embeddedInfoPlistAtURL(tree.path("fat"), nullptr) == std::nullopt);
}

TEST(EmbeddedInfoPlist, ReadsTheListsThisBuildEmbedsInItsExecutables) {
    // These executables are ELF, so this covers the reader's non-Mach-O path on files this build
    // produces.
    auto helper = ObjCUtils::embeddedInfoPlistAtURL(helperExecutablePath(), nullptr);
    EXPECT_EQ(versionOf(helper), HelperProtocol::kHelperBundleVersion);
    auto cli = ObjCUtils::embeddedInfoPlistAtURL(TRIMWELL_CLI, nullptr);
    ASSERT_TRUE(cli && cli->asDict());
    EXPECT_EQ(*cli->asDict()->at("CFBundleIdentifier").asString(), HelperProtocol::kApplicationIdentifier);
    // An executable without the section: a test client carries only its
    // signing record.
    ObjCUtils::Error error;
    // No list together with code 0 means the section was missing, not that the file was faulty.
    EXPECT_FALSE(ObjCUtils::embeddedInfoPlistAtURL(testClientPath("developer-id"), &error));
    EXPECT_EQ(error.code, 0);
}

TEST(ObjCUtils, KernelVariablesComeFromTheLinuxSources) {
    char host[256] = {};
    // The buffer starts zeroed and one byte is held back, so the name stays terminated even if it
    // is cut short.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ObjCUtils::getSysctlStringValueByName("kern.hostname"), std::string(host));
    const std::string full = host;
    // hostName keeps the part before the first dot, so "box.lan" gives "box"; with no dot, find
    // returns npos and the whole name is kept.
    EXPECT_EQ(ObjCUtils::hostName(), full.substr(0, full.find('.')));
    std::ifstream product("/sys/class/dmi/id/product_name");
    std::string model;
    // The model is compared only when the DMI file can be read.
    if (std::getline(product, model)) {
        EXPECT_EQ(ObjCUtils::getMacModelString(), model);
    }
    EXPECT_TRUE(ObjCUtils::getSysctlStringValueByName("kernel.ostype"));
    // Each of these must yield nothing: the empty name, an empty component, an unknown variable, a
    // path-like name and a bare prefix.
    for (const char* refused : {"", "kernel..ostype", "no.such.variable", "../../etc/passwd", "kernel"})
        EXPECT_FALSE(ObjCUtils::getSysctlStringValueByName(refused)) << refused;
}

TEST(ObjCUtils, ClickableLinksCarryTheAddressOverTheWholeText) {
    RichText link = ObjCUtils::createClickableLinkFromURL("https://example.com/a", "Read more");
    EXPECT_EQ(link, ObjCUtils::hyperlinkFromString("Read more", "https://example.com/a"));
    EXPECT_EQ(link.text, "Read more");
    bool linked = false;
    // Later Link attributes overwrite linked, so the result reflects the last one; it must span 0
    // to 9, the length of "Read more".
    for (const auto& attribute : link.attributes)
        if (attribute.kind == TextAttribute::Kind::Link)
            linked =
                attribute.name == "https://example.com/a" && attribute.location == 0 && attribute.length == 9;
    EXPECT_TRUE(linked);
}
