/*
 * Creates top-level windows and runs them modeless or modal. show_modal pumps messages itself
 * until end_modal or close stores a result, then hides the window and keeps it for another use. A
 * modeless form asks on_close what to do, and the Free choice destroys the window later through a
 * posted message, after which on_freed is called. Enter and Esc arrive as commands and are turned
 * into clicks on the form's own buttons.
 */
#include "fw/win32/form.h"

#include <algorithm>
#include <vector>

#include "fw/lock_rule.h"
#include "fw/win32/app.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {

// Goes depth first, so buttons inside panels are found too. The sibling order decides which button
// click_button meets first.
void collect_buttons(HWND parent, std::vector<Button*>& out) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (auto* button = dynamic_cast<Button*>(Window::from_handle(child))) out.push_back(button);
        collect_buttons(child, out);
    }
}

}  // namespace

// The body runs before the members are destroyed, so font_ is still there while the window goes.
Form::~Form() { destroy(); }

void Form::create_form(const FormSpec& spec) {
    DWORD style = WS_CLIPCHILDREN, ex_style = WS_EX_CONTROLPARENT;
    switch (spec.border) {
        case Border::Sizeable:
            style |= WS_OVERLAPPEDWINDOW;
            // WS_OVERLAPPEDWINDOW already contains both boxes, so an unwanted one has to be taken
            // out.
            if (!spec.minimize_box) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
            if (!spec.maximize_box) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
            break;
        case Border::Dialog: style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME; ex_style |= WS_EX_DLGMODALFRAME; break;
        case Border::ToolWindow: style |= WS_POPUP | WS_CAPTION | WS_SYSMENU; ex_style |= WS_EX_TOOLWINDOW; break;
        case Border::None: style |= WS_POPUP; break;
    }
    if (spec.app_window) ex_style |= WS_EX_APPWINDOW;
    int width = spec.width, height = spec.height;
    if (spec.client_size) {
        RECT r{0, 0, spec.width, spec.height};
        // Must use the same styles as the window will get, or the client area comes out at another
        // size.
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    int x = spec.x, y = spec.y;
    RECT area{};
    // Without a main window this case falls through to the work area below.
    if (spec.position == Position::MainFormCenter && main_window()) {
        GetWindowRect(main_window(), &area);
    } else if (spec.position != Position::Designed) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    if (spec.position != Position::Designed) {
        // In a work area from 0 to 1920, a form 400 wide gets x = (1920 - 400) / 2 = 760. One
        // wider than the area would start at a negative x and is moved to 0.
        x = area.left + (area.right - area.left - width) / 2;
        y = area.top + (area.bottom - area.top - height) / 2;
        if (x < 0) x = 0;
        if (y < 0) y = 0;
    }
    min_width_ = spec.min_width;
    min_height_ = spec.min_height;
    // Made before the window, since controls ask their parent for its font with WM_GETFONT when
    // they are created.
    font_ = make_font(spec.font_face, spec.font_height);

    WindowSpec ws;
    ws.class_name = spec.class_name;
    ws.style = style;
    ws.ex_style = ex_style;
    ws.x = x;
    ws.y = y;
    ws.width = width;
    ws.height = height;
    ws.parent = spec.owner;
    std::wstring caption = widen(spec.caption);
    // ws.text only points into caption, which therefore has to outlive create_window.
    ws.text = caption.c_str();
    create_window(ws);
}

void place_beside(HWND window, HWND anchor) {
    RECT own{}, by{};
    if (!window || !anchor || !GetWindowRect(window, &own) || !GetWindowRect(anchor, &by)) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(anchor, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT area = monitor.rcWork;
    const LONG width = own.right - own.left, height = own.bottom - own.top;
    // The order is the preference: right, left, below, above. Each place is first pushed into the
    // work area, then the one covering least of the anchor wins, the earlier one on a tie. If the
    // anchor ends at 1800 of 1920 and the window is 300 wide, the right-hand place moves back to
    // 1620 and overlaps, so a free place on the left is taken.
    const POINT tries[] = {{by.right, by.top}, {by.left - width, by.top}, {by.left, by.bottom}, {by.left, by.top - height}};
    POINT best{};
    long long best_cover = -1;
    for (POINT p : tries) {
        // The outer max wins, so a window wider than the work area is aligned to its left edge.
        p.x = std::max(area.left, std::min(p.x, area.right - width));
        p.y = std::max(area.top, std::min(p.y, area.bottom - height));
        const RECT placed{p.x, p.y, p.x + width, p.y + height};
        RECT common{};
        const long long cover = IntersectRect(&common, &placed, &by)
                                    ? (long long)(common.right - common.left) * (common.bottom - common.top)
                                    : 0;
        if (best_cover < 0 || cover < best_cover) {
            best = p;
            best_cover = cover;
        }
    }
    SetWindowPos(window, nullptr, best.x, best.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::show_form() {
    if (!exists()) return;
    // on_show runs only when the form was hidden; a visible form is just brought to the front.
    if (!visible()) on_show();
    ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
}

ModalResult Form::show_modal(HWND owner) {
    fw::RequireNoLockHeld("A modal form");
    if (!exists() || modal_) return ModalResult::Cancel;
    // An owner that is already disabled is left alone, so that this call does not enable what
    // somebody else disabled.
    HWND disabled = (owner && IsWindowEnabled(owner)) ? owner : nullptr;
    if (disabled) EnableWindow(disabled, FALSE);
    modal_ = true;
    // A result left from an earlier run would end the loop before its first message.
    modal_result_ = ModalResult::None;
    on_show();
    ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
    // Gives the focus to the first tab stop unless on_show or the activation has already set one.
    if (HWND first = GetNextDlgTabItem(hwnd(), nullptr, FALSE); first && !GetFocus()) SetFocus(first);
    MSG message;
    bool quit = false;
    int quit_code = 0;
    // Also ends when a handler destroys or hides the window without storing a result; that counts
    // as Cancel below.
    while (modal_result_ == ModalResult::None && exists() && IsWindowVisible(hwnd())) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and has then removed it. It is posted again at the
        // end, so that the outer message loop stops too.
        if (got == 0) {
            quit = true;
            quit_code = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) break;
        dispatch_message(message);
    }
    ModalResult result = modal_result_ == ModalResult::None ? ModalResult::Cancel : modal_result_;
    // The owner is enabled again before the form hides, so that it gets the activation back.
    if (disabled) EnableWindow(disabled, TRUE);
    if (exists()) ShowWindow(hwnd(), SW_HIDE);
    if (disabled) SetActiveWindow(disabled);
    modal_ = false;
    if (quit) PostQuitMessage(quit_code);
    return result;
}

void Form::end_modal(ModalResult result) {
    // None means "still running" to the loop in show_modal, so it is stored as Cancel.
    if (modal_) modal_result_ = result == ModalResult::None ? ModalResult::Cancel : result;
    else close();
}

void Form::close() {
    if (!exists() || freeing_) return;
    if (!can_close()) return;
    // A modal form only records a result here, keeping one already set. show_modal then hides the
    // window, and on_close is not asked.
    if (modal_) {
        if (modal_result_ == ModalResult::None) modal_result_ = ModalResult::Cancel;
        return;
    }
    // The proposed action is Hide for a visible form and None for a hidden one; on_close may
    // return another.
    CloseAction action = on_close(visible() ? CloseAction::Hide : CloseAction::None);
    switch (action) {
        case CloseAction::None: break;
        case CloseAction::Hide: ShowWindow(hwnd(), SW_HIDE); break;
        case CloseAction::Free:
            // The window goes after the message being handled, which may be a click of
            // one of its own buttons.
            freeing_ = true;
            ShowWindow(hwnd(), SW_HIDE);
            PostMessageW(hwnd(), kReleaseMessage, 0, 0);
            break;
    }
}

void Form::click_button(bool default_button) {
    std::vector<Button*> buttons;
    collect_buttons(hwnd(), buttons);
    for (Button* b : buttons) {
        // Disabled or hidden buttons are passed over, so a later match can still be clicked.
        if ((default_button ? b->is_default() : b->is_cancel) && b->enabled() && b->visible()) {
            b->click();
            return;
        }
    }
    // Esc ends a modal form even without a usable cancel button, while Enter without a default
    // button does nothing.
    if (!default_button && modal_) end_modal(ModalResult::Cancel);
}

LRESULT Form::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SETFONT: return 0;  // the form keeps its own font
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_.get());
        case WM_CLOSE: close(); return 0;
        case kEndModalMessage: end_modal(static_cast<ModalResult>(wparam)); return 0;
        case kReleaseMessage: {
            HWND self = hwnd();
            // The handle is copied first and no member is used after this call.
            DestroyWindow(self);  // may free this object through on_freed
            return 0;
        }
        case WM_COMMAND:
            // Enter and Esc as the dialog manager turns them into commands.
            if (lparam == 0 && HIWORD(wparam) == 0 && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
                click_button(LOWORD(wparam) == IDOK);
                return 0;
            }
            break;
        case WM_NEXTDLGCTL: {
            // The dialog manager moves the focus with this message: a label's access key
            // sends the label (lparam set), then "the next one" (wparam 0).
            HWND target = lparam ? reinterpret_cast<HWND>(wparam) : GetNextDlgTabItem(hwnd(), GetFocus(), wparam != 0);
            // IsChild keeps the focus inside this form, whatever handle the message carried.
            if (target && IsChild(hwnd(), target)) SetFocus(target);
            return 0;
        }
        case WM_GETMINMAXINFO:
            if (min_width_ > 0 || min_height_ > 0) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                // A minimum of 0 leaves the system's own limit for that direction.
                if (min_width_ > 0) info->ptMinTrackSize.x = min_width_;
                if (min_height_ > 0) info->ptMinTrackSize.y = min_height_;
                return 0;
            }
            break;
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE) on_deactivate();
            else on_activate();
            // Activation still goes on to the base class after the hook has run.
            break;
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

void Form::on_destroyed() {
    // Only a window released through CloseAction::Free reports here. The callback is moved to a
    // local first, because deleting the form would destroy on_freed while it runs.
    if (freeing_ && on_freed) {
        auto freed = std::move(on_freed);
        freed(*this);  // may free this object: nothing follows
    }
}

}  // namespace fw::win32
