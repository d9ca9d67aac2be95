// Decisions of the client components' windows that need no window: which clicked
// links may be opened, which icon a message level gets, where pop-ups go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace components {

// A link clicked in a details or messages window is handed to the shell only when it
// is an http, https, ftp or mailto address (scheme compared without case); anything
// else (file:, javascript:, a program's path) could start programs.
bool is_openable_link(std::string_view link);

// The icon index (0 to 4) of a server message level. A text level is compared without
// case with PANIC, ERROR, WARNING, NOTICE, INFO and DEBUG and otherwise read as a
// decimal number; nullopt when it is neither or the number has no icon.
std::optional<int> level_icon_index(std::string_view level_text);
std::optional<int> level_icon_index(long long level_number);

struct Point {
    int x = 0, y = 0;
};

// Where a pop-up of size (width, height) opens under a box whose top-left corner is
// at screen point box_origin and whose size is (box_width, box_height): below it
// unless its bottom would pass screen_height, then above it.
enum class DropDownAlign { Left, Right, Center };
Point drop_down_position(Point box_origin, int box_width, int box_height, int width, int height,
                         DropDownAlign align, int screen_height);

// The date-time edit's pop-up: anchor is the edit's client point (edit width - pop-up
// width, edit height) in screen coordinates. The pop-up goes above the edit when its
// bottom would pass the screen (anchor.y becomes edit top - pop-up height), x stays at
// least 2, and the pop-up's corner is 2 pixels up and left of the point.
Point date_popup_position(Point anchor, int edit_screen_top, int popup_height, int screen_height);

// The smallest height of a drop-down box for its font.
int drop_down_min_height(int system_border_height, int font_text_height, int system_font_text_height);

}  // namespace components
