/*
 * Turns the news body's font into one comma-joined text and back, and keeps that text as a single
 * registry value. Saving formats and writes it; loading reads it and parses strictly, so a text
 * that breaks a rule is dropped whole and the default font is used instead of a half-read one.
 */
#include "shell/body_font.h"

#include <charconv>

namespace shell::news {

namespace {

// A number of decimal digits only (no sign, no blanks), within [low, high].
std::optional<int> read_number(std::string_view text, int low, int high) {
    // Four characters at most keep the value far from overflowing an int, and front() further down
    // needs a text that is not empty.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// How many UTF-16 units the UTF-8 face takes (a four-byte sequence takes two); nullopt
// for a control character.
std::optional<int> face_units(std::string_view face) {
    int units = 0;
    for (const char c : face) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        // Continuation bytes (10xxxxxx) add nothing: "é" is C3 A9 and just C3 counts, so it takes
        // one unit.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

std::string BodyFontText(const BodyFont& font) {
    std::string style;
    if (font.bold) style += 'B';
    if (font.italic) style += 'I';
    return font.face + "," + std::to_string(font.size) + "," + style + "," + std::to_string(font.charset);
}

std::optional<BodyFont> ReadBodyFontText(std::string_view text) {
    std::string_view fields[3];
    // Cut from the right, because the face may hold commas itself: "A,B,10,BI,0" gives charset 0,
    // style BI, size 10 and the face "A,B".
    for (int field = 2; field >= 0; --field) {
        const std::size_t comma = text.rfind(',');
        if (comma == std::string_view::npos) return std::nullopt;
        fields[field] = text.substr(comma + 1);
        text = text.substr(0, comma);
    }
    BodyFont font;
    const std::optional<int> units = face_units(text);
    if (text.empty() || !units || *units > kBodyFontMaxFaceUnits) return std::nullopt;
    font.face = std::string(text);
    const std::optional<int> size = read_number(fields[0], kBodyFontMinSize, kBodyFontMaxSize);
    const std::optional<int> charset = read_number(fields[2], 0, 255);
    if (!size || !charset) return std::nullopt;
    font.size = *size;
    font.charset = *charset;
    const std::string_view style = fields[1];
    // Matched exactly as BodyFontText writes it, B before I: "IB" or "b" refuses the whole text,
    // while an empty style is plain.
    if (style == "B")
        font.bold = true;
    else if (style == "I")
        font.italic = true;
    else if (style == "BI")
        font.bold = font.italic = true;
    else if (!style.empty())
        return std::nullopt;
    return font;
}

BodyFont LoadBodyFont(fw::RegistryStore& registry, std::string_view key) {
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, false);
    if (!values) return {};
    const std::optional<std::string> text = values->ReadString(kBodyFontValue);
    if (!text) return {};
    return ReadBodyFontText(*text).value_or(BodyFont{});
}

bool SaveBodyFont(fw::RegistryStore& registry, std::string_view key, const BodyFont& font) {
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, true);
    return values && values->WriteString(kBodyFontValue, BodyFontText(font));
}

}  // namespace shell::news
