/*
 * Shows the main window and turns menu picks, shortcuts, tool bar clicks, timers and tray events
 * into calls on the program's other parts. The window is built before those parts exist: Wire
 * hands them over, and until then command() does nothing. UpdateControls gathers the current state
 * into states_, which greys the controls and is tested again by command(). A hidden first form
 * shows the window a second after start; the first show restores the stored placement and closing
 * saves it. While the window is minimised, a tray icon stands in for it.
 */
#include "shell/win32/dorv_wnd.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "components/win32/zyr_prompts_win32.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/pictures.h"
#include "fw/win32/wide.h"
#include "shell/toolbar_dock.h"
#include "shell/win32/main_thread_wait.h"

namespace shell::win32 {
namespace {

using fw::win32::widen;

// The menus, the accelerator table and several buttons share these numbers, and command() is where
// they meet. They run from 101 for Start to 113 for About.
enum MenuId : int {
    kItmStart = 101,
    kItmStop,
    kItmFastDownload,
    kItmQuotes,
    kItmNews,
    kItpOAutomatic,
    kItpOManual,
    kItmCounters,
    kItmViewClients,
    kItmOptions,
    kItmClose,
    kItmContents,
    kItmAbout,
};

// Timer numbers are counted per window: the schedule and deadline timers belong to the main
// window, the animation timer to the state picture.
constexpr UINT_PTR kScheduleTimer = 2;
constexpr UINT_PTR kAnimationTimer = 3;
constexpr UINT_PTR kDeadlineTimer = 4;
constexpr UINT kTrayMessage = WM_APP + 0x51;
constexpr const char* kHelpAddress = "https://www.kavro.example/help/dorv/";

// The folder of the running program, with its final separator; "" when unknown.
std::wstring program_folder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short, so it counts as unknown just as a failure
    // does.
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring full(path, n);
    const size_t slash = full.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}

constexpr const char* kMsgHeightSetting = "PnlMsg.Height";
constexpr const char* kQuotesEnabledSetting = "ItmQuotes.Enabled";
constexpr const char* kQuotesCheckedSetting = "ItmQuotes.Checked";
constexpr const char* kNewsCheckedSetting = "ItmNews.Checked";
// Used both as the form's limits and when a stored placement is restored.
constexpr int kMinWidth = 300, kMinHeight = 250;
// The tool bar's band: the buttons and the state picture need this much of a row.
constexpr UINT kToolbarBand = 971;
constexpr int kToolbarHeight = 38, kToolbarMinWidth = 228;

// A glyph of the tool bar: 20 x 20 pixels from a pattern.
fw::win32::Bitmap glyph(int kind) {
    using fw::win32::picture_from_pattern;
    // A pattern has 10 rows of 10 marks, so one mark covers 2 by 2 pixels of the picture.
    switch (kind) {
        case 0:  // start: a green arrow
            return picture_from_pattern({"..........", "..gg......", "..ggg.....", "..gggg....", "..ggggg...",
                                         "..gggggg..", "..ggggg...", "..gggg....", "..ggg.....", "..gg......"},
                                        {{'g', RGB(0, 160, 0)}});
        case 1:  // stop: a red square
            return picture_from_pattern({"..........", ".rrrrrrrr.", ".rrrrrrrr.", ".rrrrrrrr.", ".rrrrrrrr.",
                                         ".rrrrrrrr.", ".rrrrrrrr.", ".rrrrrrrr.", ".rrrrrrrr.", ".........."},
                                        {{'r', RGB(200, 0, 0)}});
        case 2:  // options: a list with ticks
            return picture_from_pattern({"..........", "k.bbbbbbb.", "..........", "k.bbbbbbb.", "..........",
                                         "k.bbbbbbb.", "..........", "k.bbbbbbb.", "..........", ".........."},
                                        {{'k', RGB(0, 120, 0)}, {'b', RGB(0, 0, 128)}});
        default:  // Omega: an arch
            return picture_from_pattern({"..........", "...bbbb...", "..b....b..", ".b......b.", ".b......b.",
                                         ".b......b.", "..b....b..", "...b..b...", ".bbb..bbb.", ".........."},
                                        {{'b', RGB(0, 0, 160)}});
    }
}

// The log memo counts as visible by its own visibility, as a control's Visible property
// does: lines logged while the main window is still hidden (its first show) are kept.
class DorvLogMemo final : public comp::win32::TZYRWin32LogMemo {
public:
    explicit DorvLogMemo(fw::win32::Edit& edit) : TZYRWin32LogMemo(edit), edit_(edit) {}
    // IsWindowVisible would also ask the parent windows; the style bit tells of the edit control
    // alone.
    bool Visible() const override { return edit_.exists() && (edit_.style() & WS_VISIBLE) != 0; }

private:
    fw::win32::Edit& edit_;
};

}  // namespace

// Windows gives the same message number to each program that registers this text, so a sender must
// use exactly these characters.
const wchar_t* const TDorvWnd::kDisableAutoCloseName = L"DorvDisableAutoClose";

// ---- The hidden first form ---------------------------------------------------------

TFrmYatMain::TFrmYatMain(TDorvWnd& main_window) : main_window_(main_window) {
    FormSpec spec;
    spec.class_name = L"TFrmYatMain";
    spec.caption = "YatMain";
    spec.x = 249;
    spec.y = 145;
    spec.width = 104;
    spec.height = 32;
    spec.client_size = true;
    spec.border = Border::None;
    create_form(spec);
    set_ex_style(ex_style() | WS_EX_APPWINDOW);
    // The form is made but not shown here; its one-second timer is what brings up the main window.
    SetTimer(hwnd(), 1, 1000, nullptr);
}

TFrmYatMain::~TFrmYatMain() { destroy(); }

