/*
 * Builds the framework's format settings from the regional settings of the Windows user. Values
 * are read as text, date and time pictures are rewritten into the framework's own notation, and
 * the date and time separators are picked out of the raw Windows pictures. A value that Windows
 * does not supply, or supplies empty, leaves a default in place.
 */
#include "fw/win32/locale_settings.h"

#include <windows.h>

#include "fw/win32/wide.h"

namespace fw::win32 {
namespace {

std::string locale_text(LCTYPE type) {
    wchar_t buf[128];
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, static_cast<int>(std::size(buf)));
    // The count includes the closing zero: 0 is a failure, such as a value too long for the
    // buffer, and 1 an empty value; both come back empty.
    if (n <= 1) return {};
    return narrow(std::wstring_view(buf, static_cast<size_t>(n - 1)));
}

char single_char(LCTYPE type, char fallback) {
    const std::string s = locale_text(type);
    // Separators of more than one byte (rare) cannot be kept in a char: keep the default.
    return s.size() == 1 ? s[0] : fallback;
}

// The first character of a date picture that is no picture letter: its separator.
char separator_of(std::string_view picture, char fallback) {
    for (char c : picture) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Letters are passed over even inside quotes, so "d 'de' M/yyyy" gives '/' and
        // "dd.MM.yyyy" gives '.'.
        if (!letter && c != '\'' && c != ' ') return c;
    }
    return fallback;
}

}  // namespace

// "dd/MM/yyyy" becomes "dd/mm/yyyy" and "h:mm tt" becomes "h:mm AMPM". Months and minutes both end
// up as m, and HH and hh both as hh, so the result cannot be turned back.
std::string convert_windows_picture(std::string_view picture) {
    std::string out;
    for (size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        if (c == '\'') {
            const size_t end = picture.find('\'', i + 1);
            // A quote that is never closed takes the rest of the picture with it; substr cuts the
            // length to fit and the loop then ends.
            const size_t stop = end == std::string_view::npos ? picture.size() : end;
            out.append(picture.substr(i, stop - i + 1));  // the quotes stay: ours are the same
            i = stop;
            continue;
        }
        switch (c) {
            case 'M': out.push_back('m'); break;
            case 'H': out.push_back('h'); break;
            case 't':
                while (i + 1 < picture.size() && picture[i + 1] == 't') ++i;
                out += "AMPM";
                break;
            case 'g':  // eras are not shown
                break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

FormatSettings read_user_format_settings() {
    FormatSettings s;
    s.decimal_separator = single_char(LOCALE_SDECIMAL, '.');
    s.thousand_separator = single_char(LOCALE_STHOUSAND, ',');
    const std::string short_date = locale_text(LOCALE_SSHORTDATE);
    if (!short_date.empty()) {
        s.short_date_format = convert_windows_picture(short_date);
        s.date_separator = separator_of(short_date, '/');
    }
    const std::string long_date = locale_text(LOCALE_SLONGDATE);
    if (!long_date.empty()) s.long_date_format = convert_windows_picture(long_date);
    const std::string long_time = locale_text(LOCALE_STIMEFORMAT);
    if (!long_time.empty()) {
        s.long_time_format = convert_windows_picture(long_time);
        s.time_separator = separator_of(long_time, ':');
    }
    const std::string short_time = locale_text(LOCALE_SSHORTTIME);
    if (!short_time.empty()) s.short_time_format = convert_windows_picture(short_time);
    const std::string am = locale_text(LOCALE_S1159), pm = locale_text(LOCALE_S2359);
    if (!am.empty()) s.time_am_string = am;
    if (!pm.empty()) s.time_pm_string = pm;
    for (int i = 0; i < 12; ++i) {
        const std::string shortm = locale_text(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + i));
        const std::string longm = locale_text(static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i));
        if (!shortm.empty()) s.short_month_names[static_cast<size_t>(i)] = shortm;
        if (!longm.empty()) s.long_month_names[static_cast<size_t>(i)] = longm;
    }
    // Windows numbers the days from Monday (1) to Sunday (7); ours start on Sunday.
    for (int i = 0; i < 7; ++i) {
        // Sunday, i = 0, gives 6 and so the seventh Windows name; Monday, i = 1, gives 0, the
        // first.
        const int windows_index = (i + 6) % 7;
        const std::string shortd = locale_text(static_cast<LCTYPE>(LOCALE_SABBREVDAYNAME1 + windows_index));
        const std::string longd = locale_text(static_cast<LCTYPE>(LOCALE_SDAYNAME1 + windows_index));
        if (!shortd.empty()) s.short_day_names[static_cast<size_t>(i)] = shortd;
        if (!longd.empty()) s.long_day_names[static_cast<size_t>(i)] = longd;
    }
    return s;
}

// Nothing here watches for later changes in Windows; they count only after another read.
void install_user_format_settings() { set_user_format_settings(read_user_format_settings()); }

}  // namespace fw::win32
