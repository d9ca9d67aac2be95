/*
 * Steps a shown calendar date one month or one year back or forward. Only the sign of delta
 * counts, so 5 moves as far as 1, and a step beyond kFirstYear or kLastYear returns the date
 * unchanged.
 */
#include "components/calendar_steps.h"

namespace comp {

bool is_leap_year(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) noexcept {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

namespace {
// A step can land in a shorter month: 31 January becomes 31 February and is cut to 28, or 29 in a
// leap year.
ShownDate with_day_clamped(ShownDate d) noexcept {
    while (d.day > 1 && d.day > days_in_month(d.year, d.month)) --d.day;
    return d;
}
}  // namespace

ShownDate step_month(ShownDate shown, int delta) noexcept {
    if (delta == 0) return shown;
    ShownDate d = shown;
    if (delta > 0) {
        if (d.month == 12) {
            if (d.year >= kLastYear) return shown;
            d.month = 1;
            ++d.year;
        } else {
            ++d.month;
        }
    } else {
        if (d.month == 1) {
            if (d.year <= kFirstYear) return shown;
            d.month = 12;
            --d.year;
        } else {
            --d.month;
        }
    }
    return with_day_clamped(d);
}

ShownDate step_year(ShownDate shown, int delta) noexcept {
    if (delta == 0) return shown;
    ShownDate d = shown;
    if (delta > 0) {
        if (d.year >= kLastYear) return shown;
        ++d.year;
    } else {
        if (d.year <= kFirstYear) return shown;
        --d.year;
    }
    // 29 February 2024 stepped forward becomes 28 February 2025.
    return with_day_clamped(d);
}

}  // namespace comp
