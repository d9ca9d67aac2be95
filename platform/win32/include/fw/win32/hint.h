// A control's hint: the tip the system shows while the mouse rests over the control
// (the framework's Hint with ShowHint on). The text may change while the mouse is there:
// a tip shown then is withdrawn, so that the new text is the one shown next. An empty
// text shows no tip. Main thread only; the control must outlive the hint or the hint be
// attached to none first.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace fw::win32 {

class Hint {
public:
    Hint() = default;
    ~Hint();
    Hint(const Hint&) = delete;
    Hint& operator=(const Hint&) = delete;

    // The control the hint belongs to (its tip window is made with the first text).
    void attach(HWND control);
    void set_text(std::string_view text);
    const std::string& text() const noexcept { return text_; }
    // The text the tip window holds for the control now ("" without one).
    std::string shown_text() const;
    HWND tip_window() const noexcept { return tip_; }

private:
    HWND control_ = nullptr;
    HWND tip_ = nullptr;
    std::string text_;
};

}  // namespace fw::win32
