/*
 * Implements a combo-style box from three window classes: a base that paints itself and turns
 * messages into overridable methods and callbacks, a pop-up that a click does not activate, and
 * the box with its inner edit and button. The box borrows DropDownControl and steers it with
 * messages. While the list is closed, the edit holds the focus; DropDown shows the list and moves
 * the focus to the box, which passes keys on. CloseUp hides the list and returns the focus to the
 * edit, unless the focus is leaving for another window. Both the box and the edit test
 * dropped_down_ to choose between these states.
 */
#include "components/win32/drop_down.h"

#include <windowsx.h>

#include "fw/message_box.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

using fw::win32::Window;

namespace {

constexpr LPARAM kAltHeld = LPARAM{1} << 29;  // the context bit of a key message

// WM_SYSKEYDOWN also arrives without Alt, for F10 for instance, so the context bit is tested with
// it. The key state covers Ctrl+Alt combinations, which come as WM_KEYDOWN; a negative value means
// the key is down.
bool alt_held(UINT message, LPARAM lparam) {
    return (message == WM_SYSKEYDOWN && (lparam & kAltHeld)) || GetKeyState(VK_MENU) < 0;
}

// Alt+Down arrives as WM_SYSKEYDOWN and plain Down as WM_KEYDOWN, so both count.
bool is_arrow_key_message(UINT message, WPARAM wparam) {
    return (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && (wparam == VK_UP || wparam == VK_DOWN);
}

int window_height(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

int window_width(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r.right - r.left;
}

}  // namespace

// ---- TqzDropDownControl

TqzDropDownControl::~TqzDropDownControl() { destroy(); }

// Fills in the defaults and lets CreateParams of the derived class change them. It also runs with
// a null parent and zero sizes when just the styles are wanted, so an override must cope with that
// and have no side effects.
Window::WindowSpec TqzDropDownControl::spec_for(HWND parent, int x, int y, int width, int height) {
    WindowSpec spec;
    spec.class_name = L"DorvDropDownControl";
    spec.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    spec.background = nullptr;  // painted whole in WM_PAINT
    spec.parent = parent;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    CreateParams(spec);
    return spec;
}

void TqzDropDownControl::CreateParams(WindowSpec& /*spec*/) {}

void TqzDropDownControl::create(HWND parent, int x, int y, int width, int height) {
    // The parent's font is taken over when none was set before. The handle is borrowed, not owned.
    if (parent && !font_) font_ = reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0));
    create_window(spec_for(parent, x, y, width, height));
    if (font_) send(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Comes last because overrides create children and need the finished window.
    CreateWnd();
}

// Applies the styles to the existing window instead of making a new one, so the handle and the
// children survive. CreateWnd runs a second time here, so overrides must allow repeated calls.
void TqzDropDownControl::RecreateWnd() {
    if (!exists()) return;
    WindowSpec spec = spec_for(nullptr, 0, 0, 0, 0);
    // Visibility and the disabled state come from the live window, the other style bits from the
    // spec. A hidden control stays hidden although the spec asks for WS_VISIBLE.
    const LONG_PTR kept = style() & (WS_VISIBLE | WS_DISABLED);
    set_style((static_cast<LONG_PTR>(spec.style) & ~static_cast<LONG_PTR>(WS_VISIBLE | WS_DISABLED)) | kept);
    set_ex_style(static_cast<LONG_PTR>(spec.ex_style));
    // A changed frame style takes effect when the system recalculates the frame, which
    // SWP_FRAMECHANGED requests.
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    CreateWnd();
    invalidate(true);
}

void TqzDropDownControl::SetBorderStyle(TFormBorderStyle style) {
    if (style == border_style_) return;
    border_style_ = style;
    RecreateWnd();
}

// Grows an empty rectangle by the frame of the current styles; what results is the top and bottom
// border together. A style without a frame gives 0, a one-pixel border gives 2.
int TqzDropDownControl::GetBorderSize() const {
    WindowSpec spec = const_cast<TqzDropDownControl*>(this)->spec_for(nullptr, 0, 0, 0, 0);
    RECT r{0, 0, 0, 0};
    AdjustWindowRectEx(&r, spec.style, FALSE, spec.ex_style);
    return r.bottom - r.top;
}

void TqzDropDownControl::SetColor(COLORREF color) {
    color_ = color;
    if (exists()) invalidate(true);
}

// Before the window exists the font is just remembered, and create sends it later.
void TqzDropDownControl::SetFont(HFONT font) {
    font_ = font;
    if (exists()) send(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void TqzDropDownControl::Paint(HDC dc, const RECT& client) {
    fw::win32::Brush brush(CreateSolidBrush(color_));
    FillRect(dc, &client, brush.get());
}

// The key is passed by reference: a handler that sets it to 0 has used it up, and handle_message
// then skips the default handling.
void TqzDropDownControl::KeyDown(WORD& key) {
    if (OnKeyDown) OnKeyDown(key);
}
void TqzDropDownControl::KeyPress(wchar_t& ch) {
    if (OnKeyPress) OnKeyPress(ch);
}
void TqzDropDownControl::MouseDown(UINT button, WPARAM keys, int x, int y) {
    if (OnMouseDown) OnMouseDown(button, keys, x, y);
}
void TqzDropDownControl::MouseUp(UINT button, WPARAM keys, int x, int y) {
    if (OnMouseUp) OnMouseUp(button, keys, x, y);
}
void TqzDropDownControl::MouseMove(WPARAM keys, int x, int y) {
    if (OnMouseMove) OnMouseMove(keys, x, y);
}
void TqzDropDownControl::DblClick() {
    if (OnDblClick) OnDblClick();
}

LRESULT TqzDropDownControl::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    switch (message) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        // Reports the background as erased. Paint fills the whole client area, so erasing first
        // would only cause flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            fw::win32::PaintScope paint(hwnd());
            RECT client{};
            GetClientRect(hwnd(), &client);
            Paint(paint.dc(), client);
            return 0;
        }
        case WM_PRINTCLIENT: {
            RECT client{};
            GetClientRect(hwnd(), &client);
            Paint(reinterpret_cast<HDC>(wparam), client);
            return 0;
        }
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wparam); break;
        case WM_KEYDOWN: {
            WORD key = static_cast<WORD>(wparam);
            KeyDown(key);
            if (!key) return 0;
            break;
        }
        case WM_KEYUP: {
            WORD key = static_cast<WORD>(wparam);
            if (OnKeyUp) OnKeyUp(key);
            if (!key) return 0;
            break;
        }
        case WM_CHAR: {
            wchar_t ch = static_cast<wchar_t>(wparam);
            KeyPress(ch);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: MouseDown(message, wparam, x, y); return 0;
        // In a window that gets double clicks this message replaces the second press, so it is
        // also reported as a press; otherwise quick clicking would lose every other one.
        case WM_LBUTTONDBLCLK:
            DblClick();
            MouseDown(WM_LBUTTONDOWN, wparam, x, y);
            return 0;
        case WM_LBUTTONUP: {
            MouseUp(message, wparam, x, y);
            RECT client{};
            GetClientRect(hwnd(), &client);
            // A click counts if the button is released inside the control. The MouseUp handler may
            // have destroyed the window, hence the test for its existence.
            if (exists() && OnClick && PtInRect(&client, POINT{x, y})) OnClick();
            return 0;
        }
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: MouseUp(message, wparam, x, y); return 0;
        case WM_MOUSEMOVE: MouseMove(wparam, x, y); return 0;
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- TqzPopUpControl

void TqzPopUpControl::CreateParams(WindowSpec& spec) {
    // A separate class: its class style is exactly "save the bits under me".
    spec.class_name = L"DorvPopUpControl";
    spec.class_style = CS_SAVEBITS;
    // Replaces the child style, WS_VISIBLE included, so the pop-up is created hidden and waits for
    // DropDown to show it.
    spec.style = WS_POPUP;
    // The owner of a pop-up is a top-level window, so the root of the given parent is used. The
    // parent is null when spec_for is called for the styles alone.
    if (spec.parent) spec.parent = GetAncestor(spec.parent, GA_ROOT);
}

// The height is that of the inside and the border is added to it, while the width is that of the
// whole window. A height of 100 with a border size of 2 makes the window 102 high. Without a
// window the bounds are not remembered.
void TqzPopUpControl::SetBounds(int x, int y, int width, int height) {
    if (exists())
        SetWindowPos(hwnd(), nullptr, x, y, width, height + GetBorderSize(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The flag is cleared before the capture is released, so a message sent during the release finds
// tracking over. A capture held by another window is left alone.
void TqzPopUpControl::stop_tracking() {
    if (!tracking_) return;
    tracking_ = false;
    if (GetCapture() == hwnd()) ReleaseCapture();
}

LRESULT TqzPopUpControl::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // A click must not activate the pop-up: the box would lose the focus, and its WM_KILLFOCUS
        // handler would close the list in the middle of the click.
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_LBUTTONDOWN:
            if (CanModify()) {
                // With the capture the release arrives here even when the mouse has left the
                // pop-up.
                SetCapture(hwnd());
                tracking_ = true;
            }
            break;
        case WM_LBUTTONDBLCLK:
            if (!CanModify()) return 0;
            break;
        case WM_LBUTTONUP:
        // TqzDropDownBox::CloseUp sends WM_CANCELMODE to the window that holds the capture, which
        // ends a drag that is still running.
        case WM_CANCELMODE: stop_tracking(); break;
        case WM_SETFONT: {
            // The inside keeps its height under the new font.
            LRESULT r = TqzDropDownControl::handle_message(message, wparam, lparam);
            RECT r_window{};
            GetWindowRect(hwnd(), &r_window);
            // SetBounds adds the border again, so it is subtracted here: a window 102 high with a
            // border size of 2 passes 100 and stays at 102.
            SetBounds(r_window.left, r_window.top, r_window.right - r_window.left,
                      r_window.bottom - r_window.top - GetBorderSize());
            return r;
        }
        default: break;
    }
    return TqzDropDownControl::handle_message(message, wparam, lparam);
}

// ---- TqzDropDownBox

TqzDropDownBox::TqzDropDownBox() : button_width_(GetSystemMetrics(SM_CXVSCROLL) + 1) {}

// The list is hidden directly, without CloseUp, so no callback runs and no focus moves in a dying
// box. The drop-down control is borrowed and not destroyed; the pointer must be null or valid at
// this point. The edit goes before the box because its message handler uses the box.
TqzDropDownBox::~TqzDropDownBox() {
    if (dropped_down_ && DropDownControl && DropDownControl->exists())
        SetWindowPos(DropDownControl->hwnd(), nullptr, 0, 0, 0, 0,
                     SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
    edit_.destroy();
    destroy();
}

void TqzDropDownBox::create(HWND parent, int x, int y, int width, int height) {
    TqzDropDownControl::create(parent, x, y, width, height);
}

void TqzDropDownBox::CreateParams(WindowSpec& spec) { spec.class_name = L"DorvDropDownBox"; }

void TqzDropDownBox::CreateWnd() {
    // RecreateWnd leads here again; the edit is made the first time and keeps its text afterwards.
    if (!edit_.exists()) {
        comp::Rect r = GetEditRect();
        fw::win32::Edit::Options options;
        options.border = false;
        edit_.create(hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, options);
        if (Font()) edit_.set_font(Font());
        // OnChange is looked up at each change, so it can be assigned after the window was
        // created.
        edit_.on_change = [this] {
            if (OnChange) OnChange();
        };
    }
    if (min_sizing_) apply_min_height();
    SetEditRect();
    invalidate(true);
}

comp::Rect TqzDropDownBox::GetEditRect() const {
    RECT client{};
    if (exists()) GetClientRect(hwnd(), &client);
    return comp::drop_down_edit_rect(client.right, exists() ? window_height(hwnd()) : 0, button_width_);
}

void TqzDropDownBox::SetEditRect() {
    if (!edit_.exists()) return;
    comp::Rect r = GetEditRect();
    edit_.move(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Measures the control's font and the system font on the screen DC, so it works before the window
// exists. The inner blocks put the former font back before the next one is selected and before the
// DC is released.
int TqzDropDownBox::GetMinHeight() const {
    fw::win32::ScreenDC screen;
    TEXTMETRICW system_metrics{}, font_metrics{};
    {
        fw::win32::SelectObjectScope selected(screen.get(), GetStockObject(SYSTEM_FONT));
        GetTextMetricsW(screen.get(), &system_metrics);
    }
    {
        HGDIOBJ font = Font() ? static_cast<HGDIOBJ>(Font()) : GetStockObject(DEFAULT_GUI_FONT);
        fw::win32::SelectObjectScope selected(screen.get(), font);
        GetTextMetricsW(screen.get(), &font_metrics);
    }
    return comp::drop_down_min_height(GetSystemMetrics(SM_CYBORDER), font_metrics.tmHeight,
                                            system_metrics.tmHeight);
}

void TqzDropDownBox::apply_min_height() {
    if (exists()) set_size(window_width(hwnd()), GetMinHeight());
}

// Just stores the flag; the height is adjusted at the next CreateWnd, font change or resize.
void TqzDropDownBox::SetMinSizing(bool min_sizing) { min_sizing_ = min_sizing; }

void TqzDropDownBox::SetBounds(int x, int y, int width, int height) {
    if (!exists()) return;
    if (min_sizing_) {
        int min_height = GetMinHeight();
        // The test looks at the present height, not the requested one. With a minimum of 21, a box
        // now 21 high stays at 21 when 40 is asked for, while one now 30 high becomes 40.
        if (window_height(hwnd()) <= min_height) height = min_height;
    }
    MoveWindow(hwnd(), x, y, width, height, TRUE);
}

void TqzDropDownBox::SetCtl3D(bool ctl3d) {
    if (ctl3d == ctl3d_) return;
    ctl3d_ = ctl3d;
    // The 3D setting goes through the style update when there is a single border; otherwise a
    // repaint is enough.
    if (BorderStyle() == TFormBorderStyle::bsSingle) RecreateWnd();
    else if (exists()) invalidate(true);
}

void TqzDropDownBox::SetColor(COLORREF color) {
    // Dropping the cached brush makes on_ctl_color build one in the new color when the edit is
    // repainted.
    color_brush_.reset();
    TqzDropDownControl::SetColor(color);
    if (edit_.exists()) edit_.invalidate(true);
}

void TqzDropDownBox::SetFont(HFONT font) {
    TqzDropDownControl::SetFont(font);
    if (edit_.exists()) edit_.set_font(font);
    // The minimum height depends on the new font, and the edit's rectangle on the resulting
    // height, so the order matters.
    if (min_sizing_) apply_min_height();
    SetEditRect();
}

void TqzDropDownBox::SetMaxLength(int length) {
    max_length_ = length;
    edit_.set_max_length(length);
}
bool TqzDropDownBox::Modified() const { return edit_.modified(); }
void TqzDropDownBox::SetModified(bool modified) { edit_.set_modified(modified); }
void TqzDropDownBox::SetPasswordChar(wchar_t ch) {
    password_char_ = ch;
    edit_.set_password_char(ch);
}
bool TqzDropDownBox::ReadOnly() const { return edit_.exists() && edit_.read_only(); }
void TqzDropDownBox::SetReadOnly(bool read_only) { edit_.set_read_only(read_only); }
int TqzDropDownBox::SelStart() const { return edit_.selection_start(); }
void TqzDropDownBox::SetSelStart(int start) { edit_.select(start, 0); }
int TqzDropDownBox::SelLength() const { return edit_.selection_length(); }
void TqzDropDownBox::SetSelLength(int length) { edit_.select(edit_.selection_start(), length); }
// The edit counts positions in wide characters, so the text is widened before it is cut; the same
// offsets in the narrow string could fall inside a multi-byte character.
std::string TqzDropDownBox::SelText() const {
    std::wstring all = fw::win32::widen(edit_.text());
    size_t start = static_cast<size_t>(edit_.selection_start());
    size_t length = static_cast<size_t>(edit_.selection_length());
    return start < all.size() ? fw::win32::narrow(all.substr(start, length)) : std::string();
}
void TqzDropDownBox::SetSelText(std::string_view text) {
    std::wstring wide = fw::win32::widen(text);
    // TRUE makes the replacement undoable. With nothing selected the text is inserted at the
    // caret.
    edit_.send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
}
std::string TqzDropDownBox::Text() const { return edit_.masked_text(); }
void TqzDropDownBox::SetText(std::string_view text) { edit_.set_masked_text(text); }

// A negative position means no required character is missing. Otherwise the user is told and the
// caret goes to the first gap; the edit is tested again because the message box runs a message
// loop in which the window may go away.
bool TqzDropDownBox::ValidateEdit() {
    const int missing = edit_.first_missing();
    if (missing < 0) return true;
    fw::show_message("Invalid input value: a required character is missing.", fw::MessageIcon::Error);
    if (edit_.exists()) {
        edit_.focus();
        edit_.select(missing, 0);
    }
    return false;
}
bool TqzDropDownBox::TabStop() const { return !edit_.exists() || (edit_.style() & WS_TABSTOP) != 0; }
void TqzDropDownBox::SetTabStop(bool tab_stop) { edit_.set_tab_stop(tab_stop); }
void TqzDropDownBox::Clear() { edit_.set_masked_text(""); }
void TqzDropDownBox::ClearSelection() { edit_.send(WM_CLEAR); }
void TqzDropDownBox::CopyToClipBoard() { edit_.send(WM_COPY); }
void TqzDropDownBox::CutToClipBoard() { edit_.send(WM_CUT); }
void TqzDropDownBox::PasteFromClipBoard() { edit_.send(WM_PASTE); }
void TqzDropDownBox::SelectAll() { edit_.select_all(); }

void TqzDropDownBox::Paint(HDC dc, const RECT& client) {
    // The order is that of the layers: background, border, then the button on top.
    TqzDropDownControl::Paint(dc, client);
    DrawBorder(dc, client);
    comp::Rect face = comp::drop_down_button_face(client.right, client.bottom, button_width_,
                                                              BorderStyle() == TFormBorderStyle::bsSingle);
    RECT rect{face.left, face.top, face.right, face.bottom};
    UINT state = DFCS_SCROLLCOMBOBOX;
    // Disabled wins over pressed, so a box disabled during a press shows the greyed button.
    if (!enabled()) state |= DFCS_INACTIVE;
    else if (button_pressed_) state |= DFCS_PUSHED | DFCS_FLAT;
    DrawFrameControl(dc, &rect, DFC_SCROLL, state);
}

void TqzDropDownBox::DrawBorder(HDC dc, const RECT& rect) {
    paint_border_drawing(dc, comp::drop_down_border({rect.left, rect.top, rect.right, rect.bottom}, ctl3d_,
                                                          BorderStyle() == TFormBorderStyle::bsSingle));
}

void TqzDropDownBox::DropDown() {
    if (dropped_down_ || !enabled() || ReadOnly()) return;
    // A box without a drop-down control has nothing to open.
    if (!DropDownControl || !DropDownControl->exists()) return;
    if (OnDropDown) OnDropDown();
    // The handler may fill, replace or destroy the control, or destroy the box, so the tests are
    // repeated before a handle is used.
    if (!DropDownControl || !DropDownControl->exists() || !exists()) return;
    HWND control = DropDownControl->hwnd();
    RECT box{};
    GetWindowRect(hwnd(), &box);
    const int width = DropDownWidth > 0 ? DropDownWidth : box.right - box.left;
    // A pop-up takes the height as its inside and adds its border; for another control it is the
    // height of the whole window. The size is set before the position because drop_down_position
    // needs the final width and height.
    if (auto* popup = dynamic_cast<TqzPopUpControl*>(DropDownControl)) popup->SetBounds(0, 0, width, DropDownHeight);
    else SetWindowPos(control, nullptr, 0, 0, width, DropDownHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MONITORINFO monitor{sizeof(monitor)};
    GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
    comp::Point at = comp::drop_down_position({box.left, box.top}, box.right - box.left,
                                                          box.bottom - box.top, window_width(control),
                                                          window_height(control), DropDownAlign, monitor.rcMonitor.bottom);
    // On top of the other windows: an owned pop-up made before its owner was shown can lie
    // under it where the system does not keep owned windows above their owner.
    SetWindowPos(control, HWND_TOP, at.x, at.y + 1, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Must be set before SetFocus: while it is false, the WM_SETFOCUS handler passes the focus
    // straight on to the edit, and the box would not receive the keys.
    dropped_down_ = true;
    SetFocus(hwnd());
    edit_.select(edit_.selection_start(), 0);
    invalidate(true);
}

// Further calls on a closed list return at once. That matters below, where giving the focus to the
// edit sends WM_KILLFOCUS to the box, whose handler calls CloseUp again.
void TqzDropDownBox::CloseUp(bool /*accept*/) {
    if (!dropped_down_) return;
    // Ends a drag in the box or in the pop-up before the list disappears.
    if (HWND captured = GetCapture()) SendMessageW(captured, WM_CANCELMODE, 0, 0);
    if (DropDownControl && DropDownControl->exists())
        SetWindowPos(DropDownControl->hwnd(), nullptr, 0, 0, 0, 0,
                     SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
    // Cleared before the focus moves, so the nested WM_KILLFOCUS sees a closed list and does not
    // report an exit.
    dropped_down_ = false;
    invalidate(true);
    // When the focus is leaving for another window it is not taken back.
    if (!losing_focus_ && GetFocus() == hwnd()) edit_.focus();
    if (OnCloseUp) OnCloseUp();
}

// The position must be in client coordinates of the drop-down control, as it is tested against
// that client area. A release outside closes the list without accepting.
void TqzDropDownBox::ListMouseUp(UINT button, WPARAM /*keys*/, int x, int y) {
    if (button != WM_LBUTTONUP) return;
    bool inside = false;
    if (DropDownControl && DropDownControl->exists()) {
        RECT client{};
        GetClientRect(DropDownControl->hwnd(), &client);
        inside = PtInRect(&client, POINT{x, y}) != FALSE;
    }
    CloseUp(inside);
}

// The box, its edit and the list belong together; a cancel that comes from one of them leaves the
// list open.
void TqzDropDownBox::CancelMode(HWND from) {
    if (!DropDownControl) return;
    if (from == hwnd() || from == edit_.hwnd() || from == DropDownControl->hwnd()) return;
    CloseUp(false);
}

// Alt with Up or Down opens or closes the list. A plain arrow is swallowed while the list is
// closed and goes to the list while it is open. A key set to 0 is used up. The caller sets
// key_alt_ before the call and clears it afterwards.
void TqzDropDownBox::box_key_down(WORD& key) {
    if (enabled() && (key == VK_UP || key == VK_DOWN)) {
        if (key_alt_) {
            if (dropped_down_) CloseUp(true);
            else DropDown();
            key = 0;
        } else if (!dropped_down_) {
            key = 0;
        }
    }
    if (key && dropped_down_ && DropDownControl && DropDownControl->exists())
        SendMessageW(DropDownControl->hwnd(), WM_KEYDOWN, key, 0);
}

// Enter accepts and Esc dismisses, and both are set to 0 as used; other characters go to the open
// list.
void TqzDropDownBox::box_key_press(wchar_t& ch) {
    if (!dropped_down_) return;
    if (ch == L'\r') {
        CloseUp(true);
        ch = 0;
    } else if (ch == 27) {
        CloseUp(false);
        ch = 0;
    } else if (DropDownControl && DropDownControl->exists()) {
        SendMessageW(DropDownControl->hwnd(), WM_CHAR, ch, 0);
    }
}

void TqzDropDownBox::KeyDown(WORD& key) {
    // The box looks at the key first and OnKeyDown gets what is left. KeyPress works the other way
    // round, so OnKeyPress can drop a character before the list sees it.
    box_key_down(key);
    if (key) TqzDropDownControl::KeyDown(key);
}

void TqzDropDownBox::KeyPress(wchar_t& ch) {
    TqzDropDownControl::KeyPress(ch);
    if (ch) box_key_press(ch);
}

void TqzDropDownBox::track_button(int x, int y) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    bool pressed = comp::drop_down_button_area(client.right, client.bottom, button_width_).contains({x, y});
    // Repaints when the pressed look changes, not at each mouse move.
    if (pressed == button_pressed_) return;
    button_pressed_ = pressed;
    invalidate(false);
}

void TqzDropDownBox::stop_tracking() {
    if (!tracking_) return;
    // A point far outside the button area makes track_button draw the button released.
    track_button(-10000, -10000);
    tracking_ = false;
    if (GetCapture() == hwnd()) ReleaseCapture();
}

void TqzDropDownBox::mouse_down(int x, int y) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    const bool on_button = comp::drop_down_button_area(client.right, client.bottom, button_width_, 1).contains({x, y});
    if (dropped_down_) {
        // A press on an open box closes the list: on the button it accepts, elsewhere it does not.
        CloseUp(on_button);
    } else if (enabled()) {
        if (on_button) {
            // The capture keeps mouse moves coming to the box while the user drags from the button
            // down to the list.
            SetCapture(hwnd());
            tracking_ = true;
            track_button(x, y);
            DropDown();
        } else {
            invalidate(false);
        }
    }
}

// Returns true when the list has taken over the drag; the caller then drops the message.
bool TqzDropDownBox::mouse_move(int x, int y) {
    if (!tracking_) return false;
    track_button(x, y);
    if (!dropped_down_ || !DropDownControl || !DropDownControl->exists()) return false;
    HWND control = DropDownControl->hwnd();
    POINT p{x, y};
    MapWindowPoints(hwnd(), control, &p, 1);
    RECT client{};
    GetClientRect(control, &client);
    if (!PtInRect(&client, p)) return false;
    // A drag from the button into the list: the list takes over as if pressed there.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // The box gives up its capture first; the pop-up takes its own while it handles the press sent
    // next.
    stop_tracking();
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    return true;
}

LRESULT TqzDropDownBox::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            // While open, Enter and Esc close the list instead of pressing the form's buttons.
            auto* msg = reinterpret_cast<const MSG*>(lparam);
            if (dropped_down_ && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_SIZE: {
            LRESULT r = TqzDropDownControl::handle_message(message, wparam, lparam);
            if (edit_.exists()) {
                // A height under the minimum is raised before the edit is fitted, so the edit is
                // placed in the final size.
                if (min_sizing_ && HIWORD(lparam) < GetMinHeight()) apply_min_height();
                SetEditRect();
                invalidate(true);
            }
            return r;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Alt combinations other than the arrows skip this branch and keep their system
            // meaning, as with Alt+F4.
            if (message == WM_KEYDOWN || is_arrow_key_message(message, wparam)) {
                key_alt_ = alt_held(message, lparam);
                WORD key = static_cast<WORD>(wparam);
                KeyDown(key);
                key_alt_ = false;
                if (!key) return 0;
                // An arrow with Alt that nobody used still gets the system's default handling.
                return message == WM_KEYDOWN ? 0 : default_handling(message, wparam, lparam);
            }
            break;
        case WM_LBUTTONDOWN: mouse_down(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); break;
        case WM_MOUSEMOVE:
            if (mouse_move(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) return 0;
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_CANCELMODE: stop_tracking(); break;
        case WM_SETFOCUS:
            // A closed box does not keep the focus; it goes to the edit, which reports the entry
            // itself.
            if (!dropped_down_) {
                edit_.focus();
                return 0;
            }
            if (reinterpret_cast<HWND>(wparam) != edit_.hwnd() && OnEnter) OnEnter();
            break;
        case WM_KILLFOCUS: {
            LRESULT r = TqzDropDownControl::handle_message(message, wparam, lparam);
            // Remembered here because CloseUp clears the flag. If the list was closed, the focus
            // was just passing through to the edit, and no exit is reported.
            const bool was_open = dropped_down_;
            losing_focus_ = true;
            try {
                CloseUp(false);
            } catch (...) {
                // A callback run by CloseUp may throw. With the flag left set, later closings
                // would no longer return the focus to the edit.
                losing_focus_ = false;
                throw;
            }
            losing_focus_ = false;
            if (was_open && reinterpret_cast<HWND>(wparam) != edit_.hwnd() && OnExit) OnExit();
            return r;
        }
        // The button is drawn differently when disabled, so it needs a repaint.
        case WM_ENABLE: invalidate(false); break;
        default: break;
    }
    return TqzDropDownControl::handle_message(message, wparam, lparam);
}

// ---- the inner edit

HBRUSH TqzDropDownBox::InnerEdit::on_ctl_color(HDC dc) {
    // The brush is cached in the box and freed by SetColor. The text background set next has to
    // use the same color, or the text would stand on patches of another one.
    if (!box_.color_brush_) box_.color_brush_.reset(CreateSolidBrush(box_.Color()));
    SetBkColor(dc, box_.Color());
    return box_.color_brush_.get();
}

LRESULT TqzDropDownBox::InnerEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE: {
            LRESULT code = MaskEdit::handle_message(message, wparam, lparam);
            auto* msg = reinterpret_cast<const MSG*>(lparam);
            if (box_.dropped_down_ && msg && msg->message == WM_KEYDOWN &&
                (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            if (message == WM_SYSKEYDOWN && !is_arrow_key_message(message, wparam)) break;
            WORD key = static_cast<WORD>(wparam);
            // Valid for this one key: each path below clears it again.
            box_.key_alt_ = alt_held(message, lparam);
            if (box_.OnKeyDown) box_.OnKeyDown(key);
            if (key && box_.dropped_down_) {
                // The open list takes every key; the edit does not see it.
                box_.box_key_down(key);
                box_.key_alt_ = false;
                return 0;
            }
            // With the list closed just these keys concern the box, so Alt+Down typed in the edit
            // opens it. Other keys go on to the edit.
            if (key == VK_UP || key == VK_DOWN || key == VK_ESCAPE) box_.box_key_down(key);
            box_.key_alt_ = false;
            if (!key) return 0;
            if (message == WM_SYSKEYDOWN) return default_handling(message, wparam, lparam);
            break;
        }
        case WM_CHAR: {
            wchar_t ch = static_cast<wchar_t>(wparam);
            if (box_.OnKeyPress) box_.OnKeyPress(ch);
            if (!ch) return 0;
            if (box_.dropped_down_) {
                box_.box_key_press(ch);
                return 0;
            }
            // The handler may have replaced the character, so the edit gets the changed one.
            wparam = ch;
            break;
        }
        case WM_KEYUP: {
            WORD key = static_cast<WORD>(wparam);
            if (box_.OnKeyUp) box_.OnKeyUp(key);
            if (!key) return 0;
            break;
        }
        case WM_SETFOCUS: {
            LRESULT r = MaskEdit::handle_message(message, wparam, lparam);
            if (box_.AutoSelect) select_all();
            // Focus that comes from the box is a list closing, not the user entering, so OnEnter
            // stays silent. WM_KILLFOCUS does the same with OnExit when a list opens.
            if (reinterpret_cast<HWND>(wparam) != box_.hwnd() && box_.OnEnter) box_.OnEnter();
            return r;
        }
        case WM_KILLFOCUS: {
            LRESULT r = MaskEdit::handle_message(message, wparam, lparam);
            if (reinterpret_cast<HWND>(wparam) != box_.hwnd() && box_.OnExit) box_.OnExit();
            return r;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // The coordinates are relative to the edit, not to the box.
            if (box_.OnMouseDown) box_.OnMouseDown(message, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (box_.OnMouseUp) box_.OnMouseUp(message, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            if (message == WM_LBUTTONUP && box_.OnClick) box_.OnClick();
            break;
        case WM_MOUSEMOVE:
            if (box_.OnMouseMove) box_.OnMouseMove(wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            break;
        default: break;
    }
    return MaskEdit::handle_message(message, wparam, lparam);
}

}  // namespace comp::win32
