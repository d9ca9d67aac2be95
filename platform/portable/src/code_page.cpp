/*
 * Converts text between UTF-8 and a single-byte Cyrillic page, and fits text into a byte limit of
 * a page. Pure ASCII is copied unchanged; other text goes character by character through UTF-16
 * code points. The two fitting functions work with any page, since they measure only what its
 * FromUtf8 returns. Pages hold no data of their own, so one shared instance of each serves all
 * callers.
 */
#include "fw/code_page.h"

#include <algorithm>
#include <array>

#include "fw/utf16.h"

namespace fw {

namespace {

// Characters of bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order. 0x98
// stands for no character.
constexpr std::array<char16_t, 64> kCyrillicHigh{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

class Windows1251Page final : public CodePage {
public:
    std::string ToUtf8(std::string_view bytes) const override {
        if (IsAscii(bytes)) return std::string(bytes);
        std::string out;
        // A guess at the size: letters from 0xC0 up take two UTF-8 bytes, but some of the table's
        // characters, such as 0x20AC, take three, and the string then grows.
        out.reserve(bytes.size() * 2);
        for (const char c : bytes) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte < 0x80) out += c;
            else if (byte >= 0xC0) AppendUtf8(out, 0x0410 + (byte - 0xC0));
            else AppendUtf8(out, kCyrillicHigh[byte - 0x80]);
        }
        return out;
    }

    std::string FromUtf8(std::string_view utf8, bool* lossy) const override {
        if (IsAscii(utf8)) return std::string(utf8);
        std::string out;
        out.reserve(utf8.size());
        for (std::size_t at = 0; at < utf8.size();) {
            const Utf8Char one = DecodeUtf8Char(utf8, at);
            // A malformed byte has length one, so the loop always advances and resumes at the next
            // byte.
            at += one.length;
            out += byte_of(one.code, lossy);
        }
        return out;
    }

private:
    static char byte_of(char32_t code, bool* lossy) {
        if (code < 0x80) return static_cast<char>(code);
        if (code >= 0x0410 && code <= 0x044F) return static_cast<char>(0xC0 + (code - 0x0410));
        // The table holds 0xFFFD in the slot of byte 0x98, so a search for it would return that
        // byte instead of reporting a loss.
        if (code != 0xFFFD) {
            const auto found = std::find(kCyrillicHigh.begin(), kCyrillicHigh.end(), code);
            // The index gives the byte: 0x20AC is at index 8, so it becomes 0x88.
            if (found != kCyrillicHigh.end()) return static_cast<char>(0x80 + (found - kCyrillicHigh.begin()));
        }
        // The flag is only ever raised, so a caller can collect the result of several conversions
        // in one variable, which it must clear first.
        if (lossy != nullptr) *lossy = true;
        return '?';
    }
};

#ifndef _WIN32
class Utf8Page final : public CodePage {
public:
    std::string ToUtf8(std::string_view bytes) const override { return well_formed(bytes); }
    std::string FromUtf8(std::string_view utf8, bool*) const override { return well_formed(utf8); }

private:
    // Malformed sequences become U+FFFD on the way through UTF-16.
    static std::string well_formed(std::string_view text) {
        return IsAscii(text) ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
    }
};
#endif

}  // namespace

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Returns page bytes. The flag reflects the whole text, including characters that the limit then
// drops.
std::string FitToCodePage(const CodePage& page, std::string_view utf8, std::size_t max_bytes, bool* lossy) {
    std::string whole = page.FromUtf8(utf8, lossy);
    if (whole.size() <= max_bytes) return whole;
    // Character by character, so that a character of several bytes is never cut.
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = DecodeUtf8Char(utf8, at).length;
        const std::string one = page.FromUtf8(utf8.substr(at, length));
        if (out.size() + one.size() > max_bytes) break;
        out += one;
        at += length;
    }
    return out;
}

// Measures in page bytes but returns UTF-8. Three Cyrillic letters with a limit of 2 on the
// single-byte page give the first two letters, which are four bytes of UTF-8.
std::string CutForCodePage(const CodePage& page, std::string_view utf8, std::size_t max_bytes) {
    if (page.FromUtf8(utf8).size() <= max_bytes) return std::string(utf8);
    std::size_t taken = 0, end = 0;
    while (end < utf8.size()) {
        const std::size_t length = DecodeUtf8Char(utf8, end).length;
        const std::size_t bytes = page.FromUtf8(utf8.substr(end, length)).size();
        if (taken + bytes > max_bytes) break;
        taken += bytes;
        end += length;
    }
    return std::string(utf8.substr(0, end));
}

const CodePage& Windows1251() {
    static const Windows1251Page page;
    return page;
}

#ifndef _WIN32
const CodePage& SystemCodePage() {
    static const Utf8Page page;
    return page;
}
#endif

}  // namespace fw
