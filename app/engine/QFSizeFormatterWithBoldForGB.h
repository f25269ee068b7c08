#pragma once

#include "RichText.h"
#include "Value.h"

#include <optional>
#include <string>
#include <vector>

// Shows a byte count as rich size text, in bold above 1 000 000 000 bytes so
// that gigabyte-sized entries stand out in a list. It only formats.
class QFSizeFormatterWithBoldForGB {
  public:
    // Bold is the system font's bold face at the standard system font size.
    static constexpr const char* kBoldFontName = "LucidaGrande-Bold";
    static constexpr double kSystemFontSize = 13;

    // Empty rich text for a value that is not a number; the default
    // attributes are not used.
    RichText attributedStringForObjectValue(const Value& value,
                                            const std::vector<TextAttribute>& defaultAttributes = {}) const;
    // The plain form is the number itself in the current locale, as a plain
    // number field shows it.
    std::optional<std::string> stringForObjectValue(const Value& value) const;
    bool getObjectValue(const std::string& text, std::string* errorDescription = nullptr) const {
        return false;
    }
};
