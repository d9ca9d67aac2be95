/*
 * Builds two windows that show a body of text or HTML, and a modal search dialog. The detail
 * windows share one spec and one frame builder: the constructor creates the form, then its panels,
 * and restores the stored placement before the children are laid out; closing saves the placement
 * and asks for the object to be freed. One shows its text in a rich edit, the other hosts a
 * browser control and falls back to the raw text of HtmlFileName, a file it deletes with the
 * window. The search dialog carries its values in and out through its own fields.
 */
#include "components/win32/detail_windows.h"

#include <shellapi.h>

#include <optional>

#include "components/window_rules.h"
#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

using namespace fw::win32;

void shell_open_link(HWND owner, const std::string& link) {
    ShellExecuteW(owner, nullptr, widen(link).c_str(), nullptr, nullptr, SW_SHOW);
}

// The button message tells presses and releases apart; acting on the left release alone opens a
// link once per click. The address check stands before the callback, so a replaced open_link gets
// filtered links too. With an empty open_link the click does nothing.
void handle_link_click(HWND owner, const std::string& link, UINT button_message,
                       const std::function<void(HWND, const std::string&)>& open_link) {
    if (button_message != WM_LBUTTONUP) return;
    // Only web and mail addresses: a body comes from the server and must not start programs.
    if (!is_openable_link(link)) return;
    if (open_link) open_link(owner, link);
}

namespace {

constexpr int kDetailMinWidth = 200, kDetailMinHeight = 200;
// One toggle is stored under two keys, the wrap state of the edit and the check mark of the menu
// item. Changing either string loses the value stored under the old one.
constexpr const char* kWordWrapSetting = "EdtBody.WordWrap";
constexpr const char* kWordWrapCheckedSetting = "ItpWordWrap.Checked";

// Both details windows: the bottom panel with the (hidden) close button over the
// client-filling body panel.
template <typename F>
void build_frame(F& form, Panel& panel1, Button& close_button, Panel& panel2) {
    panel1.create(form.hwnd(), 0, 159, 192, 41, Panel::Bevel::Lowered);
    panel1.set_align(Align::Bottom);
    // The left edge of 56 is (192 - 80) / 2, the same place on_resize below would compute for a
    // panel 192 wide.
    make_dialog_button(panel1.hwnd(), sized(cancel_button(close_button, "Close", ModalResult::None), 80, kButtonHeight),
                       56, 8);
    // The callbacks hold references, so the form, the panel and the button must stay at their
    // addresses for as long as a callback can run.
    close_button.on_click = [&form] { form.close(); };
    panel1.on_resize = [&panel1, &close_button] {
        RECT b = close_button.bounds();
        int width = b.right - b.left;
        close_button.move((panel1.client_width() - width) / 2, b.top, width, b.bottom - b.top);
    };
    panel1.show(false);  // nothing shows it
    panel2.create(form.hwnd(), 0, 0, 192, 159, Panel::Bevel::Lowered);
    panel2.set_align(Align::Client);
}

Form::FormSpec detail_spec(const wchar_t* class_name) {
    Form::FormSpec spec;
    spec.class_name = class_name;
    spec.width = 200;
    spec.height = 200;
    spec.min_width = kDetailMinWidth;
    spec.min_height = kDetailMinHeight;
    spec.position = Form::Position::ScreenCenter;
    spec.app_window = true;  // a taskbar button of its own
    return spec;
}

// Minimising a details window hands the focus to the main form.
void focus_main_form_when_minimized(UINT message, WPARAM wparam) {
    if (message != WM_SIZE || wparam != SIZE_MINIMIZED) return;
    HWND main = main_window();
    // A modal dialog disables the main form, and the focus must not go to a window that takes no
    // input; a hidden or destroyed one is passed over too.
    if (main && IsWindow(main) && IsWindowVisible(main) && IsWindowEnabled(main)) SetFocus(main);
}

}  // namespace

