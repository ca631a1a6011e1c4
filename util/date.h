#pragma once
// Calendar dates as Julian day numbers: the form dBASE index keys use, cheap to compare and add.
#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

struct Date {
    int32_t jd = 0;  // Julian day number; 0 = empty date

    constexpr bool empty() const { return jd == 0; }
    static Date fromYMD(int year, int month, int day);  // an impossible date gives the empty date
    void toYMD(int& year, int& month, int& day) const;  // empty date: 0, 0, 0
    int year() const;
    int month() const;
    int day() const;
    static Date today();

    constexpr auto operator<=>(const Date&) const = default;
    constexpr Date operator+(int days) const { return empty() ? Date{} : Date{jd + days}; }
    constexpr Date operator-(int days) const { return empty() ? Date{} : Date{jd - days}; }
    constexpr int operator-(Date o) const { return jd - o.jd; }
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);

// "yyyymmdd"; the empty date gives 8 blanks (as stored in a DBF date field).
std::string DTOS(Date d);
// Reads "yyyymmdd" (blanks or garbage give the empty date).
Date STOD(std::string_view s);

}  // namespace vd
