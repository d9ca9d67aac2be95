/*
 * Gives a control a tooltip, made when a text is first set for it. Text set before a control is
 * attached waits in text_, and attach passes it on to set_text, which creates the tip window or,
 * if there is one, updates it in place.
 */
#include "fw/win32/hint.h"

#include <commctrl.h>

#include "fw/win32/wide.h"
#include "fw/win32/window.h"

namespace fw::win32 {

namespace {

TOOLINFOW tool_of(HWND control) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = control;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

}  // namespace

Hint::~Hint() {
    // The tip is an owned popup, which Windows destroys along with its owner, so the handle may
    // already be dead here.
    if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
}

void Hint::attach(HWND control) {
    if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
    tip_ = nullptr;
    control_ = control;
    if (!text_.empty()) {
        const std::string text = std::move(text_);
        text_.clear();
        set_text(text);
    }
}

void Hint::set_text(std::string_view text) {
    // An unchanged text is skipped only when a tip exists or there is nothing to show; otherwise
    // the call goes on and tries the creation again.
    if (text == text_ && (tip_ || text.empty())) return;
    text_ = std::string(text);
    if (!control_ || !IsWindow(control_)) return;
    std::wstring wide = widen(text_);
    TOOLINFOW tool = tool_of(control_);
    tool.lpszText = wide.data();
    if (!tip_) {
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, control_, nullptr,
                               module_instance(), nullptr);
        if (!tip_) return;
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        return;
    }
    // The tip shown now goes, so that the next one shows the new text.
    SendMessageW(tip_, TTM_POP, 0, 0);
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string Hint::shown_text() const {
    if (!tip_ || !control_) return {};
    wchar_t buffer[1024] = {};
    TOOLINFOW tool = tool_of(control_);
    tool.lpszText = buffer;
    SendMessageW(tip_, TTM_GETTEXTW, std::size(buffer), reinterpret_cast<LPARAM>(&tool));
    return narrow(buffer);
}

}  // namespace fw::win32