LRESULT TFrmYatMain::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == 1) {
        // OnTimerTimer: the main window appears once, a second after start.
        KillTimer(hwnd(), 1);
        // The timer is stopped before this call, because showing the window can run a message loop
        // in which a second tick would arrive.
        main_window_.show_form();
        return 0;
    }
    return Form::handle_message(message, wparam, lparam);
}

// Reached through CloseHiddenMainForm at the end of a shutdown. Hide leaves the window in place;
// the destructor destroys it.
fw::win32::Form::CloseAction TFrmYatMain::on_close(CloseAction) {
    // The application's main form: closing it ends the program.
    fw::win32::end_program(0);
    return CloseAction::Hide;
}

// ---- State display -----------------------------------------------------------------

void StateDisplay::create(HWND parent, int x, int y) {
    WindowSpec spec;
    spec.class_name = L"DorvStateDisplay";
    spec.x = x;
    spec.y = y;
    spec.width = 32;
    spec.height = 32;
    spec.parent = parent;
    spec.text = L"Gif2";
    create_window(spec);
}

// Animation goes only with the logged-in picture: a call with false and true is stored as false
// and false. An unchanged state returns early, so the frequent calls from UpdateControls neither
// restart the timer nor repaint.
void StateDisplay::set_state(bool gif1, bool animated) {
    if (gif1 == gif1_ && animated == animated_) return;
    gif1_ = gif1;
    animated_ = animated && gif1;
    if (!animated_) frame_ = 0;
    set_text(gif1_ ? (animated_ ? "Gif1 animated" : "Gif1") : "Gif2");
    // Eight frames of 120 ms make one turn in just under a second.
    if (animated_) SetTimer(hwnd(), kAnimationTimer, 120, nullptr);
    else KillTimer(hwnd(), kAnimationTimer);
    invalidate();
}

LRESULT StateDisplay::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == kAnimationTimer) {
        frame_ = (frame_ + 1) % 8;
        invalidate(false);
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd(), &ps);
        RECT r{0, 0, 32, 32};
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        // A globe: green while logged in, grey otherwise; a bright sector turns while work runs.
        const COLORREF body = gif1_ ? RGB(0, 150, 60) : RGB(150, 150, 150);
        HBRUSH brush = CreateSolidBrush(body);
        HPEN pen = CreatePen(PS_SOLID, 1, gif1_ ? RGB(0, 90, 30) : RGB(100, 100, 100));
        HGDIOBJ old_brush = SelectObject(dc, brush);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        Ellipse(dc, 3, 3, 29, 29);
        if (gif1_) {
            // Eight points around the circle, clockwise from the top. Pie draws counterclockwise
            // from its first point to its second, so the later point b is passed first. Frame 0
            // runs from (25,7) back to (16,3), the eighth right of the top; with a and b swapped
            // the other seven eighths would be filled.
            static const POINT ends[8] = {{16, 3}, {25, 7}, {29, 16}, {25, 25}, {16, 29}, {7, 25}, {3, 16}, {7, 7}};
            HBRUSH bright = CreateSolidBrush(RGB(120, 240, 140));
            SelectObject(dc, bright);
            const POINT& a = ends[frame_];
            const POINT& b = ends[(frame_ + 1) % 8];
            Pie(dc, 3, 3, 29, 29, b.x, b.y, a.x, a.y);
            // The bright brush must be out of the device context before it is deleted.
            SelectObject(dc, brush);
            DeleteObject(bright);
        }
        // The equator, then the left half of a narrow ellipse as a meridian: Arc too goes
        // counterclockwise, here from top to bottom.
        MoveToEx(dc, 3, 16, nullptr);
        LineTo(dc, 29, 16);
        Arc(dc, 10, 3, 22, 29, 16, 3, 16, 29);
        // The old objects go back first, because GDI objects must not be deleted while they are
        // selected.
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(brush);
        DeleteObject(pen);
        EndPaint(hwnd(), &ps);
        return 0;
    }
    return Window::handle_message(message, wparam, lparam);
}

// ---- The main window ----------------------------------------------------------------

TDorvWnd::TDorvWnd(comp::TZYRApplication& app, comp::TZYRSck& sck, fw::DataSet& options, std::string& sort_field,
                   int& sort_order)
    : SortField(sort_field), SortOrder(sort_order), app_(app), sck_(sck), options_(options) {
    FormSpec spec;
    spec.class_name = L"TDorvWnd";
    spec.caption = "Dorv";
    spec.width = 372;
    spec.height = 381;
    spec.position = Position::ScreenCenter;
    spec.min_width = kMinWidth;
    spec.min_height = kMinHeight;
    create_form(spec);
    FormStorage1.Root = shell::kFormStorageKey;
    disable_auto_close_msg_ = RegisterWindowMessageW(kDisableAutoCloseName);
    // Kept from before the program changes the formats: the date column is measured with them and
    // RestoreLocale puts them back.
    saved_formats_ = fw::user_format_settings();
    build_menus();
    build_controls();
    // The memo wraps EdtMessages, so it follows build_controls. From the next line on the
    // application's log lines go to this window.
    log_memo_ = std::make_unique<DorvLogMemo>(EdtMessages);
    app_.LogDestination = log_memo_.get();
    GrdOptionsS.focus();
    UpdateControls();
}

TDorvWnd::~TDorvWnd() {
    // The application must not keep a pointer to a memo that is about to be freed, but a
    // destination set by someone else is left alone.
    if (app_.LogDestination == log_memo_.get()) app_.LogDestination = nullptr;
    // The icon goes while the window still exists, since tray_icon does nothing without one.
    tray_icon(false);
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    destroy();
}

// Must follow the constructor and come before the first show if start-up is to run, because
// on_show skips a missing lifecycle. The lifecycle is given the window's own parts_, not the
// caller's argument, so parts_ is filled first.
void TDorvWnd::Wire(const shell::DorvParts& parts) {
    parts_.emplace(parts);
    lifecycle_.emplace(static_cast<shell::LifecycleHost&>(*this), *parts_);
    UpdateControls();
}

