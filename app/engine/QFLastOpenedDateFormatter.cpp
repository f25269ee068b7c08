/*
 * Turns a date into text with an ICU date format opened on each call, using the formatter's date
 * and time styles. The placeholder date becomes the localized "NeverOpened" text, and a missing
 * date gives none. Any ICU failure yields an empty string.
 */
#include "QFLastOpenedDateFormatter.h"

#include "Localization.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

namespace {
UDateFormatStyle icuStyle(QFLastOpenedDateFormatter::Style style) {
    switch (style) {
    case QFLastOpenedDateFormatter::Style::None:
        return UDAT_NONE;
    case QFLastOpenedDateFormatter::Style::Short:
        return UDAT_SHORT;
    case QFLastOpenedDateFormatter::Style::Medium:
        return UDAT_MEDIUM;
    case QFLastOpenedDateFormatter::Style::Long:
        return UDAT_LONG;
    case QFLastOpenedDateFormatter::Style::Full:
        return UDAT_FULL;
    }
    return UDAT_NONE;
}

std::u16string utf16(const std::string& s) {
    // Each UTF-8 byte yields at most one UTF-16 unit, so s.size() + 1 units always suffice; a
    // conversion error leaves the result empty.
    std::u16string out(s.size() + 1, u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, s.c_str(),
                  static_cast<int32_t>(s.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
    return out;
}
} // namespace

std::optional<std::string>
QFLastOpenedDateFormatter::stringForObjectValue(const std::optional<Date>& value) const {
    if (!value)
        return std::nullopt;
    // Compared exactly, so a date that differs from the placeholder by any amount is formatted.
    if (*value == Utils::placeHolderDate())
        return localized("NeverOpened");
    return stringFromDate(*value);
}

std::string QFLastOpenedDateFormatter::stringFromDate(Date date, const std::string& locale,
                                                      const std::string& timeZone) const {
    // Both styles None would make ICU fail; a date column always shows the date.
    UDateFormatStyle dateStyle = icuStyle(m_dateStyle);
    UDateFormatStyle timeStyle = icuStyle(m_timeStyle);
    if (dateStyle == UDAT_NONE && timeStyle == UDAT_NONE)
        dateStyle = UDAT_MEDIUM;
    std::u16string zone = utf16(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format =
        udat_open(timeStyle, dateStyle, locale.empty() ? nullptr : locale.c_str(),
                  timeZone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.c_str()),
                  timeZone.empty() ? 0 : static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status))
        return {};
    // ICU takes dates as milliseconds since the epoch in a double, so finer parts of the date are
    // lost.
    double millis = std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
    UChar buffer[256];
    int32_t n = udat_format(format, millis, buffer, 256, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status))
        return {};
    char utf8[1024];
    int32_t written = 0;
    // The UTF-16 text from the 256-unit buffer fits in 1024 bytes, because each unit turns into at
    // most 3 bytes (768 in all).
    u_strToUTF8(utf8, sizeof utf8, &written, buffer, n, &status);
    if (U_FAILURE(status))
        return {};
    return std::string(utf8, static_cast<size_t>(written));
}
