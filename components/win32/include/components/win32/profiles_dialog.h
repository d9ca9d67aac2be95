// The profiles dialog of a server connection: the account's profiles on the server,
// and buttons that make one the default, save the current settings into it, delete or
// rename one, and open the account's common options. Each button sends its request
// straight to the connection record; the server's answers update the dialog through
// the connection's table views (TableViewsWin32).
//
// A dialog opened by the login (ResumeLogin) continues the login when it closes.
// Closing frees the dialog after the close; the connection's logout releases it without
// the close steps. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/zyr_sck.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"

struct ZYRPacket;

namespace comp::win32 {

// The first entry of the profiles list: no profile chosen.
inline constexpr const char* kNotListedProfile = "<not listed>";

class TFrmRenameDlg : public fw::win32::Form {
public:
    explicit TFrmRenameDlg(HWND owner = nullptr);
    ~TFrmRenameDlg() override;

    fw::win32::Label Label1, Label2;
    fw::win32::Edit EdtFrom, EdtTo;
    fw::win32::Panel Panel1;
    fw::win32::Button BtnOk, BtnCancel;
};

class TFrmProfiles : public fw::win32::Form {
public:
    explicit TFrmProfiles(comp::TZYRSck& socket);
    ~TFrmProfiles() override;

    comp::TZYRSck& Socket;
    // Closing continues the connection's login.
    bool ResumeLogin = false;

    fw::win32::Panel Panel1, Panel2;
    fw::win32::ListBox EdtProfilesList;
    fw::win32::Button BtnSet, BtnSave, BtnDelete, BtnRename, BtnDefOpt, BtnClose;

    void BtnSetClick();
    void BtnSaveClick();
    void BtnDeleteClick();
    void BtnRenameClick();
    void BtnDefOptClick();
    void BtnCloseClick();

    // The list: "<not listed>", then the names in order.
    void SetProfileNames(const std::vector<std::string>& names);
    // Caption "Profiles (default:<name>)".
    void SetDefaultProfile(const std::string& name);
    // Goes for good without the close steps (the connection logs out); the window is
    // destroyed after the current message.
    void Release();
    // Closing or released: no longer the connection's dialog.
    bool Finished() const noexcept { return finished_; }

protected:
    CloseAction on_close(CloseAction action) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // The selected profile, or (with ask) the name typed into the input box; empty
    // when there is none.
    std::string ChosenProfile(bool ask);
    void SendToServer(ZYRPacket* packet);

    bool finished_ = false;
    bool releasing_ = false;
};

}  // namespace comp::win32
