#include "components/window_rules.h"

#include <gtest/gtest.h>

#include "components/calendar_steps.h"
#include "components/qz_utils.h"

using namespace components;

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
    Point above = date_popup_position({300, 741}, 720, 160, 768);
    EXPECT_EQ(above.y, 720 - 160 - 2);
    Point left = date_popup_position({-80, 221}, 200, 160, 768);
    EXPECT_EQ(left.x, 0);
    EXPECT_EQ(drop_down_min_height(2, 13, 16), 2 + 13 + 3 + 5);
}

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
    for (int i = 0; i < 30; ++i) d = step_year(d, 1);
    EXPECT_EQ(d.year, 9999);
}

TEST(QzUtils, TextHelpers) {
    EXPECT_TRUE(IsNumber('0'));
    EXPECT_TRUE(IsNumber('9'));
    EXPECT_FALSE(IsNumber('a'));
    EXPECT_FALSE(IsNumber(' '));
    EXPECT_EQ(TrimAll(" ( ) ( "), "");
    EXPECT_EQ(TrimAll(" a (b) c"), "abc");
    struct Case {
        const char* text;
        std::vector<std::string> items;
        int commas;
    };
    const Case cases[] = {
        {"a, b,c", {"a", "b", "c"}, 2}, {",x", {"", "x"}, 1}, {"", {""}, 0},
        {" a ", {" a "}, 0}, {" a , b ", {"a", "b"}, 1}, {"a,", {"a", ""}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> items{"kept"};
        EXPECT_EQ(CommaText(c.text, items), c.commas) << c.text;
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(items, expected) << c.text;
    }
}
