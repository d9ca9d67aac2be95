/*
 * Wraps the standard Windows controls, a few windows painted here, popup menus and the clipboard
 * behind typed calls with UTF-8 text. A create method builds the window; after that the control's
 * state mostly lives in the window itself and is read and set by messages, so those calls need an
 * existing window. Notifications arrive through on_command or on_notify and raw messages through
 * handle_message, which run the optional callbacks and pass the rest to the base class. MaskEdit
 * goes further: it takes over the editing messages, lets its mask compute the new text and writes
 * that back.
 */
#include "fw/win32/controls.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cwchar>

#include "fw/text_forms.h"
#include "fw/utf16.h"
#include "fw/win32/form.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {

void ensure_common_controls() {
    // A static local is initialized once, on the first call, so later calls cost only a check and
    // the classes are registered a single time.
    static const bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)done;
}

// The rich edit class of the newest library the system has; the library stays loaded
// for the process's life, as the controls need it.
const wchar_t* rich_edit_class() {
    // The library is loaded on the first call, before any window of its class is created, since
    // CreateWindowExW fails for a class that is not registered. The class name has to match the
    // library that was found, which is why both are chosen together.
    static const wchar_t* name = [] {
        if (LoadLibraryW(L"Msftedit.dll")) return L"RICHEDIT50W";
        LoadLibraryW(L"Riched20.dll");
        return L"RichEdit20W";
    }();
    return name;
}

}  // namespace

// The height goes to GDI as it is: a negative value asks for a character height, a positive one
// for a cell height, and 0 for a default size. The returned handle owns the font, so it must
// outlive the controls that were told to use it.
FontHandle make_font(std::wstring_view face, int height, bool bold, bool italic, BYTE charset) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? TRUE : FALSE;
    lf.lfCharSet = charset;
    lf.lfQuality = DEFAULT_QUALITY;
    // The face field holds 32 characters with its terminator, so a longer name is cut to 31. The
    // view need not be terminated; the zero is added below.
    size_t n = std::min(face.size(), static_cast<size_t>(LF_FACESIZE - 1));
    std::wmemcpy(lf.lfFaceName, face.data(), n);
    lf.lfFaceName[n] = L'\0';
    return FontHandle(CreateFontIndirectW(&lf));
}

// ---- Label

void Label::create(HWND parent, std::string_view text, int x, int y, int width, int height, Alignment alignment,
                   bool word_wrap, Content content) {
    alignment_ = alignment;
    word_wrap_ = word_wrap;
    DWORD style = WS_CHILD | WS_VISIBLE;
    // Data is shown as it is. Without SS_NOPREFIX a text such as "A&B" would lose its ampersand
    // and show an underlined B.
    if (content == Content::Data) style |= SS_NOPREFIX;
    style |= alignment == Alignment::Center ? SS_CENTER : alignment == Alignment::Right ? SS_RIGHT : SS_LEFT;
    // The alignments are values of one type field, not separate bits. SS_LEFT is 0, so adding
    // SS_LEFTNOWORDWRAP (0xC) gives exactly that type, but 0xC with SS_CENTER (1) would give 0xD,
    // an owner-drawn control. Hence only left-aligned labels take the no-wrap style.
    if (!word_wrap && alignment == Alignment::Left) style |= SS_LEFTNOWORDWRAP;
    create_control(L"STATIC", widen(text), style, 0, x, y, width, height, parent);
}

void Label::set_text_color(COLORREF color) {
    color_ = color;
    invalidate();
}

LRESULT Label::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETTEXT) {
        // The new text is stored first, so that the repaint asked for below already shows it.
        LRESULT r = Window::handle_message(message, wparam, lparam);
        if (transparent_ && GetParent(hwnd())) {
            // A transparent label leaves its old text on the parent's background otherwise.
            RECT rc = bounds();
            InvalidateRect(GetParent(hwnd()), &rc, TRUE);
        }
        return r;
    }
    return Window::handle_message(message, wparam, lparam);
}

