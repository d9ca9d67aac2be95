// The straight decode of a TIME value into a date or date-time field against the way of
// its texts, under settings made of the input: where the straight decode is given, both
// must give the same value bit for bit. Input: the short date format, the long time
// format, the AM and the PM strings, each ended by a newline; then one byte each of the
// date and the time separator, a byte whose bit 0 asks for a date field, and the four
// bytes of the value (host order).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../src/table_values.h"
#include "../tests/time_field_road.h"
#include "fw/text_forms.h"
#include "zyr/byteorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string parts[4];
    for (std::string& part : parts) {
        const std::size_t end = in.find('\n');
        if (end == std::string_view::npos || end > 40) return 0;
        part = std::string(in.substr(0, end));
        in.remove_prefix(end + 1);
    }
    if (in.size() != 7) return 0;
    fw::FormatSettings settings;
    settings.short_date_format = parts[0];
    settings.long_time_format = parts[1];
    settings.time_am_string = parts[2];
    settings.time_pm_string = parts[3];
    settings.date_separator = in[0];
    settings.time_separator = in[1];
    const bool date_only = (in[2] & 1) != 0;
    std::uint32_t seconds = 0;
    std::memcpy(&seconds, in.data() + 3, sizeof seconds);
    fw::set_user_format_settings(settings);
    std::uint8_t wire[4];
    std::memcpy(wire, &seconds, sizeof wire);
    if (!fw::DateTimeTextKeepsSeconds(settings)) return 0;
    const auto straight = comp::table_values::TimeFieldValue(wire, sizeof wire, zyr_byte_order(), date_only);
    if (!straight) return 0;
    const auto reference = timeroad::through_texts(seconds, date_only);
    if (!reference || std::memcmp(&*straight, &*reference, sizeof(double)) != 0) __builtin_trap();
    return 0;
}
