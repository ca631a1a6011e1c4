/*
 * Converts between calendar dates and Julian day numbers, and reads and writes the eight-digit
 * text form. Text and clock input pass through fromYMD, whose range check turns an impossible date
 * into the empty one; year, month, day and DTOS go back through toYMD.
 */
#include "util/date.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vd {

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && isLeapYear(y) ? 29 : len[m - 1];
}

Date Date::fromYMD(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return {};
    // Proleptic Gregorian calendar to Julian day number.
    int a = (14 - m) / 12;
    // The year is counted from March, so the leap day comes last: January and February become
    // months 10 and 11 of the year before. 1 January 2000 gives yy 6799, mm 10 and day number
    // 2451545.
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return Date{d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045};
}

void Date::toYMD(int& y, int& m, int& d) const {
    if (empty()) {
        y = m = d = 0;
        return;
    }
    int a = jd + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int dd = (4 * c + 3) / 1461;
    int e = c - 1461 * dd / 4;
    int mm = (5 * e + 2) / 153;
    // e is the zero-based day within the March-based year: e = 306 gives mm 10, thus day 1, month
    // 1 and the next calendar year.
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

int Date::year() const { int y, m, d; toYMD(y, m, d); return y; }
int Date::month() const { int y, m, d; toYMD(y, m, d); return m; }
int Date::day() const { int y, m, d; toYMD(y, m, d); return d; }

Date Date::today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string DTOS(Date d) {
    if (d.empty()) return std::string(8, ' ');
    int y, m, dd;
    d.toYMD(y, m, dd);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, dd);
    return buf;
}

Date STOD(std::string_view s) {
    if (s.size() < 8) return {};
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (s[i] < '0' || s[i] > '9') return {};
        v[i] = s[i] - '0';
    }
    return Date::fromYMD(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

}  // namespace vd
