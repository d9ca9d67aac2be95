// Value conversions of the table definitions. The conversion of one measured value
// follows the wire value codec's rules (texts in the user's settings).
#include "table_values.h"

#include <cmath>
#include <cstring>

#include "components/wire_time.h"
#include "fw/text_forms.h"
#include "outputs/dates.h"
#include "zyr/byteorder.h"
#include "zyr/decimal.h"
#include "zyr/value.h"

namespace comp::table_values {
namespace {

template <typename T>
T read_raw(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 units (host order, no terminator) to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

std::vector<std::uint16_t> utf8_to_utf16(std::string_view text) {
    std::vector<std::uint16_t> out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xFFFD;
        size_t extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 4;
        size_t step = 1;
        if (extra == 0) {
            c = b;
        } else if (extra < 4) {
            std::uint32_t v = b & (0x3F >> extra);
            bool good = true;
            for (size_t k = 1; good && k <= extra; ++k) {
                if (i + k >= text.size()) { good = false; break; }
                auto n = static_cast<unsigned char>(text[i + k]);
                if ((n & 0xC0) != 0x80) good = false;
                v = (v << 6) | (n & 0x3F);
            }
            if (good) c = v, step = extra + 1;
        }
        i += step;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

std::string date_or_time_text(fw::DateTime value, const fw::FormatSettings& settings) {
    return std::fabs(std::trunc(value)) >= 1 ? fw::DateTimeToStr(value, settings) : fw::TimeToStr(value, settings);
}

std::string enumeration_text(std::int16_t code, const std::vector<std::string>* labels, const std::uint16_t* codes,
                             int code_count, bool& converted) {
    if (labels == nullptr) return std::to_string(code);
    int index = code;
    if (codes != nullptr) {
        int n = code_count < 255 ? code_count : 255;
        for (int i = 0; i < n; ++i)
            if (static_cast<std::int16_t>(codes[i]) == code) {
                index = i;
                break;
            }
    }
    if (index >= 0 && index < static_cast<int>(labels->size())) return (*labels)[index];
    converted = false;
    return {};
}

}  // namespace

std::string ReadText(const std::uint8_t* data, int size, int& pos) {
    const int start = pos;
    while (pos < size && data[pos] != 0) ++pos;
    std::string text(reinterpret_cast<const char*>(data + start), static_cast<size_t>(pos - start));
    if (pos < size) ++pos;
    return text;
}

int EffectiveType(std::uint32_t type_word) {
    return (type_word & kEnumBit) != 0 ? ZYRTYPE_SHORT : static_cast<int>(type_word & kTypeMask);
}

bool IsKnownType(int type) { return type >= ZYRTYPE_NONE && type <= ZYRTYPE_DECIMAL && type != 8; }

bool DecodeValue(const std::uint8_t* data, int available, std::uint32_t type_word,
                 const std::vector<std::string>* labels, const std::uint16_t* codes, int code_count,
                 int sender_order, Decoded& out) {
    out = Decoded{};
    int type = EffectiveType(type_word);
    if (!IsKnownType(type) || type == ZYRTYPE_NONE || type == ZYRTYPE_GRAPHIC) return true;  // nothing on the wire
    if (data == nullptr || available <= 0) return false;
    int size = zyr_val_wire_size(type, data, available, sender_order);
    if (size <= 0 || size > available) return false;
    out.consumed = size;
    const auto settings = fw::user_format_settings();
    const bool duration = (type_word & kDurationBit) != 0;
    try {
        switch (type) {
            case ZYRTYPE_BOOL: out.text = data[0] != 0 ? "True" : "False"; break;
            case ZYRTYPE_BYTE: out.text = std::to_string(static_cast<std::int8_t>(data[0])); break;
            case ZYRTYPE_SHORT: {
                auto v = static_cast<std::int16_t>(zyr_swap16(read_raw<std::uint16_t>(data), sender_order));
                if ((type_word & kEnumBit) != 0)
                    out.text = enumeration_text(v, labels, codes, code_count, out.converted);
                else
                    out.text = std::to_string(v);
                break;
            }
            case ZYRTYPE_INT:
                out.text = std::to_string(static_cast<std::int32_t>(zyr_swap32(read_raw<std::uint32_t>(data), sender_order)));
                break;
            case ZYRTYPE_INT64:
                out.text = std::to_string(static_cast<std::int64_t>(zyr_swap64(read_raw<std::uint64_t>(data), sender_order)));
                break;
            case ZYRTYPE_DOUBLE:
                out.text = fw::FloatToStr(WireToDouble(read_raw<std::uint64_t>(data), sender_order), settings);
                break;
            case ZYRTYPE_TIME: {
                fw::DateTime t = WireSecondsToDateTime(read_raw<std::uint32_t>(data), sender_order, duration);
                out.text = duration ? FormatHms(t) : date_or_time_text(t, settings);
                break;
            }
            case ZYRTYPE_TIME64: {
                fw::DateTime t = WireMillisecondsToDateTime(read_raw<std::uint64_t>(data), sender_order, duration);
                out.text = duration ? FormatHms(t) : date_or_time_text(t, settings);
                break;
            }
            case ZYRTYPE_STRING: out.text.assign(reinterpret_cast<const char*>(data), size - 1); break;
            case ZYRTYPE_WSTRING: {
                // Converted from a copy: the received packet is never changed.
                std::vector<std::uint16_t> units((size - 2) / 2);
                for (size_t i = 0; i < units.size(); ++i)
                    units[i] = zyr_swap16(read_raw<std::uint16_t>(data + 2 * i), sender_order);
                out.text = utf16_to_utf8(units);
                break;
            }
            case ZYRTYPE_BINARY: out.text.assign(reinterpret_cast<const char*>(data + 2), size - 2); break;
            case ZYRTYPE_MONEY: {
                auto v = static_cast<zyr_money>(zyr_swap64(read_raw<std::uint64_t>(data), sender_order));
                out.text = fw::FloatToStr(zyr_money_to_double(v), settings);
                break;
            }
            case ZYRTYPE_DECIMAL: {
                dec32 v = zyr_swap32(read_raw<std::uint32_t>(data), sender_order);
                if (v == 0) break;
                char buffer[64] = {};
                dec32_format(v, buffer);
                std::string text = buffer;
                for (char& c : text)
                    if (c == '.') c = settings.decimal_separator;
                double check;
                out.text = fw::TryStrToFloat(text, check, settings) ? text : "0";
                break;
            }
            default: break;
        }
    } catch (const std::exception&) {
        out.text.clear();
    }
    return true;
}

std::vector<std::uint8_t> EncodeText(std::string_view text, std::uint32_t type_word, bool* ok) {
    if (ok != nullptr) *ok = true;
    const auto settings = fw::user_format_settings();
    const bool duration = (type_word & kDurationBit) != 0;
    std::vector<std::uint8_t> out;
    auto put = [&out](const auto& v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        out.assign(p, p + sizeof v);
    };
    auto fail = [&] {
        out.clear();
        if (ok != nullptr) *ok = false;
        return out;
    };
    auto integer = [&](std::int64_t lo, std::int64_t hi, std::int64_t& v) {
        if (text.empty()) return v = 0, true;
        return fw::TryStrToInt64(text, v) && v >= lo && v <= hi;
    };
    auto real = [&](double& v) { return text.empty() ? (v = 0, true) : fw::TryStrToFloat(text, v, settings); };
    switch (EffectiveType(type_word)) {
        case ZYRTYPE_BOOL: {
            std::string lower(text);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            put(static_cast<std::uint8_t>(lower.empty() || lower == "0" || lower == "false" ? 0 : 1));
            break;
        }
        case ZYRTYPE_BYTE: {
            std::int64_t v;
            if (!integer(-128, 255, v)) return fail();
            put(static_cast<std::uint8_t>(v));
            break;
        }
        case ZYRTYPE_SHORT: {
            std::int64_t v;
            if (!integer(-32768, 65535, v)) return fail();
            put(static_cast<std::uint16_t>(v));
            break;
        }
        case ZYRTYPE_INT: {
            std::int64_t v;
            if (!integer(INT32_MIN, UINT32_MAX, v)) return fail();
            put(static_cast<std::uint32_t>(v));
            break;
        }
        case ZYRTYPE_INT64: {
            std::int64_t v;
            if (!integer(INT64_MIN, INT64_MAX, v)) return fail();
            put(v);
            break;
        }
        case ZYRTYPE_DOUBLE: {
            double v;
            if (!real(v)) return fail();
            put(v);
            break;
        }
        case ZYRTYPE_TIME: {
            std::uint32_t v;
            DateTimeToWireSeconds(v, duration ? ParseHms(text) : outputs::ParseDateTimeText(text), duration);
            put(v);
            break;
        }
        case ZYRTYPE_TIME64: {
            std::int64_t v;
            DateTimeToWireMilliseconds(v, duration ? ParseHms(text) : outputs::ParseDateTimeText(text), duration);
            put(v);
            break;
        }
        case ZYRTYPE_STRING:
            out.assign(text.begin(), text.end());
            out.push_back(0);
            break;
        case ZYRTYPE_WSTRING: {
            auto units = utf8_to_utf16(text);
            units.push_back(0);
            out.resize(units.size() * 2);
            std::memcpy(out.data(), units.data(), out.size());
            break;
        }
        case ZYRTYPE_MONEY: {
            double v;
            if (!real(v)) return fail();
            put(static_cast<std::int64_t>(text.empty() ? 0 : zyr_money_from_double(v)));
            break;
        }
        case ZYRTYPE_DECIMAL: {
            double v;
            if (!real(v)) return fail();
            int decimals = 0;
            if (auto dot = text.find(settings.decimal_separator); dot != std::string_view::npos)
                decimals = static_cast<int>(text.size() - dot - 1);
            put(static_cast<std::uint32_t>(text.empty() ? 0 : dec32_from_double(v, decimals)));
            break;
        }
        default: break;
    }
    return out;
}

std::string FormatText(const std::string& text, std::uint32_t type_word, const std::string& default_text,
                       int decimals) {
    if ((type_word & kEnumBit) != 0) return text;
    const auto settings = fw::user_format_settings();
    const int type = static_cast<int>(type_word & kTypeMask);
    try {
        switch (type) {
            case ZYRTYPE_BYTE:
            case ZYRTYPE_SHORT:
            case ZYRTYPE_INT:
            case ZYRTYPE_INT64:
            case ZYRTYPE_MONEY:
            case ZYRTYPE_DOUBLE: {
                std::string pattern = "0";
                if (decimals > 0) pattern = "0." + std::string(decimals, type == ZYRTYPE_DOUBLE ? '#' : '0');
                double v = fw::StrToFloat(text, settings);
                if (default_text.empty() && v == 0) return {};
                return fw::FormatFloat(pattern, v, settings);
            }
            case ZYRTYPE_TIME:
            case ZYRTYPE_TIME64: {
                if ((type_word & kDurationBit) != 0) return text == "0:0:0" ? default_text : text;
                fw::DateTime t = outputs::ParseDateTimeText(text);
                if (t == outputs::Epoch1970) return default_text;
                if ((type_word & kDateOnlyBit) != 0) return fw::DateToStr(std::trunc(t), settings);
                return text;
            }
            case ZYRTYPE_DECIMAL:
                return !default_text.empty() && text.empty() ? default_text : text;
            default: return text;
        }
    } catch (const std::exception&) {
        return text;
    }
}

}  // namespace comp::table_values
