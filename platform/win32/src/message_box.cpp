#include "fw/win32/message_box.h"

#include <windows.h>

#include "fw/win32/wide.h"

namespace fw::win32 {

void Win32MessagePresenter::beep() { MessageBeep(MB_OK); }

MessageAnswer Win32MessagePresenter::show(std::string_view caption, std::string_view text, MessageIcon icon,
                                          MessageButtons buttons) {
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
    int answer = MessageBoxW(GetActiveWindow(), widen(text).c_str(), widen(caption).c_str(), style);
    switch (answer) {
        case IDYES: return MessageAnswer::Yes;
        case IDNO: return MessageAnswer::No;
        case IDCANCEL: return MessageAnswer::Cancel;
        case IDRETRY: return MessageAnswer::Retry;
        default: return MessageAnswer::Ok;
    }
}

}  // namespace fw::win32
