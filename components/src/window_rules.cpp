#include "components/window_rules.h"

#include <algorithm>
#include <cctype>

namespace components {

namespace {
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

bool is_openable_link(std::string_view link) {
    size_t b = 0;
    while (b < link.size() && static_cast<unsigned char>(link[b]) <= ' ') ++b;
    std::string_view rest = link.substr(b);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme = upper_ascii(rest.substr(0, colon));
    std::string_view after = rest.substr(colon + 1);
    if (scheme == "MAILTO") return !after.empty();
    if (scheme == "HTTP" || scheme == "HTTPS" || scheme == "FTP") return after.size() > 2 && after.substr(0, 2) == "//";
    return false;
}

std::optional<int> level_icon_index(long long level_number) {
    switch (level_number) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3:
        case 4: return 3;
        case 5: return 4;
        default: return std::nullopt;
    }
}

std::optional<int> level_icon_index(std::string_view level_text) {
    static const char* const names[] = {"PANIC", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    std::string upper = upper_ascii(level_text);
    for (int i = 0; i < 6; ++i)
        if (upper == names[i]) return level_icon_index(static_cast<long long>(i));
    // The framework's integer conversion: optional blanks and sign, decimal digits only.
    std::string_view s = level_text;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return level_icon_index(negative ? -value : value);
}

Point drop_down_position(Point box_origin, int box_width, int box_height, int width, int height, DropDownAlign align,
                         int screen_height) {
    Point p;
    p.y = box_origin.y + box_height;
    if (p.y + height > screen_height) p.y = box_origin.y - height;
    switch (align) {
        case DropDownAlign::Left: p.x = box_origin.x; break;
        case DropDownAlign::Right: p.x = box_origin.x + box_width - width; break;
        case DropDownAlign::Center: p.x = box_origin.x - (width - box_width) / 2; break;
    }
    return p;
}

Point date_popup_position(Point anchor, int edit_screen_top, int popup_height, int screen_height) {
    Point p = anchor;
    if (p.y + popup_height > screen_height) p.y = edit_screen_top - popup_height;
    if (p.x < 2) p.x = 2;
    return Point{p.x - 2, p.y - 2};
}

int drop_down_min_height(int system_border_height, int font_text_height, int system_font_text_height) {
    return system_border_height + font_text_height + std::min(font_text_height, system_font_text_height) / 4 + 5;
}

}  // namespace components
