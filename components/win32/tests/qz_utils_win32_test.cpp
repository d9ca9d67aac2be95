// The window-system routines of the qz family: the wait, the frame painter and the
// search for bound controls.
#include "components/win32/qz_utils_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/win32/db_controls.h"
#include "fw/win32/form.h"
#include "fw/win32/handles.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

// A real window with one child edit, so the tests have a live message target and a control to
// search from. The destructor destroys the window in its own body, while the edit member still
// exists.
class Host : public Form {
public:
    Host() {
        FormSpec spec;
        spec.width = 300;
        spec.height = 200;
        create_form(spec);
        edit.create(hwnd(), 10, 10, 100, 21);
    }
    ~Host() override { destroy(); }
    Edit edit;
};

bool timer_fired = false;
void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer made by SetTimer repeats until it is killed, so the callback ends its own on the
    // first tick. With no window, the id passed in is the only key to it.
    KillTimer(nullptr, id);
    timer_fired = true;
}

}  // namespace

TEST(WaitX, HandlesWaitingMessagesAndWaitsLongerThanAsked) {
    Host host;
    // Posting only queues the character. The edit can hold "a" afterwards only if WaitX takes
    // messages from the queue and dispatches them.
    PostMessageW(host.edit.hwnd(), WM_CHAR, L'a', 0);
    ULONGLONG before = GetTickCount64();
    WaitX(0);  // one pass at least, until the tick count has moved on
    EXPECT_EQ(host.edit.text(), "a");
    EXPECT_GT(GetTickCount64(), before);

    timer_fired = false;
    // This callback also runs only when a WM_TIMER message is dispatched, so the flag shows
    // pumping during the wait and not just at its start.
    SetTimer(nullptr, 0, 10, &on_timer);
    before = GetTickCount64();
    WaitX(60);
    EXPECT_GT(GetTickCount64() - before, 60u);
    EXPECT_TRUE(timer_fired);  // messages are handled while it waits
}

TEST(DrawBorder, PaintsTheSunkenFrameAndRestoresPenAndBrush) {
    MemoryDC memory;
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, and 32 bits a pixel keep the colours exact
    // when they are read back.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 6, -5, 1, 32, BI_RGB};
    void* bits = nullptr;
    Bitmap bitmap(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_TRUE(bitmap);
    SelectObjectScope selected(memory.get(), bitmap.get());
    const COLORREF untouched = RGB(1, 2, 3);
    // Turns the bitmap into rows of letters. The fixed colours are tested before the button face,
    // so they win if the system colour equals one of them. A '?' would show a stray colour, such
    // as that of the caller's pen or brush.
    auto read = [&] {
        std::vector<std::string> picture;
        for (int y = 0; y < 5; ++y) {
            std::string row;
            for (int x = 0; x < 6; ++x) {
                COLORREF c = GetPixel(memory.get(), x, y);
                row += c == RGB(255, 255, 255) ? 'W'
                       : c == RGB(128, 128, 128) ? 'G'
                       : c == RGB(0, 0, 0) ? 'K'
                       : c == GetSysColor(COLOR_BTNFACE) ? 'F'
                       : c == untouched ? '.'
                                        : '?';
            }
            picture.push_back(row);
        }
        return picture;
    };
    Pen pen(CreatePen(PS_DASH, 1, RGB(10, 20, 30)));
    Brush brush(CreateSolidBrush(RGB(40, 50, 60)));
    SelectObjectScope pen_selected(memory.get(), pen.get());
    SelectObjectScope brush_selected(memory.get(), brush.get());
    struct Case {
        TFormBorderStyle style;
        std::vector<std::string> expected;
    };
    // In both styles the outer ring is grey at the top and left and white at the bottom and right.
    // Two rings leave 2 by 1 pixels of the 6 by 5 area: bsSingle fills them with the face colour,
    // while bsNone draws its inner ring in that colour and leaves them unpainted.
    const Case cases[] = {
        {TFormBorderStyle::bsSingle, {"GGGGGG", "GKKKKW", "GKFFKW", "GKKKKW", "GWWWWW"}},
        {TFormBorderStyle::bsNone, {"GGGGGG", "GFFFFW", "GF..FW", "GFFFFW", "GWWWWW"}},
    };
    for (const Case& c : cases) {
        RECT all{0, 0, 6, 5};
        Brush clear(CreateSolidBrush(untouched));
        // Wipes the previous case's picture, so that '.' proves a pixel was left alone in this
        // one.
        FillRect(memory.get(), &all, clear.get());
        DrawBorder(memory.get(), all, c.style);
        EXPECT_EQ(read(), c.expected);
        EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_PEN), pen.get());
        EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_BRUSH), brush.get());
    }
}

namespace {

class BoundEdit : public Edit, public DataBoundControl {
public:
    BoundEdit(fw::DataSource* source, std::string field) : source_(source), field_(std::move(field)) {}
    Window& BoundWindow() override { return *this; }
    fw::DataSource* BoundDataSource() const override { return source_; }
    std::string BoundDataField() const override { return field_; }

private:
    fw::DataSource* source_;
    std::string field_;
};

}  // namespace

TEST(GetDataBoundControls, AppendsTheFormsControlsOfTheSourceWithTheirFields) {
    Host host;
    fw::DataSource source, other;
    BoundEdit bid(&source, "Bid"), foreign(&other, "Bid"), item(&source, "Item");
    bid.create(host.hwnd(), 10, 40, 80, 21);
    foreign.create(host.hwnd(), 10, 70, 80, 21);
    item.create(host.hwnd(), 10, 100, 80, 21);
    std::vector<TBoundControl> list{{"kept", nullptr}};
    // A null source matches nothing, and the entry already in the list stays.
    GetDataBoundControls(host.edit, nullptr, list);
    ASSERT_EQ(list.size(), 1u);
    // The search starts from a plain edit yet finds its siblings on the form. The foreign edit has
    // the same field name but another source, so it is left out: one entry becomes three.
    GetDataBoundControls(host.edit, &source, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].DataField, "kept");
    EXPECT_EQ(list[1].DataField, "Bid");
    EXPECT_EQ(list[1].Control, &bid);
    EXPECT_EQ(list[2].DataField, "Item");
    EXPECT_EQ(list[2].Control, &item);
}
