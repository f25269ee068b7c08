#pragma once

#include "Utils.h"

#include <optional>
#include <string>

// Shows the date an application was last opened. The placeholder date of
// Utils, which marks an application never opened, reads as the text of
// "NeverOpened"; every other date is formatted in the current locale and
// time zone with the styles the list column chose.
class QFLastOpenedDateFormatter {
  public:
    enum class Style { None, Short, Medium, Long, Full };

    explicit QFLastOpenedDateFormatter(Style dateStyle = Style::Medium, Style timeStyle = Style::None)
        : m_dateStyle(dateStyle), m_timeStyle(timeStyle) {}

    Style dateStyle() const { return m_dateStyle; }
    void setDateStyle(Style style) { m_dateStyle = style; }
    Style timeStyle() const { return m_timeStyle; }
    void setTimeStyle(Style style) { m_timeStyle = style; }

    // None when there is no date.
    std::optional<std::string> stringForObjectValue(const std::optional<Date>& value) const;
    // The date text without the placeholder rule; optionally in a given
    // locale and time zone (ICU identifiers), else the current ones.
    std::string stringFromDate(Date date, const std::string& locale = {},
                               const std::string& timeZone = {}) const;

  private:
    Style m_dateStyle;
    Style m_timeStyle;
};
