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
inline std::string price_text(double price, int decimals) {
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
