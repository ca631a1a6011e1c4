/*
 * Answers calendar questions about a Date, computes Easter, and turns dates and clock times into
 * text and back. Functions that work on months and years split the date with toYMD and rebuild it
 * with Date::fromYMD, so a result outside years 1 to 9999 comes out empty. WEEK and FDOW share one
 * rule built on DOW2: week 1 is the first with at least four days in the year. OSTERN picks one of
 * two Easter formulas by year.
 */
#include "util/datefunc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vd {

int DOW2(Date d) {
    if (d.empty()) return 0;
    // Julian day 0 was a Monday.
    int r = d.jd % 7;
    // Subtracting days from a Date can give a negative number, and % keeps that sign, so the
    // remainder is lifted back to 0-6.
    if (r < 0) r += 7;
    return r + 1;
}

int DOY(Date d) {
    if (d.empty()) return 0;
    return d - Date::fromYMD(d.year(), 1, 1) + 1;
}

Date BOM(Date d) {
    if (d.empty()) return {};
    int y, m, dd;
    d.toYMD(y, m, dd);
    return Date::fromYMD(y, m, 1);
}

Date EOM(Date d) {
    if (d.empty()) return {};
    int y, m, dd;
    d.toYMD(y, m, dd);
    return Date::fromYMD(y, m, daysInMonth(y, m));
}

int LASTDAY(Date d) {
    if (d.empty()) return 0;
    int y, m, dd;
    d.toYMD(y, m, dd);
    return daysInMonth(y, m);
}

int LASTDAYOM(Date d) { return LASTDAY(d); }

Date BOW(Date d) { return d.empty() ? Date{} : d - (DOW2(d) - 1); }

Date EOY(Date d) { return d.empty() ? Date{} : Date::fromYMD(d.year(), 12, 31); }

Date ADDMONTH(Date d, int n) {
    if (d.empty() || n == 0) return d;
    int y, m, dd;
    d.toYMD(y, m, dd);
    // Months are counted from year 0 in 64 bits, so a large n cannot overflow; the division rounds
    // down for negative totals as well. 31 January 2024 plus 1 gives 24289, hence year 2024, month
    // 2 and day min(31, 29) = 29.
    int64_t total = int64_t{y} * 12 + (m - 1) + n;
    int64_t ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
    int nm = static_cast<int>(total - ny * 12) + 1;
    if (ny < 1 || ny > 9999) return {};
    int y2 = static_cast<int>(ny);
    return Date::fromYMD(y2, nm, std::min(dd, daysInMonth(y2, nm)));
}

Date ITOJ(int year, int month, int day) { return Date::fromYMD(year, month, day); }

int WEEK(Date d) {
    for (int round = 0; round < 2 && !d.empty(); ++round) {
        int y = d.year();
        Date j = Date::fromYMD(y, 1, 1);
        int dj = DOW2(j);
        int k = dj > 4 ? 0 : 1;
        // k is 1 when 1 January falls on Monday to Thursday and so lies in week 1. 1 January 2021,
        // a Friday, gives 0 + 4 / 7 = 0; the second round takes 31 December 2020 and gives 1 + 367
        // / 7 = 53.
        int w = k + (DOY(d) + dj - 2) / 7;
        if (w == 0) {
            // Belongs to the last week of the year before.
            d = Date::fromYMD(y - 1, 12, 31);
            continue;
        }
        if (w == 53) {
            // Late December days belong to week 1 when the next 1 January is a Thursday or
            // earlier: 31 December 2024 changes from 53 to 1.
            Date next = Date::fromYMD(y + 1, 1, 1);
            if (!next.empty() && DOW2(next) <= 4) w = 1;
        }
        return w;
    }
    return 0;
}

Date FDOW(int week, int year) {
    Date j = Date::fromYMD(year, 1, 1);
    if (j.empty() || week < 1 || week > 53) return {};
    int dj = DOW2(j);
    int k = dj > 4 ? 0 : 1;
    // Week 1 of 2021: dj 5 and k 0 give 1 January + 3, Monday the 4th.
    return j + ((week - k) * 7 - dj + 1);
}

