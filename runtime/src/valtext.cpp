/*
 * Turns typed values into readable text in three forms: a short text cut to a caller's array,
 * plain text in which zeros can be left blank, and a quoted form for buffers that ask for it. The
 * helpers read the stored bytes within the value's length and hand back strings, and the entry
 * points choose among them by the value's type. zyr_val_write picks the plain or quoted form from
 * the buffer's flags. Values are read and never changed, and a type without a case produces no
 * text.
 */
#include "zyr/valtext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zyr/time.h"

namespace {

template <typename T>
T load_number(const ZYRValue* v) {
    // Starting from zero and copying no more than the value holds means a short value leaves the
    // remaining bytes zero instead of reading past its data. The copy also spares the data any
    // alignment need.
    T x{};
    int n = v->length < static_cast<int>(sizeof x) ? v->length : static_cast<int>(sizeof x);
    if (n > 0) std::memcpy(&x, zyr_val_cdata(v), static_cast<size_t>(n));
    return x;
}

int length_of(const ZYRValue* v) { return v->length > 0 ? v->length : 0; }

// Two upper-case digits per data byte, at most max_bytes bytes.
std::string hex(const ZYRValue* v, int max_bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(zyr_val_cdata(v));
    int n = length_of(v) < max_bytes ? length_of(v) : max_bytes;
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 0xF];
    }
    return out;
}

// The value's text, never past its length.
std::string stored_text(const ZYRValue* v) {
    const auto* p = static_cast<const char*>(zyr_val_cdata(v));
    int n = length_of(v);
    int end = zyr_str_find_end(p, n);
    // A negative end means no zero byte was found, and then the full length is the text.
    return std::string(p, static_cast<size_t>(end >= 0 ? end : n));
}

// The units of a WSTRING, zero-terminated, never past its length.
std::vector<zyr_wchar> units_of(const ZYRValue* v) {
    const auto* p = static_cast<const unsigned char*>(zyr_val_cdata(v));
    std::vector<zyr_wchar> out;
    // Stepping in pairs ignores an odd last byte, so no unit is read half outside the data.
    for (int i = 0; i + 1 < length_of(v); i += 2) {
        zyr_wchar u;
        std::memcpy(&u, p + i, 2);
        if (u == 0) break;
        out.push_back(u);
    }
    out.push_back(0);
    return out;
}

// Keeps the low byte of each unit, so 0x0141 becomes "A". Units with a low byte of zero are left
// out, which also drops the terminator that units_of appends.
std::string low_bytes(const ZYRValue* v) {
    std::string out;
    for (zyr_wchar u : units_of(v))
        if ((u & 0xFF) != 0) out += static_cast<char>(u & 0xFF);
    return out;
}

std::string printf_text(const char* format, double x) {
    // Even the largest double printed with two decimals takes a little over 300 characters, so the
    // array has room. The format must consume exactly one double.
    char text[512];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

int64_t seconds_of(const ZYRValue* v) {
    // The 32-bit form is read as unsigned, so it reaches beyond 2038.
    if (v->type == ZYRTYPE_TIME) return load_number<uint32_t>(v);
    return zyr_time64_to_time(load_number<int64_t>(v), nullptr);
}

std::string time_text(const ZYRValue* v, int flags) {
    char out[ZYR_TIME_TEXT_SIZE];
    return zyr_time_text(seconds_of(v), flags & 0xFFFF, out);
}

std::string int64_text(int64_t n) {
    char text[24];
    return zyr_int64_to_text(n, text);
}

std::string decimal_text(const ZYRValue* v) {
    char text[DEC32_TEXT_SIZE];
    dec32_print(load_number<uint32_t>(v), text);
    return text;
}

// Money is stored in ten-thousandths: 12345 is 1.2345 and prints as "1.23".
double money(const ZYRValue* v) { return static_cast<double>(load_number<int64_t>(v)) * 0.0001; }

}  // namespace

