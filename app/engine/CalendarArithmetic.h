#pragma once

#include "Utils.h"

// Date arithmetic in the Gregorian calendar and the local time zone, as a
// person counts: one month back from 31 March is the last day of February.
namespace CalendarArithmetic {
enum class Unit { Week, Month, Year };

// `date` moved by `amount` units (negative goes back). On the rare failure
// of the calendar, the date moved by fixed-length units instead.
Date dateByAdding(Date date, Unit unit, int amount);
} // namespace CalendarArithmetic
