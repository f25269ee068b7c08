#pragma once

#include "RichText.h"

#include <cstdint>
#include <string>
#include <variant>

// The value an observer is told about: old and new value of one key.
using Value = std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::uint64_t, double,
                           std::string, RichText>;

inline bool valueAsBool(const Value& v) {
    if (auto b = std::get_if<bool>(&v))
        return *b;
    return false;
}

// Reads any integer alternative as unsigned 64-bit (two's complement for negatives).
inline std::uint64_t valueAsUInt64(const Value& v) {
    if (auto u = std::get_if<std::uint64_t>(&v))
        return *u;
    if (auto i = std::get_if<std::int64_t>(&v))
        return static_cast<std::uint64_t>(*i);
    if (auto i = std::get_if<std::int32_t>(&v))
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(*i));
    if (auto b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    return 0;
}
