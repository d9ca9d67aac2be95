/*
 * Ties a C++ object to a window handle and routes the window's messages to it. The object's
 * address is kept as a property on the window, where from_handle finds it; create_window and
 * create_control both end up with window_proc as the window's procedure. From there a message goes
 * to handle_message, which passes control notifications back to the child's own object and lays
 * out children on a size change, and what is left goes to default_handling. WM_NCDESTROY breaks
 * the tie, after which hwnd_ is null and most methods quietly do nothing.
 */
#include "fw/win32/window.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "fw/win32/app.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

bool focus_stays_in_form(HWND from, HWND to) noexcept {
    // Null is ordinary here, as when the focus comes from or goes to another program; the answer
    // is then false.
    if (!from || !to || !IsWindow(from) || !IsWindow(to)) return false;
    return GetAncestor(from, GA_ROOT) == GetAncestor(to, GA_ROOT);
}

namespace {

// The property that holds a window's object, for our classes and subclassed controls.
constexpr wchar_t kObjectProperty[] = L"DorvWindowObject";

void register_class(const Window* /*unused*/, const wchar_t* name, UINT style, HBRUSH background, HCURSOR cursor,
                    WNDPROC proc) {
    WNDCLASSEXW existing{sizeof(existing)};
    // The first registration of a name stands: a later call with another style, background or
    // cursor changes nothing.
    if (GetClassInfoExW(module_instance(), name, &existing)) return;
    WNDCLASSEXW wc{sizeof(wc)};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = module_instance();
    wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    wc.hIcon = LoadIconW(module_instance(), MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    if (!RegisterClassExW(&wc)) throw std::runtime_error("window class registration failed");
}

}  // namespace

HINSTANCE module_instance() noexcept { return GetModuleHandleW(nullptr); }

LRESULT answer_get_text(std::wstring_view text, WPARAM capacity, LPARAM buffer) noexcept {
    if (capacity == 0) return 0;
    // The capacity counts the terminator, and the result does not: "hello" with room for 4 is
    // copied as "hel" and answers 3.
    const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(capacity) - 1);
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return LRESULT(n);
}

// By now the derived part is gone, so messages sent during this destruction reach Window's own
// virtual methods and no override. A derived class sees them only if destroy ran earlier.
Window::~Window() { destroy(); }

void Window::destroy() noexcept {
    if (hwnd_) DestroyWindow(hwnd_);  // WM_NCDESTROY detaches
    hwnd_ = nullptr;
}

Window* Window::from_handle(HWND hwnd) noexcept {
    return hwnd ? static_cast<Window*>(GetPropW(hwnd, kObjectProperty)) : nullptr;
}

void Window::attach(HWND hwnd) noexcept {
    hwnd_ = hwnd;
    // The property is a bare pointer, so the object must stay at its address while the window
    // lives.
    SetPropW(hwnd, kObjectProperty, this);
}

void Window::detach() noexcept {
    if (!hwnd_) return;
    RemovePropW(hwnd_, kObjectProperty);
    // Only a subclassed control has an original procedure to put back.
    if (original_proc_) SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_proc_));
    hwnd_ = nullptr;
}

void Window::create_window(const WindowSpec& spec) {
    register_class(this, spec.class_name, spec.class_style, spec.background, spec.cursor, &Window::window_proc);
    // Windows uses one parameter for two things: the control id of a child window, or the menu of
    // any other.
    HMENU menu = (spec.style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)) : spec.menu;
    // The object travels as the creation parameter, and window_proc attaches it at WM_NCCREATE. So
    // hwnd_ is already set when WM_CREATE is handled, before this call returns.
    HWND hwnd = CreateWindowExW(spec.ex_style, spec.class_name, spec.text, spec.style, spec.x, spec.y, spec.width,
                                spec.height, spec.parent, menu, module_instance(), this);
    if (!hwnd) throw std::runtime_error("window creation failed (error " + std::to_string(GetLastError()) + ")");
}

void Window::create_control(const wchar_t* class_name, std::wstring_view text, DWORD style, DWORD ex_style, int x,
                            int y, int width, int height, HWND parent, int id) {
    std::wstring caption(text);
    HWND hwnd = CreateWindowExW(ex_style, class_name, caption.c_str(), style, x, y, width, height, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module_instance(), nullptr);
    if (!hwnd) throw std::runtime_error("control creation failed");
    // Attached before the procedure is swapped, because window_proc finds the object by its
    // property and would otherwise bypass the control's own procedure. Messages sent during the
    // control's creation are over by now and do not reach handle_message.
    attach(hwnd);
    original_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::window_proc)));
    // A new control starts with the system font, so it is given its parent's.
    if (parent) SendMessageW(hwnd, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
}

