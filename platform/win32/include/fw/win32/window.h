// The base of every window of the suite: windows of our own classes and standard
// controls alike. One static window procedure keeps the object's pointer in a window
// property, hands each message to handle_message() and catches every exception before
// control returns to Windows (a failing handler answers with the default handling).
//
// Commands and notifications that a child control sends its parent are reflected to
// the child's own object (on_command, on_notify), so a control carries its events.
// Children may be aligned to an edge of their parent or anchored to its edges; the
// parent arranges them on every WM_SIZE.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace fw::win32 {

enum class Align { None, Top, Bottom, Left, Right, Client };

// Whether a focus change from window `from` to window `to` (the WM_KILLFOCUS wparam)
// stays inside from's own top-level window. A control checks its text on leaving only
// then: when another program, another form or a message box takes the focus, the user
// has not left the control, and its pending text waits for the real exit.
bool focus_stays_in_form(HWND from, HWND to) noexcept;

struct Anchors {
    bool left = true, top = true, right = false, bottom = false;
};

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Destroys the window if it still exists.
    virtual ~Window();

    HWND hwnd() const noexcept { return hwnd_; }
    bool exists() const noexcept { return hwnd_ != nullptr; }
    void destroy() noexcept;

    // The object behind a window handle, or null for windows that are not ours.
    static Window* from_handle(HWND hwnd) noexcept;

    void set_text(std::string_view utf8);
    std::string text() const;
    void move(int x, int y, int width, int height);
    void set_size(int width, int height);
    RECT bounds() const;  // in the parent's client coordinates (screen for top-level windows)
    int client_width() const;
    int client_height() const;
    void show(bool visible = true);
    bool visible() const;
    void enable(bool enabled = true);
    bool enabled() const;
    void focus();
    bool focused() const;
    void set_font(HFONT font);
    void invalidate(bool erase = true);
    void bring_to_front();
    void set_tab_stop(bool tab_stop);
    LONG_PTR style() const;
    void set_style(LONG_PTR style);
    LONG_PTR ex_style() const;
    void set_ex_style(LONG_PTR ex_style);
    LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;

    // Layout inside the parent; takes effect at the parent's next arrangement.
    void set_align(Align align) noexcept { align_ = align; }
    Align align() const noexcept { return align_; }
    void set_anchors(Anchors anchors) noexcept;
    // Arranges the aligned and anchored children in the client area (VCL order: top,
    // bottom, left, right, then client).
    void arrange_children();

protected:
    // Where a window of one of our own classes is created.
    struct WindowSpec {
        const wchar_t* class_name = L"DorvWindow";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD ex_style = 0;
        int x = 0, y = 0, width = 0, height = 0;
        HWND parent = nullptr;
        int id = 0;              // child windows
        HMENU menu = nullptr;    // top-level windows
        UINT class_style = CS_DBLCLKS;
        HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        HCURSOR cursor = nullptr;  // null: the arrow
        const wchar_t* text = L"";
    };
    // Registers class_name with our window procedure on first use and creates the
    // window. Throws std::runtime_error when creation fails.
    void create_window(const WindowSpec& spec);
    // Creates a standard control (class_name of the system) and subclasses it, so that
    // handle_message sees its messages first.
    void create_control(const wchar_t* class_name, std::wstring_view text, DWORD style, DWORD ex_style,
                        int x, int y, int width, int height, HWND parent, int id = 0);

    // Every message of the window. The default reflects child commands and
    // notifications, arranges children on WM_SIZE and otherwise calls default_handling.
    virtual LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // DefWindowProc for our classes, the control's own procedure for subclassed ones.
    LRESULT default_handling(UINT message, WPARAM wparam, LPARAM lparam);

    // A reflected WM_COMMAND notification code for this control.
    virtual void on_command(WORD /*code*/) {}
    // A reflected WM_NOTIFY for this control; the result is the message's result.
    virtual LRESULT on_notify(NMHDR* /*header*/) { return 0; }
    // A reflected WM_CTLCOLOR* for this control: the brush of its background, or null
    // for the default colours.
    virtual HBRUSH on_ctl_color(HDC /*dc*/) { return nullptr; }
    // Called once after WM_NCDESTROY, when the handle is already gone.
    virtual void on_destroyed() {}
    // The margin inside the client area that aligned children keep free (bevels).
    virtual int align_inset() const { return 0; }

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void attach(HWND hwnd) noexcept;
    void detach() noexcept;

    HWND hwnd_ = nullptr;
    WNDPROC original_proc_ = nullptr;
    Align align_ = Align::None;
    Anchors anchors_{};
    bool anchored_ = false;
    // Distances to the parent's right and bottom edges, captured when anchors are set.
    int right_gap_ = 0, bottom_gap_ = 0;
};

// The module handle of the program (the .exe).
HINSTANCE module_instance() noexcept;

// WM_GETTEXT answered with `text`: as much of it as the caller's buffer of `capacity`
// characters holds, ended by a zero; the result is the characters copied.
LRESULT answer_get_text(std::wstring_view text, WPARAM capacity, LPARAM buffer) noexcept;

// Standard colours and measures used by the controls.
inline COLORREF system_color(int index) noexcept { return GetSysColor(index); }

}  // namespace fw::win32