namespace {

Date gaussEaster(int year) {
    int M, N;
    if (year < 1700) { M = 22; N = 2; }
    else if (year < 1800) { M = 23; N = 3; }
    else if (year < 1900) { M = 23; N = 4; }
    else if (year < 2100) { M = 24; N = 5; }
    else { M = 24; N = 6; }
    int a = year % 19, b = year % 4, c = year % 7;
    int d = (19 * a + M) % 30;
    int e = (2 * b + 4 * c + 6 * d + N) % 7;
    if (22 + d + e < 32) return Date::fromYMD(year, 3, 22 + d + e);
    int day = d + e - 9;
    // Two exceptions of the rule pull Easter a week forward: 1981 gives d 29, e 6 and day 26,
    // moved to 19 April; 1954 gives day 25, moved to 18 April.
    if (day == 26) day = 19;
    else if (day == 25 && a > 10 && d == 28 && e == 6) day = 18;
    return Date::fromYMD(year, 4, day);
}

// The Gregorian computus in its table-free form; needs no century constants.
Date computusEaster(int year) {
    int a = year % 19, b = year / 100, c = year % 100;
    int d = b / 4, e = b % 4;
    int f = (b + 8) / 25, g = (b - f + 1) / 3;
    int h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4;
    int l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    int x = h + l - 7 * m + 114;
    return Date::fromYMD(year, x / 31, x % 31 + 1);
}

}  // namespace

Date OSTERN(int year) {
    if (year < 1 || year > 9999) return {};
    if (year >= 1582 && year <= 2199) return gaussEaster(year);
    return computusEaster(year);
}

long TIMETOSEC(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.size() < 3 || text[2] != ':' || text.find(':') != 2) return -1;
    long total = 0;
    static const long weight[3] = {3600, 60, 1};
    // Parts at positions 1-2, 4-5 and 7-8; each may be missing or padded with blanks.
    for (int part = 0; part < 3; ++part) {
        size_t at = static_cast<size_t>(part) * 3;
        if (at >= text.size()) break;
        std::string_view p = text.substr(at, 2);
        long v = 0;
        bool digit = false;
        for (char c : p) {
            if (c == ':') break;
            if (c >= '0' && c <= '9') {
                v = v * 10 + (c - '0');
                digit = true;
            } else if (c != ' ' || digit) {
                // Blanks may only lead a part: " 1:30" is read, "1 :30" is refused.
                return -1;
            }
        }
        if (part < 2 && at + 2 < text.size() && text[at + 2] != ':') return -1;
        total += v * weight[part];
    }
    if (text.size() > 8) return -1;
    return total;
}

std::string SECTOTIME(double seconds) {
    // Written as a negated condition so that NaN is refused too.
    if (!(seconds >= 0 && seconds <= 86400)) return {};
    int s = static_cast<int>(std::floor(seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

std::string DTOC(Date d) {
    if (d.empty()) return "  .  .    ";
    int y, m, dd;
    d.toYMD(y, m, dd);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", dd, m, y);
    return buf;
}

Date CTOD(std::string_view text) {
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int idx = 0;
    size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(' ');
    text = text.substr(b, e - b + 1);
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits[idx] > 4) return {};
            part[idx] = part[idx] * 10 + (c - '0');
        } else if (c == '.' || c == '/' || c == '-') {
            // Leaving here keeps idx within the three-element arrays.
            if (++idx > 2) return {};
        } else if (c != ' ') {
            return {};
        }
    }
    if (idx != 2 || digits[0] == 0 || digits[1] == 0 || digits[2] == 0) return {};
    if (digits[0] > 2 || digits[1] > 2) return {};
    int year = part[2];
    // 24 becomes 1924 and 19 becomes 2019; a three-digit year is taken as written.
    if (digits[2] <= 2) year += year >= 20 ? 1900 : 2000;
    return Date::fromYMD(year, part[1], part[0]);
}

}  // namespace vd