// The window does not own these dialogs. Each may be null, and the methods that use them test for
// that.
void TDorvWnd::SetDialogs(TFrmSplash* splash, TFrmAbout* about, TFrmTerminate* terminate, TFrmStat* stat) {
    splash_ = splash;
    about_ = about;
    terminate_ = terminate;
    stat_ = stat;
}

void TDorvWnd::build_menus() {
    menu_ = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU omega = CreatePopupMenu();
    HMENU stats = CreatePopupMenu();
    HMENU help = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kItmStart, L"&Start\tCtrl+S");
    AppendMenuW(file, MF_STRING, kItmStop, L"S&top\tCtrl+T");
    AppendMenuW(file, MF_STRING, kItmFastDownload, L"Fast &download\tCtrl+D");
    AppendMenuW(file, MF_STRING, kItmQuotes, L"&Quote spreadsheet\tCtrl+Q");
    AppendMenuW(file, MF_STRING, kItmNews, L"&News\tCtrl+N");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(omega, MF_STRING, kItpOAutomatic, L"&Automatic\tCtrl+E");
    AppendMenuW(omega, MF_STRING, kItpOManual, L"&Manual");
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(omega), L"E&xport to Omega");
    AppendMenuW(stats, MF_STRING, kItmCounters, L"Counters\tF9");
    AppendMenuW(stats, MF_STRING, kItmViewClients, L"&View clients list");
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(stats), L"St&atistics");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, kItmOptions, L"&Options\tCtrl+O");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, kItmClose, L"&Close");
    AppendMenuW(help, MF_STRING, kItmContents, L"&Contents\tF1");
    AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(help, MF_STRING, kItmAbout, L"&About");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    // A menu set on a window is destroyed with it, submenus included. The accelerator table is
    // not, so the destructor frees that itself.
    SetMenu(hwnd(), menu_);
    // The shortcut texts in the menu captions are display only; this table makes the keys work. A
    // changed shortcut has to be changed in both places.
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'S', kItmStart},   {FVIRTKEY | FCONTROL, 'T', kItmStop},
        {FVIRTKEY | FCONTROL, 'D', kItmFastDownload}, {FVIRTKEY | FCONTROL, 'Q', kItmQuotes},
        {FVIRTKEY | FCONTROL, 'N', kItmNews},    {FVIRTKEY | FCONTROL, 'E', kItpOAutomatic},
        {FVIRTKEY, VK_F9, kItmCounters},         {FVIRTKEY | FCONTROL, 'O', kItmOptions},
        {FVIRTKEY, VK_F1, kItmContents},
    };
    accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));

    MnuLog.add("Select All", [this] { EdtMessages.select_all(); });
    MnuLog.add("&Clear", [this] { EdtMessages.set_text(""); });
    AppendMenuW(MnuLog.handle(), MF_SEPARATOR, 0, nullptr);
    // Copy lands at position 3, after Select All, Clear and the separator. show_log_menu greys it
    // by that position, so a new entry above it would need that number changed.
    MnuLog.add("Copy", [this] { EdtMessages.send(WM_COPY); });
    MnuOmega.add("Automatic", [this] { command(kItpOAutomatic); });
    MnuOmega.add("Manual", [this] { command(kItpOManual); });
}

