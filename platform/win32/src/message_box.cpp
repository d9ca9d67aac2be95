#include "fw/win32/message_box.h"

#include <windows.h>

#include <utility>

#include "fw/win32/wide.h"

namespace fw::win32 {

void Win32MessagePresenter::beep() { MessageBeep(MB_OK); }

namespace {

UINT box_style(MessageIcon icon, MessageButtons buttons) {
    UINT style = MB_TASKMODAL;
    switch (icon) {
        case MessageIcon::Information: style |= MB_ICONINFORMATION; break;
        case MessageIcon::Warning: style |= MB_ICONWARNING; break;
        case MessageIcon::Error: style |= MB_ICONERROR; break;
        case MessageIcon::Question: style |= MB_ICONQUESTION; break;
        case MessageIcon::None: break;
    }
    switch (buttons) {
        case MessageButtons::Ok: style |= MB_OK; break;
        case MessageButtons::OkCancel: style |= MB_OKCANCEL; break;
        case MessageButtons::YesNo: style |= MB_YESNO; break;
        case MessageButtons::YesNoCancel: style |= MB_YESNOCANCEL; break;
        case MessageButtons::RetryCancel: style |= MB_RETRYCANCEL; break;
    }
    return style;
}

MessageAnswer answer_of(int answer) {
    switch (answer) {
        case IDYES: return MessageAnswer::Yes;
        case IDNO: return MessageAnswer::No;
        case IDCANCEL: return MessageAnswer::Cancel;
        case IDRETRY: return MessageAnswer::Retry;
        default: return MessageAnswer::Ok;
    }
}

// The withdrawable box about to be shown on this thread: the first window its MessageBoxW
// call activates is the box.
struct Awaited {
    BoxWithdrawal* withdrawal = nullptr;
    DWORD thread = 0;
};
thread_local Awaited* awaited_box = nullptr;

LRESULT CALLBACK catch_box(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE && awaited_box && awaited_box->withdrawal) {
        const HWND box = reinterpret_cast<HWND>(wparam);
        const DWORD thread = awaited_box->thread;
        BoxWithdrawal* withdrawal = std::exchange(awaited_box->withdrawal, nullptr);
        // On the box's own thread (work its loop runs) the box ends at once, so that nothing
        // more is served inside it; from another thread the Cancel is posted.
        withdrawal->set_closer([box, thread] {
            if (!IsWindow(box)) return;
            if (GetCurrentThreadId() == thread) EndDialog(box, IDCANCEL);
            else PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

MessageAnswer Win32MessagePresenter::show(std::string_view caption, std::string_view text, MessageIcon icon,
                                          MessageButtons buttons) {
    return answer_of(MessageBoxW(GetActiveWindow(), widen(text).c_str(), widen(caption).c_str(), box_style(icon, buttons)));
}

MessageAnswer Win32MessagePresenter::show_withdrawable(std::string_view caption, std::string_view text,
                                                       MessageIcon icon, MessageButtons buttons,
                                                       BoxWithdrawal& withdrawal) {
    if (withdrawal.withdrawn()) return MessageAnswer::Cancel;
    Awaited awaited{&withdrawal, GetCurrentThreadId()};
    // A box shown inside this one's loop has its own; this one's is back once it returns.
    struct Catching {
        Awaited* outer;
        HHOOK hook;
        BoxWithdrawal& withdrawal;
        ~Catching() {
            if (hook) UnhookWindowsHookEx(hook);
            awaited_box = outer;
            withdrawal.set_closer(nullptr);
        }
    } catching{std::exchange(awaited_box, &awaited), SetWindowsHookExW(WH_CBT, catch_box, nullptr, awaited.thread),
               withdrawal};
    const int answer =
        MessageBoxW(GetActiveWindow(), widen(text).c_str(), widen(caption).c_str(), box_style(icon, buttons));
    return withdrawal.withdrawn() ? MessageAnswer::Cancel : answer_of(answer);
}

}  // namespace fw::win32
