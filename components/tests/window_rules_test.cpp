/*
 * Checks the window rules that can be worked out without a window: which links open, which icon a
 * level gets, where pop-ups go and how borders look. Dates and small text helpers are checked
 * alongside. Most tests walk a table of cases. The border rules return a drawing as data, which a
 * helper paints into rows of letters, so an expected border can be read as a picture. The last
 * test checks relations between rectangles instead of fixed numbers, over many box sizes.
 */
#include "components/window_rules.h"

#include <gtest/gtest.h>

#include "components/calendar_steps.h"
#include "components/qz_utils.h"

using namespace comp;

// Only listed schemes pass, so an unknown one is refused. The scheme's name alone is not enough:
// "http:calc.exe" lacks the slashes and "mailto:" lacks an address. Case and leading blanks do not
// matter.
TEST(WindowRules, OnlyWebAndMailLinksAreOpened) {
    struct Case {
        const char* link;
        bool open;
    };
    const Case cases[] = {
        {"http://example.com/a", true}, {"HTTPS://example.com", true}, {"ftp://files.example.com/x", true},
        {"mailto:desk@example.com", true}, {"file:///c:/windows/system32/calc.exe", false},
        {"c:\\windows\\system32\\cmd.exe", false}, {"javascript:alert(1)", false}, {"news:comp.lang", false},
        {"http:calc.exe", false}, {"mailto:", false}, {"", false}, {"www.example.com", false},
        {"  http://example.com", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_openable_link(c.link), c.open) << c.link;
}

// A level comes as a name or as a number, and several can share an icon: NOTICE and Info both give
// 3. Numbers outside the known levels give no icon rather than the nearest one.
TEST(WindowRules, LevelIcons) {
    struct Case {
        const char* text;
        std::optional<int> icon;
    };
    const Case cases[] = {
        {"PANIC", 0}, {"error", 1}, {"warning", 2}, {"NOTICE", 3}, {"Info", 3}, {"DEBUG", 4},
        {"5", 4},     {"0", 0},     {"7", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(level_icon_index(c.text), c.icon) << c.text;
    EXPECT_EQ(level_icon_index(7LL), std::nullopt);
    EXPECT_EQ(level_icon_index(4LL), 3);
}

// The list goes right under the box when it fits: 100 + 24 = 124. From 700 it would end at 700 +
// 24 + 200 = 924, past the 768 of the screen, so it goes above at 700 - 200 = 500. Right alignment
// makes the right edges meet: 100 + 145 - 200 = 45. In the centred case half of the 3 extra pixels
// is cut to 1.
TEST(WindowRules, DropDownPositions) {
    struct Case {
        Point origin;
        int box_w, box_h, w, h;
        DropDownAlign align;
        int screen;
        Point expected;
    };
    const Case cases[] = {
        {{100, 100}, 145, 24, 145, 200, DropDownAlign::Left, 768, {100, 124}},
        {{100, 700}, 145, 24, 145, 200, DropDownAlign::Left, 768, {100, 500}},   // opens above
        {{100, 100}, 145, 24, 148, 50, DropDownAlign::Center, 768, {99, 124}},   // 3 wider: 1 left
        {{100, 100}, 145, 24, 200, 50, DropDownAlign::Right, 768, {45, 124}},
    };
    for (const Case& c : cases) {
        Point p = drop_down_position(c.origin, c.box_w, c.box_h, c.w, c.h, c.align, c.screen);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
    // The date pop-up: below, above near the bottom, and kept at the left edge.
    Point below = date_popup_position({300, 221}, 200, 160, 768);
    EXPECT_EQ(below.x, 298);
    EXPECT_EQ(below.y, 219);
    // Below, it would end at 739 + 160 = 899, past 768. It is then placed from the second argument
    // instead, two pixels clear of it: 720 - 160 - 2 = 558.
    Point above = date_popup_position({300, 741}, 720, 160, 768);
    EXPECT_EQ(above.y, 720 - 160 - 2);
    // -80 - 2 would be off the screen, so x stops at 0.
    Point left = date_popup_position({-80, 221}, 200, 160, 768);
    EXPECT_EQ(left.x, 0);
    EXPECT_EQ(drop_down_min_height(2, 13, 16), 2 + 13 + 3 + 5);
}

// A day that the new month lacks becomes that month's last day: 31 March one month back is 28 or
// 29 February. A step that would leave the years 1 to 9999 returns the date unchanged, day and
// month included.
TEST(CalendarSteps, MonthAndYearStepsKeepTheDayInTheMonth) {
    struct Case {
        ShownDate from;
        bool month;
        int delta;
        ShownDate to;
    };
    const Case cases[] = {
        {{2001, 3, 31}, true, -1, {2001, 2, 28}}, {{2000, 3, 31}, true, -1, {2000, 2, 29}},
        {{2000, 2, 29}, false, 1, {2001, 2, 28}}, {{2000, 12, 15}, true, 1, {2001, 1, 15}},
        {{2001, 1, 15}, true, -1, {2000, 12, 15}}, {{2000, 1, 31}, true, 1, {2000, 2, 29}},
        {{1900, 1, 31}, true, 1, {1900, 2, 28}},  // 1900 is no leap year
        // The ends of the range stop the steps.
        {{1, 1, 10}, true, -1, {1, 1, 10}},       {{9999, 12, 31}, true, 1, {9999, 12, 31}},
        {{1, 6, 10}, false, -1, {1, 6, 10}},      {{9999, 6, 10}, false, 1, {9999, 6, 10}},
        {{2, 1, 10}, false, -1, {1, 1, 10}},
    };
    for (const Case& c : cases) {
        ShownDate got = c.month ? step_month(c.from, c.delta) : step_year(c.from, c.delta);
        EXPECT_EQ(got, c.to) << c.from.year << "-" << c.from.month << "-" << c.from.day;
    }
    // Stepping many times ends at the edge instead of looping.
    ShownDate d{9990, 1, 1};
    // Nine steps reach 9999 and the other 21 must leave it there.
    for (int i = 0; i < 30; ++i) d = step_year(d, 1);
    EXPECT_EQ(d.year, 9999);
}

TEST(QzUtils, TextHelpers) {
    EXPECT_TRUE(IsNumber('0'));
    EXPECT_TRUE(IsNumber('9'));
    EXPECT_FALSE(IsNumber('a'));
    EXPECT_FALSE(IsNumber(' '));
    // Blanks and parentheses are removed everywhere in the text, not just at its ends.
    EXPECT_EQ(TrimAll(" ( ) ( "), "");
    EXPECT_EQ(TrimAll(" a (b) c"), "abc");
    struct Case {
        const char* text;
        std::vector<std::string> items;
        int commas;
    };
    // There is one item more than there are commas, so an empty text still gives one empty item.
    // Items are trimmed only when there is a comma: " a " stays as it is, while " a , b " gives
    // "a" and "b".
    const Case cases[] = {
        {"a, b,c", {"a", "b", "c"}, 2}, {",x", {"", "x"}, 1}, {"", {""}, 0},
        {" a ", {" a "}, 0}, {" a , b ", {"a", "b"}, 1}, {"a,", {"a", ""}, 1},
    };
    for (const Case& c : cases) {
        // The item already in the list shows that CommaText appends and does not clear.
        std::vector<std::string> items{"kept"};
        EXPECT_EQ(CommaText(c.text, items), c.commas) << c.text;
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(items, expected) << c.text;
    }
}

namespace {

// Paints a border drawing into a small picture the way a one-pixel pen and the
// rectangle calls do: lines leave out their last point, outlines lie inside the rectangle.
std::vector<std::string> rasterise(const BorderDrawing& d, int width, int height) {
    std::vector<std::string> picture(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    auto ink = [](BorderInk i) {
        switch (i) {
            case BorderInk::White: return 'W';
            case BorderInk::Grey: return 'G';
            case BorderInk::Black: return 'K';
            case BorderInk::ButtonFace: return 'F';
        }
        // Reached only by an ink without a case above; the '?' then shows up as a mismatch in the
        // picture.
        return '?';
    };
    auto plot = [&](int x, int y, char c) {
        // Points outside the picture are dropped, so a drawing may reach past the box without
        // writing beyond the strings.
        if (x >= 0 && y >= 0 && x < width && y < height) picture[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
    };
    auto lines = [&](const std::vector<BorderLine>& all) {
        for (const BorderLine& line : all) {
            for (size_t i = 1; i < line.points.size(); ++i) {
                Point a = line.points[i - 1], b = line.points[i];
                // Each step moves by -1, 0 or 1 in x and y, so a line must be level, upright or at
                // 45 degrees to meet its end point. From (0,0) to (3,0) the pixels 0, 1 and 2 are
                // painted and 3 is left out.
                int dx = (b.x > a.x) - (b.x < a.x), dy = (b.y > a.y) - (b.y < a.y);
                for (Point p = a; p.x != b.x || p.y != b.y; p.x += dx, p.y += dy) plot(p.x, p.y, ink(line.ink));
            }
        }
    };
    lines(d.lines);
    for (const BorderRectangle& r : d.rectangles) {
        for (int y = r.rect.top; y < r.rect.bottom; ++y)
            for (int x = r.rect.left; x < r.rect.right; ++x) {
                // right and bottom lie just outside the rectangle, so its last column is right - 1
                // and its last row is bottom - 1.
                bool edge = x == r.rect.left || y == r.rect.top || x == r.rect.right - 1 || y == r.rect.bottom - 1;
                if (edge) plot(x, y, ink(r.outline));
                else if (r.fill) plot(x, y, ink(*r.fill));
            }
    }
    lines(d.last_lines);
    return picture;
}

}  // namespace

TEST(WindowRules, SunkenBordersAsPainted) {
    const Rect box{0, 0, 6, 5};
    struct Case {
        const char* name;
        BorderDrawing drawing;
        std::vector<std::string> expected;
    };
    // In the pictures W is white, G grey, K black and F the button face. Dots in the middle show
    // where the border must leave the content alone, as in "GK..FW".
    const Case cases[] = {
        {"box, 3-D, single line", drop_down_border(box, true, true),
         {"GGGGGG", "GKKKKW", "GK..FW", "GKFFFW", "GKWWWW"}},
        {"box, 3-D, no line", drop_down_border(box, true, false),
         {"GGGGGG", "GFFFFW", "GF..FW", "GFFFFW", "GWWWWW"}},
        {"box, flat, single line", drop_down_border(box, false, true),
         {"KKKKKK", "K....W", "K....W", "K....W", "KWWWWW"}},
        {"box, flat, no line", drop_down_border(box, false, false),
         {"WWWWWW", "W....W", "W....W", "W....W", "WWWWWW"}},
        {"utility, single line", sunken_border(box, true), {"GGGGGG", "GKKKKW", "GKFFKW", "GKKKKW", "GWWWWW"}},
        {"utility, no line", sunken_border(box, false), {"GGGGGG", "GFFFFW", "GF..FW", "GFFFFW", "GWWWWW"}},
    };
    for (const Case& c : cases) EXPECT_EQ(rasterise(c.drawing, 6, 5), c.expected) << c.name;
}

TEST(WindowRules, DropDownBoxPartsDoNotOverlap) {
    // The edit, the button face and the two-pixel border keep apart at every size a
    // box is given, with either border style.
    for (int width : {60, 145, 300})
        for (int height : {17, 21, 24, 40})
            for (bool single : {true, false}) {
                // Wider than the smallest box is high (17), so the rules are also tried on a
                // button that is not square.
                const int button = 18;
                Rect edit = drop_down_edit_rect(width, height, button);
                Rect face = drop_down_button_face(width, height, button, single);
                EXPECT_GE(edit.left, 2);
                EXPECT_GE(edit.top, 2);
                EXPECT_LE(edit.bottom, height - 2);
                // right is the first column after the edit, so "less than" leaves at least one
                // free column between the edit and the button face.
                EXPECT_LT(edit.right, face.left) << width << "x" << height;
                // The single-line style takes two pixels on each side and the other style one, so
                // the limit for the face depends on it.
                EXPECT_GE(face.top, single ? 2 : 1);
                EXPECT_LE(face.right, width - (single ? 2 : 1));
                EXPECT_LE(face.bottom, height - (single ? 2 : 1));
                // A press on the face lands in the button's area.
                Rect area = drop_down_button_area(width, height, button, 1);
                EXPECT_TRUE(area.contains({face.left + 1, face.top}));
                // The edit's last column must not count as the button, or a click at the end of
                // the text would be taken for a press.
                EXPECT_FALSE(area.contains({edit.right - 1, edit.top}));
            }
}
