/*
 * Holds helpers for the Windows side of the components: finding the controls bound to a data
 * source, waiting while messages are still handled, and painting borders. For borders, the shape
 * is computed elsewhere as lines and rectangles, and the code here only turns it into GDI calls.
 */
#include "components/win32/qz_utils_win32.h"

#include "components/win32/drop_down.h"
#include "fw/win32/app.h"
#include "fw/win32/handles.h"

namespace comp::win32 {

void GetDataBoundControls(const fw::win32::Window& component, const fw::DataSource* source,
                          std::vector<TBoundControl>& list) {
    // The search starts at the top-level window, so it also finds controls outside the given
    // component. Results are appended, and whatever the list already holds stays.
    if (!source || !component.exists()) return;
    for (fw::win32::DataBoundControl* control : fw::win32::data_bound_controls(GetAncestor(component.hwnd(), GA_ROOT), source))
        list.push_back(TBoundControl{control->BoundDataField(), control});
}

void WaitX(std::uint16_t milliseconds) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // The time is read before the pass: the last pass comes after the time is up, so a
        // message due within the wait (a timer) is handled even when the thread was held
        // up past the end before it could look.
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (!fw::win32::process_messages()) return;
        if (elapsed > milliseconds) return;
        // Here elapsed is at most milliseconds, so the subtraction cannot wrap, and the added 1
        // keeps the timeout above zero. With a wait of 100 and 100 elapsed, it sleeps up to 1 ms
        // more and then makes the last pass.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds - elapsed + 1), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

namespace {

COLORREF ink_color(comp::BorderInk ink) {
    switch (ink) {
        case comp::BorderInk::White: return RGB(255, 255, 255);
        case comp::BorderInk::Grey: return RGB(128, 128, 128);
        case comp::BorderInk::Black: return RGB(0, 0, 0);
        case comp::BorderInk::ButtonFace: return GetSysColor(COLOR_BTNFACE);
    }
    return RGB(0, 0, 0);
}

void paint_lines(HDC dc, const std::vector<comp::BorderLine>& lines) {
    for (const comp::BorderLine& line : lines) {
        if (line.points.empty()) continue;
        fw::win32::Pen pen(CreatePen(PS_SOLID, 1, ink_color(line.ink)));
        fw::win32::SelectObjectScope selected(dc, pen.get());
        MoveToEx(dc, line.points.front().x, line.points.front().y, nullptr);
        // LineTo leaves out the end point: a line from (0,0) to (5,0) paints x 0 to 4. A list with
        // a single point therefore paints nothing.
        for (size_t i = 1; i < line.points.size(); ++i) LineTo(dc, line.points[i].x, line.points[i].y);
    }
}

}  // namespace

// The order matters: rectangles cover the first lines, and last_lines go on top of both.
void paint_border_drawing(HDC dc, const comp::BorderDrawing& drawing) {
    fw::win32::SavedDC saved(dc);
    paint_lines(dc, drawing.lines);
    for (const comp::BorderRectangle& r : drawing.rectangles) {
        RECT rect{r.rect.left, r.rect.top, r.rect.right, r.rect.bottom};
        // Without a fill only the one-pixel frame is painted and the inside keeps what was there.
        // Rectangle() would fill it with the selected brush.
        if (!r.fill) {
            fw::win32::Brush brush(CreateSolidBrush(ink_color(r.outline)));
            FrameRect(dc, &rect, brush.get());
            continue;
        }
        fw::win32::Pen pen(CreatePen(PS_SOLID, 1, ink_color(r.outline)));
        fw::win32::Brush brush(CreateSolidBrush(ink_color(*r.fill)));
        fw::win32::SelectObjectScope pen_selected(dc, pen.get());
        fw::win32::SelectObjectScope brush_selected(dc, brush.get());
        Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    }
    paint_lines(dc, drawing.last_lines);
}

void DrawBorder(HDC dc, const RECT& rect, TFormBorderStyle border_style) {
    paint_border_drawing(dc, comp::sunken_border({rect.left, rect.top, rect.right, rect.bottom},
                                                       border_style == TFormBorderStyle::bsSingle));
}

}  // namespace comp::win32
