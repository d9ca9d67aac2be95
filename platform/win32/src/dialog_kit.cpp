#include "fw/win32/dialog_kit.h"

#include <utility>

namespace fw::win32 {

DialogButton ok_button(Button& button, std::string_view caption, ModalResult result) {
    return DialogButton{&button, caption, ButtonRole::Default, result};
}

DialogButton cancel_button(Button& button, std::string_view caption, ModalResult result) {
    return DialogButton{&button, caption, ButtonRole::Cancel, result};
}

DialogButton close_button(Button& button, std::string_view caption, ModalResult result) {
    return DialogButton{&button, caption, ButtonRole::DefaultAndCancel, result};
}

DialogButton plain_button(Button& button, std::string_view caption, ModalResult result) {
    return DialogButton{&button, caption, ButtonRole::Plain, result};
}

DialogButton with_id(DialogButton spec, int id) {
    spec.id = id;
    return spec;
}

DialogButton sized(DialogButton spec, int width, int height) {
    spec.width = width;
    spec.height = height;
    return spec;
}

DialogButton with_result(DialogButton spec, ModalResult result) {
    spec.result = result;
    return spec;
}

void make_dialog_button(HWND parent, const DialogButton& spec, int x, int y) {
    Button& button = *spec.button;
    button.create(parent, spec.caption, x, y, spec.width, spec.height, spec.id);
    button.modal_result = spec.result;
    const bool answers_enter = spec.role == ButtonRole::Default || spec.role == ButtonRole::DefaultAndCancel;
    const bool answers_esc = spec.role == ButtonRole::Cancel || spec.role == ButtonRole::DefaultAndCancel;
    if (answers_enter) button.set_default(true);
    button.is_cancel = answers_esc;
}

void make_button_row(HWND parent, int x, int y, std::initializer_list<DialogButton> buttons, int gap) {
    for (const DialogButton& spec : buttons) {
        make_dialog_button(parent, spec, x, y);
        x += spec.width + gap;
    }
}

int button_row_left(int right, int count, int gap) {
    return count <= 0 ? right : right - count * kButtonWidth - (count - 1) * gap;
}

Form::FormSpec dialog_form_spec(const wchar_t* class_name, std::string caption, int client_width,
                                int client_height) {
    Form::FormSpec spec;
    spec.class_name = class_name;
    spec.caption = std::move(caption);
    spec.width = client_width;
    spec.height = client_height;
    spec.client_size = true;
    spec.border = Form::Border::Dialog;
    spec.position = Form::Position::ScreenCenter;
    spec.minimize_box = spec.maximize_box = false;
    return spec;
}

}  // namespace fw::win32