// Sets up the device context the label is about to draw with and gives back the brush for its
// background. CLR_INVALID as the color stands for the system's window text color. The brushes are
// stock or system objects, so nobody has to delete them.
HBRUSH Label::on_ctl_color(HDC dc) {
    SetTextColor(dc, color_ == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : color_);
    if (transparent_) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

// ---- Button

void Button::create(HWND parent, std::string_view caption, int x, int y, int width, int height, int id) {
    create_control(L"BUTTON", widen(caption), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, x, y, width,
                   height, parent, id);
}

// Takes the same path as a real click, so the callback runs and a modal result closes the form
// here too.
void Button::click() { on_command(BN_CLICKED); }

void Button::set_default(bool is_default) {
    default_ = is_default;
    send(BM_SETSTYLE, is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void Button::on_command(WORD code) {
    if (code != BN_CLICKED) return;
    // The callback runs before modal_result is read, so it can still set the result, or reset it
    // to None to keep the form open.
    if (on_click) on_click();
    if (modal_result != ModalResult::None) {
        // The form the button is on ends its modal loop on this message.
        HWND root = GetAncestor(hwnd(), GA_ROOT);
        if (root) SendMessageW(root, kEndModalMessage, static_cast<WPARAM>(modal_result), 0);
    }
}

// ---- CheckBox

void CheckBox::create(HWND parent, std::string_view caption, int x, int y, int width, int height, int id) {
    create_control(L"BUTTON", widen(caption), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, x, y, width,
                   height, parent, id);
}
bool CheckBox::checked() const { return send(BM_GETCHECK) == BST_CHECKED; }
// BM_SETCHECK sends no BN_CLICKED, so setting the box from code does not call on_click.
void CheckBox::set_checked(bool checked) { send(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED); }
void CheckBox::on_command(WORD code) {
    // BS_AUTOCHECKBOX has toggled the box before this notification comes, so checked() gives the
    // new state inside on_click.
    if (code == BN_CLICKED && on_click) on_click();
}

LRESULT CheckBox::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if ((message == WM_PAINT || message == WM_PRINTCLIENT) && !IsWindowEnabled(hwnd())) {
        if (message == WM_PRINTCLIENT) {
            // WM_PRINTCLIENT brings its own device context in wparam, so BeginPaint and EndPaint
            // have no part in it.
            paint_disabled(reinterpret_cast<HDC>(wparam));
        } else {
            PAINTSTRUCT ps;
            // BeginPaint also marks the window as painted. Without the pair Windows would go on
            // sending WM_PAINT.
            paint_disabled(BeginPaint(hwnd(), &ps));
            EndPaint(hwnd(), &ps);
        }
        return 0;
    }
    return Window::handle_message(message, wparam, lparam);
}

// Wine draws a disabled button's text into a bitmap exactly as wide as the text measures,
// in monochrome glyphs, which can be wider than the antialiased ones it measured: the end
// of the caption is cut off. The disabled box is drawn here the same way, with the text
// given the room up to the box's right edge.
void CheckBox::paint_disabled(HDC dc) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    // The parent is asked for the background brush as a system control would ask it, so the
    // disabled box matches its surroundings. The parent may also change the text and background
    // colors of the device context here. A null answer falls back to the button face color.
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(GetParent(hwnd()), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd())));
    FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    const auto font = reinterpret_cast<HFONT>(send(WM_GETFONT));
    SelectObjectScope selected(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    constexpr int kBox = 13, kGap = 4;
    // The box is centered vertically: in a client area 21 high it runs from (21 - 13) / 2 = 4 to
    // 17. The caption starts at x = 13 + 4 = 17.
    RECT box{0, (client.bottom - kBox) / 2, kBox, (client.bottom - kBox) / 2 + kBox};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_INACTIVE | (checked() ? DFCS_CHECKED : 0));
    const std::wstring caption = widen(text());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int x = kBox + kGap, y = (client.bottom - metrics.tmHeight) / 2;
    DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.c_str()), static_cast<WPARAM>(caption.size()), x, y,
               client.right - x, metrics.tmHeight, DST_PREFIXTEXT | DSS_DISABLED);
}

// ---- Edit

void Edit::create(HWND parent, int x, int y, int width, int height, Options options, int id) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    // ES_WANTRETURN makes Enter start a new line; without it, dialog key handling would give Enter
    // to the default button.
    if (options.multi_line) style |= ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | ES_AUTOVSCROLL;
    if (options.auto_hscroll) style |= ES_AUTOHSCROLL;
    if (options.read_only) style |= ES_READONLY;
    create_control(L"EDIT", L"", style, options.border ? WS_EX_CLIENTEDGE : 0, x, y, width, height, parent, id);
}

