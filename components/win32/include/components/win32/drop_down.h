// The parts of a combo-like editor of the qz family:
//  - TqzDropDownControl: a window with a border style, the base of the others;
//  - TqzPopUpControl: the list or calendar that drops down, a pop-up that never takes
//    the activation (abstract: descendants show, hide and select);
//  - TqzDropDownBox: an edit with a drop-down button that shows its DropDownControl below
//    or above itself and sends it the keyboard and the mouse while it is open.
// The geometry lives in components/window_rules.h. Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "components/win32/qz_utils_win32.h"
#include "components/window_rules.h"
#include "fw/win32/controls.h"
#include "fw/win32/handles.h"
#include "fw/win32/window.h"

namespace comp::win32 {

using TDropDownAlign = comp::DropDownAlign;
inline constexpr TDropDownAlign daLeft = TDropDownAlign::Left;
inline constexpr TDropDownAlign daRight = TDropDownAlign::Right;
inline constexpr TDropDownAlign daCenter = TDropDownAlign::Center;

// Mouse events: the button's message (WM_LBUTTONDOWN, WM_RBUTTONUP, ...), the key state
// of the message and the point in client coordinates.
using MouseEvent = std::function<void(UINT button, WPARAM keys, int x, int y)>;

class TqzDropDownControl : public fw::win32::Window {
public:
    TqzDropDownControl() = default;
    ~TqzDropDownControl() override;

    // A child window of parent; pop-ups override CreateParams and are owned by parent.
    void create(HWND parent, int x, int y, int width, int height);

    TFormBorderStyle BorderStyle() const noexcept { return border_style_; }
    // A changed style applies the creation styles again and repaints.
    void SetBorderStyle(TFormBorderStyle style);
    // The height the window's frame adds (from the creation styles).
    int GetBorderSize() const;
    virtual bool CanModify() const { return enabled(); }

    COLORREF Color() const noexcept { return color_; }
    virtual void SetColor(COLORREF color);
    HFONT Font() const noexcept { return font_; }
    // The font is not owned; it must outlive the control.
    virtual void SetFont(HFONT font);

    std::function<void()> OnClick, OnDblClick;
    MouseEvent OnMouseDown, OnMouseUp;
    std::function<void(WPARAM keys, int x, int y)> OnMouseMove;
    // Setting key to 0 consumes it.
    std::function<void(WORD& key)> OnKeyDown, OnKeyUp;
    std::function<void(wchar_t& ch)> OnKeyPress;

protected:
    // The styles the window is made with; descendants adjust them.
    virtual void CreateParams(WindowSpec& spec);
    // After the window (and after the styles were applied again).
    virtual void CreateWnd() {}
    virtual void Paint(HDC dc, const RECT& client);
    virtual void KeyDown(WORD& key);
    virtual void KeyPress(wchar_t& ch);
    virtual void MouseDown(UINT button, WPARAM keys, int x, int y);
    virtual void MouseUp(UINT button, WPARAM keys, int x, int y);
    virtual void MouseMove(WPARAM keys, int x, int y);
    virtual void DblClick();
    // Applies the creation styles to the existing window (the framework recreates it).
    void RecreateWnd();

    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    WindowSpec spec_for(HWND parent, int x, int y, int width, int height);

    TFormBorderStyle border_style_ = TFormBorderStyle::bsSingle;
    COLORREF color_ = GetSysColor(COLOR_WINDOW);
    HFONT font_ = nullptr;
};

class TqzPopUpControl : public TqzDropDownControl {
public:
    TqzPopUpControl() = default;

    // A pop-up owned by owner's top-level window, hidden, 121 wide.
    void create(HWND owner, int height = 100) { TqzDropDownControl::create(owner, 0, 0, 121, height); }
    // height is the inside's height; the frame is added to it.
    void SetBounds(int x, int y, int width, int height);
    bool Tracking() const noexcept { return tracking_; }

    virtual void HidePopup() = 0;
    virtual void SelectCurrent() = 0;
    virtual void ShowPopup() = 0;

protected:
    void CreateParams(WindowSpec& spec) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void stop_tracking();
    bool tracking_ = false;
};

class TqzDropDownBox : public TqzDropDownControl {
public:
    TqzDropDownBox();
    ~TqzDropDownBox() override;

    // Width 145 and height 24 unless given; the inner edit is made with it.
    void create(HWND parent, int x, int y, int width = 145, int height = 24);

