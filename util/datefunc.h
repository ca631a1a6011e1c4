#pragma once
// Calendar and clock helpers on Date. Weeks run Monday to Sunday. Every function given the
// empty date answers the empty date (or 0).
#include <string>
#include <string_view>

#include "util/date.h"

namespace vd {

int DOW2(Date d);        // Monday = 1 ... Sunday = 7
int DOY(Date d);         // 1 ... 366
Date BOM(Date d);        // first day of the month
Date EOM(Date d);        // last day of the month
int LASTDAY(Date d);     // days in the month, 28 ... 31
int LASTDAYOM(Date d);   // the same
Date BOW(Date d);        // Monday of the week
Date EOY(Date d);        // 31 December of the year

// Moved by n months, the day limited to the target month (31 Jan + 1 -> 29 Feb in leap years).
Date ADDMONTH(Date d, int n);

// The date of year, month, day; an impossible date gives the empty date.
Date ITOJ(int year, int month, int day);

int WEEK(Date d);              // ISO 8601 week number
Date FDOW(int week, int year); // Monday of that ISO week

// Easter Sunday: Gauss's rule with the century constants for 1582-2199; other years (1-9999)
// use the Gregorian computus, which agrees with it inside that range. Other years: empty date.
Date OSTERN(int year);

// "hh:mm:ss" (first ':' at the third position, missing parts count 0) to seconds; -1 when the
// text has another form.
long TIMETOSEC(std::string_view text);
// Seconds (fractions dropped) to "hh:mm:ss"; "" below 0 or above 86400; 86400 -> "24:00:00".
std::string SECTOTIME(double seconds);

// German date text "dd.mm.yyyy"; the empty date gives "  .  .    ".
std::string DTOC(Date d);
// Reads "d.m.yy" / "dd.mm.yyyy" ('.', '/' or '-' between the parts). Two-digit years use the
// century window 1920: 20-99 -> 19xx, 00-19 -> 20xx. Blank or impossible input: empty date.
Date CTOD(std::string_view text);

}  // namespace vd