LRESULT CALLBACK Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* self = from_handle(hwnd);
    // A few messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE; no object is known
    // yet, and they get the default answer.
    if (!self && message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
        self = static_cast<Window*>(cs->lpCreateParams);
        if (self) self->attach(hwnd);
    }
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result = 0;
    try {
        result = self->handle_message(message, wparam, lparam);
    } catch (...) {
        // A handler that fails must not unwind into Windows: the user hears of it, and the
        // message gets its default answer.
        report_handler_failure(std::current_exception());
        try {
            result = self->default_handling(message, wparam, lparam);
        } catch (...) {
            result = 0;
        }
    }
    // This is the last message a window gets. The tie is cut only after it was handled, as
    // default_handling needs hwnd_, and on_destroyed runs when the object no longer has a window.
    if (message == WM_NCDESTROY) {
        self->detach();
        try {
            self->on_destroyed();
        } catch (...) {
            report_handler_failure(std::current_exception());
        }
    }
    return result;
}

LRESULT Window::default_handling(UINT message, WPARAM wparam, LPARAM lparam) {
    // A handler may have destroyed the window before it asks for the default answer.
    if (!hwnd_) return 0;
    // A subclassed control keeps its built-in behaviour through the procedure it had before.
    if (original_proc_) return CallWindowProcW(original_proc_, hwnd_, message, wparam, lparam);
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // Controls report to their parent, so the parent hands the notification to the child's
            // object. A zero lparam means a menu or accelerator, which has no child to go to.
            if (lparam) {
                if (Window* child = from_handle(reinterpret_cast<HWND>(lparam)); child && child != this) {
                    child->on_command(HIWORD(wparam));
                    return 0;
                }
            }
            break;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lparam);
            if (Window* child = from_handle(header->hwndFrom); child && child != this) return child->on_notify(header);
            break;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX:
            if (Window* child = from_handle(reinterpret_cast<HWND>(lparam)); child && child != this) {
                // A null brush means the child has no colour of its own, and the default applies.
                if (HBRUSH brush = child->on_ctl_color(reinterpret_cast<HDC>(wparam)))
                    return reinterpret_cast<LRESULT>(brush);
            }
            break;
        case WM_SIZE: {
            LRESULT r = default_handling(message, wparam, lparam);
            // A minimized window has no useful client area, and laying out in it would squeeze the
            // children.
            if (wparam != SIZE_MINIMIZED) arrange_children();
            return r;
        }
        default: break;
    }
    return default_handling(message, wparam, lparam);
}

void Window::set_text(std::string_view utf8) {
    if (hwnd_) SetWindowTextW(hwnd_, widen(utf8).c_str());
}

std::string Window::text() const {
    if (!hwnd_) return {};
    int length = GetWindowTextLengthW(hwnd_);
    // The reported length can exceed the real one, so the buffer is cut to what was actually
    // copied.
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(hwnd_, buffer.data(), length + 1);
    buffer.resize(static_cast<size_t>(got > 0 ? got : 0));
    return narrow(buffer);
}

void Window::move(int x, int y, int width, int height) {
    if (hwnd_) MoveWindow(hwnd_, x, y, width, height, TRUE);
}

void Window::set_size(int width, int height) {
    if (hwnd_) SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT Window::bounds() const {
    RECT r{};
    if (!hwnd_) return r;
    GetWindowRect(hwnd_, &r);
    // GetParent also returns the owner of a top-level window, hence the style test. A child's
    // bounds are in its parent's client coordinates, the ones move takes; a top-level window's are
    // on the screen.
    HWND parent = (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd_) : nullptr;
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int Window::client_width() const {
    RECT r{};
    if (hwnd_) GetClientRect(hwnd_, &r);
    return r.right - r.left;
}

int Window::client_height() const {
    RECT r{};
    if (hwnd_) GetClientRect(hwnd_, &r);
    return r.bottom - r.top;
}

void Window::show(bool visible) {
    if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}
bool Window::visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
void Window::enable(bool enabled) {
    if (hwnd_) EnableWindow(hwnd_, enabled);
}
bool Window::enabled() const { return hwnd_ && IsWindowEnabled(hwnd_); }
void Window::focus() {
    if (hwnd_) SetFocus(hwnd_);
}
bool Window::focused() const { return hwnd_ && GetFocus() == hwnd_; }
void Window::set_font(HFONT font) {
    if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}
void Window::invalidate(bool erase) {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, erase);
}
void Window::bring_to_front() {
    if (hwnd_) SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
LONG_PTR Window::style() const { return hwnd_ ? GetWindowLongPtrW(hwnd_, GWL_STYLE) : 0; }
void Window::set_style(LONG_PTR style) {
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
}
LONG_PTR Window::ex_style() const { return hwnd_ ? GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) : 0; }
void Window::set_ex_style(LONG_PTR ex_style) {
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex_style);
}
void Window::set_tab_stop(bool tab_stop) {
    LONG_PTR s = style();
    set_style(tab_stop ? (s | WS_TABSTOP) : (s & ~static_cast<LONG_PTR>(WS_TABSTOP)));
}
LRESULT Window::send(UINT message, WPARAM wparam, LPARAM lparam) const {
    return hwnd_ ? SendMessageW(hwnd_, message, wparam, lparam) : 0;
}

