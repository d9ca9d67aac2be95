// A small button that never takes the focus (the framework's speed button): a glyph or
// a short caption on a raised face, pressed while the left button is held. A flat
// button shows its frame only while the mouse is over it. A disabled button draws its
// glyph embossed in grey.
// With repeat set, a held button clicks again and again (after 400 ms, then every
// 100 ms), as the calendar's month and year steps do.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "fw/win32/handles.h"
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
    bool pressed() const noexcept { return pressed_; }
    // Runs on_click as a mouse click does.
    void click();

    std::function<void()> on_click;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void paint(HDC dc);
    void set_pressed(bool pressed);
    void set_hot(bool hot);

    Bitmap glyph_;
    Bitmap disabled_light_, disabled_shadow_;  // the embossed glyph of a disabled button
    bool repeat_ = false;
    bool flat_ = false;
    bool hot_ = false;
    bool pressed_ = false;
    bool tracking_ = false;
};

}  // namespace fw::win32
