// The login dialogs of a server connection: TFrmLogin (user name, password, server) and
// TFrmLogin2 (also the account type, which gives the user-name prefix). The connection
// creates one through its prompts (TWin32Prompts::CreateLoginForm, zyr_prompts_win32.h) and shows it without
// blocking; OK starts the login (the connection's DoLogin(true)), and the connection
// re-enables the inputs after a failure or releases the dialog after success.
//
// The server, the user name, the prefix and the server history are kept under the
// current user's key AppRegEntry + SocketRegEntry + "\Login"; the password never is.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "components/zyr_prompts.h"
#include "components/zyr_sck.h"
#include "components/win32/server_messages.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"

namespace comp::win32 {

class TFrmLogin : public fw::win32::Form, public comp::TZYRLoginForm {
public:
    explicit TFrmLogin(comp::TZYRSck& socket) : TFrmLogin(socket, 0, 117) {}
    ~TFrmLogin() override;

    comp::TZYRSck& Socket;
    fw::win32::Panel Panel1, Panel2;
    fw::win32::Label LblName, LblPassword, LblServer;
    fw::win32::Edit EdtName, EdtPassword;
    fw::win32::ComboBox EdtServer;
    fw::win32::Button BtnOk, BtnCancel;

    // The key of the login values: AppRegEntry + SocketRegEntry + "\Login".
    std::string LoginKey() const;

    virtual void SaveLoginValues();
    virtual void LoadLoginValues();
    void EnableLoginControls() override;
    void DisableLoginControls() override;
    // The server text joins the top of the history (once).
    void EdtServerExit();
    void BtnOkClick();
    void BtnCancelClick();

    // What the connection does with the dialog.
    bool Visible() const override { return visible(); }
    void Show() override;
    void SetFocus() override;
    void SetCaption(const std::string& caption) override { set_text(caption); }
    std::string ServerText() const override { return EdtServer.text(); }
    std::string UserNameText() const override { return EdtName.text(); }
    std::string PasswordText() const override { return EdtPassword.text(); }
    void Release() override;

    // The dialog as the connection holds it: dropping the last reference frees the
    // window after the message being handled (it may be one of the dialog's own).
    static std::shared_ptr<comp::TZYRLoginForm> Make(comp::TZYRSck& socket, bool with_account_type);

protected:
    // shift: how far TFrmLogin2 moves the inherited inputs down for its account type.
    TFrmLogin(comp::TZYRSck& socket, int shift, int client_height);
    void on_show() override;
    CloseAction on_close(CloseAction action) override;

private:
    void dispose();
    bool releasing_ = false;
};

class TFrmLogin2 : public TFrmLogin {
public:
    explicit TFrmLogin2(comp::TZYRSck& socket);
    ~TFrmLogin2() override;

    fw::win32::Label LblAccType;
    fw::win32::ComboBox EdtAccType;

    void SaveLoginValues() override;
    void LoadLoginValues() override;
    void EnableLoginControls() override;
    void DisableLoginControls() override;
    void EdtAccTypeChange();
};

// An account type of TFrmLogin2 and the user-name prefix it gives.
struct TAccountType {
    std::string Name;
    std::string Prefix;
};
// The account types offered for ShowAccType, in list order.
std::vector<TAccountType> OfferedAccountTypes(comp::TAccType show);

}  // namespace comp::win32
