// The input box: a small dialog with a prompt, one line of text, OK and Cancel, laid
// out in dialog units of the form's font like the system's own dialogs.
//   input_query: true on OK with value set to the text; false (value untouched) when
//                cancelled (Cancel, Esc, the close box).
//   input_box:   the text on OK, the default text when cancelled.
// Modal over owner; a null owner means the thread's active window, or else the
// program's main window. Main thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "fw/win32/controls.h"
#include "fw/win32/form.h"

namespace fw::win32 {

// The window class of the box (lets a caller find an open box among its windows).
inline constexpr const wchar_t* kInputBoxClass = L"TInputQueryForm";

class InputQueryForm : public Form {
public:
    InputQueryForm(std::string_view caption, std::string_view prompt, std::string_view value, HWND owner = nullptr);
    ~InputQueryForm() override;

    Label Prompt;
    Edit Value;
    Button BtnOk, BtnCancel;

protected:
    void on_show() override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
};

bool input_query(std::string_view caption, std::string_view prompt, std::string& value, HWND owner = nullptr);
std::string input_box(std::string_view caption, std::string_view prompt, std::string_view default_text,
                      HWND owner = nullptr);

}  // namespace fw::win32
