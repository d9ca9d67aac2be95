// The self-update of Dorv.exe: the check of shell::update::UpdateLan with WinINet's FTP
// client, its prompt window TFrmUpdateConfirm ("Confirm", with its notification-area
// icon), and the program's shell::SelfUpdatePart. Yes on the prompt closes the program
// through its whole close sequence; the installer is opened once the message loop has
// ended (TargetAfterExit), so nothing is left running or locked when it starts.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "fw/win32/tray_icon.h"
#include "shell/dorv_parts.h"
#include "shell/update_check.h"

namespace shell::win32 {

class TDorvWnd;

// WinINet's FTP client (passive mode); each operation bounded by the time-out given.
class WinInetFtp final : public shell::update::FtpClient {
public:
    std::unique_ptr<shell::update::FtpSession> NewSession() override;
};

// Told of the user's Yes, with the install target; the prompt is closed (and may be
// freed) by then.
class InstallAccepted {
public:
    virtual void Accepted(const std::string& target) = 0;

protected:
    ~InstallAccepted() = default;
};

class TFrmUpdateConfirm : public fw::win32::Form {
public:
    TFrmUpdateConfirm(const shell::update::PromptRequest& request, InstallAccepted& yes);
    ~TFrmUpdateConfirm() override;

    fw::win32::Label LblMessage;
    fw::win32::CheckBox EdtNotAsk;
    fw::win32::Button BitBtn1, BitBtn2;
    fw::win32::TrayIcon TraUpdate;
    fw::win32::PopupMenu TrayMenu;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    CloseAction on_close(CloseAction action) override;

private:
    shell::update::PromptRequest request_;
    InstallAccepted& yes_;
};

class DorvSelfUpdate final : public shell::SelfUpdatePart,
                             private shell::update::UpdatePrompt,
                             private InstallAccepted {
public:
    explicit DorvSelfUpdate(TDorvWnd& main_window);
    ~DorvSelfUpdate() override;

    void QuietUpdateCheck() override { update_.Execute(false); }
    shell::update::UpdateLan& Update() { return update_; }
    // What Yes asked to open, once the program has closed.
    std::optional<std::string> TargetAfterExit() const { return target_; }

private:
    bool PromptOpen() const override;
    void OpenPrompt(const shell::update::PromptRequest& request) override;
    void Accepted(const std::string& target) override;

    TDorvWnd& main_window_;
    WinInetFtp ftp_;
    shell::update::UpdateLan update_;
    std::unique_ptr<TFrmUpdateConfirm> prompt_;
    std::optional<std::string> target_;
};

}  // namespace shell::win32
