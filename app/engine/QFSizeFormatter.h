#pragma once

#include "Value.h"

#include <cstdint>
#include <optional>
#include <string>

// Shows a byte count as the size text of Utils::stringForSize. It only
// formats: text typed by the user is never turned back into a number.
class QFSizeFormatter {
  public:
    // Size text for a number; none for anything else.
    std::optional<std::string> stringForObjectValue(const Value& value) const;
    bool getObjectValue(const std::string& text, std::string* errorDescription = nullptr) const {
        return false;
    }

    // The number held by a value as an unsigned 64-bit count (negative
    // integers wrap as the platform's unsigned reading does, negative reals
    // read as 0); none when the value is not a number.
    static std::optional<std::uint64_t> unsignedNumber(const Value& value);
};
