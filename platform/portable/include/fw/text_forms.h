// Number and date-time texts in the forms the suite's users and stored data know:
// FloatToStr, FormatFloat, DateTimeToStr and their readers. Every function takes the
// format settings explicitly, so two threads can format with different settings at the
// same time: nothing here is ever changed process-wide.
//
// Two kinds of settings are used by callers:
//  - user_format_settings(): the user's locale (decimal separator, date and time
//    formats), installed once at start-up by the platform front end;
//  - stored_format_settings(): the form of stored data (registry tables, item list
//    files): the user's formats with '.' between date parts, ':' between time parts and
//    ',' as the decimal separator, whatever the locale says.
//
// Format strings use the framework's letters: d, dd, ddd, dddd, ddddd (short date),
// dddddd (long date), m, mm, mmm, mmmm (m after h is minutes), yy, yyyy, h, hh, n, nn,
// s, ss, z, zzz, t (short time), tt (long time), c (short date, and long time unless
// midnight), am/pm, a/p, ampm, '/' (date separator), ':' (time separator), and quoted
// literals. Number patterns: 0, #, '.', ',' (thousands), E+ E- e+ e-, quoted literals,
// and up to three ';'-separated sections (positive; negative; zero).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fw/convert_error.h"
#include "fw/datetime.h"

namespace fw {

struct FormatSettings {
    char decimal_separator = '.';
    char thousand_separator = ',';
    char date_separator = '/';
    char time_separator = ':';
    std::string short_date_format = "m/d/yyyy";
    std::string long_date_format = "dddd, mmmm d, yyyy";
    std::string short_time_format = "h:mm";
    std::string long_time_format = "h:mm:ss";
    std::string time_am_string = "AM";
    std::string time_pm_string = "PM";
    // A two-digit year falls in the hundred years that start this many years before the
    // current year; 0 puts it in the current century.
    int two_digit_year_century_window = 50;
    std::array<std::string, 12> short_month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> long_month_names{"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> short_day_names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> long_day_names{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
};

// The user's settings: a copy, safe to take from any thread. Until the front end
// installs the locale's settings they are the defaults above.
FormatSettings user_format_settings();
// The same without copying them, for code that reads them per field or per value: this
// thread's view of the installed settings, which a set never changes in place. The
// settings it points to stay valid through this thread's next read; a caller that keeps
// them longer copies the pointer.
const std::shared_ptr<const FormatSettings>& shared_user_format_settings();
void set_user_format_settings(FormatSettings settings);

// The given settings with '.', ':' and ',' as date, time and decimal separators (and
// no thousands separator); the default argument takes the user's.
FormatSettings stored_format_settings(const FormatSettings& base);
FormatSettings stored_format_settings();

// --- integers --------------------------------------------------------------------
std::string IntToStr(std::int64_t value);
// Leading blanks are skipped; an optional sign; decimal digits, or hex after '$' or
// "0x"; nothing may follow. Out of range for the type is a conversion error.
bool TryStrToInt(std::string_view text, std::int32_t& out);
bool TryStrToInt64(std::string_view text, std::int64_t& out);
std::int32_t StrToInt(std::string_view text);    // raises ConvertError
std::int64_t StrToInt64(std::string_view text);  // raises ConvertError

// --- floating point --------------------------------------------------------------
// General form with at most 15 significant digits: fixed notation while the value has
// at most 15 integer digits and is at least 0.00001 in magnitude, else scientific
// ("1E20", "1,5E-7"); trailing zeros and a bare decimal separator are dropped.
// NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStr(double value, const FormatSettings& settings);
// The value in a number pattern ("0.00", "#,##0.##", "0.###E+00"; an empty pattern is
// FloatToStr). Rounds half away from zero on the decimal digits.
std::string FormatFloat(std::string_view pattern, double value, const FormatSettings& settings);
// Blanks around the number are allowed; an optional sign, digits with the settings'
// decimal separator (".5" and "5." are numbers), an optional exponent. No thousands
// separators, no NaN or infinity: those are conversion errors, as is a value outside
// the range of a double.
bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& settings);
double StrToFloat(std::string_view text, const FormatSettings& settings);  // raises ConvertError

// --- dates and times -------------------------------------------------------------
std::string FormatDateTime(std::string_view format, DateTime value, const FormatSettings& settings);
// The short date, then a blank and the long time unless the time is exactly midnight.
std::string DateTimeToStr(DateTime value, const FormatSettings& settings);
std::string DateToStr(DateTime value, const FormatSettings& settings);  // short date format
std::string TimeToStr(DateTime value, const FormatSettings& settings);  // long time format

// Readers. A date is two or three numbers separated by the date separator in the order
// of the short date format (a first number of more than two digits is a year: year,
// month, day); two numbers take the current year; a year of at most two digits is
// placed by the century window. A time is hours, optionally ':' minutes, ':' seconds
// and the decimal separator with milliseconds, with an optional AM or PM (before or
// after). A date and time is a date, blanks and a time, or a time alone. Blanks around
// the parts are allowed; anything else left over is an error.
bool TryStrToDate(std::string_view text, DateTime& out, const FormatSettings& settings);
bool TryStrToTime(std::string_view text, DateTime& out, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, DateTime& out, const FormatSettings& settings);
DateTime StrToDate(std::string_view text, const FormatSettings& settings);      // raises ConvertError
DateTime StrToTime(std::string_view text, const FormatSettings& settings);      // raises ConvertError
DateTime StrToDateTime(std::string_view text, const FormatSettings& settings);  // raises ConvertError

// Whether every date-time from 1000 to 9999 reads back from its DateTimeToStr text (and
// its date from its DateToStr text) as the date and whole second DecodeDate and
// DecodeTime give: true for a short date format of numeric day, month and four-digit
// year fields in an order the readers take (month-day-year, day-month-year or
// year-month-day) and a long time format of 24-hour hours, minutes and seconds, each
// with one separator between fields, and separators and AM/PM strings the readers
// cannot take for digits or blanks. Callers that hold a date-time may then skip the
// round through its text. False for any other settings (their texts may lose a part or
// not read back at all).
bool DateTimeTextKeepsSeconds(const FormatSettings& settings);

// Texts trimmed of leading and trailing blanks and control characters (bytes <= ' ').
std::string_view Trim(std::string_view text);

}  // namespace fw