TFrmDetail::TFrmDetail() {
    create_form(detail_spec(L"TFrmDetail"));
    build_frame(*this, Panel1, BtnClose, Panel2);
    EdtBody.create(Panel2.hwnd(), 1, 1, 190, 157, RichEdit::Options{true, true, true, false, true});
    EdtBody.set_align(Align::Client);
    // A control borrows the font it is given, so the handle lives in a member as long as the edit
    // does.
    body_font_ = make_font(L"Courier New", -11, false, false, RUSSIAN_CHARSET);
    EdtBody.set_font(body_font_.get());
    // Esc closes the window. Closing can end in this object being freed, so nothing after close()
    // may touch a member.
    EdtBody.on_key_press = [this](wchar_t ch) {
        if (ch != 27) return false;
        close();
        return true;
    };
    EdtBody.on_link_click = [this](const std::string& link, UINT button) {
        handle_link_click(hwnd(), link, button, open_link);
    };
    ItpCopy = RxPopupMenu1.add("Copy", [this] { EdtBody.copy_selection(); });
    ItpSelectAll = RxPopupMenu1.add("Select all", [this] { EdtBody.select_all(); });
    ItpWordWrap = RxPopupMenu1.add("Word wrap", [this] { ItpWordWrapClick(); }, true);
    EdtBody.on_context_menu = [this](int x, int y) { RxPopupMenu1.popup(hwnd(), x, y); };
    FormStorage1.RestoreFormPlacement(hwnd(), kDetailMinWidth, kDetailMinHeight);
    // A setting that was never stored leaves the edit or the menu item as it was created.
    if (std::optional<bool> wrap = FormStorage1.ReadBool(kWordWrapSetting)) EdtBody.set_word_wrap(*wrap);
    if (std::optional<bool> checked = FormStorage1.ReadBool(kWordWrapCheckedSetting))
        RxPopupMenu1.set_checked(ItpWordWrap, *checked);
    // Outer level first: this call sizes Panel2, and the next one fits the edit into it.
    arrange_children();
    Panel2.arrange_children();
}

// The window must go while this class's members and overrides still exist; messages sent during a
// destruction in the base destructor would no longer reach them.
TFrmDetail::~TFrmDetail() { destroy(); }

// The menu item's check mark is the state that is toggled, and the edit follows it. The new value
// is stored in on_close, not here.
void TFrmDetail::ItpWordWrapClick() {
    bool wrap = !RxPopupMenu1.checked(ItpWordWrap);
    RxPopupMenu1.set_checked(ItpWordWrap, wrap);
    EdtBody.set_word_wrap(wrap);
}

void TFrmDetail::on_show() {
    FormStorage1.ShowMaximizedIfStored(hwnd());
    EdtBody.select(0, 0);
}

Form::CloseAction TFrmDetail::on_close(CloseAction action) {
    if (action != CloseAction::None) {  // a window that was never shown leaves the stored state alone
        FormStorage1.SaveFormPlacement(hwnd());
        FormStorage1.WriteBool(kWordWrapSetting, EdtBody.word_wrap());
        FormStorage1.WriteBool(kWordWrapCheckedSetting, RxPopupMenu1.checked(ItpWordWrap));
    }
    return CloseAction::Free;
}

// The base call comes first and may end in the object being freed, so the focus step works from
// the message parameters alone and reads no member.
LRESULT TFrmDetail::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = Form::handle_message(message, wparam, lparam);
    focus_main_form_when_minimized(message, wparam);
    return result;
}

// ---- TFrmDetailHtm

TFrmDetailHtm::TFrmDetailHtm() {
    create_form(detail_spec(L"TFrmDetailHtm"));
    build_frame(*this, Panel1, BtnClose, Panel2);
    FormStorage1.RestoreFormPlacement(hwnd(), kDetailMinWidth, kDetailMinHeight);
    arrange_children();
}

void TFrmDetailHtm::on_show() { FormStorage1.ShowMaximizedIfStored(hwnd()); }

TFrmDetailHtm::~TFrmDetailHtm() { destroy(); }

