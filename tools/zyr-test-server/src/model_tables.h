// Small helpers for the test server's model tables (market and quote tables).
#pragma once

#include <stdio.h>

#include <charconv>
#include <cmath>
#include <string>

#include "zyrtest/table_model.h"

namespace zyrtest::model_tables {

inline int tick_decimals(double tick) {
    int d = 0;
    while (d < 8 && std::fabs(tick * std::pow(10.0, d) - std::round(tick * std::pow(10.0, d))) > 1e-9) ++d;
    return d;
}

// As printf's "%.*f" gives it (to_chars with a precision is specified so), without its cost.
// A price on its tick lies close to a whole number of its last decimal: where the scaled
// price is within a quarter of one, and small enough that its rounding error is below an
// eighth, the digits are that number's (the exact value rounds to it). Others take to_chars.
inline std::string price_text(double price, int decimals) {
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (decimals >= 0 && decimals <= 8) {
        const double scaled = price * kScale[decimals];
        const double nearest = std::nearbyint(scaled);
        if (std::fabs(scaled) < 1e15 && std::fabs(scaled - nearest) < 0.25) {
            // Written from the last digit backwards.
            char text[32];
            char* const end = text + sizeof text;
            char* at = end;
            auto units = static_cast<unsigned long long>(std::fabs(nearest));
            for (int place = 0; place < decimals; ++place, units /= 10) *--at = char('0' + units % 10);
            if (decimals > 0) *--at = '.';
            do {
                *--at = char('0' + units % 10);
                units /= 10;
            } while (units != 0);
            if (std::signbit(price)) *--at = '-';
            return std::string(at, end);
        }
    }
    char buf[400];
    const auto written = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed, decimals);
    return std::string(buf, written.ptr);
}

inline ModelColumn column(int type, const char* name) {
    ModelColumn c;
    c.type = type;
    c.name = name;
    return c;
}

inline ModelKey key(int id, int type, const char* name, std::string value) {
    return ModelKey{id, column(type, name), std::move(value)};
}

inline ModelTable table(int16_t id, const char* name) {
    ModelTable t;
    t.id = id;
    t.table_class = name;
    t.name = name;
    t.caption = name;
    return t;
}

}  // namespace zyrtest::model_tables
