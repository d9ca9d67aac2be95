// Plain Win32 controls with their events as std::function members. Each control is
// created on a parent window with its position in the parent's client coordinates;
// the events run on the main thread from the parent's message handling.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/edit_mask.h"
#include "fw/win32/handles.h"
#include "fw/win32/window.h"

namespace fw::win32 {

// A font made from a face name and a height in logical units (negative: the character
// height, as the forms give it).
FontHandle make_font(std::wstring_view face, int height, bool bold = false, bool italic = false,
                     BYTE charset = DEFAULT_CHARSET);

// Modal results of buttons and forms.
enum class ModalResult { None = 0, Ok = IDOK, Cancel = IDCANCEL, Yes = IDYES, No = IDNO, Retry = IDRETRY };

class Label : public Window {
public:
    enum class Alignment { Left, Center, Right };
    // Caption: a label's own caption, where "&" marks its access key (Alt and the key
    // move the focus to the control that follows the label in tab order) and "&&" shows
    // one "&". Data: text that comes from elsewhere (a file name, a server's message, a
    // quote), shown as it stands.
    enum class Content { Caption, Data };
    void create(HWND parent, std::string_view text, int x, int y, int width, int height,
                Alignment alignment = Alignment::Left, bool word_wrap = false, Content content = Content::Caption);
    // A label whose text is data, the usual way.
    void create_data(HWND parent, std::string_view text, int x, int y, int width, int height,
                     Alignment alignment = Alignment::Left, bool word_wrap = false) {
        create(parent, text, x, y, width, height, alignment, word_wrap, Content::Data);
    }
    // Colour of the text; CLR_INVALID gives the window text colour.
    void set_text_color(COLORREF color);
    COLORREF text_color() const noexcept { return color_; }
    void set_transparent(bool transparent) noexcept { transparent_ = transparent; }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    HBRUSH on_ctl_color(HDC dc) override;

private:
    COLORREF color_ = CLR_INVALID;
    bool transparent_ = false;
    Alignment alignment_ = Alignment::Left;
    bool word_wrap_ = false;
};

class Button : public Window {
public:
    void create(HWND parent, std::string_view caption, int x, int y, int width, int height, int id = 0);
    // Simulates the user's click (the BN_CLICKED of a real click runs the same).
    void click();

    std::function<void()> on_click;
    // When not None, a click also ends the modal form the button is on with this result.
    ModalResult modal_result = ModalResult::None;
    // The form's default button answers Enter and is drawn with the thick frame.
    void set_default(bool is_default);
    bool is_default() const noexcept { return default_; }
    // The form's cancel button answers Esc.
    bool is_cancel = false;

protected:
    void on_command(WORD code) override;

private:
    bool default_ = false;
};

class CheckBox : public Window {
public:
    void create(HWND parent, std::string_view caption, int x, int y, int width, int height, int id = 0);
    bool checked() const;
    void set_checked(bool checked);
    std::function<void()> on_click;

protected:
    void on_command(WORD code) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void paint_disabled(HDC dc);
};

class Edit : public Window {
public:
    struct Options {
        bool border = true;
        bool multi_line = false;
        bool read_only = false;
        bool want_tabs = false;
        bool auto_hscroll = true;
    };
    void create(HWND parent, int x, int y, int width, int height, Options options, int id = 0);
    void create(HWND parent, int x, int y, int width, int height, int id = 0) {
        create(parent, x, y, width, height, Options{}, id);
    }
    void select(int start, int length);
    int selection_start() const;
    int selection_length() const;
    void select_all() { select(0, -1); }
    void set_read_only(bool read_only);
    bool read_only() const;
    bool modified() const;
    void set_modified(bool modified);
    // The most characters the user may type (0: the system's limit).
    void set_max_length(int length);
    // Shows every character as ch (0: as typed).
    void set_password_char(wchar_t ch);

    std::function<void()> on_change;
    // Key events; a handler that returns true consumes the key.
    std::function<bool(UINT key)> on_key_down;
    std::function<bool(UINT key)> on_key_up;
    std::function<bool(wchar_t ch)> on_key_press;
    std::function<void()> on_enter;
    std::function<void()> on_exit;

protected:
    void on_command(WORD code) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// An edit whose text follows an edit mask (fw/edit_mask.h; ':' and '/' are the user's
// separators): typing, Backspace, Delete, cutting and pasting keep the literals in place
// and put in each position only what it takes. Without a mask it is a plain Edit.
class MaskEdit : public Edit {
public:
    // A new mask shows the text as it was handed out (masked_text) through it.
    void set_edit_mask(std::string_view mask_text);
    const std::string& edit_mask() const noexcept { return mask_text_; }
    bool is_masked() const noexcept { return mask_.IsMasked(); }
    const EditMask& mask() const noexcept { return mask_; }
    // The text as the mask hands it out (with or without its literals); without a mask,
    // the text.
    std::string masked_text() const;
    // Shows a text through the mask (a text as masked_text gives it).
    void set_masked_text(std::string_view text);
    // The first required position left empty, -1 when there is none.
    int first_missing() const;
    // Nothing typed: no input position filled (without a mask: no text).
    bool is_blank() const;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    std::u16string edit_text() const;
    void apply(const EditMask::Change& change);

