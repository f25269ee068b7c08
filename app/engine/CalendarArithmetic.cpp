/*
 * Moves a date by weeks, months or years with an ICU Gregorian calendar in the default locale and
 * time zone. When ICU reports an error, it falls back to fixed day counts.
 */
#include "CalendarArithmetic.h"

#include <unicode/ucal.h>

Date CalendarArithmetic::dateByAdding(Date date, Unit unit, int amount) {
    using namespace std::chrono;
    const double millis = duration<double, std::milli>(date.time_since_epoch()).count();
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(nullptr, 0, nullptr, UCAL_GREGORIAN, &status);
    if (U_SUCCESS(status)) {
        ucal_setMillis(calendar, millis, &status);
        UCalendarDateFields field =
            unit == Unit::Week ? UCAL_WEEK_OF_YEAR : (unit == Unit::Month ? UCAL_MONTH : UCAL_YEAR);
        ucal_add(calendar, field, amount, &status);
        double moved = ucal_getMillis(calendar, &status);
        ucal_close(calendar);
        if (U_SUCCESS(status)) {
            // Keep the sub-millisecond part of the original date.
            auto delta = duration_cast<Date::duration>(duration<double, std::milli>(moved - millis));
            return date + delta;
        }
    }
    // The fallback lengths are 7 days for a week, 30 for a month and 365 for a year, so one month
    // back from 31 March gives 1 March, not the end of February.
    const auto day = hours(24);
    switch (unit) {
    case Unit::Week:
        return date + amount * 7 * day;
    case Unit::Month:
        return date + amount * 30 * day;
    case Unit::Year:
        return date + amount * 365 * day;
    }
    return date;
}
