// What the suite's small dialogs share: the form of a fixed-size dialog, the margins,
// the 75 x 25 buttons and their rows, and which button answers Enter (the default) and
// which answers Esc (the cancel button).
//
// A dialog keeps its buttons as members and has the kit create them:
//
//     make_button_row(Panel2.hwnd(), 72, 4, {ok_button(BtnOk), cancel_button(BtnCancel)});
//
// A button's role says what Enter and Esc do; its modal result (None: the button only
// runs its on_click) ends the modal form it is on when it is clicked.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "fw/win32/controls.h"
#include "fw/win32/form.h"

namespace fw::win32 {

// Between a dialog's client edge and its controls.
inline constexpr int kDialogMargin = 8;
inline constexpr int kButtonWidth = 75, kButtonHeight = 25;
// Between the buttons of a row.
inline constexpr int kButtonGap = 8;

enum class ButtonRole {
    Plain,
    Default,          // answers Enter
    Cancel,           // answers Esc
    DefaultAndCancel  // the only button of a box that just closes
};

struct DialogButton {
    Button* button = nullptr;
    std::string_view caption;
    ButtonRole role = ButtonRole::Plain;
    ModalResult result = ModalResult::None;
    int id = 0;  // the control's id (IDOK, IDCANCEL where a dialog's OK and Cancel have them)
    int width = kButtonWidth, height = kButtonHeight;
};

// The usual buttons: OK (default, ends with Ok), Cancel (Esc, ends with Cancel), Close
// (Enter and Esc, ends with Ok), and a plain one that only runs its handler.
DialogButton ok_button(Button& button, std::string_view caption = "OK", ModalResult result = ModalResult::Ok);
DialogButton cancel_button(Button& button, std::string_view caption = "Cancel",
                           ModalResult result = ModalResult::Cancel);
DialogButton close_button(Button& button, std::string_view caption = "Close", ModalResult result = ModalResult::Ok);
DialogButton plain_button(Button& button, std::string_view caption, ModalResult result = ModalResult::None);

// Modifiers of a DialogButton, for the few that differ.
DialogButton with_id(DialogButton spec, int id);
DialogButton sized(DialogButton spec, int width, int height);
DialogButton with_result(DialogButton spec, ModalResult result);

// Creates one button at (x, y) on parent with its caption, size, role and result.
void make_dialog_button(HWND parent, const DialogButton& spec, int x, int y);
// Creates buttons left to right from (x, y), gap pixels apart.
void make_button_row(HWND parent, int x, int y, std::initializer_list<DialogButton> buttons, int gap = kButtonGap);
// The x at which a row of count buttons of the usual width starts so that it ends at right.
int button_row_left(int right, int count, int gap = kButtonGap);

// The size of text on one line in window's font (the font it answers WM_GETFONT with), as
// GetTextExtentPoint32 measures it. With caption set, the text is a label's or button's
// caption: its "&" marks are not drawn and are not measured.
SIZE text_extent(HWND window, std::string_view text, bool caption = false);
// The width of the widest of texts in window's font.
int widest_text(HWND window, std::initializer_list<std::string_view> texts, bool caption = false);

// Gives a top-level window a client area of width x height, its place kept.
void set_client_size(HWND window, int width, int height);

// A fixed-size dialog: a dialog frame without minimize and maximize boxes, the client
// area of the given size, centred on the screen.
Form::FormSpec dialog_form_spec(const wchar_t* class_name, std::string caption, int client_width, int client_height);

}  // namespace fw::win32
