// Top-level windows: the suite's forms and dialogs. A form creates its controls in its
// own create function, shows itself modeless (show_form) or modally (show_modal, with a
// message loop of its own that keeps the owner disabled), and closes like a VCL form:
// can_close() may refuse, on_close() picks what closing does (hide, or free the window
// after the current message, or nothing).
//
// A concrete form must call destroy() in its destructor, so that its window goes
// before its member controls do.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "fw/win32/controls.h"
#include "fw/win32/handles.h"
#include "fw/win32/window.h"

namespace fw::win32 {

// Sent to a form by a button with a modal result (wparam: the result).
constexpr UINT kEndModalMessage = WM_APP + 0x7F0;
// Posted to a form whose close action frees it: the window goes after the current message.
constexpr UINT kReleaseMessage = WM_APP + 0x7F1;

class Form : public Window {
public:
    enum class Border { Sizeable, Dialog, ToolWindow, None };
    enum class Position { Designed, ScreenCenter, MainFormCenter };
    enum class CloseAction { None, Hide, Free };

    struct FormSpec {
        const wchar_t* class_name = L"DorvForm";
        std::string caption;
        int x = 0, y = 0;
        int width = 300, height = 200;  // the window's size, or the client area's with client_size
        bool client_size = false;
        Border border = Border::Sizeable;
        Position position = Position::Designed;
        int min_width = 0, min_height = 0;
        bool app_window = false;  // a taskbar button of its own
        bool minimize_box = true, maximize_box = true;
        HWND owner = nullptr;
        // The forms' font: "MS Sans Serif", height -11 unless given.
        std::wstring font_face = L"MS Sans Serif";
        int font_height = -11;
    };

    ~Form() override;

    // Shows the form without making it modal and activates it.
    void show_form();
    // Shows the form modally over owner (disabled meanwhile) and returns when it ends:
    // through a button with a modal result, end_modal, Esc (the cancel button) or the
    // close box (Cancel).
    ModalResult show_modal(HWND owner);
    void end_modal(ModalResult result);
    bool modal() const noexcept { return modal_; }
    // Asks the form to close (the close box, Esc in some forms, code).
    void close();
    HFONT font() const noexcept { return font_.get(); }
    // A key pressed in the form or one of its controls (WM_KEYDOWN or WM_SYSKEYDOWN, before
    // it is dispatched): true when it was one of the form's shortcuts and has been acted on.
    // The message loops call it (dispatch_message); the default has none.
    virtual bool take_shortcut(const MSG& /*key*/) { return false; }
    // Called after the window of a form whose close action is Free has been destroyed;
    // the owner of the object may free it here (the form touches nothing afterwards).
    std::function<void(Form&)> on_freed;

protected:
    void create_form(const FormSpec& spec);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void on_destroyed() override;

    // FormCloseQuery: false keeps the form open.
    virtual bool can_close() { return true; }
    // FormClose: given the default action (Hide; None for a form that is not shown), returns the action.
    virtual CloseAction on_close(CloseAction action) { return action; }
    // FormShow: before the form becomes visible.
    virtual void on_show() {}
    // FormActivate / FormDeactivate.
    virtual void on_activate() {}
    virtual void on_deactivate() {}

private:
    void click_button(bool default_button);

    FontHandle font_;
    int min_width_ = 0, min_height_ = 0;
    bool modal_ = false;
    ModalResult modal_result_ = ModalResult::None;
    bool freeing_ = false;
};

// Moves window (not yet shown, its size kept) next to anchor: to its right, else its
// left, below or above, the first of them that, kept within the work area of anchor's
// monitor, covers the least of anchor (on a small screen it may cover some). Nothing
// happens without an anchor.
void place_beside(HWND window, HWND anchor);

}  // namespace fw::win32
