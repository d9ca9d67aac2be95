/*
 * Runs the modal login dialog, whose controls are a view over Values, the object that loads,
 * checks and stores the login data. RunLoginDialog fills the texts, shows the form, then reads the
 * controls and stores them whatever the result was. Leaving the server box and pressing OK both
 * hand the texts to Values and show the server list again, since that step may have changed it.
 */
#include "shell/win32/login_dialog.h"

#include <algorithm>

#include "components/host_port.h"
#include "fw/message_box.h"
#include "fw/win32/dialog_kit.h"

namespace shell::win32 {

TFrmILogin::TFrmILogin() {
    create_form(fw::win32::dialog_form_spec(kLoginDialogClass, "Login", 242, 143));
    // No system menu, so no close button; always on top.
    set_style(style() & ~static_cast<LONG_PTR>(WS_SYSMENU));
    // A style changed after creation takes effect on the frame only with SWP_FRAMECHANGED.
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    LblAccType.create(hwnd(), "Acc. type:", 8, 11, 66, 16);
    EdtAccType.create(hwnd(), 80, 8, 154, 120, 0, true);
    EdtAccType.on_select = [this] { Values.AccTypeChange(EdtAccType.selected_index()); };
    LblName.create(hwnd(), "User name:", 8, 38, 66, 16);
    EdtName.create(hwnd(), 80, 35, 154, 21);
    EdtName.set_max_length(80);
    LblPassword.create(hwnd(), "Password:", 8, 64, 66, 16);
    EdtPassword.create(hwnd(), 80, 61, 154, 21);
    EdtPassword.set_max_length(80);
    EdtPassword.set_password_char(L'*');
    LblServer.create(hwnd(), "Server:", 8, 90, 66, 16);
    EdtServer.create(hwnd(), 80, 87, 154, 160);
    EdtServer.set_max_length(255);
    EdtServer.on_exit = [this] { EdtServerExit(); };
    // OK checks the values before it ends the dialog.
    fw::win32::make_button_row(hwnd(), 80, 114,
                               {fw::win32::sized(fw::win32::ok_button(BtnOk, "OK", fw::win32::ModalResult::None),
                                                 fw::win32::kButtonWidth, 24),
                                fw::win32::sized(fw::win32::cancel_button(BtnCancel), fw::win32::kButtonWidth, 24)},
                               4);
    BtnOk.on_click = [this] { BtnOkClick(); };
}

TFrmILogin::~TFrmILogin() { destroy(); }

void TFrmILogin::show_servers() {
    EdtServer.clear_items();
    for (const std::string& s : Values.Servers) EdtServer.add_item(s);
    // The text is set after the list is refilled, because clearing a combo box also clears its
    // edit field.
    EdtServer.set_text(Values.EdtServer);
    fit_server_box();
}

// The boxes grow, and the dialog with them, until the longest server text shows whole
// (to at most twice their designed width; a longer one scrolls in its box).
void TFrmILogin::fit_server_box() {
    // These repeat the sizes and positions the constructor uses, so both places must change
    // together.
    constexpr int kBoxLeft = 80, kBoxWidth = 154, kClientWidth = 242, kClientHeight = 143;
    int widest = fw::win32::text_extent(EdtServer.hwnd(), EdtServer.text()).cx;
    for (const std::string& s : EdtServer.items()) widest = std::max<int>(widest, fw::win32::text_extent(EdtServer.hwnd(), s).cx);
    const int needed = widest + GetSystemMetrics(SM_CXVSCROLL) + 10;
    // A need of 200 gives boxes 200 wide, a client width of 242 + 46 = 288 and the OK button at
    // 126. A need of 400 is held at 308.
    const int box_width = std::clamp(needed, kBoxWidth, 2 * kBoxWidth);
    // Nothing moves while the width already fits. A shorter list lets the boxes shrink again, down
    // to their designed width.
    if (box_width == EdtServer.bounds().right - EdtServer.bounds().left) return;
    const int wider = box_width - kBoxWidth;
    fw::win32::set_client_size(hwnd(), kClientWidth + wider, kClientHeight);
    // A combo box's height given here is that of its list when dropped.
    EdtAccType.move(kBoxLeft, 8, box_width, 120);
    EdtName.move(kBoxLeft, 35, box_width, 21);
    EdtPassword.move(kBoxLeft, 61, box_width, 21);
    EdtServer.move(kBoxLeft, 87, box_width, 160);
    for (fw::win32::Button* button : {&BtnOk, &BtnCancel}) {
        const RECT r = button->bounds();
        // The position is worked out from the designed one and not from the current one, so
        // repeated fits do not add up.
        const int designed_left = button == &BtnOk ? 80 : 80 + fw::win32::kButtonWidth + 4;
        button->move(designed_left + wider, r.top, r.right - r.left, r.bottom - r.top);
    }
}

void TFrmILogin::read_controls() {
    Values.EdtName = EdtName.text();
    Values.EdtPassword = EdtPassword.text();
    Values.EdtServer = EdtServer.text();
    Values.Servers = EdtServer.items();
}

fw::win32::ModalResult TFrmILogin::RunLoginDialog(HWND owner) {
    Values.ReadStored();
    // The stored list is shown sorted; a server used later goes to the top.
    comp::SortServerList(Values.Servers);
    EdtName.set_text(Values.EdtName);
    show_servers();
    const fw::win32::ModalResult result = show_modal(owner);
    // Closing enables the inputs again for the next showing.
    EnableLoginControls();
    read_controls();
    Values.WriteStored();
    return result;
}

// Runs as the form is shown, when RunLoginDialog has already filled the texts. The account types
// are added before one is selected, since an empty box has no row to select.
void TFrmILogin::on_show() {
    Values.LoadLoginValues();
    EdtAccType.clear_items();
    for (const char* type : LoginValues::AccTypes) EdtAccType.add_item(type);
    EdtAccType.select(Values.EdtAccType);
    fit_server_box();
    EdtPassword.focus();
}

void TFrmILogin::EdtServerExit() {
    read_controls();
    Values.ServerExit();
    show_servers();
}

void TFrmILogin::BtnOkClick() {
    read_controls();
    // A returned error is shown and keeps the dialog open with its inputs enabled. Once the values
    // are accepted the inputs are disabled, and RunLoginDialog enables them again after the form
    // has closed.
    if (auto error = Values.Ok()) {
        fw::show_message(*error, fw::MessageIcon::Error, fw::MessageButtons::Ok);
        return;
    }
    show_servers();
    DisableLoginControls();
    end_modal(fw::win32::ModalResult::Ok);
}

void TFrmILogin::EnableLoginControls() {
    for (fw::win32::Window* w : std::initializer_list<fw::win32::Window*>{&EdtAccType, &BtnOk, &EdtName, &EdtPassword, &EdtServer})
        w->enable(true);
    // RunLoginDialog also calls this after the modal run, when the form may be hidden and should
    // not be given the focus.
    if (visible()) EdtPassword.focus();
}

void TFrmILogin::DisableLoginControls() {
    for (fw::win32::Window* w : std::initializer_list<fw::win32::Window*>{&EdtAccType, &BtnOk, &EdtName, &EdtPassword, &EdtServer})
        w->enable(false);
}


}  // namespace shell::win32