// The gaps to the parent's right and bottom edges are measured at this call, so the control should
// already stand at its designed place. With a parent 300 wide and the control's right edge at 280,
// the right gap is 20.
void Window::set_anchors(Anchors anchors) noexcept {
    anchors_ = anchors;
    anchored_ = true;
    if (!hwnd_) return;
    HWND parent = GetParent(hwnd_);
    RECT pr{};
    if (parent) GetClientRect(parent, &pr);
    RECT r = bounds();
    right_gap_ = pr.right - r.right;
    bottom_gap_ = pr.bottom - r.bottom;
}

// Works in two passes. Aligned children first take their strips from what remains of the area,
// then unaligned ones with anchors are placed by their stored gaps. In a 200 by 100 area without
// inset, a Top child 20 high leaves rows 20 to 100, so a Left child becomes 80 high.
void Window::arrange_children() {
    if (!hwnd_) return;
    RECT area{};
    GetClientRect(hwnd_, &area);
    InflateRect(&area, -align_inset(), -align_inset());
    // Children are collected in z-order, so of two with the same alignment the upper one in that
    // order gets the outer place. Windows without an object are left out.
    std::vector<Window*> children;
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (Window* w = from_handle(child)) children.push_back(w);
    const Align order[] = {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client};
    for (Align a : order) {
        for (Window* w : children) {
            // Hidden children take no room. The child's own style bit is tested, not
            // IsWindowVisible, which would say no for every child while the parent is still
            // hidden.
            if (w->align_ != a || !(GetWindowLongPtrW(w->hwnd_, GWL_STYLE) & WS_VISIBLE)) continue;
            RECT r = w->bounds();
            int width = r.right - r.left, height = r.bottom - r.top;
            switch (a) {
                case Align::Top: w->move(area.left, area.top, area.right - area.left, height); area.top += height; break;
                case Align::Bottom:
                    w->move(area.left, area.bottom - height, area.right - area.left, height);
                    area.bottom -= height;
                    break;
                case Align::Left: w->move(area.left, area.top, width, area.bottom - area.top); area.left += width; break;
                case Align::Right:
                    w->move(area.right - width, area.top, width, area.bottom - area.top);
                    area.right -= width;
                    break;
                case Align::Client:
                    // The area is not reduced here, so several Client children would cover the
                    // same rectangle.
                    w->move(area.left, area.top, area.right - area.left, area.bottom - area.top);
                    break;
                case Align::None: break;
            }
        }
    }
    RECT client{};
    // The full client area is read again, because the gaps were measured against it and not
    // against what alignment left over.
    GetClientRect(hwnd_, &client);
    for (Window* w : children) {
        if (w->align_ != Align::None || !w->anchored_) continue;
        RECT r = w->bounds();
        int x = r.left, y = r.top, width = r.right - r.left, height = r.bottom - r.top;
        if (w->anchors_.right) {
            int right = client.right - w->right_gap_;
            // With the gap of 20 and a parent grown to 400, the right edge goes to 380. A control
            // at x 10 anchored on both sides becomes 370 wide; one 50 wide anchored only right
            // moves to x 330.
            if (w->anchors_.left) width = right - x;
            else x = right - width;
        }
        if (w->anchors_.bottom) {
            int bottom = client.bottom - w->bottom_gap_;
            if (w->anchors_.top) height = bottom - y;
            else y = bottom - height;
        }
        // A parent smaller than the gaps would give a negative size.
        if (width < 0) width = 0;
        if (height < 0) height = 0;
        // move repaints, so a child that stays put is left alone.
        if (x != r.left || y != r.top || width != r.right - r.left || height != r.bottom - r.top) w->move(x, y, width, height);
    }
}

}  // namespace fw::win32
