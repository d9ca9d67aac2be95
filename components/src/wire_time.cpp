/*
 * Converts between date-times held as a double count of days and integer seconds or milliseconds,
 * and between day fractions and hour:minute:second text. Reading swaps a wire field to host order
 * by the sender's flag; writing leaves it in host order. The duration flag skips the 1970 offset,
 * so both directions need the same flag.
 */
#include "components/wire_time.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "components/reg.h"
#include "fw/text_forms.h"
#include "fw/dates.h"
#include "zyr/byteorder.h"

namespace comp {
namespace {

constexpr double kEpoch1970 = fw::Epoch1970;

// Casting a double outside the int64 range is undefined, so NaN becomes 0 and the ends saturate.
// The 9.2e18 limit sits just below 2^63, about 9.223e18.
std::int64_t clamp_to_int64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0.
std::int32_t RoundHalfAway(double x) {
    const double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    if (!(r == r)) return 0;
    if (r > 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

fw::DateTime SecondsToDateTime(std::uint32_t seconds, bool duration) {
    return static_cast<double>(seconds) / 86400.0 + (duration ? 0.0 : kEpoch1970);
}

fw::DateTime WireSecondsToDateTime(std::uint32_t field, int sender_flag, bool duration) {
    const std::uint32_t host = zyr_swap32(field, sender_flag);
    // A duration may be negative, so the 32 bits are read as signed: 0xFFFFFFFF is minus one
    // second here, but a date in 2106 below.
    if (duration) return static_cast<double>(static_cast<std::int32_t>(host)) / 86400.0;
    return static_cast<double>(host) / 86400.0 + kEpoch1970;
}

fw::DateTime WireMillisecondsToDateTime(std::uint64_t field, int sender_flag, bool duration) {
    const auto ms = static_cast<std::int64_t>(zyr_swap64(field, sender_flag));
    return static_cast<double>(ms) / 86400000.0 + (duration ? 0.0 : kEpoch1970);
}

double WireToDouble(std::uint64_t field, int sender_flag) {
    const std::uint64_t host = zyr_swap64(field, sender_flag);
    double d;
    std::memcpy(&d, &host, sizeof d);
    return d;
}

void DateTimeToWireSeconds(std::uint32_t& field, fw::DateTime value, bool duration) {
    const double x = ((duration ? value : value - kEpoch1970)) * 86400.0;
    const double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    // Going through int64 keeps the low 32 bits of a negative count: minus one second is stored as
    // 0xFFFFFFFF, which WireSecondsToDateTime reads as -1 for a duration.
    field = static_cast<std::uint32_t>(static_cast<std::uint64_t>(clamp_to_int64(r)));
}

void DateTimeToWireMilliseconds(std::int64_t& field, fw::DateTime value, bool duration) {
    field = clamp_to_int64(std::trunc((duration ? value : value - kEpoch1970) * 86400000.0));
}

std::string DateOrTimeText(fw::DateTime value) {
    const auto shared_settings = fw::shared_user_format_settings();
    const fw::FormatSettings& settings = *shared_settings;
    // 0.5 prints as a time alone, 1.5 as date and time.
    if (std::fabs(std::trunc(value)) >= 1) return fw::DateTimeToStr(value, settings);
    return fw::TimeToStr(value, settings);
}

std::string FormatHms(double x) {
    const double h24 = x * 24;
    std::int64_t hours = clamp_to_int64(std::trunc(h24));
    const double m60 = (h24 - static_cast<double>(hours)) * 60;
    std::int64_t minutes = clamp_to_int64(std::trunc(m60));
    const double s60 = (m60 - static_cast<double>(minutes)) * 60;
    std::int64_t seconds = clamp_to_int64(std::trunc(s60));
    const double rest = s60 - static_cast<double>(seconds);
    // Rounding up can carry twice: 0:59:59.7 becomes 60 seconds, then 60 minutes, and ends as
    // 1:00:00. Hours do not wrap at 24, so 1.5 days gives 36:00:00.
    if (rest > 0.5) {
        ++seconds;
        if (seconds >= 60) {
            seconds -= 60;
            ++minutes;
        }
        if (minutes >= 60) {
            minutes -= 60;
            ++hours;
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                  static_cast<long long>(seconds));
    return buf;
}

double ParseHms(std::string_view text) {
    if (text.empty()) return 0;
    char separator = ':';
    int count = CountTokens(text, ':');
    // Blanks are tried only when colons do not split the text, so "1 30" reads like "1:30".
    if (count <= 1) {
        const int blanks = CountTokens(text, ' ');
        if (blanks > count) {
            separator = ' ';
            count = blanks;
        }
    }
    if (count == 0) return 0;
    std::int32_t hours = 0, minutes = 0, seconds = 0;
    if (!fw::TryStrToInt(GetToken(1, text, separator), hours)) return 0;
    if (count >= 2 && !fw::TryStrToInt(GetToken(2, text, separator), minutes)) return 0;
    if (count >= 3 && !fw::TryStrToInt(GetToken(3, text, separator), seconds)) return 0;
    // Parts not given stay 0: "1:30" is (30 / 60 + 1) / 24 = 0.0625 of a day.
    return ((minutes + seconds / 60.0) / 60.0 + hours) / 24.0;
}

}  // namespace comp
