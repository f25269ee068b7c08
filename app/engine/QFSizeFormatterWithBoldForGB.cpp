/*
 * Gives two views of a byte count. The rich text uses the Utils size string, set in bold above
 * 10^9 bytes. The plain text is the exact count in the default locale's digit grouping.
 */
#include "QFSizeFormatterWithBoldForGB.h"

#include "QFSizeFormatter.h"
#include "Utils.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

RichText QFSizeFormatterWithBoldForGB::attributedStringForObjectValue(
    const Value& value, const std::vector<TextAttribute>& defaultAttributes) const {
    RichText text;
    auto bytes = QFSizeFormatter::unsignedNumber(value);
    if (!bytes)
        return text;
    text.text = Utils::stringForSize(*bytes);
    // The test is strictly greater: 1,000,000,000 bytes stays regular and 1,000,000,001 is bold.
    if (*bytes > 1000000000ULL)
        text.addFont(0, text.length(), kBoldFontName, kSystemFontSize);
    return text;
}

std::optional<std::string> QFSizeFormatterWithBoldForGB::stringForObjectValue(const Value& value) const {
    auto bytes = QFSizeFormatter::unsignedNumber(value);
    if (!bytes)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::to_string(*bytes);
    UChar buffer[64];
    int32_t n = unum_formatInt64(format, static_cast<int64_t>(*bytes), buffer, 64, nullptr, &status);
    unum_close(format);
    char utf8[256];
    int32_t written = 0;
    if (U_SUCCESS(status))
        u_strToUTF8(utf8, sizeof utf8, &written, buffer, n, &status);
    if (U_FAILURE(status))
        return std::to_string(*bytes);
    return std::string(utf8, static_cast<size_t>(written));
}
