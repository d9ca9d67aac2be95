/*
 * Turns numbers, dates and times into text and back under a FormatSettings, which supplies
 * separators, names and patterns. A float is turned into decimal digits, rounded there and then
 * laid out; FormatFloat first cuts its pattern into sections and tokens. Dates are written by
 * append_formatted, which calls itself for letters that stand for a whole format, and read by a
 * Scanner. The Try functions return false on bad input and leave out alone, while the StrTo ones
 * throw ConvertError. The process-wide settings live in a list that only grows, so threads can
 * cache a pointer into it.
 */
#include "fw/text_forms.h"
#include "fw/ascii_case.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace fw {
namespace {

std::mutex settings_mutex;
// Replaced whole by each set, so a reader's shared copy never changes under it.
// Every settings ever installed, the last in force, under settings_mutex. They stay alive
// (sets are rare): a thread holds on to the one it last read by a plain pointer, since
// MinGW frees a thread's thread_local storage before running their destructors.
std::deque<std::shared_ptr<const FormatSettings>>& installed_settings() {
    // Starts with one default FormatSettings, so back() is valid before the first set.
    static std::deque<std::shared_ptr<const FormatSettings>> settings{std::make_shared<const FormatSettings>()};
    return settings;
}
// Counts the sets: a reader takes the lock only when it changed since its last read.
std::atomic<std::uint64_t> settings_generation{1};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An empty prefix matches nothing, so an empty AM or PM string in the settings is never found in a
// text.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && StartsWithIgnoringAsciiCase(text, prefix);
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// --- decimal digits of a double ---------------------------------------------------

// A non-negative value as 0.d1d2d3... x 10^exponent; no digits means zero. Taken with
// 17 significant digits (exact enough to round again in decimal, the way the stored
// texts have always been rounded: half away from zero on the decimal digits).
struct Digits {
    // Held without trailing zeros, and empty digits are how the code below recognises zero. 1500
    // is "15" with exponent 4, and 0.05 is "5" with exponent -1.
    std::string digits;
    int exponent = 0;
};

void strip_trailing_zeros(Digits& x) {
    while (!x.digits.empty() && x.digits.back() == '0') x.digits.pop_back();
    if (x.digits.empty()) x.exponent = 0;
}

// magnitude must be finite and not negative: FloatToStr and FormatFloat deal with NaN, infinity
// and the sign before they get here.
Digits to_digits(double magnitude) {
    Digits x;
    if (magnitude == 0) return x;
    // d.dddddddddddddddde[+-]x, correctly rounded, without the cost of printf.
    char buf[64];
    // Precision 16 gives one digit before the point and sixteen after it. to_chars writes no
    // terminator, so the last byte of buf is held back for the NUL that atoi needs.
    const auto written = std::to_chars(buf, buf + sizeof buf - 1, magnitude, std::chars_format::scientific, 16);
    *written.ptr = '\0';
    x.digits.reserve(17);
    x.digits.push_back(buf[0]);
    // buf holds text like "1.5000000000000000e+03": the digits go on at index 2, behind the point,
    // and atoi reads the "+03" behind the e. Adding 1 moves the point in front of the first digit,
    // so 1500 gets exponent 4.
    const char* p = buf + 2;
    while (is_digit(*p)) x.digits.push_back(*p++);
    x.exponent = std::atoi(p + 1) + 1;
    strip_trailing_zeros(x);
    return x;
}

// Keeps the first `count` significant digits (count may be 0 or negative: everything
// goes, possibly rounding up to one unit of the first kept place).
void round_to_count(Digits& x, int count) {
    if (x.digits.empty() || count >= static_cast<int>(x.digits.size())) return;
    // A negative count means the first digit lies at least two places below the last kept one, so
    // even a 9 rounds to nothing: 0.09 to no decimals has exponent -1 and count -1.
    if (count < 0) {
        x.digits.clear();
        x.exponent = 0;
        return;
    }
    // Only the first dropped digit decides. With count 0 that is the first digit of all: 0.5 to no
    // decimals has digits "5" and exponent 0, rounds up and becomes "1" with exponent 1, which is
    // 1.
    const bool up = x.digits[static_cast<size_t>(count)] >= '5';
    x.digits.resize(static_cast<size_t>(count));
    if (up) {
        int i = count - 1;
        while (i >= 0 && x.digits[static_cast<size_t>(i)] == '9') x.digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++x.digits[static_cast<size_t>(i)];
        } else {
            // Every kept digit was a 9, so the carry makes a new leading digit. 999.96 to one
            // decimal keeps "9999", turns it into "0000" and then into "1000" with exponent 4,
            // which is 1000. The resize holds the length at count, or at 1 when count is 0.
            x.digits.insert(x.digits.begin(), '1');
            x.digits.resize(static_cast<size_t>(count > 0 ? count : 1));
            ++x.exponent;
        }
    }
    strip_trailing_zeros(x);
}

// Rounds to `decimals` digits after the decimal point.
void round_to_decimals(Digits& x, int decimals) {
    if (x.digits.empty()) return;
    // The digits to keep are the places before the point plus the decimals: 12.34 to one decimal
    // has exponent 2 and keeps three digits, "123".
    round_to_count(x, x.exponent + decimals);
}

// The integer part's digits ("" for a value below one) and the first `count` digits
// after the point (padded with zeros).
std::string integer_digits(const Digits& x) {
    if (x.exponent <= 0) return {};
    std::string s = x.digits.substr(0, static_cast<size_t>(x.exponent));
    s.resize(static_cast<size_t>(x.exponent), '0');
    return s;
}

