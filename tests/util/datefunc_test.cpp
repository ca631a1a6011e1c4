/*
 * Checks the calendar, ISO week, Easter, clock and German date text functions against tables of
 * inputs and expected results, and with loops over long ranges of days, years and seconds. Table
 * rows run under SCOPED_TRACE, so a failing row is named by its input while the rest still run.
 * Dates are built through D and compared through SameDate, which prints both sides as DTOS text.
 * The week tests compare WEEK and FDOW with a second calculation in isoByThursday, which itself
 * relies on DOW2 and DOY. An empty Date is the expected answer wherever no valid date exists.
 */
#include "util/datefunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vd::Date;

Date D(int y, int m, int d) { return Date::fromYMD(y, m, d); }

::testing::AssertionResult SameDate(Date got, Date want) {
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << vd::DTOS(got) << ", want " << vd::DTOS(want);
}

TEST(Calendar, DayOfWeekAndYear) {
    struct C {
        Date d;
        // dow runs from Monday = 1 to Sunday = 7. doy starts at 1, so 1 March is day 60 in 2023
        // and day 61 in the leap year 2024.
        int dow, doy;
    } cases[] = {
        {D(2024, 1, 1), 1, 1},     {D(2024, 3, 31), 7, 91},  {D(2000, 2, 29), 2, 60},
        {D(1970, 1, 1), 4, 1},     {D(2024, 12, 31), 2, 366}, {D(2023, 12, 31), 7, 365},
        {D(2023, 3, 1), 3, 60},    {D(2024, 3, 1), 5, 61},   {D(1, 1, 1), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vd::DTOS(c.d));
        EXPECT_EQ(vd::DOW2(c.d), c.dow);
        EXPECT_EQ(vd::DOY(c.d), c.doy);
    }
}

