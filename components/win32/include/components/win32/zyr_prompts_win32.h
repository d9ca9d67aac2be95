// The Win32 front end of the connection's prompts: message boxes through the installed
// message presenter, the connection-lost dialog TFrmDisconnect, the login dialogs, the
// server messages window, and the log window's memo over a multi-line edit. Main thread
// only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_prompts.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"

namespace comp::win32 {

// The connection-lost dialog: the message, "&Close all", "&Work offline" and
// "&Reconnect", and with a countdown a caption that counts down to a reconnect.
class TFrmDisconnect : public fw::win32::Form {
public:
    explicit TFrmDisconnect(const comp::TDisconnectRequest& request);
    ~TFrmDisconnect() override;

    // Shows the dialog modally over owner and returns the user's choice.
    comp::TDisconnectAnswer Execute(HWND owner);
    // One second of the countdown (the timer's handler; tests call it directly).
    void ReconnectTimerTimer();
    bool TimerEnabled() const { return timer_ != 0; }

    fw::win32::Panel UpperPanel, LowerPanel, Picture;
    fw::win32::Label LblMessage;
    fw::win32::Button BtnClose, BtnWork, BtnReconnect;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void EnableTimer(bool enabled);
    comp::DisconnectCountdown countdown_;
    UINT_PTR timer_ = 0;
};

// The prompts of the Win32 program: the components' boxes through fw::message_presenter(),
// the connection-lost dialog, the login dialogs (TFrmLogin, TFrmLogin2) and the server
// messages window (TFrmSrvMsg2).
class TWin32Prompts : public comp::ConnectionPrompts {
public:
    fw::MessageAnswer Message(const std::string& text, fw::MessageIcon icon, fw::MessageButtons buttons) override;
    // TFrmDisconnect, modal over owner (the main window when null).
    comp::TDisconnectAnswer Disconnect(comp::TZYRSck& socket, const comp::TDisconnectRequest& request) override;
    std::shared_ptr<comp::TZYRLoginForm> CreateLoginForm(comp::TZYRSck& socket, bool withAccountType) override;
    std::unique_ptr<comp::TZYRMessagesWindow> CreateMessagesWindow() override;

    HWND owner = nullptr;
};

// The log window's memo: a multi-line edit, newest line first.
class TZYRWin32LogMemo : public comp::TZYRLogMemo {
public:
    explicit TZYRWin32LogMemo(fw::win32::Edit& edit) : edit_(edit) {}
    bool Visible() const override;
    int LineCount() const override;
    void DeleteLine(int index) override;
    void InsertLine(int index, const std::string& text) override;
    void SetSelection(int start, int length) override;

private:
    // Where each line of the text begins; length: the text's length.
    std::vector<std::size_t> line_starts(std::size_t& length) const;
    fw::win32::Edit& edit_;
};

}  // namespace comp::win32