    std::string mask_text_;
    EditMask mask_;
};

// A drop-down combo box with an edit part, or (list_only) a drop-down list without one.
class ComboBox : public Window {
public:
    void create(HWND parent, int x, int y, int width, int height, int id = 0, bool list_only = false);
    // The chosen entry, -1 when none; select(-1) chooses none.
    int selected_index() const;
    void select(int index);
    // The most characters the edit part takes.
    void set_max_length(int length);
    int count() const;
    std::string item(int index) const;
    std::vector<std::string> items() const;
    void clear_items();
    void add_item(std::string_view text);
    void insert_item(int index, std::string_view text);
    // Index of the entry equal to text (ignoring case, by the system's rules), or -1.
    int find_exact(std::string_view text) const;
    bool dropped_down() const;
    void show_drop_down(bool show);

    std::function<void()> on_drop_down;
    std::function<void()> on_exit;
    std::function<void()> on_change;
    // The user chose an entry of the list.
    std::function<void()> on_select;

protected:
    void on_command(WORD code) override;
};

// A list box of texts in the order added, one entry selectable.
class ListBox : public Window {
public:
    void create(HWND parent, int x, int y, int width, int height, int id = 0);
    // The selected entry, -1 when none; select(-1) selects none.
    int selected_index() const;
    void select(int index);
    int count() const;
    std::string item(int index) const;
    std::vector<std::string> items() const;
    void clear_items();
    void add_item(std::string_view text);

    // The user selected another entry / double-clicked one.
    std::function<void()> on_select;
    std::function<void()> on_double_click;

protected:
    void on_command(WORD code) override;
};

// A rich edit control (version 4.1 when present, else 2.0); reports clicked links.
class RichEdit : public Window {
public:
    struct Options {
        bool read_only = true;
        bool want_tabs = true;
        bool word_wrap = true;
        bool border = false;
        bool detect_links = true;
    };
    void create(HWND parent, int x, int y, int width, int height, Options options, int id = 0);
    void select(int start, int length);
    int selection_start() const;
    int selection_length() const;
    std::string selected_text() const;
    void select_all() { select(0, -1); }
    void copy_selection() const;
    void set_word_wrap(bool word_wrap);
    bool word_wrap() const noexcept { return word_wrap_; }
    void set_text_color(COLORREF color);
    COLORREF text_color() const noexcept { return color_; }

    // A link the user clicked: its text and which button (WM_LBUTTONUP, WM_RBUTTONUP, ...).
    std::function<void(const std::string& link, UINT button_message)> on_link_click;
    std::function<bool(wchar_t ch)> on_key_press;
    std::function<void(int x, int y)> on_context_menu;  // screen coordinates

protected:
    LRESULT on_notify(NMHDR* header) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    bool word_wrap_ = true;
    COLORREF color_ = CLR_INVALID;
    HFONT font_ = nullptr;  // not owned
};

// An edit with an up-down control: a whole number between min and max.
class SpinEdit : public Window {
public:
    void create(HWND parent, int x, int y, int width, int height, int min_value, int max_value, int id = 0);
    int value() const;  // clamped into the range; text that is no number reads as min
    void set_value(int value);
    int min_value() const noexcept { return min_; }
    int max_value() const noexcept { return max_; }
    HWND up_down() const noexcept { return up_down_; }
    // Steps as the arrows do (positive: up).
    void step(int delta);

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    HWND up_down_ = nullptr;
    int min_ = 0, max_ = 0;
};

// A container with an optional bevel, the panels of the forms.
class Panel : public Window {
public:
    enum class Bevel { None, Lowered, Raised };
    void create(HWND parent, int x, int y, int width, int height, Bevel bevel = Bevel::None, int border_width = 0);
    Bevel bevel() const noexcept { return bevel_; }
    std::function<void()> on_resize;
    // Paints over the background before the children (may be empty).
    std::function<void(HDC dc, const RECT& client)> on_paint;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    int align_inset() const override { return (bevel_ != Bevel::None ? 1 : 0) + border_width_; }

private:
    Bevel bevel_ = Bevel::None;
    int border_width_ = 0;
    HFONT font_ = nullptr;
};

// A picture: a bitmap (owned) drawn stretched or at its size, transparent or not.
class Image : public Window {
public:
    void create(HWND parent, int x, int y, int width, int height, bool stretch = true);
    void set_picture(Bitmap bitmap, COLORREF transparent_color = CLR_INVALID);
    void clear();
    bool empty() const noexcept { return !bitmap_; }
    HBITMAP picture() const noexcept { return bitmap_.get(); }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    Bitmap bitmap_;
    COLORREF transparent_ = CLR_INVALID;
    bool stretch_ = true;
};

// A pop-up menu of text items, each with its handler; items may carry a check mark.
class PopupMenu {
public:
    PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    ~PopupMenu();
    // Returns the item's index.
    int add(std::string_view caption, std::function<void()> action, bool checked = false);
    void add_separator();
    void set_checked(int index, bool checked);
    bool checked(int index) const;
    // Shows the menu at the screen point and runs the chosen item's handler.
    void popup(HWND owner, int x, int y);
    // Runs an item's handler as if it were chosen.
    void choose(int index);
    HMENU handle() const noexcept { return menu_; }

private:
    HMENU menu_;
    std::vector<std::function<void()>> actions_;
};

// Puts text on the clipboard (Unicode text); false when the clipboard could not be opened.
bool set_clipboard_text(HWND owner, std::string_view utf8);
// The clipboard's Unicode text, empty when it holds none.
std::string clipboard_text(HWND owner);

// Shows the hourglass for one scope and the default cursor afterwards.
class WaitCursor {
public:
    WaitCursor() noexcept;
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor();
};

}  // namespace fw::win32