std::string fraction_digits(const Digits& x, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // Negative for the zeros between the point and the first digit: 0.05 has exponent -1, so
        // three places take the indexes -1, 0 and 1 and give "050".
        const int index = x.exponent + i;  // position in digits
        s.push_back(index >= 0 && index < static_cast<int>(x.digits.size()) ? x.digits[static_cast<size_t>(index)]
                                                                              : '0');
    }
    return s;
}

std::string group_thousands(const std::string& digits, char separator) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // Counted from the right: in "1234567" a separator goes before index 1 and index 4, where
        // 6 and 3 digits remain.
        if (i > 0 && (n - i) % 3 == 0) out.push_back(separator);
        out.push_back(digits[i]);
    }
    return out;
}

// --- number patterns --------------------------------------------------------------

enum class TokenKind { Zero, Hash, Point, Comma, Exponent, Literal };
struct Token {
    TokenKind kind;
    std::string text;    // literal text, or the exponent letter
    bool plus = false;   // exponent: always show its sign
    int min_digits = 0;  // exponent: minimum digit count
};

// Cuts a pattern at its semicolons into one to three views of it, for positive, negative and zero
// values. Semicolons within quotes do not count, and after the second cut the rest stays whole,
// further semicolons included.
std::vector<std::string_view> split_sections(std::string_view pattern) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' && sections.size() < 2) {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

std::vector<Token> tokenize(std::string_view section) {
    std::vector<Token> tokens;
    bool seen_point = false, seen_exponent = false;
    auto literal = [&](std::string_view s) {
        if (!tokens.empty() && tokens.back().kind == TokenKind::Literal)
            tokens.back().text += s;
        else
            tokens.push_back({TokenKind::Literal, std::string(s)});
    };
    for (size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '\'' || c == '"') {
            // Quoted text is taken as it stands, without its quotes, and a quote that is never
            // closed runs to the end of the section. i is left on the closing quote for the loop
            // to step over.
            const size_t end = section.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? section.size() : end;
            literal(section.substr(i + 1, stop - i - 1));
            i = stop;
        } else if (seen_exponent && (c == '0' || c == '#')) {
            // The exponent is written whole by its own token, so a digit place behind it is
            // printed as the character it is.
            literal(std::string_view(&section[i], 1));
        } else if (c == '0') {
            tokens.push_back({TokenKind::Zero, {}});
        } else if (c == '#') {
            tokens.push_back({TokenKind::Hash, {}});
        } else if (c == '.' && !seen_point) {
            seen_point = true;
            tokens.push_back({TokenKind::Point, {}});
        } else if (c == ',') {
            tokens.push_back({TokenKind::Comma, {}});
        } else if ((c == 'E' || c == 'e') && i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-') &&
                   !seen_exponent) {
            // An E is an exponent only with a sign behind it and is plain text otherwise. The
            // zeros after the sign set the least number of digits: "E+00" writes an exponent of 4
            // as E+04.
            Token t{TokenKind::Exponent, std::string(1, c)};
            t.plus = section[i + 1] == '+';
            i += 2;
            while (i < section.size() && section[i] == '0') {
                ++t.min_digits;
                ++i;
            }
            --i;
            seen_exponent = true;
            tokens.push_back(std::move(t));
        } else {
            literal(std::string_view(&section[i], 1));
        }
    }
    return tokens;
}

// What a section asks for: the places are its digit positions, and the minimum is how many digits
// appear even where the value has none. "#,##0.00#" gives four integer places with at least one
// digit, three fraction places with at least two, and grouping.
struct Layout {
    int integer_places = 0, integer_min = 0;
    int fraction_max = 0, fraction_min = 0;
    bool grouping = false, scientific = false;
    bool any_digit = false;
};

Layout layout_of(const std::vector<Token>& tokens) {
    Layout l;
    bool after_point = false, seen_zero = false;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case TokenKind::Zero:
            case TokenKind::Hash:
                l.any_digit = true;
                if (l.scientific) break;
                if (after_point) {
                    ++l.fraction_max;
                    if (t.kind == TokenKind::Zero) l.fraction_min = l.fraction_max;
                } else {
                    ++l.integer_places;
                    if (t.kind == TokenKind::Zero) seen_zero = true;
                    // After the first 0 a # counts as a required place too, so "0##" prints 5 as
                    // 005.
                    if (seen_zero) ++l.integer_min;
                }
                break;
            case TokenKind::Point: after_point = true; break;
            case TokenKind::Comma:
                if (!after_point && l.integer_places > 0) l.grouping = true;
                break;
            case TokenKind::Exponent: l.scientific = true; break;
            case TokenKind::Literal: break;
        }
    }
    return l;
}

struct Rendered {
    std::string integer, fraction, exponent;
    bool zero = true;
};

