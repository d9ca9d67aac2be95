// What the date-time edits do with their text, kept apart from their window: the
// text's format, reading a typed text, the typed-since-update flag that decides
// whether a failure is reported, and the value Esc brings back. The Win32 edits hold
// one DateTimeText each and show its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fw/datetime.h"
#include "fw/text_forms.h"

namespace comp {

// 1970-01-01 00:00: the value of an empty or unreadable text.
inline constexpr fw::DateTime kEmptyDateTime = fw::kUnixEpochDay;

// The locale's short date format, a blank, and the long time format.
std::string date_time_text_format(const fw::FormatSettings& settings);

// The date-time a text stands for: empty gives 1970-01-01 00:00; otherwise the text is
// read as a date with a time, as a date, or as a time (put on 1970-01-01). nullopt
// when none of the three reads it.
std::optional<fw::DateTime> read_date_time_text(std::string_view text, const fw::FormatSettings& settings);

class DateTimeText {
public:
    explicit DateTimeText(fw::FormatSettings settings);

    const std::string& TextFormat() const noexcept { return format_; }
    // The format the value is shown in when it is not TextFormat (empty: TextFormat).
    // Texts are read the same way whichever format shows them.
    const std::string& DisplayFormat() const noexcept { return display_format_; }
    void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }
    fw::DateTime DateTimeValue() const noexcept { return value_; }
    bool TypedSinceUpdate() const noexcept { return typed_; }
    const std::string& text() const noexcept { return text_; }

    // UpdateEdit: shows value as text; the value is kept only when it can be formatted
    // (years 1 to 9999), else the previous value and text stay. Clears TypedSinceUpdate
    // and makes value the one Esc restores.
    bool UpdateEdit(fw::DateTime value);
    // Shows nothing (a field without a value): the value reads as 1970-01-01 00:00 and
    // Esc comes back to the empty text.
    void ShowEmpty();
    // The user typed: the edit's text is now text.
    void Typed(std::string text);
    // The text changed otherwise (pasted, set by code): TypedSinceUpdate stays as it is.
    void SetText(std::string text) { text_ = std::move(text); }
    // Esc: back to the value of the last UpdateEdit, with TypedSinceUpdate cleared.
    void Escape();

    struct Reading {
        fw::DateTime value = kEmptyDateTime;
        // The text could not be read while the user had typed it: the caller shows
        // the not-valid message (message_text) and keeps the focus in the edit.
        bool report = false;
        std::string message_text;
    };
    // TheDate of the current text (leaving the edit, opening the pop-up): sets
    // DateTimeValue; a failure clears TypedSinceUpdate so that it is reported once.
    Reading TheDate();

private:
    fw::FormatSettings settings_;
    std::string format_;
    std::string display_format_;
    std::string text_;
    fw::DateTime value_ = kEmptyDateTime;
    fw::DateTime restore_value_ = kEmptyDateTime;
    bool restore_empty_ = false;
    bool typed_ = false;
};

}  // namespace comp
