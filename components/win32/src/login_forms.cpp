/*
 * Shows the login dialog for a socket, in a plain form and in one with an added account type row.
 * Showing the form fills it from the socket and the registry; OK checks the server text, saves the
 * values and starts the login with the controls disabled. Closing normally saves and hides the
 * form, so it can be shown again. The shared pointer from Make disposes of the form through its
 * window when one exists.
 */
#include "components/win32/login_forms.h"

#include <algorithm>
#include <vector>

#include "components/host_port.h"
#include "components/reg.h"
#include "components/zyr_app.h"
#include "fw/text_forms.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

using namespace fw::win32;
using fw::RegistryRoot;

namespace {

constexpr int kClientWidth = 242;
constexpr int kBottomPanelHeight = 33;

}  // namespace

// The order matters: "Old", the only type with an empty prefix, is always last, and
// TFrmLogin2::LoadLoginValues looks for it there. atRDCOA yields Real, Demo, Contest, Admin, Old;
// atNone yields an empty list.
std::vector<TAccountType> OfferedAccountTypes(comp::TAccType show) {
    std::vector<TAccountType> types;
    if (show == comp::atNone) return types;
    types.push_back({"Real", "r"});
    types.push_back({"Demo", "d"});
    types.push_back({"Contest", "c"});
    if (show == comp::atRDCA || show == comp::atRDCOA) types.push_back({"Admin", "a"});
    if (show == comp::atRDCO || show == comp::atRDCOA) types.push_back({"Old", ""});
    return types;
}

// ---- TFrmLogin

TFrmLogin::TFrmLogin(comp::TZYRSck& socket, int shift, int height) : Socket(socket) {
    create_form(dialog_form_spec(L"TFrmLogin", "Login", kClientWidth, height));
    // No system menu, so the caption has no close box; above the program's other windows.
    set_style(style() & ~WS_SYSMENU);
    // SWP_FRAMECHANGED makes Windows recompute the frame; without it the style change above might
    // not show.
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    Panel2.create(hwnd(), 0, height - kBottomPanelHeight, kClientWidth, kBottomPanelHeight, Panel::Bevel::Lowered);
    Panel2.set_align(Align::Bottom);
    Panel1.create(hwnd(), 0, 0, kClientWidth, height - kBottomPanelHeight, Panel::Bevel::Lowered);
    Panel1.set_align(Align::Client);

    // shift moves all three rows down to leave room at the top for a derived form: with 24, the
    // name box sits at y 32 instead of 8.
    LblName.create(Panel1.hwnd(), "User name:", 16, 12 + shift, 63, 13);
    EdtName.create(Panel1.hwnd(), 80, 8 + shift, 153, 21);
    EdtName.set_max_length(80);
    LblPassword.create(Panel1.hwnd(), "Password:", 16, 36 + shift, 63, 13);
    EdtPassword.create(Panel1.hwnd(), 80, 32 + shift, 153, 21);
    EdtPassword.set_max_length(80);
    EdtPassword.set_password_char(L'*');
    LblServer.create(Panel1.hwnd(), "Server:", 16, 60 + shift, 63, 13);
    EdtServer.create(Panel1.hwnd(), 80, 56 + shift, 153, 160);
    EdtServer.set_max_length(255);
    EdtServer.on_exit = [this] { EdtServerExit(); };

    // The buttons log in and out themselves; neither ends the form by its result.
    make_button_row(Panel2.hwnd(), 72, 4,
                    {with_id(ok_button(BtnOk, "OK", ModalResult::None), IDOK),
                     with_id(cancel_button(BtnCancel, "Cancel", ModalResult::None), IDCANCEL)},
                    10);
    BtnOk.on_click = [this] { BtnOkClick(); };
    BtnCancel.on_click = [this] { BtnCancelClick(); };
    arrange_children();
}

// The window is destroyed while the controls and their handlers, which capture this, still exist.
TFrmLogin::~TFrmLogin() { destroy(); }

// The parts are joined without a separator, so the registry entries must bring their own
// backslashes. Without an application object the key starts at the socket's entry.
std::string TFrmLogin::LoginKey() const {
    std::string app = Socket.ZYRApp() ? Socket.ZYRApp()->AppRegEntry : std::string();
    return app + Socket.SocketRegEntry + "\\Login";
}

