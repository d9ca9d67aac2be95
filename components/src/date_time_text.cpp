/*
 * Holds the text of a date and time edit together with its value and the value to go back to.
 * UpdateEdit and ShowEmpty set all three, Typed replaces only the text, and TheDate then turns
 * that text into the value. Escape shows the last value set by the program again.
 */
#include "components/date_time_text.h"

#include <utility>

namespace comp {

std::string date_time_text_format(const fw::FormatSettings& settings) {
    return settings.short_date_format + " " + settings.long_time_format;
}

// Empty text counts as valid and gives kEmptyDateTime; nullopt means that none of the three
// readers took the text.
std::optional<fw::DateTime> read_date_time_text(std::string_view text, const fw::FormatSettings& settings) {
    if (text.empty()) return kEmptyDateTime;
    fw::DateTime value = 0;
    // A time alone belongs to 1970-01-01; the date-and-time reader would put it on day 0.
    if (fw::TryStrToTime(text, value, settings)) return fw::CombineDateTime(kEmptyDateTime, fw::TimeOf(value));
    if (fw::TryStrToDateTime(text, value, settings)) return value;
    if (fw::TryStrToDate(text, value, settings)) return value;
    return std::nullopt;
}

DateTimeText::DateTimeText(fw::FormatSettings settings)
    : settings_(std::move(settings)), format_(date_time_text_format(settings_)) {}

bool DateTimeText::UpdateEdit(fw::DateTime value) {
    typed_ = false;
    fw::DateTime check = 0;
    fw::DateParts date = fw::DecodeDate(value);
    // Values outside the years 1 to 9999 cannot be shown.
    if (!fw::TryEncodeDate(date.year, date.month, date.day, check)) return false;
    try {
        // The text is built before any other member changes, so a failed format leaves the old
        // text, value and restore point in place.
        std::string text = fw::FormatDateTime(display_format_.empty() ? format_ : display_format_, value, settings_);
        text_ = std::move(text);
    } catch (...) {
        return false;
    }
    value_ = value;
    restore_value_ = value;
    restore_empty_ = false;
    return true;
}

void DateTimeText::ShowEmpty() {
    typed_ = false;
    text_.clear();
    value_ = kEmptyDateTime;
    restore_value_ = kEmptyDateTime;
    restore_empty_ = true;
}

void DateTimeText::Typed(std::string text) {
    text_ = std::move(text);
    typed_ = true;
}

void DateTimeText::Escape() {
    if (restore_empty_) ShowEmpty();
    else UpdateEdit(restore_value_);
}

// Unreadable text gives kEmptyDateTime, and the message is reported once per typing: clearing
// typed_ keeps the next call quiet. The restore point is not touched, so Escape still works after
// a bad entry.
DateTimeText::Reading DateTimeText::TheDate() {
    Reading reading;
    if (auto value = read_date_time_text(text_, settings_)) {
        reading.value = *value;
    } else {
        reading.value = kEmptyDateTime;
        if (typed_) {
            reading.report = true;
            reading.message_text = "\"" + text_ + "\" is not valid date/time.";
            typed_ = false;
        }
    }
    value_ = reading.value;
    return reading;
}

}  // namespace comp
