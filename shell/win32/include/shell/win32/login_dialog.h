// TFrmILogin: the dialog that asks for the account type, user name, password and server
// before a download started by hand logs in. Created once at start-up and reused:
// RunLoginDialog fills it from the registry, shows it modally and writes the values back
// (never the password), whatever the result. After OK the caller reads FServerHost,
// FServerPort, FUserPrefix and the user name and password texts from Values. Main
// thread only.
#pragma once

#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "shell/login_values.h"

namespace shell::win32 {

inline constexpr const wchar_t* kLoginDialogClass = L"TFrmILogin";

class TFrmILogin : public fw::win32::Form {
public:
    TFrmILogin();
    ~TFrmILogin() override;

    // The dialog's modal result (Ok or Cancel).
    fw::win32::ModalResult RunLoginDialog(HWND owner);

    LoginValues Values;
    fw::win32::Label LblAccType, LblName, LblPassword, LblServer;
    fw::win32::ComboBox EdtAccType;
    fw::win32::Edit EdtName, EdtPassword;
    fw::win32::ComboBox EdtServer;
    fw::win32::Button BtnOk, BtnCancel;

    void EnableLoginControls();
    void DisableLoginControls();

protected:
    void on_show() override;

private:
    void BtnOkClick();
    void EdtServerExit();
    void show_servers();
    void fit_server_box();
    void read_controls();
};

}  // namespace shell::win32