// A negative length selects to the end, so select(0, -1) takes the whole text. Otherwise the end
// is exclusive: select(3, 4) covers positions 3 to 6 and leaves the end at 7.
void Edit::select(int start, int length) {
    send(EM_SETSEL, static_cast<WPARAM>(start), length < 0 ? -1 : static_cast<LPARAM>(start + length));
}
int Edit::selection_start() const {
    DWORD s = 0, e = 0;
    send(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(s);
}
int Edit::selection_length() const {
    DWORD s = 0, e = 0;
    // The positions are fetched through pointers because the message's return value packs both
    // into 16 bits each and cannot express positions above 65535.
    send(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(e - s);
}
void Edit::set_read_only(bool read_only) { send(EM_SETREADONLY, read_only ? TRUE : FALSE); }
bool Edit::read_only() const { return (style() & ES_READONLY) != 0; }
bool Edit::modified() const { return send(EM_GETMODIFY) != 0; }
void Edit::set_modified(bool modified) { send(EM_SETMODIFY, modified ? TRUE : FALSE); }

void Edit::set_max_length(int length) { send(EM_LIMITTEXT, static_cast<WPARAM>(length)); }
void Edit::set_password_char(wchar_t ch) {
    send(EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch));
    invalidate();
}

void Edit::on_command(WORD code) {
    // EN_CHANGE also follows text set from code in a single-line box, so on_change can run inside
    // set_text. A multi-line box does not send it for text set that way.
    if (code == EN_CHANGE && on_change) on_change();
}

// A key callback that returns true swallows the message, so the control never sees it. Swallowing
// WM_KEYDOWN does not hold back the WM_CHAR of the same key, because TranslateMessage posts that
// before the key is dispatched; on_key_press has to refuse it. The focus callbacks run after the
// control's own handling, so they find the focus change done.
LRESULT Edit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
            if (on_key_down && on_key_down(static_cast<UINT>(wparam))) return 0;
            break;
        case WM_KEYUP:
            if (on_key_up && on_key_up(static_cast<UINT>(wparam))) return 0;
            break;
        case WM_CHAR:
            if (on_key_press && on_key_press(static_cast<wchar_t>(wparam))) return 0;
            break;
        case WM_SETFOCUS: {
            LRESULT r = Window::handle_message(message, wparam, lparam);
            if (on_enter) on_enter();
            return r;
        }
        case WM_KILLFOCUS: {
            LRESULT r = Window::handle_message(message, wparam, lparam);
            if (on_exit) on_exit();
            return r;
        }
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- MaskEdit

namespace {

// wchar_t and char16_t are both 16 bits wide on Windows, so copying unit by unit in either
// direction keeps surrogate pairs intact.
std::u16string to_u16(std::wstring_view w) { return {w.begin(), w.end()}; }
std::wstring to_wide(std::u16string_view u) { return {u.begin(), u.end()}; }


}  // namespace

void MaskEdit::set_edit_mask(std::string_view mask_text) {
    // The text has to be read through the old mask before that is replaced, and is then laid out
    // again in the new one. Before the window exists only the mask is stored.
    const std::string shown = exists() ? masked_text() : std::string();
    mask_text_ = std::string(mask_text);
    const FormatSettings settings = user_format_settings();
    // Where char is signed, a separator above 127 would widen to a wrong character; the cast keeps
    // its value in 128 to 255.
    mask_ = EditMask(mask_text_, static_cast<unsigned char>(settings.time_separator),
                     static_cast<unsigned char>(settings.date_separator));
    if (exists()) set_masked_text(shown);
}

// Gives the field as it stands on screen, with the mask's literals and blanks in it, which is the
// form the mask's editing calls take. The buffer has one extra unit for the terminator, and is cut
// afterwards to what was really copied.
std::u16string MaskEdit::edit_text() const {
    const int n = GetWindowTextLengthW(hwnd());
    std::wstring w(static_cast<size_t>(std::max(0, n)) + 1, L'\0');
    w.resize(static_cast<size_t>(GetWindowTextW(hwnd(), w.data(), n + 1)));
    return to_u16(w);
}

// The mask turns the text on screen into the value, and set_masked_text goes the opposite way.
// Without a mask both work on the plain text.
std::string MaskEdit::masked_text() const {
    if (!is_masked()) return text();
    return Utf16ToUtf8(mask_.TextOf(edit_text()));
}

void MaskEdit::set_masked_text(std::string_view text) {
    if (!is_masked()) {
        set_text(text);
        return;
    }
    const std::wstring w = to_wide(mask_.EditTextOf(Utf8ToUtf16(text)));
    SetWindowTextW(hwnd(), w.c_str());
}

// Gives -1 both when nothing is missing and when there is no mask, so a caller can treat -1 as
// complete.
int MaskEdit::first_missing() const {
    if (!is_masked()) return -1;
    const auto missing = mask_.FirstMissing(edit_text());
    return missing ? static_cast<int>(*missing) : -1;
}

// Literals don't count as input, and neither do the mask's blank or a space. With '/' as a literal
// and '_' as the blank, "__/__" is blank and "1_/__" is not. Positions beyond the mask are not
// looked at.
bool MaskEdit::is_blank() const {
    if (!is_masked()) return GetWindowTextLengthW(hwnd()) == 0;
    const std::u16string text = edit_text();
    for (std::size_t i = 0; i < text.size() && i < mask_.Size(); ++i)
        if (mask_.Slots()[i].kind != MaskSlot::Kind::Literal && text[i] != mask_.Blank() && text[i] != u' ')
            return false;
    return true;
}

// The order matters: setting the text moves the caret to the start and clears the modified flag,
// so both are set afterwards. The flag must be set by hand because the control does not count text
// set from code as an edit by the user.
void MaskEdit::apply(const EditMask::Change& change) {
    const std::wstring w = to_wide(change.text);
    SetWindowTextW(hwnd(), w.c_str());
    select(static_cast<int>(change.caret), 0);
    set_modified(true);
}

LRESULT MaskEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // While the window is being created there is no handle yet to read text or selection from, so
    // messages go the plain way until it exists.
    if (!is_masked() || !exists()) return Edit::handle_message(message, wparam, lparam);
    // Read only for the messages below: reading it is a message too.
    auto start = [this] { return static_cast<size_t>(std::max(0, selection_start())); };
    auto length = [this] { return static_cast<size_t>(std::max(0, selection_length())); };
    switch (message) {
        case WM_CHAR: {
            const auto ch = static_cast<wchar_t>(wparam);
            // The callback is called here and not in Edit. Control characters therefore go
            // straight to Window::handle_message below; by way of Edit they would reach the
            // callback a second time.
            if (on_key_press && on_key_press(ch)) return 0;
            // Ctrl+C, Ctrl+V, Ctrl+X come back as messages; the key hook has had its turn.
            if (ch != 8 && ch < 32) return Window::handle_message(message, wparam, lparam);
            if (read_only()) return 0;
            if (ch == 8) {
                // The last argument tells Backspace (true) from Delete (false), which matters when
                // nothing is selected.
                apply(mask_.Erase(edit_text(), start(), length(), true));
            } else if (const auto change = mask_.Type(edit_text(), start(), length(), static_cast<char16_t>(ch))) {
                apply(*change);
            } else {
                MessageBeep(0);
            }
            return 0;
        }
        case WM_KEYDOWN:
            // Delete produces no WM_CHAR, so it is handled as a key. Other keys leave the switch
            // for Edit, which calls on_key_down for them; for Delete that call is made here, once.
            if (wparam != VK_DELETE) break;
            if (on_key_down && on_key_down(VK_DELETE)) return 0;
            if (!read_only()) apply(mask_.Erase(edit_text(), start(), length(), false));
            return 0;
        case WM_PASTE:
            // The clipboard text goes through the mask like typed text, so a paste cannot
            // overwrite the literals behind its back. A read-only field swallows the message.
            if (!read_only()) apply(mask_.Paste(edit_text(), start(), length(), Utf8ToUtf16(clipboard_text(hwnd()))));
            return 0;
        case WM_CUT:
            // Copying comes first, while the selection still holds the text. A read-only field is
            // copied from as well, and only the erasing below is skipped.
            default_handling(WM_COPY, 0, 0);
            [[fallthrough]];
        case WM_CLEAR:
            // Without a selection Cut and Clear do nothing. Lacking the length test, they would
            // make the same call as the Delete key does at the caret.
            if (!read_only() && length() > 0) apply(mask_.Erase(edit_text(), start(), length(), false));
            return 0;
        default: break;
    }
    return Edit::handle_message(message, wparam, lparam);
}

