// Small helpers for the test server's model tables (market and quote tables).
#pragma once

#include <stdio.h>
#include <string.h>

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

// Room for any price text of up to 8 decimals and its zero.
constexpr size_t kPriceTextSize = 400;

// As printf's "%.*f" gives it (the C++ standard defines to_chars with a precision so),
// without its cost, zero-terminated in text (kPriceTextSize bytes); answers its length.
// A price on its tick lies close to a whole number of its last decimal: where the scaled
// price is within a quarter of one, and small enough that its rounding error is below an
// eighth, the digits are that number's (the exact value rounds to it). Others take to_chars.
inline size_t write_price_text(char* text, double price, int decimals) {
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (decimals >= 0 && decimals <= 8) {
        const double scaled = price * kScale[decimals];
        const double nearest = std::nearbyint(scaled);
        if (std::fabs(scaled) < 1e15 && std::fabs(scaled - nearest) < 0.25) {
            // Written from the last digit backwards.
            char digits[32];
            char* const end = digits + sizeof digits;
            char* at = end;
            auto units = static_cast<unsigned long long>(std::fabs(nearest));
            for (int place = 0; place < decimals; ++place, units /= 10) *--at = char('0' + units % 10);
            if (decimals > 0) *--at = '.';
            do {
                *--at = char('0' + units % 10);
                units /= 10;
            } while (units != 0);
            if (std::signbit(price)) *--at = '-';
            const size_t n = size_t(end - at);
            memcpy(text, at, n);
            text[n] = 0;
            return n;
        }
    }
    const auto written = std::to_chars(text, text + kPriceTextSize - 1, price, std::chars_format::fixed, decimals);
    *written.ptr = 0;
    return size_t(written.ptr - text);
}

inline std::string price_text(double price, int decimals) {
    char text[kPriceTextSize];
    return std::string(text, write_price_text(text, price, decimals));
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
