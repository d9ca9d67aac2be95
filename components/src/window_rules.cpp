/*
 * Decides small window matters without drawing or keeping state: which links may be opened, which
 * icon a level gets, where popups go, and how a drop-down box is laid out and edged. The position
 * and rectangle functions are plain arithmetic on the sizes passed in. The border functions return
 * a BorderDrawing, a list of strokes and rectangles for the caller to paint.
 */
#include "components/window_rules.h"
#include "fw/ascii_case.h"

#include <algorithm>
#include <cctype>

namespace comp {

bool is_openable_link(std::string_view link) {
    size_t b = 0;
    while (b < link.size() && static_cast<unsigned char>(link[b]) <= ' ') ++b;
    std::string_view rest = link.substr(b);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme = fw::AsciiUpperCase(rest.substr(0, colon));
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
        // Levels 3 and 4 share an icon, so from here on the index is one below the level.
        case 3:
        case 4: return 3;
        case 5: return 4;
        default: return std::nullopt;
    }
}

// A name counts as its position in the list, so "notice" and "info" both end at icon 3. Other text
// is read as a number: " +5 " gives level 5 and icon 4.
std::optional<int> level_icon_index(std::string_view level_text) {
    static const char* const names[] = {"PANIC", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    std::string upper = fw::AsciiUpperCase(level_text);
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
    // Eighteen digits always fit a long long, so the sum below cannot overflow.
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
    // The list flips above the box only when it would pass the bottom of the screen; an exact fit
    // stays below.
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
    // The flip measures from the top of the edit, not from the anchor, so the popup does not cover
    // the edit.
    if (p.y + popup_height > screen_height) p.y = edit_screen_top - popup_height;
    // Two is taken off again below, so this keeps the resulting x from going under 0.
    if (p.x < 2) p.x = 2;
    return Point{p.x - 2, p.y - 2};
}

int drop_down_min_height(int system_border_height, int font_text_height, int system_font_text_height) {
    // With a border of 1 and text heights 16 and 13 this is 1 + 16 + 3 + 5 = 25; the quarter is
    // rounded down.
    return system_border_height + font_text_height + std::min(font_text_height, system_font_text_height) / 4 + 5;
}

Rect drop_down_edit_rect(int client_width, int box_height, int button_width) {
    // A client width of 100, box height 21 and button width 17 give 3, 3, 81, 18.
    return Rect{3, 3, 3 + (client_width - button_width - 5), 3 + (box_height - 6)};
}

Rect drop_down_button_face(int client_width, int client_height, int button_width, bool single_line_border) {
    Rect r{client_width - button_width - 2, 0, client_width - 1, client_height};
    // The single line moves the top, right and bottom in by one, but not the left. For a 100 by 20
    // client and a 17 wide button the face is 82, 2, 98, 18 without it and 82, 3, 97, 17 with it.
    if (single_line_border) r = Rect{r.left, 1, client_width - 2, client_height - 1};
    return Rect{r.left + 1, r.top + 2, r.right - 1, r.bottom - 2};
}

Rect drop_down_button_area(int client_width, int client_height, int button_width, int top) {
    return Rect{client_width - button_width, top, client_width, client_height};
}

namespace {

Rect shrunk(Rect r) { return Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; }

// The two edges of a sunken frame: the bottom-right one, then the top-left one.
void add_edges(BorderDrawing& d, Rect r, BorderInk bottom_right, BorderInk top_left) {
    d.lines.push_back({bottom_right, {{r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, {r.left - 1, r.bottom - 1}}});
    d.lines.push_back({top_left, {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}}});
}

}  // namespace

BorderDrawing drop_down_border(Rect r, bool ctl3d, bool single_line) {
    BorderDrawing d;
    add_edges(d, r, BorderInk::White, ctl3d ? BorderInk::Grey : BorderInk::White);
    Rect inner = r;
    if (ctl3d) {
        inner = shrunk(r);
        d.rectangles.push_back({inner, BorderInk::ButtonFace, std::nullopt});
    }
    // Without ctl3d, inner is still r itself, so the black line takes the same path as the
    // top-left edge.
    if (single_line)
        d.last_lines.push_back(
            {BorderInk::Black, {{inner.left, inner.bottom}, {inner.left, inner.top}, {inner.right, inner.top}}});
    return d;
}

BorderDrawing sunken_border(Rect r, bool single_line) {
    BorderDrawing d;
    add_edges(d, r, BorderInk::White, BorderInk::Grey);
    Rect inner = shrunk(r);
    d.rectangles.push_back({inner, BorderInk::ButtonFace, std::nullopt});
    if (single_line) d.rectangles.push_back({inner, BorderInk::Black, BorderInk::ButtonFace});
    return d;
}

}  // namespace comp
