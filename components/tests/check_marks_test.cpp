/*
 * Drives the check mark functions over a small CheckCells grid whose column 0 and row 0 hold
 * headings and whose other cells hold marks. A toggle acts on one data cell and gives back an
 * optional change, while a heading click acts on a row, a column or the whole grid and gives back
 * a list of changes. Both also write the new texts into the grid, so the tests compare the
 * reported changes with the cells afterwards. Coordinates are column first, then row.
 */
#include "components/check_marks.h"

#include <gtest/gtest.h>

using namespace comp;

namespace {
// Headings: rows EURUSD, GBPUSD; columns D, H.
CheckCells sample() {
    // The size counts the headings, so 3 by 3 leaves four data cells, (1,1) to (2,2), all blank at
    // first.
    CheckCells cells(3, 3);
    cells.set_cell(0, 1, "EURUSD");
    cells.set_cell(0, 2, "GBPUSD");
    cells.set_cell(1, 0, "D");
    cells.set_cell(2, 0, "H");
    return cells;
}
}  // namespace

TEST(CheckMarks, DoubleClickAndSpaceToggles) {
    struct Case {
        const char* before;
        bool space;
        bool reported;
        const char* after;
    };
    // The "-" rows show where the two gestures differ: a double click on such a cell reports a
    // change although the text stays "-", while space reports nothing. A blank cell at (2,1) gets
    // its row heading, a colon and its column heading, hence "EURUSD:H".
    const Case cases[] = {
        {"", false, true, "EURUSD:H"}, {"x", false, true, ""},   {"-", false, true, "-"},
        {"", true, true, "EURUSD:H"},  {"EURUSD:H", true, true, ""}, {"-", true, false, "-"},
    };
    for (const Case& c : cases) {
        CheckCells cells = sample();
        cells.set_cell(2, 1, c.before);
        auto change = c.space ? toggle_by_space(cells, 2, 1) : toggle_by_double_click(cells, 2, 1);
        EXPECT_EQ(change.has_value(), c.reported) << c.before << " space=" << c.space;
        EXPECT_EQ(cells.cell(2, 1), c.after) << c.before;
        // A single toggle is a packet of its own, so its one change must carry the first-of-packet
        // mark.
        if (change) {
            EXPECT_EQ(change->value, c.after);
            EXPECT_TRUE(change->first_of_packet);
            EXPECT_EQ(change->col, 2);
            EXPECT_EQ(change->row, 1);
        }
    }
}

// With both headings blank there is nothing to join, so the mark falls back to "true" and the cell
// can still be told from an off one.
TEST(CheckMarks, EmptyHeadingsGiveTrue) {
    CheckCells cells(2, 2);
    toggle_by_double_click(cells, 1, 1);
    EXPECT_EQ(cells.cell(1, 1), "true");
}

TEST(CheckMarks, HeadingCellsAreNeverToggledByDoubleClick) {
    // Covers the corner, a row heading and a column heading. The text is copied before the click
    // so that the comparison has the old value.
    for (auto [col, row] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}}) {
        CheckCells cells = sample();
        std::string before = cells.cell(col, row);
        EXPECT_FALSE(toggle_by_double_click(cells, col, row).has_value());
        EXPECT_EQ(cells.cell(col, row), before);
    }
}

// The row mixes an unavailable, an off and an on cell. One off cell is enough to make the first
// click turn the row on; the second click finds B and C both on and clears them. "-" neither
// counts as off nor changes, so each click reports two changes for three cells.
TEST(CheckMarks, RowHeadingTurnsAvailableCellsOnThenOff) {
    CheckCells cells(4, 2);
    cells.set_cell(0, 1, "R");
    cells.set_cell(1, 0, "A");
    cells.set_cell(2, 0, "B");
    cells.set_cell(3, 0, "C");
    cells.set_cell(1, 1, "-");
    cells.set_cell(2, 1, "");
    cells.set_cell(3, 1, "other");
    auto first = click_heading(cells, 0, 1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(cells.cell(1, 1), "-");
    EXPECT_EQ(cells.cell(2, 1), "R:B");
    EXPECT_EQ(cells.cell(3, 1), "R:C");  // the old text is replaced
    // The first data cell of the row is "-": no change of the packet is marked first.
    EXPECT_FALSE(first[0].first_of_packet);
    EXPECT_FALSE(first[1].first_of_packet);
    auto second = click_heading(cells, 0, 1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(cells.cell(2, 1), "");
    EXPECT_EQ(cells.cell(3, 1), "");
    EXPECT_EQ(cells.cell(1, 1), "-");
}

TEST(CheckMarks, CornerVisitsColumnByColumnAndMarksTheFirstCell) {
    CheckCells cells = sample();
    for (int c = 1; c < 3; ++c)
        for (int r = 1; r < 3; ++r) cells.set_cell(c, r, "on");
    // Three cells hold "on" and one is blank, yet the click reports four changes: cells already on
    // are rewritten too, which is why (1,1) ends as "EURUSD:D" instead of "on".
    cells.set_cell(2, 2, "");
    auto on = click_heading(cells, 0, 0);  // one off cell: all on
    ASSERT_EQ(on.size(), 4u);
    // Pairs are column, row: column 1 is finished before column 2 starts.
    const std::pair<int, int> order[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(on[i].col, order[i].first);
        EXPECT_EQ(on[i].row, order[i].second);
        EXPECT_EQ(on[i].first_of_packet, i == 0);
        EXPECT_EQ(on[i].value, on_text(cells, order[i].first, order[i].second));
    }
    EXPECT_EQ(cells.cell(1, 1), "EURUSD:D");
    auto off = click_heading(cells, 0, 0);  // all on: all off
    ASSERT_EQ(off.size(), 4u);
    for (auto& change : off) EXPECT_EQ(change.value, "");
}

TEST(CheckMarks, ColumnHeadingActsOnItsColumnOnly) {
    CheckCells cells = sample();
    auto changes = click_heading(cells, 2, 0);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(cells.cell(2, 1), "EURUSD:H");
    EXPECT_EQ(cells.cell(2, 2), "GBPUSD:H");
    EXPECT_EQ(cells.cell(1, 1), "");
    EXPECT_TRUE(changes[0].first_of_packet);
    EXPECT_FALSE(changes[1].first_of_packet);
    EXPECT_TRUE(click_heading(cells, 1, 1).empty());  // not a heading
}

TEST(CheckMarks, ResizeKeepsTexts) {
    CheckCells cells = sample();
    cells.resize(4, 4);
    EXPECT_EQ(cells.cell(0, 2), "GBPUSD");
    EXPECT_EQ(cells.cell(3, 3), "");
    // Reading outside the 4 by 4 grid gives an empty text, just like a blank cell inside it.
    EXPECT_EQ(cells.cell(9, 9), "");
}