// Parents are made before their children, and the tool bar is filled before it enters its dock.
// The callbacks set here can fire while the rest is still being built, so layout and the resize
// handlers test whether their controls exist.
void TDorvWnd::build_controls() {
    using fw::win32::Panel;
    // The tool bar's docks: it moves between them by its band's gripper.
    Dock971.create(hwnd(), false);
    Dock973.create(hwnd(), true);
    for (fw::win32::ReBar* dock : {&Dock971, &Dock973}) {
        dock->on_drag_end = [this, dock](UINT, POINT drop) { ToolbarDropped(*dock, drop); };
        dock->on_height_change = [this] { layout(); };
    }
    Toolbar971.create(hwnd(), 0, 0, 372, kToolbarHeight, Panel::Bevel::Raised, 2);
    Toolbar971.on_resize = [this] {
        // The picture keeps 6 pixels from the right edge: a width of 372 puts it at 334. The floor
        // of 190 keeps it clear of the drop-down button, which ends at 184.
        if (Gif.exists()) Gif.move(std::max(190, Toolbar971.client_width() - 38), 3, 32, 32);
    };
    const int y = 3;
    BtnStart.create(Toolbar971.hwnd(), 4, y, 32, 32);
    BtnStart.set_glyph(glyph(0));
    BtnStart.set_flat(true);
    BtnStart.set_hint("Start download");
    BtnStart.on_click = [this] { command(kItmStart); };
    BtnStop.create(Toolbar971.hwnd(), 36, y, 32, 32);
    BtnStop.set_glyph(glyph(1));
    BtnStop.set_flat(true);
    BtnStop.set_hint("Stop download");
    BtnStop.on_click = [this] { command(kItmStop); };
    BtnOptions.create(Toolbar971.hwnd(), 68, y, 32, 32);
    BtnOptions.set_glyph(glyph(2));
    BtnOptions.set_flat(true);
    BtnOptions.set_hint("Options");
    BtnOptions.on_click = [this] { command(kItmOptions); };
    // A toggle: down while "Send data to clients" is ticked, grey while up.
    BtnMs.create(Toolbar971.hwnd(), 106, y, 32, 32, "MS");
    BtnMs.set_flat(true);
    BtnMs.set_toggle(true);
    BtnMs.set_greyed_when_up(true);
    BtnMs.set_hint("Send data to clients");
    BtnMs.on_click = [this] {
        // The button has already toggled when the click arrives, so down() is the new state.
        if (parts_) parts_->quotes.SendToClientsClicked(BtnMs.down());
    };
    BtnOmega.create(Toolbar971.hwnd(), 142, y, 32, 32);
    BtnOmega.set_glyph(glyph(3));
    BtnOmega.set_flat(true);
    BtnOmega.set_hint("Export to Omega");
    BtnOmega.on_click = [this] {
        if (parts_) parts_->exports.RepeatOmegaExport();
    };
    BtnOmegaMenu.create(Toolbar971.hwnd(), 174, y, 10, 32, "v");
    BtnOmegaMenu.set_flat(true);
    BtnOmegaMenu.set_hint("Export to Omega");
    // The two halves of one split button: the main half looks hot while the mouse is over
    // the drop-down half.
    BtnOmegaMenu.on_mouse_enter = [this] { BtnOmega.set_hot(true); };
    BtnOmegaMenu.on_mouse_leave = [this] { BtnOmega.set_hot(false); };
    BtnOmegaMenu.on_click = [this] {
        RECT r;
        GetWindowRect(BtnOmegaMenu.hwnd(), &r);
        MnuOmega.popup(hwnd(), r.left, r.bottom);
    };
    Gif.create(Toolbar971.hwnd(), 372 - 38, y);
    // The band number finds the tool bar again in whichever dock holds it.
    Dock971.insert_band({Toolbar971.hwnd(), kToolbarBand, kToolbarMinWidth, kToolbarHeight});

    PnlMsg.create(hwnd(), 0, 0, 372, msg_height_, Panel::Bevel::None);
    EdtMessages.create(PnlMsg.hwnd(), 0, 0, 372, msg_height_,
                       fw::win32::Edit::Options{true, true, true, false, false});
    EdtMessages.set_style(EdtMessages.style() | WS_VSCROLL | ES_AUTOVSCROLL);
    // Scroll bar styles added after creation take effect on the frame only after SWP_FRAMECHANGED
    // has it worked out again.
    SetWindowPos(EdtMessages.hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RxSplitter1.create(hwnd(), 0, 0, 372, 4, Panel::Bevel::None);
    SetClassLongPtrW(RxSplitter1.hwnd(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_SIZENS)));
    PnlGrd.create(hwnd(), 0, 0, 372, 200, Panel::Bevel::None);
    TabShowMode.create(PnlGrd.hwnd(), 0, 0, 372, 22);
    TabShowMode.on_change = [this] { FillOptionsGrid(); };
    GrdOptionsS.create(PnlGrd.hwnd(), 0, 22, 372, 180, *this);
    for (int c = 0; c < 6; ++c) GrdOptionsS.set_column_width(c, shell::kGridColumnWidths[c]);
    // Sizes come before places: fit_texts may raise the log height and widen the window, and
    // layout then works with the results.
    fit_texts();
    layout();
}

// Measured in the controls' fonts: the log shows two lines, and the window is wide
// enough for a whole load date of the user's format in its column. A stored placement
// and log height, restored at the first show, take the place of these.
void TDorvWnd::fit_texts() {
    const RECT log = EdtMessages.bounds();
    const int log_frame = (log.bottom - log.top) - EdtMessages.client_height();
    // Only ever raises the height. With text 16 high and a frame of 4, two lines need 32 + 4 + 4 =
    // 40 pixels.
    msg_height_ = std::max<int>(msg_height_, 2 * fw::win32::text_extent(EdtMessages.hwnd(), "Ag").cy + log_frame + 4);

    int date_width = 0;
    // One hour from each half of the day, so a 12-hour format is measured with both its morning
    // and its afternoon mark. The day, month, hour, minute and second of the sample have two
    // digits throughout.
    for (int hour : {10, 22}) {
        const fw::DateTime sample = fw::EncodeDate(2026, 12, 28) + fw::EncodeTime(hour, 58, 58);
        date_width = std::max<int>(date_width,
                                   fw::win32::text_extent(GrdOptionsS.hwnd(), fw::DateTimeToStr(sample, saved_formats_)).cx);
    }
    int widths[6];
    for (int c = 0; c < 6; ++c) widths[c] = shell::kGridColumnWidths[c];
    const RECT grid = GrdOptionsS.bounds();
    const int grid_frame = (grid.right - grid.left) - GrdOptionsS.client_width();
    // The date column takes the rest of the grid's width (less its scroll bar's room);
    // its cell's text keeps a few pixels from the lines.
    const int needed = date_width + 8 - shell::LoadDateColumnWidth(0, widths) + grid_frame;
    // The window is widened if needed but not narrowed.
    if (needed > client_width()) fw::win32::set_client_size(hwnd(), needed, client_height());
}

// The grid can ask before Wire has run; it then gets an empty source here, and the plain name from
// ItemHint.
std::string TDorvWnd::SourceOfDirectory(const std::string& directory) {
    return parts_ ? parts_->settings.SourceOfDirectory(directory) : std::string();
}

std::string TDorvWnd::ItemHint(const std::string& name) {
    return parts_ ? parts_->settings.ItemHint(name) : name;
}

void TDorvWnd::HeaderClicked(int column) {
    PnlGrdResize();
    // No re-sorting while a pass runs.
    if (states_.gif1_visible && states_.gif1_animated) return;
    // The field is worked on as a copy, so SortField changes only when the click is accepted. A
    // column that does not sort returns before the reload.
    std::string field = SortField;
    if (!shell::ApplyHeaderClick(column, field, SortOrder)) return;
    SortField = field;
    // The records are read again under the new order first; the grid is then filled from them.
    if (parts_) parts_->settings.ReloadOptions();
    FillOptionsGrid();
}