TEST(Calendar, MonthWeekAndYearBounds) {
    struct C {
        Date d;
        Date bom, eom;
        // The February rows cover the century rule: 1900 has 28 days, 2000 has 29.
        int days;
        // The Monday on or before d, which may lie in an earlier month or year: Friday 2021-01-01
        // gives 2020-12-28.
        Date bow;
    } cases[] = {
        {D(2024, 2, 15), D(2024, 2, 1), D(2024, 2, 29), 29, D(2024, 2, 12)},
        {D(2023, 2, 10), D(2023, 2, 1), D(2023, 2, 28), 28, D(2023, 2, 6)},
        {D(1900, 2, 5), D(1900, 2, 1), D(1900, 2, 28), 28, D(1900, 2, 5)},
        {D(2000, 2, 5), D(2000, 2, 1), D(2000, 2, 29), 29, D(2000, 1, 31)},
        {D(2024, 4, 30), D(2024, 4, 1), D(2024, 4, 30), 30, D(2024, 4, 29)},
        {D(2024, 3, 31), D(2024, 3, 1), D(2024, 3, 31), 31, D(2024, 3, 25)},
        {D(2021, 1, 1), D(2021, 1, 1), D(2021, 1, 31), 31, D(2020, 12, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vd::DTOS(c.d));
        EXPECT_TRUE(SameDate(vd::BOM(c.d), c.bom));
        EXPECT_TRUE(SameDate(vd::EOM(c.d), c.eom));
        EXPECT_EQ(vd::LASTDAY(c.d), c.days);
        EXPECT_EQ(vd::LASTDAYOM(c.d), c.days);
        EXPECT_TRUE(SameDate(vd::BOW(c.d), c.bow));
        // The last day of the year follows from d alone, so the table has no column for it.
        EXPECT_TRUE(SameDate(vd::EOY(c.d), D(c.d.year(), 12, 31)));
    }
}

TEST(Calendar, EmptyDateStaysEmpty) {
    // The numeric functions answer 0 here, a value no real date gives, so callers can tell an
    // empty date from a result.
    const Date e{};
    EXPECT_EQ(vd::DOW2(e), 0);
    EXPECT_EQ(vd::DOY(e), 0);
    EXPECT_EQ(vd::LASTDAY(e), 0);
    EXPECT_EQ(vd::WEEK(e), 0);
    EXPECT_TRUE(vd::BOM(e).empty());
    EXPECT_TRUE(vd::EOM(e).empty());
    EXPECT_TRUE(vd::BOW(e).empty());
    EXPECT_TRUE(vd::EOY(e).empty());
    EXPECT_TRUE(vd::ADDMONTH(e, 3).empty());
}

TEST(Calendar, AddMonth) {
    struct C {
        Date d;
        int n;
        // The day of the month is kept if the target month has it, otherwise it becomes that
        // month's last day: 31 January 2024 plus 1 gives 29 February, 30 November 2024 plus 3
        // gives 28 February 2025. A result before year 1 or after 9999 is empty.
        Date want;
    } cases[] = {
        {D(2024, 1, 31), 1, D(2024, 2, 29)},
        {D(2023, 1, 31), 1, D(2023, 2, 28)},
        {D(2024, 3, 31), -1, D(2024, 2, 29)},
        {D(2023, 3, 31), -1, D(2023, 2, 28)},
        {D(2024, 2, 29), 12, D(2025, 2, 28)},
        {D(2024, 2, 29), 48, D(2028, 2, 29)},
        {D(2024, 5, 15), 0, D(2024, 5, 15)},
        {D(2024, 11, 30), 3, D(2025, 2, 28)},
        {D(2024, 1, 15), -13, D(2022, 12, 15)},
        {D(2024, 10, 31), -10, D(2023, 12, 31)},
        {D(2024, 12, 31), -12, D(2023, 12, 31)},
        {D(2024, 1, 31), 3, D(2024, 4, 30)},
        {D(9999, 12, 1), 1, Date{}},
        {D(1, 1, 31), -1, Date{}},
    };
    for (const auto& c : cases) {
        // The month count belongs in the trace because some dates occur in two rows, such as
        // 2024-01-31 with 1 and with 3.
        SCOPED_TRACE(testing::Message() << vd::DTOS(c.d) << " " << c.n);
        EXPECT_TRUE(SameDate(vd::ADDMONTH(c.d, c.n), c.want));
    }
}

TEST(Calendar, Itoj) {
    EXPECT_TRUE(SameDate(vd::ITOJ(2024, 2, 29), D(2024, 2, 29)));
    // Impossible days and months give an empty date and do not roll over: 31 April must not become
    // 1 May.
    EXPECT_TRUE(vd::ITOJ(2023, 2, 29).empty());
    EXPECT_TRUE(vd::ITOJ(2024, 13, 1).empty());
    EXPECT_TRUE(vd::ITOJ(2024, 4, 31).empty());
}

TEST(IsoWeek, AroundNewYear) {
    struct C {
        Date d;
        // WEEK gives only the number, not the year it belongs to: 2021-01-01 is in week 53 of
        // 2020, and 2024-12-31 already in week 1 of 2025.
        int week;
    } cases[] = {
        {D(2020, 12, 31), 53}, {D(2021, 1, 1), 53},  {D(2021, 1, 3), 53},  {D(2021, 1, 4), 1},
        {D(2024, 12, 31), 1},  {D(2024, 12, 29), 52}, {D(2026, 12, 31), 53}, {D(2027, 1, 3), 53},
        {D(2027, 1, 4), 1},    {D(2008, 12, 29), 1},  {D(2010, 1, 3), 53},   {D(2005, 1, 1), 53},
        {D(2006, 1, 1), 52},   {D(2007, 1, 1), 1},    {D(2019, 12, 30), 1},  {D(2024, 6, 15), 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vd::DTOS(c.d));
        EXPECT_EQ(vd::WEEK(c.d), c.week);
    }
}

// The ISO week belongs to the year of its Thursday; its number counts Thursdays of that year.
struct IsoRef {
    int year, week;
};
IsoRef isoByThursday(Date d) {
    // Back to Monday, then on to Thursday. For Friday 2021-01-01 (DOW2 5) that is 4 days back to
    // 2020-12-28 and 3 forward to 2020-12-31.
    Date thu = d - (vd::DOW2(d) - 1) + 3;
    // Thursday 2020-12-31 is day 366, so (366 - 1) / 7 + 1 = 53, with the year 2020.
    return {thu.year(), (vd::DOY(thu) - 1) / 7 + 1};
}

TEST(IsoWeek, AgreesWithThursdayRuleOverFiftyYears) {
    for (Date d = D(1990, 1, 1); d <= D(2040, 12, 31); d = d + 1) {
        // ASSERT stops at the first wrong day, where EXPECT could print thousands of messages.
        ASSERT_EQ(vd::WEEK(d), isoByThursday(d).week) << vd::DTOS(d);
    }
}

TEST(IsoWeek, FdowIsTheInverseOfWeek) {
    for (Date d = D(1990, 1, 1); d <= D(2040, 12, 31); d = d + 1) {
        IsoRef r = isoByThursday(d);
        // FDOW needs the ISO year from isoByThursday. With d.year(), 2021-01-01 would ask for week
        // 53 of 2021 and miss its own Monday.
        ASSERT_EQ(vd::FDOW(r.week, r.year), vd::BOW(d)) << vd::DTOS(d);
    }
    EXPECT_TRUE(SameDate(vd::FDOW(1, 2021), D(2021, 1, 4)));
    EXPECT_TRUE(SameDate(vd::FDOW(1, 2020), D(2019, 12, 30)));
    EXPECT_TRUE(SameDate(vd::FDOW(53, 2026), D(2026, 12, 28)));
    // Week 0 and year 0 do not exist and give an empty date.
    EXPECT_TRUE(vd::FDOW(0, 2024).empty());
    EXPECT_TRUE(vd::FDOW(1, 0).empty());
}

TEST(Easter, KnownDates) {
    struct C {
        int year;
        // A calculated 25 April moves to the 18th only in some years: 1954 and 2049 do, 2038 keeps
        // the 25th. The rows for 1581, 1582, 2199 and 2200 sit on both sides of the range limits.
        Date easter;
    } cases[] = {
        {2024, D(2024, 3, 31)}, {2025, D(2025, 4, 20)}, {1818, D(1818, 3, 22)},
        {1954, D(1954, 4, 18)},  // April 25 -> 18
        {1981, D(1981, 4, 19)},  // April 26 -> 19
        {2008, D(2008, 3, 23)}, {2011, D(2011, 4, 24)}, {2038, D(2038, 4, 25)},
        {2049, D(2049, 4, 18)},  // April 25 -> 18
        {2076, D(2076, 4, 19)},  // April 26 -> 19
        {1582, D(1582, 4, 18)}, {1700, D(1700, 4, 11)}, {2199, D(2199, 4, 14)},
        // Outside the range of the century constants: the Gregorian computus.
        {1500, D(1500, 4, 1)},  {1581, D(1581, 4, 5)},  {2200, D(2200, 4, 6)},
        {2285, D(2285, 3, 22)}, {3000, D(3000, 4, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_TRUE(SameDate(vd::OSTERN(c.year), c.easter));
    }
    EXPECT_TRUE(vd::OSTERN(0).empty());
    EXPECT_TRUE(vd::OSTERN(10000).empty());
}

TEST(Easter, AlwaysASundayBetweenMarch22AndApril25) {
    for (int y = 1; y <= 9999; ++y) {
        Date e = vd::OSTERN(y);
        // Tested first, since DOW2 of an empty date is 0 and would otherwise show up as a wrong
        // weekday.
        ASSERT_FALSE(e.empty()) << y;
        ASSERT_EQ(vd::DOW2(e), 7) << y;
        ASSERT_GE(e, D(y, 3, 22)) << y;
        ASSERT_LE(e, D(y, 4, 25)) << y;
    }
}

TEST(Clock, TimeToSec) {
    struct C {
        const char* text;
        // -1 means the text is not a time, as 0 is midnight. Hours take two places, so " 9:05:00"
        // gives 9 * 3600 + 5 * 60 = 32700 while "9:05:00" fails. Seconds may be missing, and
        // "24:00:00" is accepted as the end of the day.
        long secs;
    } cases[] = {
        {"09:05:00", 32700}, {"9:05:00", -1},     {"23:59:59", 86399}, {"00:00:00", 0},
        {"12:30", 45000},    {"12:", 43200},      {"12", -1},          {"", -1},
        {"ab:cd:ef", -1},    {"12:30:45 ", 45045}, {"12:30:45:99", -1}, {"::", -1},
        {" 9:05:00", 32700}, {"12:3:45", -1},     {"24:00:00", 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vd::TIMETOSEC(c.text), c.secs);
    }
}

TEST(Clock, SecToTime) {
    struct C {
        // Fractions are cut off, so 59.9 shows 59 seconds. The range is judged on the uncut value:
        // 86400.5 and -0.5 give an empty text although cutting would bring them to 86400 and 0.
        double secs;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},       {59.9, "00:00:59"}, {3661, "01:01:01"}, {86399, "23:59:59"},
        {86400, "24:00:00"},   {86400.5, ""},      {86401, ""},        {1e12, ""},
        {-1, ""},              {-0.5, ""},         {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(vd::SECTOTIME(c.secs), c.text);
    }
}

TEST(Clock, RoundTrip) {
    // 37 shares no factor with 60, so the seconds part runs through all its values. The last step
    // is 86395; the table above covers 86400.
    for (long s = 0; s <= 86400; s += 37) ASSERT_EQ(vd::TIMETOSEC(vd::SECTOTIME(s)), s) << s;
}

TEST(GermanDates, CtodReadsCommonForms) {
    struct C {
        const char* text;
        // Two-digit years from 20 to 99 mean 19xx and those from 00 to 19 mean 20xx, so "1.2.24"
        // is 1924 and "1.2.15" is 2015.
        Date d;
    } cases[] = {
        {"31.12.2024", D(2024, 12, 31)}, {"1.2.24", D(1924, 2, 1)}, {"1.2.15", D(2015, 2, 1)},    {"01.02.20", D(1920, 2, 1)},
        {"01.02.19", D(2019, 2, 1)},     {"01.02.99", D(1999, 2, 1)},  {"01.02.00", D(2000, 2, 1)},
        {"31/12/2024", D(2024, 12, 31)}, {" 5.6.1987 ", D(1987, 6, 5)}, {"29.02.2024", D(2024, 2, 29)},
        {"29.02.2023", Date{}},          {"  .  .    ", Date{}},        {"", Date{}},
        {"31.12", Date{}},               {"a.b.c", Date{}},             {"1.2.3.4", Date{}},
        {"123.1.2024", Date{}},          {"1.1.20245", Date{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(SameDate(vd::CTOD(c.text), c.d));
    }
}

TEST(GermanDates, DtocAndRoundTrip) {
    EXPECT_EQ(vd::DTOC(D(2024, 3, 5)), "05.03.2024");
    // The blank mask for an empty date is a text that CTOD reads back as empty.
    EXPECT_EQ(vd::DTOC(Date{}), "  .  .    ");
    // DTOC writes four-digit years, so dates from both centuries survive the round trip without
    // the two-digit rule.
    for (Date d = D(1900, 1, 1); d <= D(2100, 12, 31); d = d + 13) ASSERT_EQ(vd::CTOD(vd::DTOC(d)), d) << vd::DTOS(d);
}

}  // namespace
