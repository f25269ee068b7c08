/*
 * Checks a binary property list's trailer, offset table, strings and dictionaries before libplist
 * parses it. The last 32 bytes give the widths, object count and table position; objectAt turns an
 * index into a bounds-checked object offset, and elementCount decodes a marker's length for the
 * main loop.
 */
#include "BinaryPlistCheck.h"

#include <cstdint>
#include <optional>

namespace {

constexpr std::size_t kHeaderSize = 8; // "bplist00"
constexpr std::size_t kTrailerSize = 32;

std::optional<std::uint64_t> bigEndian(std::string_view data, std::uint64_t at, unsigned width) {
    // No sum can overflow: at is compared to the size first, then width to what remains; size 10,
    // at 8, width 4 is refused because 4 > 2.
    if (width == 0 || width > 8 || at > data.size() || width > data.size() - at)
        return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

} // namespace

bool binaryPlistIsSafeToRead(std::string_view data) {
    if (data.size() < kHeaderSize + kTrailerSize)
        return false;
    const std::uint64_t trailer = data.size() - kTrailerSize;
    // Trailer bytes 6 and 7 are the offset-table entry width and the object-reference width.
    const unsigned offsetSize = static_cast<unsigned char>(data[trailer + 6]);
    const unsigned refSize = static_cast<unsigned char>(data[trailer + 7]);
    auto count = bigEndian(data, trailer + 8, 8);
    auto tableAt = bigEndian(data, trailer + 24, 8);
    if (!count || !tableAt || offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8)
        return false;
    // Dividing instead of multiplying count keeps a huge count from wrapping; 100 bytes with
    // 2-byte offsets allow at most 50 objects.
    if (*tableAt < kHeaderSize || *tableAt > trailer || *count > (trailer - *tableAt) / offsetSize)
        return false;

    auto objectAt = [&](std::uint64_t index) -> std::optional<std::uint64_t> {
        if (index >= *count)
            return std::nullopt;
        auto offset = bigEndian(data, *tableAt + index * offsetSize, offsetSize);
        // Each object must lie between the header and the offset table, which keeps each data[at]
        // read below in range.
        if (!offset || *offset < kHeaderSize || *offset >= *tableAt)
            return std::nullopt;
        return offset;
    };

    // An object's element count: the low nibble of its marker, or an
    // integer object (0x1N, then 2^N bytes) when the nibble is 0xF. Sets
    // `body` to where the elements start.
    auto elementCount = [&](std::uint64_t at, std::uint64_t* body) -> std::optional<std::uint64_t> {
        const unsigned nibble = static_cast<unsigned char>(data[at]) & 0x0F;
        *body = at + 1;
        if (nibble != 0x0F)
            return nibble;
        auto intMarker = bigEndian(data, at + 1, 1);
        if (!intMarker || (*intMarker >> 4) != 0x1 || (*intMarker & 0x0F) > 3)
            return std::nullopt;
        // The low nibble is a power of two: a marker of 0x12 means a 4-byte count follows.
        const unsigned width = 1u << (*intMarker & 0x0F);
        auto value = bigEndian(data, at + 2, width);
        *body = at + 2 + width;
        return value;
    };

    for (std::uint64_t i = 0; i < *count; ++i) {
        auto at = objectAt(i);
        if (!at)
            return false;
        const unsigned kind = static_cast<unsigned char>(data[*at]) >> 4;
        // Only ASCII strings (0x5), UTF-16 strings (0x6) and dictionaries (0xD) are examined.
        if (kind != 0x5 && kind != 0x6 && kind != 0xD)
            continue;
        std::uint64_t body = 0;
        auto elements = elementCount(*at, &body);
        if (!elements || body > *tableAt)
            return false;
        const std::uint64_t room = *tableAt - body;
        if (kind == 0x5 || kind == 0x6) {
            // ASCII bytes or UTF-16 units; libplist aborts on a NUL inside.
            const unsigned unit = kind == 0x5 ? 1 : 2;
            if (*elements > room / unit)
                return false;
            for (std::uint64_t k = 0; k < *elements; ++k)
                if (*bigEndian(data, body + k * unit, unit) == 0)
                    return false;
            continue;
        }
        // A dictionary's key references come first; only those are read, and each must name a
        // string.
        if (*elements > room / refSize)
            return false;
        for (std::uint64_t k = 0; k < *elements; ++k) {
            auto ref = bigEndian(data, body + k * refSize, refSize);
            auto key = ref ? objectAt(*ref) : std::nullopt;
            if (!key)
                return false;
            const unsigned keyKind = static_cast<unsigned char>(data[*key]) >> 4;
            if (keyKind != 0x5 && keyKind != 0x6) // ASCII or UTF-16 string
                return false;
        }
    }
    return true;
}