// Stacks the parts from both ends: docks at top and bottom, the log above the bottom dock, a
// 4-pixel splitter above the log, and the grid in what is left. With a client height of 361, a top
// dock of 38, an empty bottom dock and a log of 60, the log starts at 301, the splitter at 297,
// and the grid gets 38 to 297.
void TDorvWnd::layout() {
    // Size messages and dock changes arrive while the window is still being built; PnlGrd is made
    // after the docks, log and splitter.
    if (!PnlGrd.exists()) return;
    const int w = client_width(), h = client_height();
    const int top = Dock971.bar_height(), bottom = Dock973.bar_height();
    Dock971.move(0, 0, w, top);
    Dock973.move(0, h - bottom, w, bottom);
    const int log_bottom = h - bottom;
    // Leaves about 100 pixels for the splitter and the grid. The inner max keeps the upper limit
    // from falling below 30 in a very low window, as std::clamp needs its limits in order.
    msg_height_ = std::clamp(msg_height_, 30, std::max(30, h - top - bottom - 100));
    PnlMsg.move(0, log_bottom - msg_height_, w, msg_height_);
    EdtMessages.move(0, 0, w, msg_height_);
    RxSplitter1.move(0, log_bottom - msg_height_ - 4, w, 4);
    PnlGrd.move(0, top, w, std::max(0, log_bottom - msg_height_ - 4 - top));
    TabShowMode.move(0, 0, w, 22);
    GrdOptionsS.move(0, 22, w, std::max(0, PnlGrd.client_height() - 22));
    PnlGrdResize();
}

void TDorvWnd::PnlGrdResize() {
    if (!GrdOptionsS.exists()) return;
    int widths[6];
    for (int c = 0; c < 6; ++c) widths[c] = GrdOptionsS.column_width(c);
    // Column 4, the load date, takes the width that the other columns leave, so this runs again
    // after each change of the grid's size.
    GrdOptionsS.set_column_width(4, shell::LoadDateColumnWidth(GrdOptionsS.client_width() + 15, widths));
    TabShowMode.set_timer_armed(states_.timer_armed);
}

void TDorvWnd::FillOptionsGrid() {
    // The clamp keeps the cast within the three modes even when the tab reports a number outside
    // them.
    const auto mode = static_cast<shell::ShowMode>(std::clamp(TabShowMode.selected(), 0, 2));
    GrdOptionsS.set_lines(shell::OptionsGridLines(options_, mode, fw::user_format_settings()));
    GrdOptionsS.set_sort(shell::SortColumn(SortField), SortOrder);
}

void TDorvWnd::ScrollToCurrentItem(const std::string& name, const std::string& period) {
    const auto& lines = GrdOptionsS.lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].name == name && lines[i].period == period) {
            GrdOptionsS.set_current_row(static_cast<int>(i) + 1);
            return;
        }
}

void TDorvWnd::SetCurrentItem(std::string key) {
    current_item_ = std::move(key);
    GrdOptionsS.set_current_item(current_item_);
}

// The one place where enabled states are worked out. Code that changes the connection, the
// schedule timer, a running download or the folders' use calls this afterwards, or the controls
// show the old state.
void TDorvWnd::UpdateControls() {
    shell::ControlInputs in;
    try {
        in.login_form_visible = sck_.LoginFormVisible();
    } catch (...) {
        in.login_form_visible = false;
    }
    in.connection_state = sck_.State;
    in.timer_enabled = ScheduleArmed();
    // Before Wire the remaining inputs keep their defaults.
    if (parts_) {
        in.worker_running = parts_->status.FastDownloadRunning();
        in.folders_busy = parts_->status.Folders().Busy();
        in.folder_open = parts_->download.FolderOpen();
        in.enable_news = parts_->settings.Values().Flag(option::EnableNews);
    }
    // The previous states go in as well, so the result can depend on what was shown before,
    // including what ShowLoggedIn set.
    states_ = shell::DeriveControls(in, states_);
    Gif.set_state(states_.gif1_visible, states_.gif1_animated);
    PnlGrdResize();
    if (states_.clear_current_item) SetCurrentItem("");
    // The quote spreadsheet's item is not among these: restore_placement sets its enabled state
    // from the stored setting.
    set_menu_enabled(kItmStart, states_.start);
    set_menu_enabled(kItmStop, states_.stop);
    set_menu_enabled(kItmOptions, states_.options);
    set_menu_enabled(kItmFastDownload, states_.fast_download);
    set_menu_enabled(kItmNews, states_.news);
    TabShowMode.enable(states_.tabs);
    BtnStart.enable(states_.start);
    BtnStop.enable(states_.stop);
    BtnOptions.enable(states_.options);
    if (parts_) parts_->news.EnableOptions(states_.options);
    BtnOmega.enable(states_.omega);
    BtnOmegaMenu.enable(states_.omega);
    DrawMenuBar(hwnd());
}

// Switches the picture ahead of the next UpdateControls. states_ is changed along with it because
// HeaderClicked reads the same flags to refuse sorting during a pass.
void TDorvWnd::ShowLoggedIn() {
    states_.gif1_visible = true;
    states_.gif1_animated = true;
    states_.gif2_visible = false;
    Gif.set_state(true, true);
}