// Rounds the value to what the layout can show and makes the strings that emit puts in place,
// without a sign. r.zero is taken after the rounding, so 0.001 under "0.00" counts as zero;
// FormatFloat needs that to pick the zero section and to leave out the minus.
Rendered render(double magnitude, const Layout& l, const FormatSettings& settings) {
    Rendered r;
    Digits x = to_digits(magnitude);
    if (l.scientific) {
        // As many leading digits stand before the point as the pattern has places there, and the
        // exponent makes up for it. 12345 under "0.00E+00" keeps "123" with exponent 5: one place
        // gives integer 1, fraction 23 and exponent 4, written 1.23E+04.
        const int places = l.integer_places > 0 ? l.integer_places : 1;
        round_to_count(x, places + l.fraction_max);
        r.zero = x.digits.empty();
        const int exp = r.zero ? 0 : x.exponent - places;
        Digits shifted = x;
        shifted.exponent = r.zero ? 0 : places;
        r.integer = r.zero ? std::string(static_cast<size_t>(places), '0') : integer_digits(shifted);
        r.fraction = fraction_digits(shifted, l.fraction_max);
        r.exponent = std::to_string(exp < 0 ? -exp : exp);
        if (exp < 0) r.exponent.insert(0, "-");
    } else {
        round_to_decimals(x, l.fraction_max);
        r.zero = x.digits.empty();
        r.integer = integer_digits(x);
        r.fraction = fraction_digits(x, l.fraction_max);
    }
    // Drops the zeros that only # places asked for: 1.5 under "0.00#" starts with the fraction
    // "500" and ends with "50".
    while (static_cast<int>(r.fraction.size()) > l.fraction_min && !r.fraction.empty() && r.fraction.back() == '0')
        r.fraction.pop_back();
    // Padding comes before grouping, so the added zeros are grouped as well: 5 under "0,000"
    // becomes 0005 and then, with a comma as separator, 0,005.
    if (static_cast<int>(r.integer.size()) < l.integer_min)
        r.integer.insert(0, static_cast<size_t>(l.integer_min) - r.integer.size(), '0');
    if (l.grouping && settings.thousand_separator != 0) r.integer = group_thousands(r.integer, settings.thousand_separator);
    return r;
}

// Walks the tokens once and fills in the digits that r already holds. Without grouping or exponent
// the integer is spread over its places from the right, so literals between them stay in position:
// 1234567 under "000-000" gives 1234-567. A grouped or scientific integer goes out whole at its
// first place.
std::string emit(const std::vector<Token>& tokens, const Layout& l, const Rendered& r, const FormatSettings& settings) {
    std::string out;
    int integer_index = 0, fraction_index = 0;
    bool integer_done = false;
    const bool whole_at_once = l.grouping || l.scientific;
    // How many digits the integer has beyond its places, negative when it has fewer. The first
    // place also prints the surplus, so offset 1 puts two digits there; with offset -2 the first
    // two places print nothing.
    const int offset = static_cast<int>(r.integer.size()) - l.integer_places;
    bool after_point = false;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case TokenKind::Zero:
            case TokenKind::Hash:
                if (after_point) {
                    if (fraction_index < static_cast<int>(r.fraction.size()))
                        out.push_back(r.fraction[static_cast<size_t>(fraction_index)]);
                    ++fraction_index;
                } else if (!l.scientific || integer_index < l.integer_places) {
                    if (whole_at_once) {
                        if (!integer_done) out += r.integer;
                        integer_done = true;
                    } else if (integer_index == 0) {
                        if (offset >= 0) out += r.integer.substr(0, static_cast<size_t>(offset) + 1);
                    } else if (offset + integer_index >= 0) {
                        out.push_back(r.integer[static_cast<size_t>(offset + integer_index)]);
                    }
                    ++integer_index;
                }
                break;
            case TokenKind::Point:
                after_point = true;
                // A pattern such as ".00" has no place that would print the integer part, so it
                // goes out here: 12.5 becomes 12.50.
                if (l.integer_places == 0) out += r.integer;
                if (!r.fraction.empty()) out.push_back(settings.decimal_separator);
                break;
            case TokenKind::Comma: break;
            case TokenKind::Exponent: {
                out += t.text;
                std::string digits = r.exponent;
                const bool negative = !digits.empty() && digits[0] == '-';
                if (negative) digits.erase(0, 1);
                if (negative)
                    out.push_back('-');
                else if (t.plus)
                    out.push_back('+');
                if (static_cast<int>(digits.size()) < t.min_digits)
                    digits.insert(0, static_cast<size_t>(t.min_digits) - digits.size(), '0');
                out += digits;
                break;
            }
            case TokenKind::Literal: out += t.text; break;
        }
    }
    return out;
}

// --- date and time texts ----------------------------------------------------------

enum class DateOrder { MDY, DMY, YMD };

// The first unquoted d, m or y decides alone, and a format with none of them counts as MDY.
// scan_date takes its order from here.
DateOrder date_order(std::string_view format) {
    char quote = 0;
    for (char c : format) {
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        switch (AsciiLower(c)) {
            case 'd': return DateOrder::DMY;
            case 'm': return DateOrder::MDY;
            case 'y': return DateOrder::YMD;
            default: break;
        }
    }
    return DateOrder::MDY;
}

// Asked for the whole format before any of it is written, since the am/pm mark may come after the
// hours it changes. Quoted text is passed over.
bool uses_twelve_hours(std::string_view format) {
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        const std::string_view rest = format.substr(i);
        if (starts_with_nocase(rest, "am/pm") || starts_with_nocase(rest, "a/p") || starts_with_nocase(rest, "ampm"))
            return true;
    }
    return false;
}

void append_formatted(std::string& out, std::string_view format, DateTime value, const FormatSettings& s, int depth);

// Pads with zeros to width, sign included, and never cuts: 7 in width 3 gives 007, and 2026 in
// width 2 stays 2026. A negative value is widened before it is negated, as the lowest int has no
// positive counterpart.
void append_count(std::string& out, int v, int width) {
    char buf[16];
    const auto written = std::to_chars(buf, buf + sizeof buf, v < 0 ? -static_cast<long long>(v) : v);
    const int length = static_cast<int>(written.ptr - buf) + (v < 0 ? 1 : 0);
    if (v < 0) out.push_back('-');
    if (width > length) out.append(static_cast<size_t>(width - length), '0');
    out.append(buf, written.ptr);
}

