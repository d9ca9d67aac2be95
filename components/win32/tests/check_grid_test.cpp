// The check-mark grid driven by mouse and key messages.
#include "components/win32/check_grid.h"

#include <gtest/gtest.h>

#include <vector>

#include "fw/win32/form.h"

using namespace comp::win32;
using fw::win32::Form;

namespace {

// A form with a 3 by 3 grid that records what the grid reports. Column 0 and row 0 are headings,
// which leaves four cells to check. A checked cell holds its row heading, a colon and its column
// heading, so cell (2, 1) becomes "EURUSD:H".
class Host : public Form {
public:
    Host() {
        FormSpec spec;
        spec.width = 400;
        spec.height = 300;
        create_form(spec);
        grid.create(hwnd(), 0, 0, 380, 260);
        grid.SetDimensions(3, 3);
        grid.SetCell(0, 1, "EURUSD");
        grid.SetCell(0, 2, "GBPUSD");
        grid.SetCell(1, 0, "D");
        grid.SetCell(2, 0, "H");
        grid.OnCellChange = [this](int c, int r, const std::string& v, bool first) {
            changes.push_back({c, r, v, first});
        };
        grid.OnFrameButtolClick = [this](int c, int r) { heading_clicks.push_back({c, r}); };
    }
    // The window goes while grid and the two vectors still exist, since the grid's handlers write
    // into them.
    ~Host() override { destroy(); }

    struct Change {
        int col, row;
        std::string value;
        bool first;
    };
    TQelCheckGrid grid;
    std::vector<Change> changes;
    std::vector<std::pair<int, int>> heading_clicks;

