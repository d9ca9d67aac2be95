#include "fw/win32/input_box.h"

#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {

// The average character width and the height of a font, as dialog units are measured.
SIZE dialog_units(HFONT font) {
    ScreenDC screen;
    SelectObjectScope select(screen.get(), font);
    static const wchar_t sample[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    GetTextExtentPoint32W(screen.get(), sample, 52, &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen.get(), &metrics);
    return SIZE{(extent.cx / 26 + 1) / 2, metrics.tmHeight};
}

// Height of a prompt wrapped into width.
int wrapped_height(HFONT font, std::string_view text, int width) {
    ScreenDC screen;
    SelectObjectScope select(screen.get(), font);
    std::wstring w = widen(text);
    RECT r{0, 0, width, 0};
    DrawTextW(screen.get(), w.c_str(), static_cast<int>(w.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return r.bottom > 0 ? r.bottom : 13;
}

HWND default_owner(HWND owner) {
    if (owner) return owner;
    if (HWND active = GetActiveWindow()) return active;
    return main_window();
}

}  // namespace

InputQueryForm::InputQueryForm(std::string_view caption, std::string_view prompt, std::string_view value, HWND owner) {
    // Made with the designed size; resized below to what the texts measure.
    FormSpec spec = dialog_form_spec(kInputBoxClass, std::string(caption), 300, 200);
    spec.owner = owner;
    create_form(spec);

    const SIZE units = dialog_units(font());
    auto dx = [&](int n) { return MulDiv(n, units.cx, 4); };
    auto dy = [&](int n) { return MulDiv(n, units.cy, 8); };
    const int left = dx(8), width = dx(164);
    const int prompt_height = wrapped_height(font(), prompt, width);
    Prompt.create_data(hwnd(), prompt, left, dy(8), width, prompt_height, Label::Alignment::Left, true);
    const int edit_top = dy(8) + prompt_height + 5;
    const int edit_height = units.cy + 8;
    Value.create(hwnd(), left, edit_top, width, edit_height);
    Value.set_max_length(255);
    Value.set_text(value);

    const int button_top = edit_top + edit_height + 15;
    const int button_width = dx(50), button_height = dy(14);
    // Buttons of the box's own measure (dialog units), with the kit's roles.
    make_dialog_button(hwnd(), sized(with_id(ok_button(BtnOk), IDOK), button_width, button_height), dx(38), button_top);
    make_dialog_button(hwnd(), sized(with_id(cancel_button(BtnCancel), IDCANCEL), button_width, button_height), dx(92),
                       button_top);

    // The client area as measured; the window was made with the designed size.
    RECT r{0, 0, dx(180), button_top + button_height + 13};
    AdjustWindowRectEx(&r, static_cast<DWORD>(style()), FALSE, static_cast<DWORD>(ex_style()));
    const int window_width = r.right - r.left, window_height = r.bottom - r.top;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(hwnd(), nullptr, area.left + (area.right - area.left - window_width) / 2,
                 area.top + (area.bottom - area.top - window_height) / 2, window_width, window_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

InputQueryForm::~InputQueryForm() { destroy(); }

void InputQueryForm::on_show() {
    Value.focus();
    Value.select_all();
}

LRESULT InputQueryForm::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = Form::handle_message(message, wparam, lparam);
    // Activation gives the focus to the form itself; the text is what the user types into.
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE && GetFocus() == hwnd()) Value.focus();
    return result;
}

bool input_query(std::string_view caption, std::string_view prompt, std::string& value, HWND owner) {
    owner = default_owner(owner);
    InputQueryForm form(caption, prompt, value, owner);
    if (form.show_modal(owner) != ModalResult::Ok) return false;
    value = form.Value.text();
    return true;
}

std::string input_box(std::string_view caption, std::string_view prompt, std::string_view default_text, HWND owner) {
    std::string value(default_text);
    input_query(caption, prompt, value, owner);
    return value;
}

}  // namespace fw::win32