// One letter: the number as it is; two or more: at least two digits.
void append_one_or_two(std::string& out, int v, int letters) { append_count(out, v, letters == 1 ? 1 : 2); }

// Writes value piece by piece as the format's letters ask. i moves past each piece as it is
// handled, and last_was_hour remembers that the last field was an hour, which turns a following m
// or mm into minutes. depth grows by one for each format entered through another.
void append_formatted(std::string& out, std::string_view format, DateTime value, const FormatSettings& s, int depth) {
    if (depth > 3) return;  // a format that names itself through c, t or ddddd
    const DateParts date = DecodeDate(value);
    const TimeParts time = DecodeTime(value);
    const bool twelve = uses_twelve_hours(format);
    bool last_was_hour = false;
    size_t i = 0;
    auto run = [&](char letter) {
        size_t n = 0;
        while (i + n < format.size() && AsciiLower(format[i + n]) == letter) ++n;
        return static_cast<int>(n);
    };
    while (i < format.size()) {
        const char c = format[i];
        const char lc = AsciiLower(c);
        const std::string_view rest = format.substr(i);
        if (c == '\'' || c == '"') {
            const size_t end = format.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? format.size() : end;
            out.append(format.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        // The three marks are tested before the switch, which would take their m for a month or
        // minute and their slash for the date separator. In the first two, the case of the first
        // letter picks the case of the output; ampm writes the strings from the settings.
        if (starts_with_nocase(rest, "am/pm")) {
            const bool pm = time.hour >= 12;
            const bool upper = c == 'A';
            out += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
            i += 5;
            continue;
        }
        if (starts_with_nocase(rest, "a/p")) {
            const bool pm = time.hour >= 12;
            const bool upper = c == 'A';
            out.push_back(pm ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a'));
            i += 3;
            continue;
        }
        if (starts_with_nocase(rest, "ampm")) {
            out += time.hour >= 12 ? s.time_pm_string : s.time_am_string;
            i += 4;
            continue;
        }
        switch (lc) {
            case 'c': {
                append_formatted(out, s.short_date_format, value, s, depth + 1);
                // At exactly midnight the time is left out, so the text is the date alone.
                if (time.hour != 0 || time.minute != 0 || time.second != 0 || time.millisecond != 0) {
                    out.push_back(' ');
                    append_formatted(out, s.long_time_format, value, s, depth + 1);
                }
                ++i;
                last_was_hour = false;
                continue;
            }
            case 'd': {
                const int n = run('d');
                const int weekday = DayOfWeek(value) - 1;
                if (n <= 2) append_one_or_two(out, date.day, n);
                else if (n == 3) out += s.short_day_names[static_cast<size_t>(weekday)];
                else if (n == 4) out += s.long_day_names[static_cast<size_t>(weekday)];
                else if (n == 5) append_formatted(out, s.short_date_format, value, s, depth + 1);
                else append_formatted(out, s.long_date_format, value, s, depth + 1);
                i += static_cast<size_t>(n);
                last_was_hour = false;
                continue;
            }
            case 'm': {
                const int n = run('m');
                // Separators and literals leave last_was_hour set, so the mm of "hh:mm" is
                // minutes, while in "dd/mm" it is the month. Three letters or more are a month
                // name even after an hour.
                if (last_was_hour && n <= 2) {
                    append_one_or_two(out, time.minute, n);
                } else if (n <= 2) {
                    append_one_or_two(out, date.month, n);
                } else if (n == 3) {
                    out += s.short_month_names[static_cast<size_t>(date.month - 1)];
                } else {
                    out += s.long_month_names[static_cast<size_t>(date.month - 1)];
                }
                i += static_cast<size_t>(n);
                last_was_hour = false;
                continue;
            }
            case 'y': {
                const int n = run('y');
                if (n <= 2) append_count(out, date.year % 100, 2);
                else append_count(out, date.year, 4);
                i += static_cast<size_t>(n);
                last_was_hour = false;
                continue;
            }
            case 'h': {
                const int n = run('h');
                int hour = time.hour;
                // Hour 0 is written as 12 and hour 13 as 1.
                if (twelve) {
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                append_one_or_two(out, hour, n);
                i += static_cast<size_t>(n);
                last_was_hour = true;
                continue;
            }
            case 'n':
            case 's': {
                const int n = run(lc);
                append_one_or_two(out, lc == 'n' ? time.minute : time.second, n);
                i += static_cast<size_t>(n);
                last_was_hour = false;
                continue;
            }
            case 'z': {
                const int n = run('z');
                // z and zz write 7 milliseconds as 7, and zzz pads them to 007.
                append_count(out, time.millisecond, n >= 3 ? 3 : 1);
                i += static_cast<size_t>(n);
                last_was_hour = false;
                continue;
            }
            case 't': {
                const int n = run('t');
                append_formatted(out, n == 1 ? s.short_time_format : s.long_time_format, value, s, depth + 1);
                i += static_cast<size_t>(n);
                last_was_hour = false;
                continue;
            }
            case '/':
                out.push_back(s.date_separator);
                ++i;
                continue;
            case ':':
                out.push_back(s.time_separator);
                ++i;
                continue;
            default:
                out.push_back(c);
                ++i;
                continue;
        }
    }
}

// The readers' scanner: a position in the text, blanks skipped before each piece.
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    size_t skip_blanks() {
        const size_t start = pos;
        while (pos < text.size() && is_blank(text[pos])) ++pos;
        return pos - start;
    }
    bool at_end() {
        skip_blanks();
        return pos >= text.size();
    }
    // Up to four digits; `length` is the count read.
    bool number(int& value, int& length) {
        skip_blanks();
        value = 0;
        length = 0;
        while (pos < text.size() && is_digit(text[pos]) && length < 4) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++length;
        }
        // More than four digits is no date or time number.
        if (pos < text.size() && is_digit(text[pos])) return false;
        return length > 0;
    }
    bool character(char c) {
        // A space as separator has already been consumed with the blanks, so what counts is
        // whether there were any. On a mismatch pos stays past the blanks; callers that must go
        // back save it themselves.
        const size_t blanks = skip_blanks();
        if (c == ' ') return blanks > 0;
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        const size_t save = pos;
        skip_blanks();
        if (starts_with_nocase(text.substr(pos), w)) {
            pos += w.size();
            return true;
        }
        pos = save;
        return false;
    }
};

int current_year() { return DecodeDate(Date()).year; }

// Reads day, month and an optional year in the order of the short date format, with the current
// year when none is given. It stops behind the date, so TryStrToDateTime can read on for the time
// with the same scanner.
bool scan_date(Scanner& sc, DateTime& out, const FormatSettings& s) {
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!sc.number(n1, l1) || !sc.character(s.date_separator) || !sc.number(n2, l2)) return false;
    DateOrder order = date_order(s.short_date_format);
    int year = 0, month = 0, day = 0;
    const size_t before_third = sc.pos;
    if (sc.character(s.date_separator) && sc.number(n3, l3)) {
        // A first number of three or four digits is taken for the year, so with '.' as separator
        // 2026.12.15 is read whatever order the format has.
        if (l1 > 2) order = DateOrder::YMD;
        int year_length = 0;
        switch (order) {
            case DateOrder::MDY: year = n3, year_length = l3, month = n1, day = n2; break;
            case DateOrder::DMY: year = n3, year_length = l3, month = n2, day = n1; break;
            case DateOrder::YMD: year = n1, year_length = l1, month = n2, day = n3; break;
        }
        if (year <= 99 && year_length <= 2) {
            const int now = current_year();
            if (s.two_digit_year_century_window > 0) {
                // first is the earliest year that can be meant, and the result lies within the
                // hundred years from it. In 2026 with a window of 50 it is 1976: 80 becomes 1980,
                // while 30 becomes 1930 and is moved on to 2030.
                const int first = now - s.two_digit_year_century_window;
                year += first / 100 * 100;
                if (year < first) year += 100;
            } else {
                year += now / 100 * 100;
            }
        }
    } else {
        // Goes back over a separator that no number followed, so that the closing one in "15.12."
        // is taken below.
        sc.pos = before_third;
        year = current_year();
        if (order == DateOrder::DMY) {
            day = n1;
            month = n2;
        } else {
            month = n1;
            day = n2;
        }
    }
    // A closing separator ("15.12.2026.") is allowed.
    const size_t before_trailing = sc.pos;
    if (!sc.character(s.date_separator)) sc.pos = before_trailing;
    return TryEncodeDate(year, month, day, out);
}

bool scan_time(Scanner& sc, DateTime& out, const FormatSettings& s) {
    int base_hour = -1;
    // The mark is looked for before the hours and, if it is not there, after the whole time. The
    // strings from the settings and the plain AM and PM both count.
    auto scan_ampm = [&] {
        if (sc.word(s.time_am_string) || sc.word("AM")) base_hour = 0;
        else if (sc.word(s.time_pm_string) || sc.word("PM")) base_hour = 12;
    };
    scan_ampm();
    int hour = 0, minute = 0, second = 0, ms = 0, length = 0;
    if (!sc.number(hour, length)) return false;
    // Each further part is optional, but a separator promises one: "10" and "10:30" are times,
    // "10:" is not.
    if (sc.character(s.time_separator)) {
        if (!sc.number(minute, length)) return false;
        if (sc.character(s.time_separator)) {
            if (!sc.number(second, length)) return false;
            // These digits are a count of milliseconds: with ',' as separator, "10:30:05,7" ends
            // in 7 ms.
            if (sc.character(s.decimal_separator)) {
                if (!sc.number(ms, length)) return false;
            }
        }
    }
    if (base_hour < 0) scan_ampm();
    if (base_hour >= 0) {
        // With a mark the hours run from 1 to 12, and 12 stands for 0: 12 AM is hour 0 and 12 PM
        // is hour 12.
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += base_hour;
    }
    return TryEncodeTime(hour, minute, second, ms, out);
}

}  // namespace

