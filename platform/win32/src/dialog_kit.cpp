/*
 * Describes dialog buttons as plain values and turns them into windows in a separate step. A maker
 * picks role and result, with_id, sized and with_result adjust a copy, and make_dialog_button or
 * make_button_row creates the real button. The remaining functions do layout arithmetic: where a
 * right-aligned row starts, how large a text is in a window's font, and how big a window must be
 * for a given client area.
 */
#include "fw/win32/dialog_kit.h"

#include <algorithm>
#include <utility>

#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

// The value keeps the address of button, so the button must live at least until make_dialog_button
// has used it.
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

// Takes and returns the spec by value, so calls can be nested: sized(with_id(spec, 5), 90, 25)
// leaves spec itself unchanged.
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
    // DefaultAndCancel makes both flags true and Plain makes neither true.
    const bool answers_enter = spec.role == ButtonRole::Default || spec.role == ButtonRole::DefaultAndCancel;
    const bool answers_esc = spec.role == ButtonRole::Cancel || spec.role == ButtonRole::DefaultAndCancel;
    if (answers_enter) button.set_default(true);
    button.is_cancel = answers_esc;
}

void make_button_row(HWND parent, int x, int y, std::initializer_list<DialogButton> buttons, int gap) {
    for (const DialogButton& spec : buttons) {
        make_dialog_button(parent, spec, x, y);
        // Advances by the spec's own width, so buttons of mixed widths keep the same gap.
        x += spec.width + gap;
    }
}

int button_row_left(int right, int count, int gap) {
    // Counts every button as kButtonWidth wide, so a row with sized() buttons starts elsewhere.
    // With right 400, count 3 and gap 8 the result is 400 - 3 * kButtonWidth - 16.
    return count <= 0 ? right : right - count * kButtonWidth - (count - 1) * gap;
}

Form::FormSpec dialog_form_spec(const wchar_t* class_name, std::string caption, int client_width,
                                int client_height) {
    Form::FormSpec spec;
    spec.class_name = class_name;
    spec.caption = std::move(caption);
    spec.width = client_width;
    spec.height = client_height;
    // Makes create_form treat width and height as the inner area and add the frame itself.
    spec.client_size = true;
    spec.border = Form::Border::Dialog;
    spec.position = Form::Position::ScreenCenter;
    spec.minimize_box = spec.maximize_box = false;
    return spec;
}

SIZE text_extent(HWND window, std::string_view text, bool caption) {
    std::wstring shown = widen(text);
    if (caption) {
        // "&x" draws x underlined, "&&" one "&".
        std::wstring drawn;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Skips the marker and keeps the character after it: "A&&B" measures as "A&B". An "&"
            // at the very end has nothing to mark and stays.
            if (shown[i] == L'&' && i + 1 < shown.size()) ++i;
            drawn += shown[i];
        }
        shown = std::move(drawn);
    }
    SIZE size{};
    ScreenDC screen;
    // A null window, or one that reports no font, is measured in the system font.
    HFONT font = window ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) : nullptr;
    SelectObjectScope selected(screen.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    GetTextExtentPoint32W(screen.get(), shown.c_str(), static_cast<int>(shown.size()), &size);
    return size;
}

int widest_text(HWND window, std::initializer_list<std::string_view> texts, bool caption) {
    int widest = 0;
    for (std::string_view text : texts) widest = std::max<int>(widest, text_extent(window, text, caption).cx);
    return widest;
}

void set_client_size(HWND window, int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), GetMenu(window) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace fw::win32
