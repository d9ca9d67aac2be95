// The Win32 message-box presenter: MessageBoxW owned by the active window.
#pragma once

#include "fw/message_box.h"

namespace fw::win32 {

class Win32MessagePresenter final : public MessagePresenter {
public:
    MessageAnswer show(std::string_view caption, std::string_view text, MessageIcon icon,
                       MessageButtons buttons) override;
    // The box is found as it is activated and ended with IDCANCEL when withdrawn.
    MessageAnswer show_withdrawable(std::string_view caption, std::string_view text, MessageIcon icon,
                                    MessageButtons buttons, BoxWithdrawal& withdrawal) override;
    void beep() override;  // MessageBeep with the default sound
};

}  // namespace fw::win32