FormatSettings user_format_settings() { return *shared_user_format_settings(); }

const std::shared_ptr<const FormatSettings>& shared_user_format_settings() {
    // Each thread keeps the settings it last read; they are read per field and per wire
    // value, so the common case is one atomic load. The ones read before stay alive too,
    // for a caller that reads again (after a set) while it still uses them.
    thread_local const std::shared_ptr<const FormatSettings>* cached = nullptr;
    thread_local std::uint64_t cached_generation = 0;
    // A null cached covers a thread's first call. The acquire pairs with the release in
    // set_user_format_settings, so a thread that sees the new count also sees what was stored
    // before it.
    if (!cached || settings_generation.load(std::memory_order_acquire) != cached_generation) {
        std::lock_guard lock(settings_mutex);
        // push_back on a deque leaves references to its elements valid, and nothing is ever
        // removed, so this pointer stays good after the lock is released. The count is read under
        // the same lock and so belongs to this element.
        cached = &installed_settings().back();
        cached_generation = settings_generation.load(std::memory_order_relaxed);
    }
    return *cached;
}

void set_user_format_settings(FormatSettings settings) {
    auto fresh = std::make_shared<const FormatSettings>(std::move(settings));
    std::lock_guard lock(settings_mutex);
    // The entry must be in place before the count goes up, since a reader answers a changed count
    // by taking back().
    installed_settings().push_back(std::move(fresh));
    settings_generation.fetch_add(1, std::memory_order_release);
}