// ---- ComboBox

void ComboBox::create(HWND parent, int x, int y, int width, int height, int id, bool list_only) {
    // For a combo box the height includes the dropped-down list, so a value as small as the closed
    // box leaves the list no room. With list_only the user can pick items but not type.
    create_control(L"COMBOBOX", L"",
                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | (list_only ? CBS_DROPDOWNLIST : CBS_DROPDOWN) |
                       CBS_AUTOHSCROLL,
                   0, x, y, width, height, parent, id);
}
int ComboBox::selected_index() const {
    LRESULT index = send(CB_GETCURSEL);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}
// An index of -1 removes the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so on_select is not
// called.
void ComboBox::select(int index) { send(CB_SETCURSEL, static_cast<WPARAM>(index)); }
void ComboBox::set_max_length(int length) { send(CB_LIMITTEXT, static_cast<WPARAM>(length)); }
int ComboBox::count() const { return static_cast<int>(send(CB_GETCOUNT)); }
std::string ComboBox::item(int index) const {
    LRESULT n = send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    // An index out of range gives an empty string, the same as an item whose text is empty.
    if (n == CB_ERR) return {};
    std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
    send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(n));
    return narrow(buffer);
}
std::vector<std::string> ComboBox::items() const {
    std::vector<std::string> out;
    for (int i = 0, n = count(); i < n; ++i) out.push_back(item(i));
    return out;
}
void ComboBox::clear_items() {
    // CB_RESETCONTENT would also clear the edit part; the typed text must stay.
    std::string keep = text();
    send(CB_RESETCONTENT);
    set_text(keep);
}
void ComboBox::add_item(std::string_view text) {
    std::wstring w = widen(text);
    // The box is created without CBS_SORT, so the item goes to the end and the existing indexes
    // stay valid. Inserting in the middle moves the later ones up by one.
    send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
}
void ComboBox::insert_item(int index, std::string_view text) {
    std::wstring w = widen(text);
    send(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(w.c_str()));
}
int ComboBox::find_exact(std::string_view text) const {
    std::wstring w = widen(text);
    // CB_FINDSTRINGEXACT compares without case; an empty text it cannot look for.
    if (w.empty()) {
        for (int i = 0, n = count(); i < n; ++i)
            if (item(i).empty()) return i;
        return -1;
    }
    // A start of -1 searches the list from its first item.
    LRESULT r = send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(w.c_str()));
    return r == CB_ERR ? -1 : static_cast<int>(r);
}
bool ComboBox::dropped_down() const { return send(CB_GETDROPPEDSTATE) != 0; }
void ComboBox::show_drop_down(bool show) { send(CB_SHOWDROPDOWN, show ? TRUE : FALSE); }