    int ButtonWidth() const noexcept { return button_width_; }
    int DropDownWidth = 0;   // 0 or less: the box's width
    int DropDownHeight = 0;
    TDropDownAlign DropDownAlign = daLeft;
    // The window that drops down (not owned); required before the box can open.
    fw::win32::Window* DropDownControl = nullptr;

    bool MinSizing() const noexcept { return min_sizing_; }
    void SetMinSizing(bool min_sizing);
    int GetMinHeight() const;
    bool DroppedDown() const noexcept { return dropped_down_; }
    bool ButtonPressed() const noexcept { return button_pressed_; }
    bool Tracking() const noexcept { return tracking_; }
    bool Ctl3D() const noexcept { return ctl3d_; }
    void SetCtl3D(bool ctl3d);
    // The height is kept at the minimum while MinSizing is set and the box is not taller.
    void SetBounds(int x, int y, int width, int height);

    fw::win32::Edit& Edit() noexcept { return edit_; }

    // Kept in the inner edit.
    bool AutoSelect = true;
    void SetColor(COLORREF color) override;
    void SetFont(HFONT font) override;
    // The inner edit's mask (fw/edit_mask.h); Text is the text as the mask hands it out.
    const std::string& EditMask() const noexcept { return edit_.edit_mask(); }
    void SetEditMask(std::string_view mask) { edit_.set_edit_mask(mask); }
    int MaxLength() const noexcept { return max_length_; }
    void SetMaxLength(int length);
    bool Modified() const;
    void SetModified(bool modified);
    wchar_t PasswordChar() const noexcept { return password_char_; }
    void SetPasswordChar(wchar_t ch);
    bool ReadOnly() const;
    void SetReadOnly(bool read_only);
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);
    std::string SelText() const;
    void SetSelText(std::string_view text);
    std::string Text() const;
    void SetText(std::string_view text);
    bool TabStop() const;
    void SetTabStop(bool tab_stop);
    void Clear();
    void ClearSelection();
    void CopyToClipBoard();
    void CutToClipBoard();
    void PasteFromClipBoard();
    void SelectAll();
    // A masked text with a required position left empty: says so and puts the caret
    // there. True when the text is complete (or not masked).
    bool ValidateEdit();

    virtual void DropDown();
    // accept: the user chose the drop-down control's current entry (descendants use it).
    virtual void CloseUp(bool accept);
    // The handler for the drop-down control's mouse-up event: a left-button release
    // inside its client area closes accepting, anywhere else closes without.
    virtual void ListMouseUp(UINT button, WPARAM keys, int x, int y);
    // Another control of the form was pressed: closes without accepting unless it is
    // the box, its edit or its drop-down control.
    void CancelMode(HWND from);

    comp::Rect GetEditRect() const;
    virtual void SetEditRect();

    // Fired before the drop-down control shows, after it hides, and on text changes.
    std::function<void()> OnDropDown, OnCloseUp, OnChange;
    // The edit's focus events; a move between the edit and the open box is no enter or exit.
    std::function<void()> OnEnter, OnExit;

protected:
    void CreateParams(WindowSpec& spec) override;
    void CreateWnd() override;
    void Paint(HDC dc, const RECT& client) override;
    virtual void DrawBorder(HDC dc, const RECT& rect);
    void KeyDown(WORD& key) override;
    void KeyPress(wchar_t& ch) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    class InnerEdit : public fw::win32::MaskEdit {
    public:
        explicit InnerEdit(TqzDropDownBox& box) : box_(box) {}

    protected:
        LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
        HBRUSH on_ctl_color(HDC dc) override;

    private:
        TqzDropDownBox& box_;
    };

    void box_key_down(WORD& key);
    void box_key_press(wchar_t& ch);
    void apply_min_height();
    void track_button(int x, int y);
    void stop_tracking();
    void mouse_down(int x, int y);
    bool mouse_move(int x, int y);

    InnerEdit edit_{*this};
    int button_width_;
    bool min_sizing_ = false;
    bool dropped_down_ = false;
    bool button_pressed_ = false;
    bool tracking_ = false;
    bool ctl3d_ = true;
    int max_length_ = 0;
    wchar_t password_char_ = 0;
    // The key being handled came with Alt held.
    bool key_alt_ = false;
    // Closing because the focus leaves: the edit does not take it back.
    bool losing_focus_ = false;
    fw::win32::Brush color_brush_;
};

}  // namespace comp::win32