FormatSettings stored_format_settings(const FormatSettings& base) {
    FormatSettings s = base;
    // Only the separators are fixed here; patterns and names still come from base. A
    // thousand_separator of 0 turns grouping off in render.
    s.date_separator = '.';
    s.time_separator = ':';
    s.decimal_separator = ',';
    s.thousand_separator = 0;
    return s;
}

FormatSettings stored_format_settings() { return stored_format_settings(user_format_settings()); }

// Takes off control characters as well as spaces and returns a view into text, empty if nothing
// else is there. The unsigned cast keeps bytes from 0x80 up, as in UTF-8, from comparing as
// negative.
std::string_view Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

// --- integers ---------------------------------------------------------------------

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

namespace {

// Magnitude and sign of an integer text; hex texts are taken as the bit pattern of
// their type (`bits` wide), so $FFFFFFFF is -1 for a 32-bit integer.
bool parse_integer(std::string_view text, int bits, std::int64_t& out) {
    // Blanks are allowed in front only: one behind the digits, or between sign and digits, makes
    // the text invalid.
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size()) return false;
    // Shifting a 64-bit number by 64 is undefined, so that width gets its maximum directly.
    const std::uint64_t type_max = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (1ull << bits) - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (is_digit(c)) digit = c - '0';
        else if (hex && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') digit = AsciiLower(c) - 'a' + 10;
        else return false;
        const std::uint64_t base = hex ? 16 : 10;
        // Decimal texts reach one further below zero than above: for 32 bits the limit is
        // 2147483647, or 2147483648 after a minus. The test comes before the multiplication, so
        // nothing overflows. For 2147483648 without a sign, the last digit gives (2147483647 - 8)
        // / 10 = 214748363, less than the 214748364 read so far, and the text is refused.
        const std::uint64_t limit = hex ? type_max : (1ull << (bits - 1)) - (negative ? 0 : 1);
        if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / base) return false;
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
    }
    if (hex) {
        // Reinterpret the bit pattern as the signed type.
        std::int64_t v;
        if (bits == 64) v = static_cast<std::int64_t>(magnitude);
        else v = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude)));
        // Negated as unsigned, where the lowest value wraps to itself instead of overflowing. A
        // 32-bit result is then cut back to its width, so -$80000000 is again the lowest value.
        out = negative ? static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(v)) : v;
        if (bits == 32) out = static_cast<std::int32_t>(out);
        return true;
    }
    out = negative ? static_cast<std::int64_t>(0ull - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, std::int32_t& out) {
    std::int64_t v = 0;
    if (!parse_integer(text, 32, v)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& out) { return parse_integer(text, 64, out); }

std::int32_t StrToInt(std::string_view text) {
    std::int32_t v = 0;
    if (!TryStrToInt(text, v)) throw ConvertError(quoted(text) + " is not a valid integer value");
    return v;
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v)) throw ConvertError(quoted(text) + " is not a valid integer value");
    return v;
}

// --- floating point ---------------------------------------------------------------

std::string FloatToStr(double value, const FormatSettings& settings) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    Digits x = to_digits(std::fabs(value));
    // Fifteen significant digits survive in any double of ordinary size, and rounding to them
    // hides binary noise: 0.1 + 0.2 has the digits "30000000000000004" before and "3" after, which
    // is 0.3.
    round_to_count(x, 15);
    if (x.digits.empty()) return "0";
    std::string out = value < 0 ? "-" : "";
    // exponent is one more than the power of ten. 1e14 is still written out and 1e15 becomes 1E15;
    // 0.00001 has exponent -4 and is written out, while 0.000001 becomes 1E-6.
    if (x.exponent > 15 || x.exponent < -4) {
        out.push_back(x.digits[0]);
        if (x.digits.size() > 1) {
            out.push_back(settings.decimal_separator);
            out.append(x.digits, 1);
        }
        const int e = x.exponent - 1;
        out += "E" + std::to_string(e);
        return out;
    }
    const std::string integer = integer_digits(x);
    out += integer.empty() ? "0" : integer;
    const int fraction_count = static_cast<int>(x.digits.size()) - x.exponent;
    if (fraction_count > 0) {
        out.push_back(settings.decimal_separator);
        out += fraction_digits(x, fraction_count);
    }
    return out;
}

// Renders by the section for the value's sign first and then looks at the rounded result: if it is
// zero and a third section has content, the value is laid out again by that one. With
// "0.00;(0.00);nil", -1.5 gives (1.50) and 0.001 gives nil.
std::string FormatFloat(std::string_view pattern, double value, const FormatSettings& settings) {
    if (Trim(pattern).empty()) return FloatToStr(value, settings);
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const std::vector<std::string_view> sections = split_sections(pattern);
    const bool negative = value < 0;
    size_t chosen = 0;
    // An empty negative section, as in "0.0;;-", leaves the first one in use, which then gets the
    // minus below.
    if (negative && sections.size() > 1 && !sections[1].empty()) chosen = 1;
    std::vector<Token> tokens = tokenize(sections[chosen]);
    Layout layout = layout_of(tokens);
    Rendered rendered = render(std::fabs(value), layout, settings);
    if (rendered.zero && sections.size() > 2 && !sections[2].empty()) {
        tokens = tokenize(sections[2]);
        layout = layout_of(tokens);
        rendered = render(0.0, layout, settings);
        return emit(tokens, layout, rendered, settings);
    }
    std::string out = emit(tokens, layout, rendered, settings);
    // The sign goes in front, unless the negative section brings its own or the value
    // rounded to zero.
    if (negative && chosen == 0 && !rendered.zero) out.insert(0, "-");
    return out;
}