void TDorvWnd::set_menu_enabled(int id, bool enabled) {
    // MF_BYCOMMAND finds the entry in the submenus too, so the top menu's handle is enough.
    if (menu_) EnableMenuItem(menu_, static_cast<UINT>(id), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Arming again replaces the running timer, as the number is the same. The interval is at least 1,
// which leaves 0 free to mean disarmed; the deadline timer follows the same rule.
void TDorvWnd::ArmScheduleTimer(int milliseconds) {
    schedule_interval_ = std::max(1, milliseconds);
    SetTimer(hwnd(), kScheduleTimer, static_cast<UINT>(schedule_interval_), nullptr);
}

void TDorvWnd::DisarmScheduleTimer() {
    schedule_interval_ = 0;
    KillTimer(hwnd(), kScheduleTimer);
}

void TDorvWnd::ArmDeadlineTimer(int milliseconds) {
    deadline_interval_ = std::max(1, milliseconds);
    SetTimer(hwnd(), kDeadlineTimer, static_cast<UINT>(deadline_interval_), nullptr);
}

void TDorvWnd::DisarmDeadlineTimer() {
    deadline_interval_ = 0;
    KillTimer(hwnd(), kDeadlineTimer);
}

void TDorvWnd::WriteToLog(const std::string& line, bool with_connection) {
    app_.WriteToLog(with_connection ? &sck_ : nullptr, line);
}

// May be called from a worker thread: the line is then copied into a job for the main thread, so
// it can appear later than lines logged there directly.
void TDorvWnd::Log(const std::string& line) {
    fw::MainThreadQueue& queue = fw::main_thread_queue();
    if (!queue.is_main_thread()) {
        queue.post([this, line] { WriteToLog(line); });
        return;
    }
    WriteToLog(line);
}

void TDorvWnd::BringAppToFront() {
    // Hidden means in the tray here, and a hidden window has to be shown before it can come to the
    // front.
    if (!visible()) restore_from_tray();
    SetForegroundWindow(hwnd());
}

// The shared entry for menus, shortcuts, buttons and other windows. Start, Stop and Options test
// states_ themselves, because callers such as RunOptionsCommand do not pass through a greyed menu
// entry or button.
void TDorvWnd::command(int id) {
    if (!parts_) return;
    const shell::DorvParts& parts = *parts_;
    switch (id) {
        case kItmStart:
            if (!states_.start) return;
            parts.download.Start();
            UpdateControls();
            break;
        case kItmStop:
            if (!states_.stop) return;
            parts.download.Stop();
            // Stopping can leave changed load dates behind, so the lines are rebuilt before the
            // controls.
            FillOptionsGrid();
            UpdateControls();
            break;
        case kItmFastDownload: parts.fast_download.Start(); break;
        case kItmQuotes:
            // A toggle: the flag turns first, and the tick and the window follow it.
            // RestoreQuoteAndNewsWindows relies on this.
            quotes_checked_ = !quotes_checked_;
            CheckMenuItem(menu_, kItmQuotes, MF_BYCOMMAND | (quotes_checked_ ? MF_CHECKED : MF_UNCHECKED));
            parts.quotes.ShowQuoteWindow(quotes_checked_);
            break;
        case kItmNews:
            news_checked_ = !news_checked_;
            CheckMenuItem(menu_, kItmNews, MF_BYCOMMAND | (news_checked_ ? MF_CHECKED : MF_UNCHECKED));
            parts.news.ShowNewsWindow(news_checked_);
            break;
        case kItpOAutomatic:
        case kItpOManual: parts.exports.OmegaExportCommand(id == kItpOAutomatic); break;
        case kItmCounters:
            if (stat_) {
                stat_->SetTimerEnabled(true);
                // One tick is run by hand so the counters are worked out before the window shows,
                // not an interval later.
                stat_->TmrStatTimer();
                stat_->show_form();
            }
            break;
        case kItmViewClients: parts.quotes.ViewFeedClients(); break;
        case kItmOptions:
            if (!states_.options) return;
            // Unsaved changes are written before the dialog opens on the settings.
            if (parts.settings.SettingsChanged()) parts.settings.SaveSettings();
            parts.settings.ShowOptionsDialog();
            FillOptionsGrid();
            UpdateControls();
            break;
        case kItmClose: ItmCloseClick(); break;
        case kItmContents: {
            // What opens the help starts in the program's folder.
            const std::wstring folder = program_folder();
            ShellExecuteW(hwnd(), nullptr, widen(kHelpAddress).c_str(), nullptr,
                          folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
            break;
        }
        case kItmAbout:
            if (about_) {
                about_->Caption = text();
                about_->show_modal(hwnd());
            }
            break;
        default: break;
    }
}

// The news window's Options is this window's command, with its steps before and after.
void TDorvWnd::RunOptionsCommand(shell::SettingsPart&) { command(kItmOptions); }

bool TDorvWnd::take_shortcut(const MSG& key) {
    // TranslateAcceleratorW wants a pointer to a changeable message, hence the copy. True means
    // the key was used: its command has already been run by this window, and the caller should not
    // pass the key on.
    MSG copy = key;
    return accelerators_ && TranslateAcceleratorW(hwnd(), accelerators_, &copy) != 0;
}

void TDorvWnd::show_log_menu(int x, int y) {
    EnableMenuItem(MnuLog.handle(), 3, MF_BYPOSITION | (EdtMessages.selection_length() > 0 ? MF_ENABLED : MF_GRAYED));
    MnuLog.popup(hwnd(), x, y);
}

void TDorvWnd::tray_icon(bool shown) {
    // Asking for the state the icon already has does nothing, so callers need not keep track of
    // it.
    if (shown == tray_.shown() || !exists()) return;
    if (shown) tray_.show(hwnd(), kTrayMessage, "ZYR Dorv");
    else tray_.hide();
}

void TDorvWnd::minimise_to_tray() {
    // The quote and news windows go with the main window and come back with it.
    if (parts_) {
        // A failure in these windows must not keep the main one from going to the tray. The
        // checked flags stay as they are, so the way back knows which windows to show again.
        try {
            if (quotes_checked_) parts_->quotes.ShowQuoteWindow(false);
            if (news_checked_) parts_->news.ShowNewsWindow(false);
        } catch (...) {
        }
    }
    // The icon comes before the hiding, so there is a way back to the window at each moment.
    tray_icon(true);
    show(false);
}

void TDorvWnd::restore_from_tray() {
    // Minimising left the window both iconic and hidden; SW_RESTORE ends the first, and the icon
    // goes once the window is back.
    ShowWindow(hwnd(), SW_RESTORE);
    show(true);
    tray_icon(false);
}

LRESULT TDorvWnd::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The number of a registered message is known only at run time, so it cannot be a case label
    // below. Zero means the registration failed.
    if (disable_auto_close_msg_ != 0 && message == disable_auto_close_msg_) {
        if (lifecycle_) lifecycle_->DisableAutoCloseReceived();
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            // Menu picks and shortcuts come with lparam 0; a control's notification carries its
            // window there and goes on to the base class.
            if (lparam == 0) {
                command(LOWORD(wparam));
                return 0;
            }
            break;
        case WM_TIMER:
            if (wparam == kScheduleTimer) {
                // A tick that finds no parts to serve stops its own timer.
                if (parts_) parts_->download.ScheduleTick();
                else DisarmScheduleTimer();
                return 0;
            }
            if (wparam == kDeadlineTimer) {
                if (parts_) parts_->download.DeadlineTick();
                else DisarmDeadlineTimer();
                return 0;
            }
            break;
        case WM_SIZE: {
            const LRESULT r = Form::handle_message(message, wparam, lparam);
            // A minimised window has no client height: layout would clamp the log to 30 pixels and
            // the user's height would be lost.
            if (wparam != SIZE_MINIMIZED) layout();
            return r;
        }
        case WM_SYSCOMMAND: {
            const LRESULT r = Form::handle_message(message, wparam, lparam);
            // Windows uses the low four bits of the command itself, so they are masked off before
            // comparing. The base class has already minimised the window when it is hidden.
            if ((wparam & 0xFFF0) == SC_MINIMIZE) minimise_to_tray();
            return r;
        }
        case kTrayMessage:
            if (lparam == WM_LBUTTONDBLCLK) {
                restore_from_tray();
                if (parts_) {
                    try {
                        if (quotes_checked_) parts_->quotes.ShowQuoteWindow(true);
                        if (news_checked_) parts_->news.ShowNewsWindow(true);
                    } catch (...) {
                    }
                }
                SetForegroundWindow(hwnd());
            }
            return 0;
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wparam) == EdtMessages.hwnd()) {
                show_log_menu(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
                return 0;
            }
            break;
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wparam) == RxSplitter1.hwnd()) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
                return TRUE;
            }
            break;
        case WM_PARENTNOTIFY:
            // The splitter is a child window and gets the press itself; its parent learns of it
            // through this message, with the point in its own client coordinates. The capture then
            // sends the moves here even when the mouse leaves the thin strip.
            if (LOWORD(wparam) == WM_LBUTTONDOWN) {
                POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                RECT r = RxSplitter1.bounds();
                if (PtInRect(&r, p)) {
                    splitter_drag_ = p.y;
                    SetCapture(hwnd());
                }
            }
            break;
        case WM_MOUSEMOVE:
            if (splitter_drag_ >= 0) {
                // The log reaches from the mouse down to the bottom dock: with a client height of
                // 361, no bottom dock and the mouse at 250 it becomes 111 high. layout brings
                // values out of range back in.
                msg_height_ = client_height() - Dock973.bar_height() - GET_Y_LPARAM(lparam);
                layout();
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (splitter_drag_ >= 0) {
                // Only the sign of splitter_drag_ is used: -1 means no drag is going on.
                splitter_drag_ = -1;
                ReleaseCapture();
                return 0;
            }
            break;
        default: break;
    }
    return Form::handle_message(message, wparam, lparam);
}