extern "C" {

// With a usable array the result is zero-terminated in every case. A null value gives an empty
// text, and a text that is too long is cut to size - 1 bytes.
char* zyr_val_format(const ZYRValue* value, char* out, size_t size) {
    if (out == nullptr || size == 0) return out;
    std::string text;
    if (value != nullptr) {
        switch (value->type) {
            case ZYRTYPE_BOOL: text = load_number<uint8_t>(value) ? "TRUE" : "FALSE"; break;
            case ZYRTYPE_BYTE: text = std::to_string(load_number<uint8_t>(value)); break;
            case ZYRTYPE_SHORT: text = std::to_string(load_number<int16_t>(value)); break;
            case ZYRTYPE_INT: text = std::to_string(load_number<int32_t>(value)); break;
            case ZYRTYPE_INT64: text = int64_text(load_number<int64_t>(value)); break;
            case ZYRTYPE_DOUBLE: text = printf_text("%g", load_number<double>(value)); break;
            case ZYRTYPE_TIME:
            case ZYRTYPE_TIME64: text = time_text(value, 0); break;
            case ZYRTYPE_STRING: text = stored_text(value); break;
            case ZYRTYPE_WSTRING: text = low_bytes(value); break;
            // Fifteen bytes make at most 30 digits, and the rest of the data is not shown.
            case ZYRTYPE_BINARY: text = hex(value, 15); break;
            case ZYRTYPE_MONEY: text = printf_text("%.2f", money(value)); break;
            case ZYRTYPE_DECIMAL: text = decimal_text(value); break;
            default: break;
        }
    }
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return out;
}

void zyr_val_write(ZYRTextBuffer* tb, const ZYRValue* value, int flags, const char* specials) {
    if (tb == nullptr || value == nullptr) return;
    // The quoted form escapes against the buffer's own quote, so specials matters just to the
    // plain form.
    if (tb->flags & ZYR_TB_QUOTED) zyr_val_write_quoted(tb, value, flags);
    else zyr_val_write_plain(tb, value, flags, specials);
}

void zyr_val_write_plain(ZYRTextBuffer* tb, const ZYRValue* value, int flags, const char* specials) {
    if (tb == nullptr || value == nullptr) return;
    // Zero numbers, times and amounts write nothing unless this flag is set. Booleans, texts and
    // binary data do not depend on it.
    bool zeros = (flags & ZYR_VT_ZEROS) != 0;
    switch (value->type) {
        case ZYRTYPE_BOOL: zyr_tb_put_text(tb, load_number<uint8_t>(value) ? "TRUE" : "FALSE"); break;
        case ZYRTYPE_BYTE:
        case ZYRTYPE_SHORT:
        case ZYRTYPE_INT: {
            int n = value->type == ZYRTYPE_BYTE ? load_number<uint8_t>(value)
                    : value->type == ZYRTYPE_SHORT ? load_number<int16_t>(value)
                                                   : load_number<int32_t>(value);
            if (n != 0 || zeros) zyr_tb_put_int(tb, n);
            break;
        }
        case ZYRTYPE_INT64: {
            int64_t n = load_number<int64_t>(value);
            if (n != 0 || zeros) zyr_tb_put_text(tb, int64_text(n).c_str());
            break;
        }
        case ZYRTYPE_DOUBLE: {
            double x = load_number<double>(value);
            if (x != 0 || zeros) zyr_tb_put_text(tb, printf_text("%g", x).c_str());
            break;
        }
        case ZYRTYPE_TIME:
        case ZYRTYPE_TIME64: {
            // The test is on the stored number, at the width of its type, and not on the printed
            // text.
            bool zero = value->type == ZYRTYPE_TIME ? load_number<uint32_t>(value) == 0 : load_number<int64_t>(value) == 0;
            if (!zero || zeros) zyr_tb_put_text(tb, time_text(value, flags).c_str());
            break;
        }
        case ZYRTYPE_STRING: zyr_tb_put_escaped(tb, stored_text(value).c_str(), specials); break;
        case ZYRTYPE_WSTRING: zyr_tb_put_escaped_w(tb, units_of(value).data(), specials); break;
        case ZYRTYPE_BINARY:
        case ZYRTYPE_GRAPHIC: zyr_tb_put_text(tb, hex(value, 63).c_str()); break;
        case ZYRTYPE_MONEY: {
            int64_t m = load_number<int64_t>(value);
            // The stored integer decides, so an amount of 1, or 0.0001, is not blank and prints as
            // "0.00".
            if (m != 0 || zeros) zyr_tb_put_text(tb, printf_text("%.2f", money(value)).c_str());
            break;
        }
        case ZYRTYPE_DECIMAL:
            if (load_number<uint32_t>(value) != 0 || zeros) zyr_tb_put_text(tb, decimal_text(value).c_str());
            break;
        default: break;
    }
}

// Zeros are written whatever the flags say, since a gap would be ambiguous among delimited fields,
// and booleans become 1 or 0 instead of words.
void zyr_val_write_quoted(ZYRTextBuffer* tb, const ZYRValue* value, int flags) {
    if (tb == nullptr || value == nullptr) return;
    switch (value->type) {
        case ZYRTYPE_BOOL: zyr_tb_put_char(tb, load_number<uint8_t>(value) ? '1' : '0'); break;
        case ZYRTYPE_BYTE: zyr_tb_put_int(tb, load_number<uint8_t>(value)); break;
        case ZYRTYPE_SHORT: zyr_tb_put_int(tb, load_number<int16_t>(value)); break;
        case ZYRTYPE_INT: zyr_tb_put_int(tb, load_number<int32_t>(value)); break;
        case ZYRTYPE_INT64: zyr_tb_put_text(tb, int64_text(load_number<int64_t>(value)).c_str()); break;
        case ZYRTYPE_DOUBLE: zyr_tb_put_text(tb, printf_text("%g", load_number<double>(value)).c_str()); break;
        case ZYRTYPE_TIME: zyr_tb_put_quoted(tb, time_text(value, flags).c_str()); break;
        case ZYRTYPE_TIME64: zyr_tb_put_text(tb, time_text(value, flags).c_str()); break;
        case ZYRTYPE_STRING: zyr_tb_put_quoted(tb, stored_text(value).c_str()); break;
        case ZYRTYPE_WSTRING:
            // Wide text has its quotes put on by hand here. The same quote is passed as the
            // character set to escape, so a quote inside the text cannot end it early.
            zyr_tb_put_char(tb, tb->quote[0]);
            zyr_tb_put_escaped_w(tb, units_of(value).data(), tb->quote);
            zyr_tb_put_char(tb, tb->quote[0]);
            break;
        case ZYRTYPE_BINARY:
        case ZYRTYPE_GRAPHIC: zyr_tb_put_quoted(tb, stored_text(value).c_str()); break;
        case ZYRTYPE_MONEY: zyr_tb_put_text(tb, printf_text("%.2f", money(value)).c_str()); break;
        case ZYRTYPE_DECIMAL: zyr_tb_put_text(tb, decimal_text(value).c_str()); break;
        default: break;
    }
}

}  // extern "C"