    // The point is in the grid's client coordinates, as mouse messages expect.
    POINT centre(int col, int row) {
        RECT r = grid.cell_rect(col, row);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void mouse(UINT message, int col, int row) {
        POINT p = centre(col, row);
        // SendMessageW returns only after the grid has handled the message, so the tests can check
        // results at once. On release the left button is no longer down, hence the 0.
        SendMessageW(grid.hwnd(), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    void click(int col, int row) {
        mouse(WM_LBUTTONDOWN, col, row);
        mouse(WM_LBUTTONUP, col, row);
    }
};

}  // namespace

TEST(CheckGrid, SizesAtCreation) {
    Host host;
    EXPECT_EQ(host.grid.col_width(0), 50);
    EXPECT_EQ(host.grid.row_height(0), 18);
    EXPECT_EQ(host.grid.col_width(1), 30);
    EXPECT_EQ(host.grid.row_height(2), 18);
    EXPECT_EQ(host.grid.CheckType(), TCheckMark::cmChecked);
    EXPECT_TRUE(host.grid.CheckShowBlank());
    // Everything fits: no scroll bars; more rows than fit: the vertical one.
    EXPECT_EQ(host.grid.style() & (WS_VSCROLL | WS_HSCROLL), 0);
    // Forty rows of 18 need 720, far more than the grid's height of 260, while the columns still
    // fit into 380.
    host.grid.SetDimensions(3, 40);
    EXPECT_NE(host.grid.style() & WS_VSCROLL, 0);
    EXPECT_EQ(host.grid.style() & WS_HSCROLL, 0);
    host.grid.SetDimensions(3, 3);
    // Only the heading column takes the new width; column 1 keeps its 30.
    host.grid.SetFixedColWidth(70);
    EXPECT_EQ(host.grid.col_width(0), 70);
    EXPECT_EQ(host.grid.col_width(1), 30);
}

TEST(CheckGrid, DoubleClickTogglesAndReports) {
    Host host;
    // Windows sends a press and a release before the double-click message, so the test does too.
    // This single click must change nothing: the two changes counted below come from the two
    // double clicks.
    host.click(2, 1);
    host.mouse(WM_LBUTTONDBLCLK, 2, 1);
    EXPECT_EQ(host.grid.Cells(2, 1), "EURUSD:H");
    // Setting a cell from code is not reported, which the count of two below also relies on.
    host.grid.SetCell(1, 2, "-");
    host.mouse(WM_RBUTTONDBLCLK, 1, 2);  // any button; "-" stays but is reported
    EXPECT_EQ(host.grid.Cells(1, 2), "-");
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].value, "EURUSD:H");
    EXPECT_TRUE(host.changes[0].first);
    EXPECT_EQ(host.changes[1].value, "-");
    EXPECT_TRUE(host.heading_clicks.empty());
}

TEST(CheckGrid, DoubleClickOnAHeadingKeepsItsText) {
    Host host;
    // The headings are ordinary cell texts, so a toggle that missed the check for column 0 or row
    // 0 would overwrite them.
    for (UINT message : {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}) {
        host.mouse(message, 0, 1);
        host.mouse(message, 2, 0);
    }
    EXPECT_EQ(host.grid.Cells(0, 1), "EURUSD");
    EXPECT_EQ(host.grid.Cells(2, 0), "H");
}

TEST(CheckGrid, SpaceTogglesTheCurrentCellExceptNotAvailable) {
    Host host;
    // The space key acts on the current cell, so one has to be selected first.
    ASSERT_TRUE(host.grid.select_cell(1, 2));
    SendMessageW(host.grid.hwnd(), WM_CHAR, L' ', 0);
    EXPECT_EQ(host.grid.Cells(1, 2), "GBPUSD:D");
    SendMessageW(host.grid.hwnd(), WM_CHAR, L' ', 0);
    EXPECT_EQ(host.grid.Cells(1, 2), "");
    host.grid.SetCell(1, 2, "-");
    SendMessageW(host.grid.hwnd(), WM_CHAR, L' ', 0);
    EXPECT_EQ(host.grid.Cells(1, 2), "-");
    // One change for switching on and one for switching off. Space on "-" is not reported, whereas
    // a double click on "-" is.
    EXPECT_EQ(host.changes.size(), 2u);
}

TEST(CheckGrid, HeadingClicksChangeRangesThenReportTheHeading) {
    Host host;
    host.click(0, 0);  // corner: all on
    for (int c = 1; c < 3; ++c)
        for (int r = 1; r < 3; ++r) EXPECT_FALSE(host.grid.Cells(c, r).empty());
    // Two columns by two rows give four reports. Only the opening one of a range carries first as
    // true, which lets a receiver tell where a new action begins.
    ASSERT_EQ(host.changes.size(), 4u);
    EXPECT_TRUE(host.changes[0].first);
    EXPECT_FALSE(host.changes[3].first);
    ASSERT_EQ(host.heading_clicks.size(), 1u);
    EXPECT_EQ(host.heading_clicks[0], std::make_pair(0, 0));
    // The same click clears the range, because every cell in it was already on.
    host.click(0, 0);  // all on: all off
    EXPECT_EQ(host.grid.Cells(2, 2), "");

    // Cleared so that the count below covers the column click alone: two rows, two reports.
    host.changes.clear();
    host.click(2, 0);  // column H
    EXPECT_EQ(host.grid.Cells(2, 1), "EURUSD:H");
    EXPECT_EQ(host.grid.Cells(2, 2), "GBPUSD:H");
    EXPECT_EQ(host.grid.Cells(1, 1), "");
    EXPECT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.heading_clicks.back(), std::make_pair(2, 0));
}

TEST(CheckGrid, HeadingIsDrawnPressedBetweenPressAndRelease) {
    Host host;
    host.mouse(WM_LBUTTONDOWN, 0, 1);
    EXPECT_EQ(host.grid.pressed_col(), 0);
    EXPECT_EQ(host.grid.pressed_row(), 1);
    host.mouse(WM_LBUTTONUP, 0, 1);
    // -1 means that no heading is pressed.
    EXPECT_EQ(host.grid.pressed_col(), -1);
    // The click on a row heading checks the cells of that row, here seen on the first of them.
    EXPECT_EQ(host.grid.Cells(1, 1), "EURUSD:D");
    // Painting every check type runs without failing.
    for (TCheckMark t : {TCheckMark::cmX, TCheckMark::cmChecked, TCheckMark::cmColor}) {
        host.grid.SetCheckType(t);
        UpdateWindow(host.grid.hwnd());
    }
}
