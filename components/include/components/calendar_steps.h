// The month and year steps of the date-time pop-up: the month shown moves, the day
// shown shrinks until it exists in the new month, and the steps stop at January of
// year 1 and December of year 9999 (dates outside cannot be encoded).
#pragma once

namespace comp {

struct ShownDate {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to the month's length
    bool operator==(const ShownDate&) const = default;
};

inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;

bool is_leap_year(int year) noexcept;
int days_in_month(int year, int month) noexcept;
// One month on (delta > 0) or back (delta < 0); unchanged at the ends of the range.
ShownDate step_month(ShownDate shown, int delta) noexcept;
// One year on or back; unchanged at the ends of the range.
ShownDate step_year(ShownDate shown, int delta) noexcept;

}  // namespace comp