bool TDorvWnd::can_close() { return !lifecycle_ || lifecycle_->CloseQuery(); }

fw::win32::Form::CloseAction TDorvWnd::on_close(CloseAction action) {
    // Saved while the window still exists, since its position and the tool bar's band are read
    // from it.
    save_placement();
    return action;
}

void TDorvWnd::on_show() {
    if (!placement_restored_) {
        // Set before the call, because restoring can show the window maximised and so come back
        // here. Later shows, such as a return from the tray, keep the current placement.
        placement_restored_ = true;
        restore_placement();
    }
    if (lifecycle_) lifecycle_->FormShow();
}

void TDorvWnd::restore_placement() {
    FormStorage1.RestoreFormPlacement(hwnd(), kMinWidth, kMinHeight);
    // The tool bar is the only band of its dock, so the row and position it can take there
    // are the first ones.
    const shell::ToolbarPlace stored = shell::LoadToolbarPlace(fw::registry(), FormStorage1.Key());
    DockToolbar(shell::ClampToolbarPlace(stored, 0, client_width(), kToolbarMinWidth).dock);
    if (std::optional<std::uint32_t> height = FormStorage1.ReadInteger(kMsgHeightSetting)) {
        // Capped before the cast, so a huge stored number cannot turn negative; layout then fits
        // it to the window.
        msg_height_ = static_cast<int>(std::min<std::uint32_t>(*height, 10000));
        layout();
    }
    if (std::optional<bool> enabled = FormStorage1.ReadBool(kQuotesEnabledSetting))
        set_menu_enabled(kItmQuotes, *enabled);
    // Sets flags and ticks only. The windows themselves are opened later by
    // RestoreQuoteAndNewsWindows. Without a stored value the flag keeps its present state.
    const auto check = [this](int id, bool& checked, const char* setting) {
        if (std::optional<bool> stored = FormStorage1.ReadBool(setting)) checked = *stored;
        CheckMenuItem(menu_, static_cast<UINT>(id), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    };
    check(kItmQuotes, quotes_checked_, kQuotesCheckedSetting);
    check(kItmNews, news_checked_, kNewsCheckedSetting);
    // Comes last, so the maximised window is laid out with the restored dock and log height.
    FormStorage1.ShowMaximizedIfStored(hwnd());
}

void TDorvWnd::save_placement() {
    FormStorage1.SaveFormPlacement(hwnd());
    shell::SaveToolbarPlace(fw::registry(), FormStorage1.Key(), CurrentToolbarPlace());
    FormStorage1.WriteInteger(kMsgHeightSetting, static_cast<std::uint32_t>(std::max(0, msg_height_)));
    // The enabled state has no member of its own, so it is read back from the menu.
    FormStorage1.WriteBool(kQuotesEnabledSetting,
                           menu_ && (GetMenuState(menu_, kItmQuotes, MF_BYCOMMAND) & MF_GRAYED) == 0);
    FormStorage1.WriteBool(kQuotesCheckedSetting, quotes_checked_);
    FormStorage1.WriteBool(kNewsCheckedSetting, news_checked_);
}

fw::win32::ReBar& TDorvWnd::dock(shell::ToolbarDock which) {
    return which == shell::ToolbarDock::Bottom ? Dock973 : Dock971;
}

shell::ToolbarPlace TDorvWnd::CurrentToolbarPlace() {
    fw::win32::ReBar& holder = dock(toolbar_dock_);
    const int band = holder.band_index(kToolbarBand);
    // A dock without the band gives row and position 0.
    if (band < 0) return {toolbar_dock_, 0, 0};
    return {toolbar_dock_, holder.band_row(band), holder.band_pos(band)};
}

void TDorvWnd::DockToolbar(shell::ToolbarDock which) {
    fw::win32::ReBar& to = dock(which);
    // When the wanted dock already holds the tool bar, only the layout is done again. Otherwise it
    // leaves the old dock before entering the new one, and toolbar_dock_ must still name the old
    // dock at that moment.
    if (to.band_index(kToolbarBand) < 0) {
        dock(toolbar_dock_).remove_band(kToolbarBand, hwnd());
        to.insert_band({Toolbar971.hwnd(), kToolbarBand, kToolbarMinWidth, kToolbarHeight});
    }
    toolbar_dock_ = which;
    layout();
}

void TDorvWnd::ToolbarDropped(fw::win32::ReBar& from, POINT drop) {
    // The drop point comes in the dock's coordinates, while the choice between top and bottom is
    // made by its height in the main window.
    MapWindowPoints(from.hwnd(), hwnd(), &drop, 1);
    DockToolbar(shell::DockForDrop(toolbar_dock_, drop.y, client_height()));
}

void TDorvWnd::on_activate() {
    // Windows made at start-up can activate the main window before its first show; its
    // first activation is the one that follows the show.
    if (!IsWindowVisible(hwnd())) return;
    if (lifecycle_) lifecycle_->FormActivate();
}

// ---- Start-up and shutdown steps ------------------------------------------------------

void TDorvWnd::ShowSplash() {
    if (splash_) {
        splash_->show_form();
        // Lets the splash paint itself now, before the start-up steps that follow keep the thread
        // busy.
        fw::win32::process_messages();
    }
}

void TDorvWnd::CloseSplash() {
    if (splash_) splash_->show(false);
}

void TDorvWnd::SetUpGrid() {
    for (int c = 0; c < 6; ++c) GrdOptionsS.set_column_width(c, shell::kGridColumnWidths[c]);
    FillOptionsGrid();
    SetCurrentItem("");
    PnlGrdResize();
}

// Feeds std::rand, from which DorvQuotes::TopFirst takes its draws.
void TDorvWnd::SeedRandom() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void TDorvWnd::RestoreQuoteAndNewsWindows() {
    if (quotes_checked_) {
        // command() toggles, so a restored tick is cleared first: true becomes false here, and the
        // command turns it back to true and opens the window. The parts must be wired by then, or
        // the flag would stay false.
        quotes_checked_ = false;
        command(kItmQuotes);
    }
    if (news_checked_) {
        news_checked_ = false;
        command(kItmNews);
    }
}

// Told after the quote window has closed on its own, so only the flag and the tick follow; running
// the command would toggle the window again.
void TDorvWnd::QuoteWindowClosed() {
    quotes_checked_ = false;
    CheckMenuItem(menu_, kItmQuotes, MF_BYCOMMAND | MF_UNCHECKED);
}

void TDorvWnd::NewsWindowClosed() {
    news_checked_ = false;
    CheckMenuItem(menu_, kItmNews, MF_BYCOMMAND | MF_UNCHECKED);
}

void TDorvWnd::RefreshControls() {
    UpdateControls();
    PnlGrdResize();
}

bool TDorvWnd::ConfirmClose() {
    // The window may be in the tray, and the question should not come up without it.
    BringAppToFront();
    return fw::show_message("Are you sure you want to close ZYR Dorv?", fw::MessageIcon::Question,
                            fw::MessageButtons::YesNo) == fw::MessageAnswer::Yes;
}

void TDorvWnd::RestoreLocale() { fw::set_user_format_settings(saved_formats_); }

void TDorvWnd::ShowTerminateWindow(bool shown) {
    if (!terminate_) return;
    if (shown) terminate_->show_form();
    else terminate_->show(false);
}

void TDorvWnd::WaitKeepingMessages(int milliseconds) { WaitServingMessages(milliseconds); }

void TDorvWnd::DisableTimers() {
    // No schedule or deadline tick may start work once the shutdown is under way.
    DisarmScheduleTimer();
    DisarmDeadlineTimer();
    if (stat_) stat_->SetTimerEnabled(false);
}

void TDorvWnd::Logout() { sck_.Logout(false, true, true, true); }

void TDorvWnd::DisableApplication() { app_.Enabled = false; }

void TDorvWnd::CloseHiddenMainForm() {
    tray_icon(false);
    // Closing the hidden form ends the program through its on_close; without that form the end is
    // asked for directly.
    if (yat_main_) yat_main_->close();
    else fw::win32::end_program(0);
}

void TDorvWnd::ReportFailure(std::exception_ptr failure) { fw::win32::report_handler_failure(failure); }

}  // namespace shell::win32