namespace {

// A plain decimal of at most 15 digits (the prices and volumes read by the million): its
// digits and the power of ten that divides them are doubles exactly, and IEEE division
// rounds their quotient correctly, as from_chars rounds the decimal itself, so both give
// the same double. nullopt for every other text, which takes the general way.
std::optional<double> short_decimal(std::string_view t, char separator) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* at = t.data();
    const char* const end = at + t.size();
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    // Digits past the fifteenth may wrap the sum: such a text is refused below anyway.
    std::uint64_t digits = 0;
    const char* const integer = at;
    while (at != end && unsigned(*at - '0') < 10) digits = digits * 10 + unsigned(*at++ - '0');
    std::ptrdiff_t count = at - integer, fraction = 0;
    if (at != end && *at == separator) {
        const char* const fraction_at = ++at;
        while (at != end && unsigned(*at - '0') < 10) digits = digits * 10 + unsigned(*at++ - '0');
        fraction = at - fraction_at;
        count += fraction;
    }
    if (count == 0 || count > 15 || at != end) return std::nullopt;
    // fraction is at most count and so at most 15, which keeps the index inside the table.
    const double value = double(digits) / kPowersOfTen[fraction];
    return negative ? -value : value;
}

// Any other number text (t trimmed), by from_chars; kept out of line, so that the short
// decimals' way stays small.
[[gnu::noinline]] bool general_decimal(std::string_view t, double& out, const FormatSettings& settings) {
    // The text in the form from_chars reads ('.' as separator, "0" for a missing integer
    // part), in a buffer on the stack for the lengths that come up (numbers are short).
    char small[96];
    std::string large;
    char* normal = small;
    // Room for the text and for what it may gain on the way, such as the 0 put in for a missing
    // integer part. The writes below count on it.
    if (t.size() + 3 > sizeof small) {
        large.resize(t.size() + 3);
        normal = large.data();
    }
    std::size_t length = 0;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        // from_chars takes a minus but no leading plus, so the plus is dropped.
        if (t[i] == '-') normal[length++] = '-';
        ++i;
    }
    const size_t integer_at = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::string_view integer = t.substr(integer_at, i - integer_at);
    std::string_view fraction;
    if (i < t.size() && t[i] == settings.decimal_separator) {
        const size_t fraction_at = ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
        fraction = t.substr(fraction_at, i - fraction_at);
    }
    if (integer.size() + fraction.size() == 0) return false;
    if (integer.empty()) normal[length++] = '0';
    integer.copy(normal + length, integer.size());
    length += integer.size();
    if (!fraction.empty()) {
        normal[length++] = '.';
        fraction.copy(normal + length, fraction.size());
        length += fraction.size();
    }
    size_t exponent_at = 0;  // where the exponent's text starts in normal, 0 for none
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        normal[length++] = 'e';
        exponent_at = length;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal[length++] = t[i++];
        size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i])) {
            normal[length++] = t[i++];
            ++exponent_digits;
        }
        if (exponent_digits == 0) return false;
    }
    // Thousand separators are not accepted: with ',' as decimal separator, "1.234,5" stops at the
    // point and is refused.
    if (i != t.size()) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(normal, normal + length, v);
    if (end != normal + length) return false;
    if (ec == std::errc::result_out_of_range) {
        // Underflow is a tiny number, which reads as zero; overflow is an error. Which
        // one it is shows in the place of the first significant digit.
        const size_t first_nonzero_integer = integer.find_first_not_of('0');
        // Positive for a digit before the point, zero or negative for one after it: "12" gives 2
        // and "0.0005" gives -3. The exponent then outweighs this, so 1e-400 ends below zero and
        // reads as 0, while 1e400 ends above it and is refused.
        long place = first_nonzero_integer == std::string_view::npos
                         ? -static_cast<long>(fraction.find_first_not_of('0'))
                         : static_cast<long>(integer.size() - first_nonzero_integer);
        if (exponent_at != 0) {
            const bool exponent_negative = normal[exponent_at] == '-';
            // Clamp huge exponents; only the sign of the place matters.
            place += exponent_negative ? -100000 : 100000;
        }
        if (place > 0) return false;
        v = normal[0] == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& settings) {
    // Number texts seldom come with blanks around them.
    const bool bare = !text.empty() && static_cast<unsigned char>(text.front()) > ' ' &&
                      static_cast<unsigned char>(text.back()) > ' ';
    const std::string_view t = bare ? text : Trim(text);
    if (const std::optional<double> quick = short_decimal(t, settings.decimal_separator)) {
        out = *quick;
        return true;
    }
    return general_decimal(t, out, settings);
}

double StrToFloat(std::string_view text, const FormatSettings& settings) {
    double v = 0;
    if (!TryStrToFloat(text, v, settings)) throw ConvertError(quoted(text) + " is not a valid floating point value");
    return v;
}

// --- dates and times ------------------------------------------------------------

std::string FormatDateTime(std::string_view format, DateTime value, const FormatSettings& settings) {
    std::string out;
    append_formatted(out, format.empty() ? std::string_view("c") : format, value, settings, 0);
    return out;
}