void ComboBox::on_command(WORD code) {
    switch (code) {
        case CBN_DROPDOWN:
            if (on_drop_down) on_drop_down();
            break;
        case CBN_KILLFOCUS:
            if (on_exit) on_exit();
            break;
        case CBN_EDITCHANGE:
            if (on_change) on_change();
            break;
        case CBN_SELCHANGE:
            // At CBN_SELCHANGE the edit part may still hold the old text, so a callback should ask
            // for selected_index() and item() and not for text().
            if (on_select) on_select();
            break;
        default: break;
    }
}

// ---- ListBox

void ListBox::create(HWND parent, int x, int y, int width, int height, int id) {
    // LBS_NOTIFY is what makes the list send its double-click and selection notifications.
    // LBS_NOINTEGRALHEIGHT keeps the height asked for; otherwise the list would shrink to a whole
    // number of rows.
    create_control(L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                   WS_EX_CLIENTEDGE, x, y, width, height, parent, id);
}
int ListBox::selected_index() const {
    LRESULT index = send(LB_GETCURSEL);
    return index == LB_ERR ? -1 : static_cast<int>(index);
}
void ListBox::select(int index) { send(LB_SETCURSEL, static_cast<WPARAM>(index)); }
int ListBox::count() const { return static_cast<int>(send(LB_GETCOUNT)); }
std::string ListBox::item(int index) const {
    // The length is asked for first to size the buffer, with one unit more for the terminator that
    // LB_GETTEXT writes. An invalid index ends here with an empty string.
    LRESULT n = send(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (n == LB_ERR) return {};
    std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
    send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(n));
    return narrow(buffer);
}
std::vector<std::string> ListBox::items() const {
    std::vector<std::string> out;
    for (int i = 0, n = count(); i < n; ++i) out.push_back(item(i));
    return out;
}
void ListBox::clear_items() { send(LB_RESETCONTENT); }
void ListBox::add_item(std::string_view text) {
    std::wstring w = widen(text);
    send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
}
void ListBox::on_command(WORD code) {
    if (code == LBN_SELCHANGE && on_select) on_select();
    if (code == LBN_DBLCLK && on_double_click) on_double_click();
}

// ---- RichEdit