// Values the socket already holds win; the registry only fills in an empty server or user name.
void TFrmLogin::LoadLoginValues() {
    const std::string key = LoginKey();
    EdtName.set_text(Socket.UserName);
    EdtPassword.set_text(Socket.Password);
    std::string server = Socket.GetServerNameWithoutVersion();
    if (server.empty()) server = comp::ReadRegString(RegistryRoot::CurrentUser, key, "Server");
    if (EdtName.text().empty()) EdtName.set_text(comp::ReadRegString(RegistryRoot::CurrentUser, key, "UserName"));
    // The list is sorted, as the box shows stored servers.
    std::vector<std::string> history;
    comp::LoadStringsFromRegistry(RegistryRoot::CurrentUser, key + "\\Servers", "Name", history);
    comp::SortServerList(history);
    EdtServer.clear_items();
    for (const std::string& entry : history) EdtServer.add_item(entry);
    // The text is set after the list has been refilled, so that refilling cannot disturb it.
    EdtServer.set_text(server);
}

// Stores the server, the user name and the server list, but not the password.
void TFrmLogin::SaveLoginValues() {
    const std::string key = LoginKey();
    comp::WriteRegString(RegistryRoot::CurrentUser, key, "Server", EdtServer.text());
    comp::WriteRegString(RegistryRoot::CurrentUser, key, "UserName", EdtName.text());
    comp::SaveStringsToRegistry(RegistryRoot::CurrentUser, key + "\\Servers", "Name", EdtServer.items());
}

// Controls are enabled before the focus moves, since a disabled window cannot take it. BtnOk's
// state also tells BtnCancelClick whether a login is running.
void TFrmLogin::EnableLoginControls() {
    for (Window* w : std::initializer_list<Window*>{&BtnOk, &EdtName, &EdtPassword, &EdtServer}) w->enable(true);
    if (EdtPassword.exists()) EdtPassword.focus();
}

void TFrmLogin::DisableLoginControls() {
    for (Window* w : std::initializer_list<Window*>{&BtnOk, &EdtName, &EdtPassword, &EdtServer}) w->enable(false);
}

// Moves the entered server to the top of the list without duplicating it: with A, B, C listed,
// entering B gives B, A, C. The text is set again last, whatever the deletion did to it.
void TFrmLogin::EdtServerExit() {
    std::string server = EdtServer.text();
    if (server.empty()) return;
    int listed = EdtServer.find_exact(server);
    if (listed >= 0) EdtServer.send(CB_DELETESTRING, static_cast<WPARAM>(listed));
    EdtServer.insert_item(0, server);
    EdtServer.set_text(server);
}

// Both checks come before any change, so after an error box the form is still enabled and nothing
// has been saved.
void TFrmLogin::BtnOkClick() {
    const comp::ServerText server = comp::ParseServerText(EdtServer.text());
    if (!server.Address.Port) {
        Socket.Prompts().ErrorBox(comp::InvalidPortMessage(server));
        return;
    }
    // Nothing is disabled for a text the login would refuse: the user mends it here.
    if (const std::string error = comp::TZYRSck::ParameterError(server.Remark); !error.empty()) {
        Socket.Prompts().ErrorBox(error);
        return;
    }
    // Pressing Enter can trigger OK while the focus is still in the server box, so the list is
    // updated here rather than left to on_exit. It must precede SaveLoginValues, which stores that
    // list.
    EdtServerExit();
    DisableLoginControls();
    SaveLoginValues();
    Socket.DoLogin(true);
}

void TFrmLogin::BtnCancelClick() {
    if (BtnOk.enabled()) {
        // No login runs: the program learns that the user gave up.
        if (Socket.AfterLogout) Socket.AfterLogout(Socket.ZYRApp(), &Socket, nullptr, 0, false);
    } else {
        // An exception from the logout must not prevent the close below, which also enables the
        // controls again.
        try {
            Socket.Logout(false, true, true, true);
        } catch (...) {
        }
    }
    close();
}

void TFrmLogin::Show() {
    show_form();
    if (EdtPassword.enabled()) EdtPassword.focus();
}

void TFrmLogin::SetFocus() {
    if (!exists()) return;
    SetForegroundWindow(hwnd());
    bring_to_front();
    if (EdtPassword.enabled()) EdtPassword.focus();
}

// A closed form is normally only hidden, so the values are loaded again each time it is shown.
void TFrmLogin::on_show() { LoadLoginValues(); }

