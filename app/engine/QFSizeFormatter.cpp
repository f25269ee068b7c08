/*
 * Reads a numeric Value as a byte count and formats it with Utils::stringForSize; anything that is
 * not a number gives none.
 */
#include "QFSizeFormatter.h"

#include "Utils.h"

std::optional<std::uint64_t> QFSizeFormatter::unsignedNumber(const Value& value) {
    if (auto u = std::get_if<std::uint64_t>(&value))
        return *u;
    if (auto i = std::get_if<std::int64_t>(&value))
        return static_cast<std::uint64_t>(*i);
    if (auto i = std::get_if<std::int32_t>(&value))
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(*i));
    if (auto d = std::get_if<double>(&value)) {
        // NaN also fails `> 0` and reads as 0; positive fractions are cut toward zero below, e.g.
        // 2.9 becomes 2.
        if (!(*d > 0))
            return 0; // negative or not a number
        if (*d >= 18446744073709551615.0)
            return UINT64_MAX;
        return static_cast<std::uint64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::string> QFSizeFormatter::stringForObjectValue(const Value& value) const {
    auto bytes = unsignedNumber(value);
    if (!bytes)
        return std::nullopt;
    return Utils::stringForSize(*bytes);
}