void RichEdit::create(HWND parent, int x, int y, int width, int height, Options options, int id) {
    // ES_NOHIDESEL keeps the selection visible when the focus is elsewhere.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL |
                  ES_SAVESEL;
    if (options.read_only) style |= ES_READONLY;
    if (!options.word_wrap) style |= WS_HSCROLL | ES_AUTOHSCROLL;
    create_control(rich_edit_class(), L"", style, options.border ? WS_EX_CLIENTEDGE : 0, x, y, width, height,
                   parent, id);
    // The text mode can be changed only while the control is empty, so this must come before any
    // text is set. Plain text mode gives the whole text one format and drops formatting from
    // pasted text.
    send(EM_SETTEXTMODE, TM_PLAINTEXT);
    send(EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
    if (options.detect_links) {
        send(EM_AUTOURLDETECT, TRUE);
        // The event mask is extended and not replaced, so events already asked for stay on.
        // Without ENM_LINK the control sends no EN_LINK, and on_link_click would never run.
        send(EM_SETEVENTMASK, 0, send(EM_GETEVENTMASK) | ENM_LINK);
    }
    set_word_wrap(options.word_wrap);
}

// Uses the 32-bit range messages, as EM_SETSEL and its kind can fall short on long texts. A
// negative length selects to the end, as in Edit.
void RichEdit::select(int start, int length) {
    CHARRANGE range{start, length < 0 ? -1 : start + length};
    send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}
int RichEdit::selection_start() const {
    CHARRANGE range{};
    send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range.cpMin;
}
int RichEdit::selection_length() const {
    CHARRANGE range{};
    send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range.cpMax - range.cpMin;
}
std::string RichEdit::selected_text() const {
    CHARRANGE range{};
    send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    if (range.cpMax <= range.cpMin) return {};
    // The end of the range is exclusive: a selection from 10 to 14 needs 4 characters and 1 for
    // the terminator. The buffer is then cut to the count the control reports.
    std::wstring buffer(static_cast<size_t>(range.cpMax - range.cpMin) + 1, L'\0');
    LRESULT n = send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(n > 0 ? n : 0));
    return narrow(buffer);
}
void RichEdit::copy_selection() const { send(WM_COPY); }
void RichEdit::set_word_wrap(bool word_wrap) {
    word_wrap_ = word_wrap;
    // A zero line width wraps at the window's edge; a large one never wraps.
    send(EM_SETTARGETDEVICE, 0, word_wrap ? 0 : 1);
}
void RichEdit::set_text_color(COLORREF color) {
    // CLR_INVALID returns to the system's text color through CFE_AUTOCOLOR. CFM_COLOR covers both
    // cases, so the rest of the format is left alone, and SCF_ALL applies the color to all the
    // text.
    color_ = color;
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR;
    if (color == CLR_INVALID) format.dwEffects = CFE_AUTOCOLOR;
    else format.crTextColor = color;
    send(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

LRESULT RichEdit::on_notify(NMHDR* header) {
    // The header may be read as an ENLINK only for this code; other notifications carry other
    // structures.
    if (header->code != EN_LINK) return 0;
    auto* link = reinterpret_cast<ENLINK*>(header);
    // EN_LINK comes for mouse moves and button presses as well. Acting on the release alone gives
    // one call for a click, and the message is passed on so that the callback can tell the buttons
    // apart.
    if (link->msg != WM_LBUTTONUP && link->msg != WM_RBUTTONUP && link->msg != WM_MBUTTONUP) return 0;
    if (!on_link_click || link->chrg.cpMax <= link->chrg.cpMin) return 0;
    std::wstring buffer(static_cast<size_t>(link->chrg.cpMax - link->chrg.cpMin) + 1, L'\0');
    TEXTRANGEW range{link->chrg, buffer.data()};
    LRESULT n = send(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    buffer.resize(static_cast<size_t>(n > 0 ? n : 0));
    on_link_click(narrow(buffer), link->msg);
    return 0;
}

LRESULT RichEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // The handle is remembered for WM_GETFONT below, and the message still goes on to the
        // control. The font is not owned here.
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wparam); break;
        case WM_GETFONT: {
            // Some rich edit versions take a font but do not give it back.
            const LRESULT font = Window::handle_message(message, wparam, lparam);
            return font != 0 ? font : reinterpret_cast<LRESULT>(font_);
        }
        case WM_CHAR:
            if (on_key_press && on_key_press(static_cast<wchar_t>(wparam))) return 0;
            break;
        case WM_GETDLGCODE: {
            // Esc must reach the control (it closes the detail windows), Tab stays text.
            LRESULT code = Window::handle_message(message, wparam, lparam);
            return code | DLGC_WANTALLKEYS | DLGC_WANTTAB;
        }
        case WM_CONTEXTMENU:
            if (on_context_menu) {
                // Screen coordinates are signed, and can be negative on a monitor left of or above
                // the main one. The cast restores the sign: 0xFFF6 becomes -10 and not 65526.
                int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
                // Both are -1 when the menu was asked for from the keyboard; the control's top
                // left corner then serves as the position.
                if (x == -1 && y == -1) {
                    POINT p{0, 0};
                    ClientToScreen(hwnd(), &p);
                    x = p.x;
                    y = p.y;
                }
                on_context_menu(x, y);
                return 0;
            }
            break;
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- SpinEdit

void SpinEdit::create(HWND parent, int x, int y, int width, int height, int min_value, int max_value, int id) {
    // The up-down class must be registered before its window is created below.
    ensure_common_controls();
    min_ = min_value;
    max_ = max_value;
    create_control(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                   x, y, width, height, parent, id);
    // The arrows are a child of the parent, not of the box, and UDM_SETBUDDY ties the two
    // together. UDS_NOTHOUSANDS is needed because value() stops at the first character that is not
    // a digit: "1,234" would read as 1. If the arrows cannot be created, the box still works
    // without them.
    up_down_ = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                               WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS |
                                   UDS_NOTHOUSANDS,
                               0, 0, 0, 0, parent, nullptr, module_instance(), nullptr);
    if (up_down_) {
        SendMessageW(up_down_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hwnd()), 0);
        SendMessageW(up_down_, UDM_SETRANGE32, static_cast<WPARAM>(min_value), static_cast<LPARAM>(max_value));
    }
    set_value(min_value);
}

