/*
 * Draws and runs a push button that leaves the keyboard focus where it was. Mouse messages change
 * a few flags (pressed, down, hot), each setter asks for a repaint when the look may change, and
 * paint derives the whole picture from those flags. A press captures the mouse until the button is
 * released or the capture is lost. An ordinary button clicks on release over itself, a repeating
 * one on the press and then on a timer. Both go through click, which flips a toggle button before
 * it calls on_click.
 */
#include "fw/win32/speed_button.h"

#include <windowsx.h>

#include "fw/win32/pictures.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {
constexpr UINT_PTR kRepeatTimer = 1;
// Milliseconds: a held repeating button clicks at 0, about 400, 500, 600 and so on.
constexpr UINT kFirstRepeatDelay = 400;
constexpr UINT kRepeatInterval = 100;
}  // namespace

void SpeedButton::create(HWND parent, int x, int y, int width, int height, std::string_view caption) {
    std::wstring text = widen(caption);
    WindowSpec spec;
    spec.class_name = L"DorvSpeedButton";
    spec.style = WS_CHILD | WS_VISIBLE;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.parent = parent;
    spec.text = text.c_str();
    spec.background = nullptr;
    create_window(spec);
    // The hint needs the window handle, so it is attached after creation.
    hint_.attach(hwnd());
}

void SpeedButton::set_glyph(Bitmap glyph) {
    glyph_ = std::move(glyph);
    // The two greyed pictures are made once here, so paint only has to draw them. An empty glyph
    // clears both, and paint falls back to the caption.
    disabled_light_ = glyph_ ? recolored_picture(glyph_.get(), GetSysColor(COLOR_BTNHIGHLIGHT)) : Bitmap();
    disabled_shadow_ = glyph_ ? recolored_picture(glyph_.get(), GetSysColor(COLOR_BTNSHADOW)) : Bitmap();
    invalidate(false);
}

void SpeedButton::set_flat(bool flat) {
    flat_ = flat;
    invalidate(false);
}

void SpeedButton::set_hot(bool hot) {
    if (hot_ == hot) return;
    hot_ = hot;
    // Only a flat button shows the hot state, as a thin raised edge, so others need no repaint.
    if (flat_) invalidate(false);
}

void SpeedButton::set_down(bool down) {
    if (down_ == down) return;
    down_ = down;
    invalidate(false);
}

void SpeedButton::set_greyed_when_up(bool greyed) {
    greyed_when_up_ = greyed;
    invalidate(false);
}

void SpeedButton::click() {
    // The state flips before the callback, so a handler that asks for it sees the new one.
    if (toggle_) set_down(!down_);
    if (on_click) on_click();
}

void SpeedButton::set_pressed(bool pressed) {
    if (pressed_ == pressed) return;
    pressed_ = pressed;
    invalidate(false);
}

void SpeedButton::paint(HDC dc) {
    RECT r{};
    GetClientRect(hwnd(), &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const bool active = enabled() && !greyed();
    // A pressed or down button looks sunken. Otherwise a plain one is raised, and a flat one has
    // no edge until the mouse is over it while it is active.
    if (pressed_ || down_) DrawEdge(dc, &r, flat_ ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
    else if (!flat_) DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    else if (hot_ && active) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    // The content moves one pixel right and down with the press: a 16-pixel glyph in a 24-pixel
    // button starts at 4, or at 5 when pressed.
    int shift = pressed_ || down_ ? 1 : 0;
    if (glyph_) {
        SIZE size = picture_size(glyph_.get());
        const int x = (r.right - size.cx) / 2 + shift, y = (r.bottom - size.cy) / 2 + shift;
        if (active || !disabled_shadow_) {
            draw_picture(dc, glyph_.get(), x, y);
        } else {
            // The light copy goes first, one pixel lower right, and the shadow copy covers most of
            // it; the rim left over gives the engraved look.
            draw_picture(dc, disabled_light_.get(), x + 1, y + 1);
            draw_picture(dc, disabled_shadow_.get(), x, y);
        }
        return;
    }
    std::wstring caption = widen(text());
    if (caption.empty()) return;
    // The font is asked of the parent at each paint; a parent that answers null gets the stock GUI
    // font.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd()), WM_GETFONT, 0, 0));
    SelectObjectScope selected(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    OffsetRect(&r, shift, shift);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT SpeedButton::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PaintScope scope(hwnd());
            paint(scope.dc());
            return 0;
        }
        // paint fills the whole client area, so erasing first would only cause flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_LBUTTONDOWN:
        // The second press of a quick pair can arrive as a double-click; handled as a press, it is
        // not lost.
        case WM_LBUTTONDBLCLK:
            // No SetFocus: the control that has the focus keeps it.
            SetCapture(hwnd());
            tracking_ = true;
            set_pressed(true);
            if (repeat_) {
                click();
                SetTimer(hwnd(), kRepeatTimer, kFirstRepeatDelay, nullptr);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (!mouse_over_) {
                mouse_over_ = true;
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd(), 0};
                TrackMouseEvent(&track);
                set_hot(true);
                if (on_mouse_enter) on_mouse_enter();
            }
            if (tracking_) {
                POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                RECT r{};
                GetClientRect(hwnd(), &r);
                // Dragging off the button lets it up and dragging back presses it again, while
                // tracking goes on. Releasing outside therefore does not click.
                set_pressed(PtInRect(&r, p) != FALSE);
            }
            return 0;
        case WM_TIMER:
            if (wparam == kRepeatTimer) {
                // Setting a timer with the same id replaces it, which turns the first long delay
                // into the short interval. Ticks go on while the mouse is dragged off, but click
                // only while pressed.
                SetTimer(hwnd(), kRepeatTimer, kRepeatInterval, nullptr);
                if (pressed_) click();
                return 0;
            }
            break;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            if (!tracking_) return 0;
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back here at once; that
            // nested call then returns at the test above. The pressed state is saved because
            // set_pressed(false) wipes it, and the click comes last, when the button is already
            // up.
            tracking_ = false;
            bool was_pressed = pressed_;
            KillTimer(hwnd(), kRepeatTimer);
            set_pressed(false);
            if (message == WM_LBUTTONUP) ReleaseCapture();
            // A repeating button clicked on the press already.
            if (message == WM_LBUTTONUP && was_pressed && !repeat_) click();
            return 0;
        }
        case WM_MOUSELEAVE:
            mouse_over_ = false;
            set_hot(false);
            if (on_mouse_leave) on_mouse_leave();
            return 0;
        case BM_GETCHECK: return down_ ? BST_CHECKED : BST_UNCHECKED;
        case WM_ENABLE: invalidate(false); return 0;
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

}  // namespace fw::win32
