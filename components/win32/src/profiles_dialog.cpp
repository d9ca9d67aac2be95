/*
 * Lets the user set, save, delete or rename a server profile, or ask for the options, during or
 * outside a login. The buttons build a request packet and hand it to SendToServer, which passes it
 * to the socket and reports the result. Both the numbering of requests and the pointer to the open
 * form live in the socket object, so that object must outlive the form. Closing the window ends in
 * on_close, which can resume a waiting login, whereas Release takes the form down without doing
 * so.
 */
#include "components/win32/profiles_dialog.h"

#include "components/wire_codec.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/input_box.h"
#include "zyr/errors.h"
#include "zyr/packet.h"
#include "zyr/sock.h"

namespace comp::win32 {

using namespace fw::win32;

// ---- TFrmRenameDlg

TFrmRenameDlg::TFrmRenameDlg(HWND owner) {
    FormSpec spec = dialog_form_spec(L"TFrmRenameDlg", "Rename", 311, 129);
    spec.owner = owner;
    create_form(spec);

    Label1.create(hwnd(), "Name:", 16, 20, 63, 13);
    Label2.create(hwnd(), "New name:", 16, 52, 63, 13);
    EdtFrom.create(hwnd(), 80, 16, 217, 21);
    EdtFrom.set_anchors({true, true, true, false});
    EdtTo.create(hwnd(), 80, 48, 217, 21);
    EdtTo.set_anchors({true, true, true, false});
    Panel1.create(hwnd(), 0, 129 - 41, 311, 41, Panel::Bevel::Raised);
    Panel1.set_align(Align::Bottom);
    make_button_row(Panel1.hwnd(), 134, 8, {with_id(ok_button(BtnOk), IDOK), with_id(cancel_button(BtnCancel), IDCANCEL)},
                    5);
    BtnOk.set_anchors({false, true, true, false});
    BtnCancel.set_anchors({false, true, true, false});
    arrange_children();
}

TFrmRenameDlg::~TFrmRenameDlg() { destroy(); }

// ---- TFrmProfiles

TFrmProfiles::TFrmProfiles(comp::TZYRSck& socket) : Socket(socket) {
    FormSpec spec;
    spec.class_name = L"TFrmProfiles";
    spec.caption = "Profiles";
    spec.width = 385;
    spec.height = 295;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    // The zero position and size are ignored because of the NOMOVE and NOSIZE flags. The call only
    // puts the window above the ordinary ones, without activating it.
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    const int client_w = client_width(), client_h = client_height();
    Panel1.create(hwnd(), client_w - 105, 0, 105, client_h, Panel::Bevel::Lowered);
    Panel1.set_align(Align::Right);
    Panel2.create(hwnd(), 0, 0, client_w - 105, client_h, Panel::Bevel::Lowered, 10);
    Panel2.set_align(Align::Client);
    EdtProfilesList.create(Panel2.hwnd(), 11, 11, client_w - 105 - 22, client_h - 22);
    EdtProfilesList.set_align(Align::Client);
    // The placeholder has to stay at index 0, because ChosenProfile takes only indexes above 0 as
    // real profiles.
    EdtProfilesList.add_item(kNotListedProfile);

    struct Spec {
        Button& button;
        const char* caption;
        int y;
        void (TFrmProfiles::*click)();
    };
    for (const Spec& b : {Spec{BtnSet, "Se&t", 16, &TFrmProfiles::BtnSetClick},
                          Spec{BtnSave, "&Save", 48, &TFrmProfiles::BtnSaveClick},
                          Spec{BtnDelete, "&Delete", 80, &TFrmProfiles::BtnDeleteClick},
                          Spec{BtnRename, "&Rename", 112, &TFrmProfiles::BtnRenameClick},
                          Spec{BtnDefOpt, "&Options", 160, &TFrmProfiles::BtnDefOptClick},
                          Spec{BtnClose, "&Close", 208, &TFrmProfiles::BtnCloseClick}}) {
        // Esc closes; no button answers Enter.
        make_dialog_button(Panel1.hwnd(),
                           &b.button == &BtnClose ? cancel_button(b.button, b.caption, ModalResult::None)
                                                  : plain_button(b.button, b.caption),
                           16, b.y);
        // The member pointer is copied into the handler, because the table it comes from is gone
        // once the loop ends.
        b.button.on_click = [this, click = b.click] { (this->*click)(); };
    }
    arrange_children();
    Panel2.arrange_children();
}

TFrmProfiles::~TFrmProfiles() { destroy(); }

// Replaces the list contents and puts the placeholder back first, so real names start at index 1.
void TFrmProfiles::SetProfileNames(const std::vector<std::string>& names) {
    EdtProfilesList.clear_items();
    EdtProfilesList.add_item(kNotListedProfile);
    for (const std::string& name : names) EdtProfilesList.add_item(name);
}

void TFrmProfiles::SetDefaultProfile(const std::string& name) { set_text("Profiles (default:" + name + ")"); }

// Index 0 (the placeholder) and no selection both count as "not chosen". The user is then asked
// for a name, or an empty string comes back if ask is false. Callers treat an empty name as a
// cancelled request.
std::string TFrmProfiles::ChosenProfile(bool ask) {
    const int selected = EdtProfilesList.selected_index();
    if (selected > 0) return EdtProfilesList.item(selected);
    if (!ask) return {};
    return input_box(Socket.GetFullServerName(), "Profile name:", "", hwnd());
}

// The dialog's requests go to the connection record as they are: with the next
// sequence number, without the connection's stamping (trace, counters, forced or
// wrapped sequence, confirmed bit).
void TFrmProfiles::SendToServer(ZYRPacket* packet) {
    int result = ZYRERR_LOWMEMORY;  // a builder that could not build
    if (packet) {
        result = zyr_sock_send_pkt(Socket.SockStruct, packet);
        // The packet is freed here only when the send reports an error. After a result of 0 it
        // must not be touched again.
        if (result != 0) zyr_pkt_free(packet);
    }
    // Runs after a success too, with 0 as the result.
    Socket.ProcessError(result);
}

// The name is settled before PacketSeq is advanced, so a cancelled prompt uses up no sequence
// number. The converted text is a temporary that lives until the whole statement ends, so its
// pointer is valid while the packet is built. The second argument selects the action: 1 here, 2 to
// delete, 3 to rename and 4 to save.
void TFrmProfiles::BtnSetClick() {
    const std::string name = ChosenProfile(true);
    if (name.empty()) return;
    SendToServer(zyr_new_profile(static_cast<std::int16_t>(Socket.PacketSeq++), 1, Utf8ToServerText(name).c_str(), nullptr));
}

// Saving needs no profile name, so the list selection plays no part.
void TFrmProfiles::BtnSaveClick() {
    SendToServer(zyr_new_profile(static_cast<std::int16_t>(Socket.PacketSeq++), 4, nullptr, nullptr));
}

void TFrmProfiles::BtnDeleteClick() {
    const std::string name = ChosenProfile(true);
    if (name.empty()) return;
    SendToServer(zyr_new_profile(static_cast<std::int16_t>(Socket.PacketSeq++), 2, Utf8ToServerText(name).c_str(), nullptr));
}

void TFrmProfiles::BtnRenameClick() {
    TFrmRenameDlg dialog(hwnd());
    // The old name is filled in from the list without a prompt, since the user can type it in this
    // dialog anyway.
    dialog.EdtFrom.set_text(ChosenProfile(false));
    dialog.EdtTo.set_text("");
    if (dialog.show_modal(hwnd()) != ModalResult::Ok) return;
    const std::string from = dialog.EdtFrom.text(), to = dialog.EdtTo.text();
    // Both names are needed. If either is empty, nothing is sent and no sequence number is used.
    if (from.empty() || to.empty()) return;
    SendToServer(zyr_new_profile(static_cast<std::int16_t>(Socket.PacketSeq++), 3, Utf8ToServerText(from).c_str(),
                                 Utf8ToServerText(to).c_str()));
}

void TFrmProfiles::BtnDefOptClick() {
    SendToServer(zyr_new_getoptions(static_cast<std::int16_t>(Socket.PacketSeq++), 0));
}

void TFrmProfiles::BtnCloseClick() { close(); }

Form::CloseAction TFrmProfiles::on_close(CloseAction) {
    // Release sets both flags before it closes the window, so its close ends here, without the
    // program's handler or the login being called. A repeated close ends here too.
    if (releasing_ || finished_) return CloseAction::Free;
    // Set before the handler runs, so that a Release or a second close from inside it does not
    // start this work again.
    finished_ = true;
    if (Socket.ProfilesForm == this) Socket.ProfilesForm = nullptr;
    try {
        if (Socket.AfterProfilesDialog) Socket.AfterProfilesDialog(&Socket);
    } catch (...) {
        // The program's handler failing must not keep the login from continuing.
    }
    if (ResumeLogin) {
        // Cleared before the call, so the login is continued at most once for a request.
        ResumeLogin = false;
        Socket.ContinueLogin();
    }
    return CloseAction::Free;
}

LRESULT TFrmProfiles::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The base class goes first, because the test below looks at where the focus is after its
    // handling.
    LRESULT result = Form::handle_message(message, wparam, lparam);
    // Activation gives the focus to the form itself; the list is where the user starts.
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE && GetFocus() == hwnd()) EdtProfilesList.focus();
    return result;
}

// Takes the form down from the program's side: the socket forgets it, and on_close skips both
// AfterProfilesDialog and ContinueLogin. It does nothing if the form has already finished.
void TFrmProfiles::Release() {
    if (finished_) return;
    finished_ = true;
    releasing_ = true;
    if (Socket.ProfilesForm == this) Socket.ProfilesForm = nullptr;
    close();
}

}  // namespace comp::win32