// Reads an optional minus and the digits after it, ignores whatever follows, and brings the result
// into range: "-12ab" reads as -12 before clamping. Text with no digits, such as an empty box or a
// lone minus, gives the minimum.
int SpinEdit::value() const {
    std::string t = text();
    long long v = min_;
    bool any = false;
    long long acc = 0;
    bool negative = false;
    size_t i = 0;
    if (!t.empty() && t[0] == '-') {
        negative = true;
        i = 1;
    }
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        any = true;
        // The test stops acc from growing past 9,999,999,999, so however many digits are typed it
        // cannot overflow before the result is clamped.
        if (acc < 1'000'000'000) acc = acc * 10 + (t[i] - '0');
    }
    if (any) v = negative ? -acc : acc;
    return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

// Text and arrow position are set together; otherwise the next click on an arrow could start from
// an old number. std::clamp needs min_ to be no greater than max_.
void SpinEdit::set_value(int value) {
    value = std::clamp(value, min_, max_);
    set_text(std::to_string(value));
    if (up_down_) SendMessageW(up_down_, UDM_SETPOS32, 0, value);
}

// Starts from the text as it is now, typed or not, and stops at the limits: in a range of 0 to 10,
// step(5) from 9 gives 10.
void SpinEdit::step(int delta) { set_value(value() + delta); }

LRESULT SpinEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY && up_down_) {
        // Destroying the box does not destroy the arrows, as they are its siblings. Clearing the
        // handle keeps later messages from using it.
        DestroyWindow(up_down_);
        up_down_ = nullptr;
    }
    // The arrows are a window of their own beside the box: they come and go with it.
    if (message == WM_SHOWWINDOW && up_down_ && lparam == 0) ShowWindow(up_down_, wparam ? SW_SHOWNA : SW_HIDE);
    if (message == WM_KILLFOCUS) {
        // Typed text out of range is put back into it when the box is left.
        LRESULT r = Window::handle_message(message, wparam, lparam);
        // In a range of 5 to 50, a typed "3" or an empty box becomes 5, and "99" becomes 50. This
        // runs when the focus leaves, so the user can pass through out-of-range values while
        // typing.
        set_value(value());
        return r;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- Panel

void Panel::create(HWND parent, int x, int y, int width, int height, Bevel bevel, int border_width) {
    bevel_ = bevel;
    border_width_ = border_width;
    WindowSpec spec;
    spec.class_name = L"DorvPanel";
    spec.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    // WS_EX_CONTROLPARENT lets Tab and the other dialog keys go into the panel's children; without
    // it they would be passed over.
    spec.ex_style = WS_EX_CONTROLPARENT;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.parent = parent;
    spec.class_style = 0;
    create_window(spec);
    // The parent's font is taken over once, at creation. A plain window does not store a font, so
    // the panel keeps the handle and answers WM_GETFONT with it; a panel created inside this one
    // thus gets the same font. The handle is borrowed and must stay valid as long as it is in use.
    if (parent) set_font(reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0)));
}