// A form being released is freed at once without saving. Otherwise the controls are enabled and
// the values saved even when the action is None and the form stays open; any other action becomes
// Hide.
Form::CloseAction TFrmLogin::on_close(CloseAction action) {
    if (releasing_) return CloseAction::Free;
    EnableLoginControls();
    SaveLoginValues();
    return action == CloseAction::None ? CloseAction::None : CloseAction::Hide;
}

void TFrmLogin::Release() {
    releasing_ = true;
    close();
}

// Deletes the form, which must have been created with new. With a window, deletion waits until the
// close has freed the form, so on_freed has to be set before close. Without one, no close would
// trigger it and the object is deleted directly.
void TFrmLogin::dispose() {
    if (!exists()) {
        delete this;
        return;
    }
    on_freed = [](Form& form) { delete static_cast<TFrmLogin*>(&form); };
    releasing_ = true;
    close();
}

// The deleter replaces a plain delete with dispose. It casts back to TFrmLogin first, because the
// interface is only one of the form's bases and its pointer may differ from the object's.
std::shared_ptr<comp::TZYRLoginForm> TFrmLogin::Make(comp::TZYRSck& socket, bool with_account_type) {
    TFrmLogin* form = with_account_type ? new TFrmLogin2(socket) : new TFrmLogin(socket);
    return std::shared_ptr<comp::TZYRLoginForm>(static_cast<comp::TZYRLoginForm*>(form), [](comp::TZYRLoginForm* p) {
        static_cast<TFrmLogin*>(p)->dispose();
    });
}

// ---- TFrmLogin2

TFrmLogin2::TFrmLogin2(comp::TZYRSck& socket) : TFrmLogin(socket, 24, 139) {
    // The account type row uses the 24 pixels that the base constructor left free above the name
    // row.
    LblAccType.create(Panel1.hwnd(), "Acc. type:", 16, 12, 63, 13);
    EdtAccType.create(Panel1.hwnd(), 80, 8, 153, 160, 0, true);
    EdtAccType.on_select = [this] { EdtAccTypeChange(); };
    // Tab order: the account type comes first.
    SetWindowPos(EdtAccType.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Called here as well as in the base destructor, because by then the account type controls and
// this class's overrides are gone.
TFrmLogin2::~TFrmLogin2() { destroy(); }

void TFrmLogin2::LoadLoginValues() {
    TFrmLogin::LoadLoginValues();
    std::vector<TAccountType> types = OfferedAccountTypes(Socket.ShowAccType);
    EdtAccType.clear_items();
    for (const TAccountType& t : types) EdtAccType.add_item(t.Name);
    // A prefix already set on the socket wins; the stored one is only a fallback.
    if (Socket.UserPrefix.empty())
        Socket.UserPrefix = comp::ReadRegString(RegistryRoot::CurrentUser, LoginKey(), "UserPrefix");
    int chosen = -1;
    for (size_t i = 0; i < types.size() && chosen < 0; ++i)
        if (types[i].Prefix == Socket.UserPrefix) chosen = static_cast<int>(i);
    // An unknown prefix falls back to "Old" where that is offered. Otherwise chosen stays -1 and
    // no type is selected.
    if (chosen < 0 && !types.empty() && types.back().Name == "Old") chosen = static_cast<int>(types.size()) - 1;
    EdtAccType.select(chosen);
}

void TFrmLogin2::SaveLoginValues() {
    TFrmLogin::SaveLoginValues();
    // An empty prefix deletes the value.
    comp::WriteRegString(RegistryRoot::CurrentUser, LoginKey(), "UserPrefix", Socket.UserPrefix);
}

void TFrmLogin2::EnableLoginControls() {
    TFrmLogin::EnableLoginControls();
    EdtAccType.enable(true);
}

void TFrmLogin2::DisableLoginControls() {
    TFrmLogin::DisableLoginControls();
    EdtAccType.enable(false);
}

// The box holds names only, so the list is built again to turn the index into a prefix. This
// relies on ShowAccType being the same as when the box was filled. Without a selection the index
// is negative and the prefix stays as it was.
void TFrmLogin2::EdtAccTypeChange() {
    std::vector<TAccountType> types = OfferedAccountTypes(Socket.ShowAccType);
    int index = EdtAccType.selected_index();
    if (index >= 0 && index < static_cast<int>(types.size())) Socket.UserPrefix = types[static_cast<size_t>(index)].Prefix;
}

}  // namespace comp::win32
