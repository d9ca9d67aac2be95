// Wire times and durations: seconds (32-bit) or milliseconds (64-bit) since Epoch1970
// (1970-01-01 00:00, fw/dates.h), taken as local time with no zone conversion, to
// and from date-time values; the hours:minutes:seconds form of durations; and the
// rounding the bar and quote arithmetic uses. All arithmetic is done in 64 bits, so no count overflows on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fw/datetime.h"

namespace comp {

// x + 0.5 truncated toward zero for x >= 0, x - 0.5 truncated for x < 0 (to 32 bits;
// values beyond the range are clamped).
std::int32_t RoundHalfAway(double x);

// seconds / 86400, plus 1970-01-01 unless duration.
fw::DateTime SecondsToDateTime(std::uint32_t seconds, bool duration);
// A field as received: first into host order by the sender's byte-order flag.
fw::DateTime WireSecondsToDateTime(std::uint32_t field, int sender_flag, bool duration);
fw::DateTime WireMillisecondsToDateTime(std::uint64_t field, int sender_flag, bool duration);
double WireToDouble(std::uint64_t field, int sender_flag);
// Rounded half away from zero to whole seconds; the low 32 bits of the 64-bit count.
void DateTimeToWireSeconds(std::uint32_t& field, fw::DateTime value, bool duration);
// Truncated toward zero to whole milliseconds.
void DateTimeToWireMilliseconds(std::int64_t& field, fw::DateTime value, bool duration);

// DateTimeToStr (user's settings) of a value at least one whole day from day 0, else
// TimeToStr: a time within 1899-12-30 shows as its time of day alone.
std::string DateOrTimeText(fw::DateTime value);

// Hours (not wrapped at 24), ":", minutes "00", ":", seconds "00"; a rest of more than
// half a second rounds the seconds up.
std::string FormatHms(double day_fraction);
// "h:m:s", "h:m", "h", or the same with blanks; 0 for an empty or bad text.
double ParseHms(std::string_view text);

}  // namespace comp