LRESULT Panel::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wparam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_PAINT: {
            PaintScope paint(hwnd());
            RECT client{};
            GetClientRect(hwnd(), &client);
            // The callback paints first and the bevel goes on top, so the callback may fill the
            // whole client area.
            if (on_paint) on_paint(paint.dc(), client);
            if (bevel_ != Bevel::None)
                DrawEdge(paint.dc(), &client, bevel_ == Bevel::Lowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
            return 0;
        }
        case WM_SIZE: {
            LRESULT r = Window::handle_message(message, wparam, lparam);
            // The bevel follows the edges, so a new size needs a full repaint; otherwise the old
            // edge would stay behind inside a panel that has grown.
            if (bevel_ != Bevel::None) invalidate();
            if (on_resize) on_resize();
            return r;
        }
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- Image

void Image::create(HWND parent, int x, int y, int width, int height, bool stretch) {
    stretch_ = stretch;
    WindowSpec spec;
    spec.class_name = L"DorvImage";
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.parent = parent;
    spec.class_style = 0;
    spec.background = nullptr;  // the parent's background shows through
    spec.ex_style = WS_EX_TRANSPARENT;
    create_window(spec);
}

void Image::set_picture(Bitmap bitmap, COLORREF transparent_color) {
    // The control takes the bitmap over and releases the one it had. CLR_INVALID as the color
    // means that no color is transparent.
    bitmap_ = std::move(bitmap);
    transparent_ = transparent_color;
    invalidate();
}

void Image::clear() {
    bitmap_.reset();
    invalidate();
    if (GetParent(hwnd())) {
        // The window never erases its own background, so the old picture disappears only when the
        // parent repaints the area beneath it.
        RECT rc = bounds();
        InvalidateRect(GetParent(hwnd()), &rc, TRUE);
    }
}

LRESULT Image::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // Reporting the background as erased leaves the parent's pixels in place, to show around the
    // picture and through its transparent color.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PaintScope paint(hwnd());
        if (bitmap_) {
            BITMAP info{};
            GetObjectW(bitmap_.get(), sizeof(info), &info);
            MemoryDC source;
            // Declared after source, so its scope ends before that of the memory device context
            // the bitmap is selected into.
            SelectObjectScope selected(source.get(), bitmap_.get());
            // Stretching fills the client area without keeping the proportions; otherwise the
            // picture is drawn at its own size from the top left corner.
            int w = stretch_ ? client_width() : info.bmWidth, h = stretch_ ? client_height() : info.bmHeight;
            if (transparent_ != CLR_INVALID)
                GdiTransparentBlt(paint.dc(), 0, 0, w, h, source.get(), 0, 0, info.bmWidth, info.bmHeight,
                                  transparent_);
            else
                StretchBlt(paint.dc(), 0, 0, w, h, source.get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        }
        return 0;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- PopupMenu

PopupMenu::PopupMenu() : menu_(CreatePopupMenu()) {}
PopupMenu::~PopupMenu() {
    if (menu_) DestroyMenu(menu_);
}
int PopupMenu::add(std::string_view caption, std::function<void()> action, bool checked) {
    actions_.push_back(std::move(action));
    // The index is the position in actions_, and the menu command is one more, because
    // TrackPopupMenu returns 0 when nothing is chosen. Two items with a separator between them
    // have indexes 0 and 1 and commands 1 and 2; the separator takes neither.
    int index = static_cast<int>(actions_.size()) - 1;
    AppendMenuW(menu_, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), static_cast<UINT_PTR>(index + 1),
                widen(caption).c_str());
    return index;
}
void PopupMenu::add_separator() { AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr); }
// Items by their command (index + 1): separators move the positions of the items after them.
void PopupMenu::set_checked(int index, bool checked) {
    CheckMenuItem(menu_, static_cast<UINT>(index + 1), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}
bool PopupMenu::checked(int index) const {
    return (GetMenuState(menu_, static_cast<UINT>(index + 1), MF_BYCOMMAND) & MF_CHECKED) != 0;
}
void PopupMenu::popup(HWND owner, int x, int y) {
    // TPM_RETURNCMD makes the call wait and return the command instead of sending WM_COMMAND to
    // the owner. The action therefore runs after the menu has closed, and can open a window or
    // another menu.
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, x, y, 0, owner, nullptr));
    if (chosen > 0) choose(static_cast<int>(chosen) - 1);
}
// Runs an item's action as if the user had picked it. An index out of range or an item without an
// action does nothing.
void PopupMenu::choose(int index) {
    if (index >= 0 && index < static_cast<int>(actions_.size()) && actions_[static_cast<size_t>(index)])
        actions_[static_cast<size_t>(index)]();
}

// ---- Clipboard and cursor

namespace {
// Another program may hold the clipboard for a moment; a few short retries ride that out.
bool open_clipboard(HWND owner) {
    // Twenty attempts with 10 ms between them block the calling thread for about 200 ms at worst.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(10);
    }
    return false;
}
}  // namespace

bool set_clipboard_text(HWND owner, std::string_view utf8) {
    std::wstring text = widen(utf8);
    if (!open_clipboard(owner)) return false;
    // Emptying is required before setting data: it frees the old contents and makes the owner
    // window the clipboard's owner.
    EmptyClipboard();
    bool ok = false;
    // The clipboard wants movable memory with a terminated text: "abc" takes 4 units, or 8 bytes.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        if (void* p = GlobalLock(memory)) {
            std::wmemcpy(static_cast<wchar_t*>(p), text.c_str(), text.size() + 1);
            GlobalUnlock(memory);
            ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        // Once SetClipboardData succeeds the system owns the memory and it must not be freed here.
        // After a failure it is still ours.
        if (!ok) GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}

std::string clipboard_text(HWND owner) {
    // A clipboard that stays busy gives an empty string, just like one that holds no text.
    if (!open_clipboard(owner)) return {};
    std::string out;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The block's size limits the search for the terminator, so data from another program
            // that lacks one is not read past its end.
            size_t limit = GlobalSize(data) / sizeof(wchar_t);
            // The text is copied while the block is locked, since the handle belongs to the
            // clipboard and may not be used after it is closed. For the same reason it is unlocked
            // but not freed.
            out = narrow(std::wstring_view(p, wcsnlen(p, limit)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

// The cursor stays until a window handles its next WM_SETCURSOR, so this suits work that pumps no
// messages. The destructor sets the arrow and not the earlier cursor, so the end of an inner scope
// also ends the wait cursor of an outer one.
WaitCursor::WaitCursor() noexcept { SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514))); }  // IDC_WAIT
WaitCursor::~WaitCursor() { SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))); }          // IDC_ARROW

}  // namespace fw::win32
