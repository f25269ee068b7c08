/*
 * Builds small ELF images in both classes and both byte orders to check that ElfSection finds
 * sections by exact name. It also checks that a truncated or corrupted image gives a full section
 * or nothing, never an out-of-bounds read. Last, it reads the property lists embedded in the
 * helper executable and compares them with the protocol's constants.
 */
#include "ElfSection.h"
#include "HelperHarness.h"
#include "HelperProtocol.h"
#include "PropertyList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A minimal ELF file: header, the named sections' bytes, a section-name
// table, then the section headers.
std::string makeElf(bool is64, bool bigEndian,
                    const std::vector<std::pair<std::string, std::string>>& sections) {
    // ELF header sizes and section header entry sizes for the 32- and 64-bit classes.
    const std::size_t headerSize = is64 ? 64 : 52;
    const std::size_t entrySize = is64 ? 64 : 40;
    std::string image(headerSize, '\0');
    // Writes value in width bytes in the chosen byte order, growing the image as needed; 0x0102 in
    // two big-endian bytes becomes 01 02.
    auto put = [&](std::size_t at, std::uint64_t value, unsigned width) {
        if (image.size() < at + width)
            image.resize(at + width, '\0');
        for (unsigned i = 0; i < width; ++i) {
            unsigned shift = 8 * (bigEndian ? width - 1 - i : i);
            image[at + i] = static_cast<char>((value >> shift) & 0xFF);
        }
    };
    image.replace(0, 4,
                  "\x7F"
                  "ELF");
    // Identification bytes: class (1 for 32-bit, 2 for 64-bit), data encoding (1 little-endian, 2
    // big-endian), then version 1.
    image[4] = is64 ? 2 : 1;
    image[5] = bigEndian ? 2 : 1;
    image[6] = 1;

    // The name table starts with a NUL so that offset 0 gives the null section an empty name.
    std::string names(1, '\0');
    struct Placed {
        std::size_t name, offset, size;
    };
    std::vector<Placed> placed;
    for (const auto& [name, bytes] : sections) {
        // Each section records its name's offset in the name table, its file offset and its size.
        placed.push_back({names.size(), image.size(), bytes.size()});
        names += name + '\0';
        image += bytes;
    }
    placed.push_back({names.size(), image.size(), 0});
    names += std::string(".shstrtab") + '\0';
    // The name table's size is known only after its own name is appended.
    placed.back().size = names.size();
    image += names;

    const std::size_t table = image.size();
    const std::size_t count = placed.size() + 1; // index 0 is the null section
    image.resize(table + count * entrySize, '\0');
    for (std::size_t i = 0; i < placed.size(); ++i) {
        std::size_t at = table + (i + 1) * entrySize;
        put(at + 0, placed[i].name, 4);
        put(at + 4, i + 1 == placed.size() ? 3 : 1, 4); // SHT_STRTAB / SHT_PROGBITS
        // sh_offset and sh_size sit at 0x18 and 0x20 in 64-bit entries, 0x10 and 0x14 in 32-bit
        // ones.
        put(at + (is64 ? 0x18 : 0x10), placed[i].offset, is64 ? 8 : 4);
        put(at + (is64 ? 0x20 : 0x14), placed[i].size, is64 ? 8 : 4);
    }
    // The section header table offset, entry size, entry count and name-table index; the name
    // table is the last entry, count - 1.
    put(is64 ? 0x28 : 0x20, table, is64 ? 8 : 4);
    put(is64 ? 0x3A : 0x2E, entrySize, 2);
    put(is64 ? 0x3C : 0x30, count, 2);
    put(is64 ? 0x3E : 0x32, count - 1, 2);
    return image;
}

} // namespace

TEST(ElfSection, ReadsNamedSectionsInEveryClassAndByteOrder) {
    for (bool is64 : {false, true}) {
        for (bool bigEndian : {false, true}) {
            std::string image = makeElf(is64, bigEndian,
                                        {{"__info_plist_not", "decoy"},
                                         {"__info_plist", "info"},
                                         {"__launchd_plist", std::string("a\0b", 3)}});
            EXPECT_EQ(ElfSection::read(image, "__info_plist"), "info") << is64 << bigEndian;
            // A section's bytes come back whole, embedded NUL included.
            EXPECT_EQ(ElfSection::read(image, "__launchd_plist"), std::string("a\0b", 3));
            EXPECT_FALSE(ElfSection::read(image, "__trimwell_sign"));
        }
    }
}

TEST(ElfSection, NeverReadsOutsideATruncatedOrCorruptImage) {
    std::string image = makeElf(true, false, {{"__info_plist", std::string(100, 'x')}});
    ASSERT_TRUE(ElfSection::read(image, "__info_plist"));
    // Every prefix: either the section (complete) or nothing.
    for (std::size_t length = 0; length < image.size(); ++length) {
        auto result = ElfSection::read(std::string_view(image).substr(0, length), "__info_plist");
        // A prefix that still holds the section must give its complete contents, never a cut-down
        // copy.
        EXPECT_TRUE(!result || *result == std::string(100, 'x')) << length;
    }
    // Every single byte of the headers flipped: no crash, no read out of bounds
    // (the sanitizer build watches).
    for (std::size_t at = 0; at < 64; ++at) {
        std::string corrupt = image;
        corrupt[at] = static_cast<char>(~corrupt[at]);
        (void)ElfSection::read(corrupt, "__info_plist");
    }
    // Text without the ELF magic gives nothing.
    EXPECT_FALSE(ElfSection::read("#!/bin/sh\necho not an executable\n", "__info_plist"));
}

TEST(ElfSection, FindsTheHelpersEmbeddedPropertyLists) {
    auto info = ElfSection::readFromPath(helperExecutablePath(), HelperProtocol::kInfoPlistSection);
    ASSERT_TRUE(info);
    auto parsed = PropertyList::parse(*info);
    ASSERT_TRUE(parsed && parsed->asDict());
    const PlistDict& dict = *parsed->asDict();
    EXPECT_EQ(dict.at("CFBundleIdentifier"), PlistValue(HelperProtocol::kHelperLabel));
    EXPECT_EQ(dict.at("CFBundleInfoDictionaryVersion"), PlistValue("6.0"));
    EXPECT_EQ(dict.at("CFBundleName"), PlistValue("TrimwellHelper"));
    EXPECT_EQ(dict.at("CFBundleShortVersionString"), PlistValue("1.2.1"));
    EXPECT_EQ(dict.at("CFBundleVersion"), PlistValue("741"));
    // The authorised clients are requirementC for the installer and the application identifiers,
    // in that order.
    EXPECT_EQ(dict.at("SMAuthorizedClients"),
              PlistValue(PlistArray{HelperProtocol::requirementC(HelperProtocol::kInstallerIdentifier),
                                    HelperProtocol::requirementC(HelperProtocol::kApplicationIdentifier)}));

    auto launchd = ElfSection::readFromPath(helperExecutablePath(), HelperProtocol::kLaunchdPlistSection);
    ASSERT_TRUE(launchd);
    auto job = PropertyList::parse(*launchd);
    ASSERT_TRUE(job);
    // The job is labelled with the helper label and offers one Mach service under that same name.
    EXPECT_EQ(*job, PlistValue(PlistDict{{"Label", HelperProtocol::kHelperLabel},
                                         {"MachServices", PlistDict{{HelperProtocol::kHelperLabel, true}}}}));
}
