/*
 * Builds Mach-O byte images in memory for tests of the embedded-list readers. Every field is
 * written into a zero-filled string at fixed offsets, so fields left unset read as zero. thin()
 * lays out the header, then the two load commands, then the section bytes, and points each section
 * header at its bytes. universal() wraps finished thin images in a big-endian table, which lets
 * tests damage chosen fields afterwards with put32/put64.
 */
#pragma once

// Hand-built Mach-O images for the readers of embedded property lists: thin
// 32- and 64-bit files with one segment of chosen sections, and universal
// files around them.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace MachOFixture {

// Writes v as four bytes at at, least significant first unless big is set; for example 0xFEEDFACF
// becomes CF FA ED FE, while big with 0xCAFEBABE gives CA FE BA BE. The string must already hold
// at+4 bytes.
inline void put32(std::string& out, std::size_t at, std::uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i));
}
// Little-endian only: the low word goes first, then the high word.
inline void put64(std::string& out, std::size_t at, std::uint64_t v) {
    put32(out, at, static_cast<std::uint32_t>(v));
    put32(out, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites name.size() bytes in place without changing the string's length and adds no
// terminator; a name shorter than its field is ended by the zero fill already there.
inline void putName(std::string& out, std::size_t at, const std::string& name) {
    out.replace(at, name.size(), name);
}

// One section to place in the segment: its section name and the exact bytes stored for it.
struct Section {
    std::string name;
    std::string data;
};

// A thin image: a symbol-table command first (to be walked over), then one
// segment with the given sections, then the sections' bytes.
inline std::string thin(bool is64, const std::vector<Section>& sections,
                        const std::string& segment = "__TEXT") {
    // Sizes of the Mach-O header, the segment command and each section header for the 64-bit and
    // 32-bit layouts.
    const std::size_t header = is64 ? 32 : 28, segmentHeader = is64 ? 72 : 56, sectionHeader = is64 ? 80 : 68;
    const std::size_t segmentSize = segmentHeader + sectionHeader * sections.size();
    // Room for the header, the 24-byte symbol-table command and the segment command; section bytes
    // are appended after this.
    std::string out(header + 24 + segmentSize, '\0');
    put32(out, 0, is64 ? 0xFEEDFACF : 0xFEEDFACE);
    // Two load commands, and their total size, which leaves out the header itself.
    put32(out, 16, 2);
    put32(out, 20, static_cast<std::uint32_t>(24 + segmentSize));
    put32(out, header, 0x2); // LC_SYMTAB
    put32(out, header + 4, 24);
    const std::size_t seg = header + 24;
    // LC_SEGMENT_64 or LC_SEGMENT; cmdsize covers the section headers that follow.
    put32(out, seg, is64 ? 0x19 : 0x1);
    put32(out, seg + 4, static_cast<std::uint32_t>(segmentSize));
    putName(out, seg + 8, segment);
    // The section count sits 8 bytes before the end of the segment command: offset 64 in the
    // 64-bit layout and 48 in the 32-bit one.
    put32(out, seg + segmentHeader - 8, static_cast<std::uint32_t>(sections.size()));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::size_t s = seg + segmentHeader + i * sectionHeader;
        putName(out, s, sections[i].name);
        putName(out, s + 16, segment);
        // The current string length is where this section's bytes will start. With two 64-bit
        // sections, the first starts at 32+24+72+160 = 288 and the second right after it.
        const std::size_t offset = out.size();
        if (is64) {
            // Size field of a 64-bit section header, 8 bytes wide; the file offset follows at 48.
            put64(out, s + 40, sections[i].data.size());
            put32(out, s + 48, static_cast<std::uint32_t>(offset));
        } else {
            put32(out, s + 36, static_cast<std::uint32_t>(sections[i].data.size()));
            put32(out, s + 40, static_cast<std::uint32_t>(offset));
        }
        out += sections[i].data;
    }
    return out;
}

// Only the fat header and one 20-byte table entry per slice are written; the offset and size go at
// +8 and +12 of each entry, big-endian. When count is left at INT32_MIN the real slice count is
// written; any other value, such as -5 or 1000, is written as given, so the table can claim a
// different number of slices than it holds.
inline std::string universal(const std::vector<std::string>& slices, std::int32_t count = INT32_MIN) {
    std::string out(8 + 20 * slices.size(), '\0');
    put32(out, 0, 0xCAFEBABE, true);
    put32(out, 4,
          static_cast<std::uint32_t>(count == INT32_MIN ? static_cast<std::int32_t>(slices.size()) : count),
          true);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Slices follow the table back to back with no padding; with one slice the table ends at
        // 28, so the slice offset is 28.
        put32(out, 8 + 20 * i + 8, static_cast<std::uint32_t>(out.size()), true);
        put32(out, 8 + 20 * i + 12, static_cast<std::uint32_t>(slices[i].size()), true);
        out += slices[i];
    }
    return out;
}

} // namespace MachOFixture