// Can be called again: the former browser window is destroyed and a new one made for the new
// address. The fallback reads HtmlFileName and not url, so that field has to be set before the
// call.
void TFrmDetailHtm::Navigate(const std::string& url) {
    if (browser_) {
        DestroyWindow(browser_);
        browser_ = nullptr;
    }
    // The browser control hosted through the system's ActiveX host window class.
    using InitFn = BOOL(WINAPI*)();
    // Looked up once, on the first call, and kept for the life of the process. Loading at run time
    // lets the program start without the library; a missing library or function gives null and
    // leads to the text fallback.
    static const InitFn init = [] {
        HMODULE atl = LoadLibraryW(L"atl.dll");
        return atl ? reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit"))) : nullptr;
    }();
    RECT area{};
    GetClientRect(Panel2.hwnd(), &area);
    // The host class takes its window text as the address to open. The size is two less than the
    // panel's, a one-pixel margin on each side: 192 by 159 gives 190 by 157.
    if (init && init())
        browser_ = CreateWindowExW(0, L"AtlAxWin", widen(url).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 1, 1,
                                   area.right - 2, area.bottom - 2, Panel2.hwnd(), nullptr, module_instance(), nullptr);
    if (browser_) return;
    // No browser: the page's text is shown as it is.
    if (!EdtBody.exists()) {
        EdtBody.create(Panel2.hwnd(), 1, 1, area.right - 2, area.bottom - 2, RichEdit::Options{});
        EdtBody.set_align(Align::Client);
        EdtBody.on_key_press = [this](wchar_t ch) {
            if (ch != 27) return false;
            close();
            return true;
        };
    }
    std::string text;
    // Sharing delete access lets the file be removed while it is being read. If it can't be
    // opened, the text stays empty and the edit is cleared.
    HANDLE file = CreateFileW(widen(HtmlFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        // The size is tested before each read, so reading stops at about 8 MB: with full buffers
        // after 2048 rounds of 4096 bytes. The rest of a longer file is not shown.
        while (text.size() < (8u << 20) && ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            text.append(buffer, got);
        CloseHandle(file);
    }
    EdtBody.set_text(text);
}

Form::CloseAction TFrmDetailHtm::on_close(CloseAction action) {
    if (action != CloseAction::None) FormStorage1.SaveFormPlacement(hwnd());
    return CloseAction::Free;
}

LRESULT TFrmDetailHtm::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The browser is not one of the aligned children, so it is moved by hand. The base call has to
    // run first, because it lays out Panel2, whose client area is measured next.
    if (message == WM_SIZE && browser_) {
        LRESULT r = Form::handle_message(message, wparam, lparam);
        RECT area{};
        GetClientRect(Panel2.hwnd(), &area);
        MoveWindow(browser_, 1, 1, area.right - 2, area.bottom - 2, TRUE);
        focus_main_form_when_minimized(message, wparam);
        return r;
    }
    LRESULT result = Form::handle_message(message, wparam, lparam);
    focus_main_form_when_minimized(message, wparam);
    return result;
}

// The file belongs to this window. Clearing the name keeps a second call from deleting a file that
// has since been made under it.
void TFrmDetailHtm::on_destroyed() {
    if (!HtmlFileName.empty()) DeleteFileW(widen(HtmlFileName).c_str());  // failure ignored
    HtmlFileName.clear();
    Form::on_destroyed();  // may free this object
}

// ---- TFrmFind

TFrmFind::TFrmFind() {
    FormSpec spec;
    spec.class_name = L"TFrmFind";
    spec.caption = "Find";
    spec.border = Border::ToolWindow;
    spec.width = 292;
    spec.height = 123;
    spec.client_size = true;
    spec.position = Position::MainFormCenter;
    create_form(spec);
    // The panels fill the client area exactly: 83 + 40 = 123.
    Panel1.create(hwnd(), 0, 0, 292, 83, Panel::Bevel::Lowered);
    Panel1.set_align(Align::Top);
    Label1.create(Panel1.hwnd(), "Text to find:", 12, 12, 100, 13);
    EdtText.create(Panel1.hwnd(), 12, 28, 209, 21);
    EdtCase.create(Panel1.hwnd(), "Case sensitive", 12, 56, 110, 17);
    EdtEf.create(Panel1.hwnd(), "Entire fileld", 140, 56, 110, 17);
    Panel2.create(hwnd(), 0, 83, 292, 40, Panel::Bevel::Lowered);
    Panel2.set_align(Align::Bottom);
    make_button_row(Panel2.hwnd(), 124, 8, {ok_button(BtnOk, "Ok"), cancel_button(BtnCancel)}, 7);
    arrange_children();
}

TFrmFind::~TFrmFind() { destroy(); }

// The controls are loaded from the fields at each call, so text typed before a Cancel does not
// come back. The fields change on Ok alone, and the caller reads them after a true result.
bool TFrmFind::Execute(HWND owner) {
    EdtText.set_text(SearchText);
    EdtCase.set_checked(CaseSensitive);
    EdtEf.set_checked(EntireField);
    EdtText.focus();
    EdtText.select_all();
    if (show_modal(owner) != ModalResult::Ok) return false;
    SearchText = EdtText.text();
    CaseSensitive = EdtCase.checked();
    EntireField = EdtEf.checked();
    return true;
}

}  // namespace comp::win32