std::string DateTimeToStr(DateTime value, const FormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

std::string DateToStr(DateTime value, const FormatSettings& settings) {
    return FormatDateTime(settings.short_date_format, value, settings);
}

std::string TimeToStr(DateTime value, const FormatSettings& settings) {
    return FormatDateTime(settings.long_time_format, value, settings);
}

namespace {

// The whole text read by one scanner; out is left as it was when anything else remains.
bool scan_whole(std::string_view text, DateTime& out, const FormatSettings& settings,
                bool (*scan)(Scanner&, DateTime&, const FormatSettings&)) {
    Scanner sc{text};
    DateTime v = 0;
    if (!scan(sc, v, settings) || !sc.at_end()) return false;
    out = v;
    return true;
}

}  // namespace

bool TryStrToDate(std::string_view text, DateTime& out, const FormatSettings& settings) {
    return scan_whole(text, out, settings, scan_date);
}

bool TryStrToTime(std::string_view text, DateTime& out, const FormatSettings& settings) {
    return scan_whole(text, out, settings, scan_time);
}

bool TryStrToDateTime(std::string_view text, DateTime& out, const FormatSettings& settings) {
    Scanner sc{text};
    DateTime date = 0, time = 0;
    // A date may stand alone or be followed by a time. If that does not fit the text to its end,
    // the whole text is tried again from the start as a time alone, which is how "10:30" is read.
    if (scan_date(sc, date, settings)) {
        if (sc.at_end() || (scan_time(sc, time, settings) && sc.at_end())) {
            out = CombineDateTime(date, time);
            return true;
        }
    }
    return TryStrToTime(text, out, settings);
}

DateTime StrToDate(std::string_view text, const FormatSettings& settings) {
    DateTime v = 0;
    if (!TryStrToDate(text, v, settings)) throw ConvertError(quoted(text) + " is not a valid date");
    return v;
}

DateTime StrToTime(std::string_view text, const FormatSettings& settings) {
    DateTime v = 0;
    if (!TryStrToTime(text, v, settings)) throw ConvertError(quoted(text) + " is not a valid time");
    return v;
}

DateTime StrToDateTime(std::string_view text, const FormatSettings& settings) {
    DateTime v = 0;
    if (!TryStrToDateTime(text, v, settings)) throw ConvertError(quoted(text) + " is not a valid date and time");
    return v;
}

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A separator the readers match as itself: no digit, blank, control character or quote.
bool plain_separator(char c) { return c > ' ' && !is_digit(c) && c != '\'' && c != '"' && c != 0x7F; }

// A format of numeric fields, each a run of one of fields' letters once, with one
// separator between them: the format's own mark (printed as separator) or the
// separator itself. order gets the fields' letters in the order they come; lengths
// says which run lengths each letter takes.
bool numeric_fields(std::string_view format, std::string_view fields, char mark, char separator, std::string& order,
                    bool (*length_fits)(char letter, std::size_t length)) {
    order.clear();
    std::size_t i = 0;
    while (true) {
        // Reached at once for an empty format, and after a separator with nothing behind it, as in
        // "d.m.y."; both are refused.
        if (i >= format.size()) return false;
        const char letter = AsciiLower(format[i]);
        // 'm' after the hours is the minutes.
        const char field = letter == 'm' && order == "h" ? 'n' : letter;
        // Each field may come once, so a format that writes the day twice is refused, as is one
        // with a letter outside fields, such as the a of am/pm.
        if (fields.find(field) == std::string_view::npos || order.find(field) != std::string::npos) return false;
        std::size_t n = 0;
        while (i + n < format.size() && AsciiLower(format[i + n]) == letter) ++n;
        if (!length_fits(field, n)) return false;
        order += field;
        i += n;
        if (i == format.size()) return order.size() == fields.size();
        const char c = format[i];
        // A separator written out in the format stands for itself, unless it is '/' or
        // ':', which a format prints as the date or the time separator.
        if (c != mark && (c != separator || is_letter(c) || c == '/' || c == ':')) return false;
        ++i;
    }
}

}  // namespace

// Checks that the short date and long time formats have the plain shape that scan_date and
// scan_time read back field by field. Month names, twelve-hour marks, two-digit years and a
// missing field all give false.
bool DateTimeTextKeepsSeconds(const FormatSettings& s) {
    if (!plain_separator(s.date_separator) || !plain_separator(s.time_separator)) return false;
    // The time reader takes an AM or PM string before the hours: one that is empty or
    // starts like the hours would be taken for it.
    for (const std::string& marker : {s.time_am_string, s.time_pm_string})
        if (marker.empty() || !plain_separator(marker[0])) return false;
    std::string order;
    // A year needs three letters or more to be written in full, since two digits would be read
    // back through the century rule; day and month must be numbers, not names.
    const auto date_lengths = [](char letter, std::size_t n) { return letter == 'y' ? n >= 3 : n <= 2; };
    if (!numeric_fields(s.short_date_format, "dmy", '/', s.date_separator, order, date_lengths)) return false;
    // date_order looks at the first letter only, so these are the orders in which scan_date puts
    // each number back where it came from.
    if (order != "mdy" && order != "dmy" && order != "ymd") return false;
    const auto time_lengths = [](char, std::size_t n) { return n <= 2; };
    // scan_time reads hours, minutes and seconds in this order only. A format without seconds
    // fails too, as the text would lose them.
    return numeric_fields(s.long_time_format, "hns", ':', s.time_separator, order, time_lengths) && order == "hns";
}

}  // namespace fw
