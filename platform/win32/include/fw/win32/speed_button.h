// A small button that never takes the focus (the framework's speed button): a glyph or
// a short caption on a raised face, pressed while the left button is held. A flat
// button shows its frame only while the mouse is over it. A disabled button draws its
// glyph embossed in grey.
// With repeat set, a held button clicks again and again (after 400 ms, then every
// 100 ms), as the calendar's month and year steps do. A toggle button (AllowAllUp in its
// own group) stays down after a click until the next one, and answers BM_GETCHECK with
// its state as a check box does; one that is "greyed when up" draws its face grey while
// it is up. A hint shows while the mouse rests over the button.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "fw/win32/handles.h"
#include "fw/win32/hint.h"
#include "fw/win32/window.h"

namespace fw::win32 {

class SpeedButton : public Window {
public:
    void create(HWND parent, int x, int y, int width, int height, std::string_view caption = {});
    // The picture drawn centred on the face (owned); its kPictureTransparent pixels show the face.
    void set_glyph(Bitmap glyph);
    HBITMAP glyph() const noexcept { return glyph_.get(); }
    void set_repeat(bool repeat) noexcept { repeat_ = repeat; }
    bool repeat() const noexcept { return repeat_; }
    void set_flat(bool flat);
    bool flat() const noexcept { return flat_; }
    bool hot() const noexcept { return hot_; }
    // The hover look of a flat button, as the mouse over it gives it (a split button's
    // other half shows it while the mouse is over its own half).
    void set_hot(bool hot);
    bool pressed() const noexcept { return pressed_; }
    void set_toggle(bool toggle) noexcept { toggle_ = toggle; }
    void set_down(bool down);
    bool down() const noexcept { return down_; }
    void set_greyed_when_up(bool greyed);
    // Whether the face is drawn grey now.
    bool greyed() const noexcept { return greyed_when_up_ && !down_; }
    void set_hint(std::string_view text) { hint_.set_text(text); }
    const Hint& hint() const noexcept { return hint_; }
    // Runs on_click as a mouse click does (a toggle button changes its state first).
    void click();

    std::function<void()> on_click;
    // The mouse came over the button, and went.
    std::function<void()> on_mouse_enter, on_mouse_leave;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void paint(HDC dc);
    void set_pressed(bool pressed);

    Bitmap glyph_;
    Bitmap disabled_light_, disabled_shadow_;  // the embossed glyph of a disabled button
    bool repeat_ = false;
    bool flat_ = false;
    bool hot_ = false;
    bool pressed_ = false;
    bool tracking_ = false;
    bool toggle_ = false, down_ = false, greyed_when_up_ = false;
    bool mouse_over_ = false;
    Hint hint_;
};

}  // namespace fw::win32
