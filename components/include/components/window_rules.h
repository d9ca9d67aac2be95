// Decisions of the client components' windows that need no window: which clicked
// links may be opened, which icon a message level gets, where pop-ups go.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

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

// A rectangle as Windows gives it: right and bottom lie just outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

// Where a drop-down box puts its inner edit: 3 pixels in from its top-left corner,
// leaving the button and the border free.
Rect drop_down_edit_rect(int client_width, int box_height, int button_width);
// The face of the box's drop-down button as it is painted.
Rect drop_down_button_face(int client_width, int client_height, int button_width, bool single_line_border);
// Where the pointer counts as over the button; a press starts on it from row `top` on
// (1 for a press, 0 while the pointer is followed).
Rect drop_down_button_area(int client_width, int client_height, int button_width, int top = 0);

// A sunken border as lines and frames, in the order they are painted. A line runs
// through its points and, as a pen does, leaves out its last point.
enum class BorderInk { White, Grey, Black, ButtonFace };
struct BorderLine {
    BorderInk ink;
    std::vector<Point> points;
};
struct BorderRectangle {
    Rect rect;
    BorderInk outline;  // one pixel inside rect
    std::optional<BorderInk> fill;  // the inside of the outline
};
struct BorderDrawing {
    std::vector<BorderLine> lines;  // painted first
    std::vector<BorderRectangle> rectangles;
    std::vector<BorderLine> last_lines;  // painted after the rectangles
};
// The drop-down box's border: with the 3-D look a white bottom-right and grey top-left
// edge and a button-face frame inside; without it both edges white; the single-line
// style adds a black top-left line inside the 3-D edge.
BorderDrawing drop_down_border(Rect r, bool ctl3d, bool single_line);
// The stand-alone sunken frame painter of the utility routines: the 3-D edges and the
// inner button-face frame; the single-line style also draws the inner rectangle with a
// black outline filled with button face.
BorderDrawing sunken_border(Rect r, bool single_line);

}  // namespace comp
