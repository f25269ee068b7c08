/*
 * Finds a named section in three steps: read the file header for the section header table, load
 * the section-name string table, then scan the section headers for a matching name. Image
 * bounds-checks every read against the whole buffer. Layout supplies the field offsets for the 32-
 * or 64-bit form, so one code path serves both. readFromFile maps the file read-only and
 * readFromPath opens it; each releases what it acquired before returning the copied bytes.
 */
#include "ElfSection.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little helper over the image that answers none for reads past its end.
class Image {
  public:
    Image(std::string_view bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}

    std::optional<std::uint64_t> unsignedAt(std::uint64_t offset, unsigned width) const {
        // The check is written as width > size - offset so that a huge offset cannot wrap the sum.
        // For example, in a 16-byte image, offset 14 with width 4 fails.
        if (offset > m_bytes.size() || width > m_bytes.size() - offset)
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            // Bytes are folded most significant first: big-endian takes them in order,
            // little-endian from the end. So bytes 01 02 read as 0x0102 or 0x0201 respectively.
            unsigned index = m_bigEndian ? i : width - 1 - i;
            value = (value << 8) | static_cast<unsigned char>(m_bytes[offset + index]);
        }
        return value;
    }

    std::optional<std::string_view> range(std::uint64_t offset, std::uint64_t size) const {
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            return std::nullopt;
        return m_bytes.substr(offset, size);
    }

  private:
    std::string_view m_bytes;
    bool m_bigEndian;
};

struct Layout {
    unsigned addressWidth; // 4 or 8
    // Offsets inside the file header.
    unsigned shoff, shentsize, shnum, shstrndx;
    // Offsets inside a section header.
    unsigned name, type, offset, size;
    unsigned minimumEntrySize;
};

// The offsets follow the ELF file header and section header formats. minimumEntrySize is the full
// section header size of each class, so every field read lies within one entry.
constexpr Layout kElf32{4, 0x20, 0x2E, 0x30, 0x32, 0x00, 0x04, 0x10, 0x14, 0x28};
constexpr Layout kElf64{8, 0x28, 0x3A, 0x3C, 0x3E, 0x00, 0x04, 0x18, 0x20, 0x40};

constexpr std::uint32_t kSectionTypeNoBits = 8;
constexpr std::uint16_t kSectionIndexExtended = 0xFFFF;

} // namespace

std::optional<std::string> ElfSection::read(std::string_view bytes, std::string_view wanted) {
    // The 16 identification bytes include the class (1 for 32-bit, 2 for 64-bit) and the data
    // encoding (1 for little-endian, 2 for big-endian).
    if (bytes.size() < 16 || std::memcmp(bytes.data(),
                                         "\x7F"
                                         "ELF",
                                         4) != 0)
        return std::nullopt;
    const unsigned char elfClass = static_cast<unsigned char>(bytes[4]);
    const unsigned char elfData = static_cast<unsigned char>(bytes[5]);
    if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2))
        return std::nullopt;
    const Layout& layout = elfClass == 1 ? kElf32 : kElf64;
    const Image image(bytes, elfData == 2);
    const unsigned w = layout.addressWidth;

    auto tableOffset = image.unsignedAt(layout.shoff, w);
    auto entrySize = image.unsignedAt(layout.shentsize, 2);
    auto count = image.unsignedAt(layout.shnum, 2);
    auto namesIndex = image.unsignedAt(layout.shstrndx, 2);
    // A table offset of zero means the file has no section header table.
    if (!tableOffset || !entrySize || !count || !namesIndex || *tableOffset == 0)
        return std::nullopt;
    if (*entrySize < layout.minimumEntrySize)
        return std::nullopt;

    // Section header `index`, as (name offset, type, file offset, size).
    struct Header {
        std::uint64_t name, type, offset, size;
    };
    auto header = [&](std::uint64_t index) -> std::optional<Header> {
        // A base that wraps below the table offset is rejected. Every field read after that is
        // still bounds-checked by Image.
        std::uint64_t base = *tableOffset + index * *entrySize;
        if (base < *tableOffset)
            return std::nullopt;
        auto name = image.unsignedAt(base + layout.name, 4);
        auto type = image.unsignedAt(base + layout.type, 4);
        auto offset = image.unsignedAt(base + layout.offset, w);
        auto size = image.unsignedAt(base + layout.size, w);
        if (!name || !type || !offset || !size)
            return std::nullopt;
        return Header{*name, *type, *offset, *size};
    };

    // Very many sections, or a names index out of range, are stored in the
    // first section header.
    std::uint64_t sectionCount = *count;
    std::uint64_t namesSection = *namesIndex;
    // By the ELF format, when the header count is 0 the real count is the size of section 0, and
    // when the names index is 0xFFFF the real index is the link field of section 0.
    if (sectionCount == 0 || namesSection == kSectionIndexExtended) {
        auto first = header(0);
        if (!first)
            return std::nullopt;
        if (sectionCount == 0)
            sectionCount = first->size;
        if (namesSection == kSectionIndexExtended) {
            // 0x28 and 0x18 are the offsets of the link field in a 64-bit and a 32-bit section
            // header.
            auto link = image.unsignedAt(*tableOffset + (w == 8 ? 0x28 : 0x18), 4);
            if (!link)
                return std::nullopt;
            namesSection = *link;
        }
    }
    // Capping the count at bytes.size() / entrySize bounds the scan by the image size, since more
    // headers than that could not all fit.
    if (sectionCount == 0 || namesSection >= sectionCount || sectionCount > bytes.size() / *entrySize)
        return std::nullopt;

    auto names = header(namesSection);
    if (!names || names->type == kSectionTypeNoBits)
        return std::nullopt;
    auto nameTable = image.range(names->offset, names->size);
    if (!nameTable)
        return std::nullopt;

    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        auto section = header(i);
        if (!section)
            return std::nullopt;
        // A name offset outside the string table skips that section rather than failing the whole
        // read.
        if (section->name >= nameTable->size())
            continue;
        std::string_view rest = nameTable->substr(section->name);
        std::string_view name = rest.substr(0, rest.find('\0'));
        if (name.size() == rest.size()) // no terminator inside the table
            continue;
        if (name != wanted)
            continue;
        // The first section with a matching name decides: if it is NOBITS, the answer is none
        // without looking further.
        if (section->type == kSectionTypeNoBits)
            return std::nullopt;
        auto data = image.range(section->offset, section->size);
        if (!data)
            return std::nullopt;
        // The bytes are copied, so the result outlives the mapping that readFromFile unmaps.
        return std::string(*data);
    }
    return std::nullopt;
}

std::optional<std::string> ElfSection::readFromFile(int fd, std::string_view name) {
    struct stat st;
    // Only non-empty regular files are mapped, since a zero-length mmap fails and pipes or devices
    // have no fixed size.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return std::nullopt;
    auto result = read(std::string_view(static_cast<const char*>(map), size), name);
    munmap(map, size);
    return result;
}

std::optional<std::string> ElfSection::readFromPath(const std::string& path, std::string_view name) {
    // O_CLOEXEC keeps the descriptor out of spawned programs, and O_NOCTTY stops a terminal device
    // from becoming the controlling terminal.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    auto result = readFromFile(fd, name);
    close(fd);
    return result;
}
