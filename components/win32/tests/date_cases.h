// Test helpers for the date edits: the day.month.year settings their cases are written
// in, a moment from its parts, and equality of two moments to well under a millisecond.
#pragma once

#include <cmath>

#include "fw/datetime.h"
#include "fw/text_forms.h"

namespace test_support {

inline fw::FormatSettings day_month_settings() {
    fw::FormatSettings s;
    s.date_separator = '.';
    s.short_date_format = "dd.mm.yyyy";
    s.long_time_format = "hh:nn:ss";
    return s;
}

inline fw::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return fw::CombineDateTime(fw::EncodeDate(y, mo, d), fw::EncodeTime(h, mi, s));
}

inline bool same_moment(fw::DateTime a, fw::DateTime b) { return std::fabs(a - b) < 1e-9; }

}  // namespace test_support
