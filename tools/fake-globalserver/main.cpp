// A stand-in for GlobalServer's windows, for the converter's tests: the main window with
// its filter box and menus, the Import Data and Delete Data wizards with their pages,
// a file dialog with its error box, the progress windows and the closing message, all
// with the classes and captions the converter looks for. Every message the converter
// sends or posts to one of these windows is appended to a log file, one line each:
//   <window> <message> <wparam> <lparam in hex>
//
// fake-globalserver.exe --log FILE [--russian] [--fail STEP]
//   STEP: no-import-wizard   the menu keys open nothing
//         stuck-progress     progress windows never go
//         no-delete-progress the deletion shows no progress window
//         no-closing-message no closing message after an import or a deletion
// The window texts are Unicode; the converter reads them through the W functions.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

// Set once by parse_options before a window exists. The fail text is compared with fixed step
// names where each step happens, so an unknown name changes nothing.
struct Options {
    std::wstring log;
    bool russian = false;
    std::wstring fail;
} options;

// Stays null without --log or when the file cannot be opened; log_message and note then do
// nothing.
FILE* log_file = nullptr;
HWND main_window = nullptr, import_wizard = nullptr, import_page = nullptr, file_dialog = nullptr,
     file_box = nullptr, delete_wizard = nullptr;
// The name each window has in the log. Entries go when the window is destroyed, because the system
// can reuse a handle; a window without an entry is logged as "?".
std::map<HWND, std::string> names;
// The window procedure each control had before control_proc took its place; control_proc needs it
// to pass messages on.
std::map<HWND, WNDPROC> original_procs;
// Letters typed into the main window since the last recognized sequence.
std::string main_keys;
// Counts presses of Next in the current import wizard, since only the first one starts the reading
// step.
int import_next = 0;

constexpr UINT_PTR kTimerBase = 100;
const wchar_t* kFrameClass = L"FakeGsFrame";

// Also serves as the filter of the log: a message without a name here is not written.
std::string message_name(UINT message) {
    switch (message) {
        case WM_COMMAND: return "WM_COMMAND";
        case WM_CLOSE: return "WM_CLOSE";
        case WM_KEYDOWN: return "WM_KEYDOWN";
        case WM_KEYUP: return "WM_KEYUP";
        case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
        case WM_SYSKEYUP: return "WM_SYSKEYUP";
        case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
        case WM_ACTIVATE: return "WM_ACTIVATE";
        case WM_SETTEXT: return "WM_SETTEXT";
        case EM_SETMODIFY: return "EM_SETMODIFY";
        case BM_SETCHECK: return "BM_SETCHECK";
        case CB_SETCURSEL: return "CB_SETCURSEL";
        case WM_NEXTDLGCTL: return "WM_NEXTDLGCTL";
        default: return {};
    }
}

void log_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    std::string name = message_name(message);
    if (name.empty() || !log_file) return;
    auto it = names.find(hwnd);
    std::string window = it != names.end() ? it->second : "?";
    // WM_ACTIVATE also comes from the system; only the converter's "active" is logged.
    if (message == WM_ACTIVATE && hwnd != main_window) return;
    std::string extra;
    // For a new caption the text itself is logged in place of the hex parameter, which would be
    // just an address. A line then looks like "file-box WM_SETTEXT 0 C:\data\eur".
    if (message == WM_SETTEXT && lparam) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lparam);
        // The size includes the closing zero, so the string is made one shorter and the zero lands
        // on its own terminator: "OK" needs 3 bytes and gives a string of 2. A failed conversion
        // gives size 0 and an empty text.
        int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? static_cast<size_t>(size - 1) : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
        extra = " " + utf8;
        std::fprintf(log_file, "%s %s %llu%s\n", window.c_str(), name.c_str(),
                     static_cast<unsigned long long>(wparam), extra.c_str());
    } else {
        // The parameter's bits as the message carries them, not widened with its sign.
        std::fprintf(log_file, "%s %s %llu %llx\n", window.c_str(), name.c_str(),
                     static_cast<unsigned long long>(wparam),
                     static_cast<unsigned long long>(static_cast<ULONG_PTR>(lparam)));
    }
    // Flushed after each line so that another process can follow the log while this program runs.
    std::fflush(log_file);
}

// Marks the program's own events with "# ", which keeps them apart from the lines for received
// messages.
void note(const std::string& line) {
    if (!log_file) return;
    std::fprintf(log_file, "# %s\n", line.c_str());
    std::fflush(log_file);
}

// Stands in front of a standard control's own procedure: it logs the message and then lets the
// control behave as usual.
LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    log_message(hwnd, message, wparam, lparam);
    // Read before the cleanup below, since WM_NCDESTROY still has to reach the control after its
    // entry has been erased.
    WNDPROC original = original_procs[hwnd];
    if (message == WM_NCDESTROY) {
        names.erase(hwnd);
        original_procs.erase(hwnd);
    }
    return CallWindowProcW(original, hwnd, message, wparam, lparam);
}

// Creates a child control and redirects its messages through control_proc. The redirection comes
// after creation, so messages sent while the control is being created are not logged. The id is
// what its parent later receives in WM_COMMAND.
HWND control(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, HWND parent,
             int id, const std::string& name) {
    HWND hwnd = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    // The name goes in before the procedure is swapped, so the first message that can be logged
    // already finds it.
    names[hwnd] = name;
    original_procs[hwnd] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control_proc)));
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return hwnd;
}

// With a parent it makes a child page at the parent's corner, without one a separate popup with a
// caption at 200,150. Both use the same window class, so frame_proc tells them apart by handle.
HWND frame(const wchar_t* caption, int w, int h, const std::string& name, HWND parent = nullptr) {
    DWORD style = parent ? (WS_CHILD | WS_VISIBLE | DS_CONTROL | WS_TABSTOP * 0)
                         : (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    DWORD ex = parent ? WS_EX_CONTROLPARENT : WS_EX_DLGMODALFRAME;
    HWND hwnd = CreateWindowExW(ex, kFrameClass, caption, style, parent ? 0 : 200, parent ? 0 : 150, w, h, parent,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    names[hwnd] = name;
    return hwnd;
}

// Calls for a delayed step. Windows timers repeat, so on_timer kills each one as it fires.
void after(HWND hwnd, UINT_PTR id, UINT ms) { SetTimer(hwnd, id, ms, nullptr); }

// Accepts the path as typed or with ".omz" added, so "C:\data\eur" is found when only
// "C:\data\eur.omz" exists. Directories do not count.
bool file_exists(const std::wstring& path) {
    for (const std::wstring& candidate : {path, path + L".omz"}) {
        DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    return false;
}

const wchar_t* next_caption() { return options.russian ? L"Далее >" : L"&Next >"; }
const wchar_t* finish_caption() { return options.russian ? L"Готово" : L"Finish"; }

// Both wizards use the same button ids; on_frame_command tells them apart by the window that
// receives the command.
void wizard_buttons(HWND wizard) {
    control(L"Button", L"< &Back", WS_TABSTOP, 150, 300, 75, 23, wizard, 12323, "back");
    control(L"Button", next_caption(), WS_TABSTOP, 230, 300, 75, 23, wizard, 12324, "next");
    control(L"Button", finish_caption(), WS_TABSTOP, 310, 300, 75, 23, wizard, 12325, "finish");
    control(L"Button", L"Cancel", WS_TABSTOP, 390, 300, 75, 23, wizard, IDCANCEL, "cancel");
}

// The list and the Browse button sit on the inner page and report to it, while the Back, Next,
// Finish and Cancel buttons report to the wizard itself. Commands therefore arrive at two
// different windows.
void open_import_wizard() {
    if (options.fail == L"no-import-wizard") return;
    import_wizard = frame(L"Import Data", 480, 360, "import-wizard");
    import_page = frame(L"Import Data", 470, 290, "import-page", import_wizard);
    control(L"Static", L"Files to import:", 0, 10, 10, 200, 16, import_page, 0, "files-label");
    control(L"ListBox", L"", WS_BORDER, 10, 30, 340, 120, import_page, 5100, "files");
    control(L"Button", L"&Browse...", WS_TABSTOP, 360, 30, 90, 23, import_page, 5109, "browse");
    wizard_buttons(import_wizard);
    import_next = 0;
}

void open_file_dialog() {
    file_dialog = frame(options.russian ? L"Открытие файла" : L"Open", 420, 140, "file-dialog");
    control(L"Static", L"File name:", 0, 10, 20, 80, 16, file_dialog, 0, "file-label");
    // Kept in a global because the text is read later, when Open is pressed.
    file_box = control(L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 90, 18, 300, 22, file_dialog, 1148,
                       "file-box");
    control(L"Button", options.russian ? L"&Открыть" : L"&Open", WS_TABSTOP, 230, 60, 75, 23, file_dialog, IDOK,
            "open");
    control(L"Button", L"Cancel", WS_TABSTOP, 315, 60, 75, 23, file_dialog, IDCANCEL, "dialog-cancel");
}

// Adds the choices to the page that is already open. They exist only after the reading step, so
// whoever drives the wizard has to wait for them.
void show_symbol_choice() {
    control(L"Button", L"Show:", BS_GROUPBOX, 10, 160, 440, 110, import_page, 5350, "show-group");
    control(L"Button", L"Symbols matching those in Portfolio", BS_AUTORADIOBUTTON, 20, 180, 400, 20, import_page,
            5353, "in-portfolio");
    control(L"Button", L"Symbols matching those selected in Portfolio", BS_AUTORADIOBUTTON, 20, 205, 400, 20,
            import_page, 5354, "selected-portfolio");
    control(L"Button", L"All Symbols", BS_AUTORADIOBUTTON, 20, 230, 400, 20, import_page, 5355, "all-symbols");
}

// Timer ids counted up from 100, one for each delayed step. All of these timers run on the main
// window, so equal ids would replace each other.
enum Timers : UINT_PTR { OpenFileDialog = kTimerBase, ReadingDone, ImportDone, DeletingDone, OpenDelete, Message };
HWND progress_window = nullptr;

// Shows the window and plans its end after 300 ms. The timer belongs to the main window, and
// on_timer then closes the progress window and carries on. With stuck-progress no timer is set, so
// the window stays and the following step does not come.
void show_progress(const wchar_t* caption, const std::string& name, UINT_PTR done_timer) {
    progress_window = frame(caption, 300, 100, name);
    if (options.fail == L"stuck-progress") return;
    after(main_window, done_timer, 300);
}

void show_closing_message() {
    if (options.fail == L"no-closing-message") return;
    HWND box = frame(L"GlobalServer", 260, 120, "message");
    control(L"Static", L"Done.", 0, 20, 20, 200, 16, box, 0, "message-text");
    control(L"Button", L"OK", WS_TABSTOP, 90, 50, 75, 23, box, IDOK, "message-ok");
}

void open_delete_wizard() {
    delete_wizard = frame(L"Delete Data", 480, 360, "delete-wizard");
    HWND page = frame(L"Export Data", 470, 290, "export-page", delete_wizard);
    const char* field_names[] = {"from-date", "to-date", "from-time", "to-time"};
    // Lays the four fields out in two rows: dates at y 20, times at y 60, with x at 10 and 210.
    // Their ids run from 5200 to 5203.
    for (int i = 0; i < 4; ++i)
        control(L"Edit", L"", WS_BORDER | WS_TABSTOP, 10 + (i % 2) * 200, 20 + (i / 2) * 40, 150, 22, page, 5200 + i,
                field_names[i]);
    wizard_buttons(delete_wizard);
}

// Recognizes menu commands by the last letters typed: F I V opens the import wizard, E A selects
// all symbols and F D opens the delete wizard. Comparing only the tail means stray earlier keys do
// no harm, and clearing after a match keeps its letters out of the next one.
void on_main_key(WPARAM key) {
    // For letter keys the key code equals the capital letter, so it can be stored as a character.
    main_keys += static_cast<char>(key);
    auto ends = [](const std::string& s, const char* tail) {
        size_t n = std::strlen(tail);
        return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    };
    if (ends(main_keys, "FIV")) {
        main_keys.clear();
        open_import_wizard();
    } else if (ends(main_keys, "EA")) {
        main_keys.clear();
        note("all symbols selected");
    } else if (ends(main_keys, "FD")) {
        main_keys.clear();
        after(main_window, OpenDelete, 200);
    }
}

void on_frame_command(HWND hwnd, int id) {
    if (hwnd == import_page && id == 5109) {
        // The dialog opens from a timer, so this command returns first and the sender has to wait
        // for the window to appear.
        after(main_window, OpenFileDialog, 100);
    } else if (hwnd == file_dialog && id == IDOK) {
        wchar_t text[MAX_PATH] = {};
        GetWindowTextW(file_box, text, MAX_PATH);
        // A found file goes into the page's list as it was typed, without the added extension, and
        // the dialog closes. Otherwise an error box appears and the dialog stays open behind it.
        if (file_exists(text)) {
            HWND list = GetDlgItem(import_page, 5100);
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            DestroyWindow(file_dialog);
            file_dialog = nullptr;
        } else {
            HWND box = frame(options.russian ? L"Открыть" : L"Open", 300, 120, "error-box");
            control(L"Static", L"File not found.", 0, 20, 20, 240, 16, box, 0, "error-text");
        }
    } else if (hwnd == import_wizard && id == 12324) {
        // The first Next starts the reading of symbols; later ones are counted but do nothing
        // more.
        if (++import_next == 1) show_progress(L"Reading available symbols", "reading", ReadingDone);
    } else if (hwnd == import_wizard && id == 12325) {
        show_progress(L"Importing Server 4.0 Format", "importing", ImportDone);
    } else if (hwnd == delete_wizard && id == 12325) {
        // Here the deletion still ends after the same 300 ms, only without a window to show it.
        if (options.fail == L"no-delete-progress")
            after(main_window, DeletingDone, 300);
        else
            show_progress(L"Deleting data", "deleting", DeletingDone);
    } else if (id == IDOK || id == IDCANCEL) {
        // Handles OK and Cancel for the remaining popups, such as the closing message or a
        // cancelled wizard. Inner pages have a parent and are left alone, as is the main window,
        // whose end would stop the program.
        if (GetParent(hwnd) == nullptr && hwnd != main_window) DestroyWindow(hwnd);
    }
}

void on_timer(UINT_PTR id) {
    // Stopped first, since it would otherwise fire again and repeat the step.
    KillTimer(main_window, id);
    switch (id) {
        case OpenFileDialog: open_file_dialog(); break;
        case ReadingDone:
            DestroyWindow(progress_window);
            show_symbol_choice();
            break;
        case ImportDone:
            // The order matters to an observer: progress window and wizard are gone before the
            // closing message appears.
            DestroyWindow(progress_window);
            DestroyWindow(import_wizard);
            import_wizard = nullptr;
            show_closing_message();
            break;
        case DeletingDone:
            // In this mode no progress window was opened for the deletion, so the variable may
            // still hold the handle of an earlier one.
            if (options.fail != L"no-delete-progress") DestroyWindow(progress_window);
            DestroyWindow(delete_wizard);
            delete_wizard = nullptr;
            show_closing_message();
            break;
        case OpenDelete: open_delete_wizard(); break;
        default: break;
    }
}

// Serves the main window and all the frames. It logs first, so a message is on record before its
// effects, such as windows opening or closing, add lines of their own.
LRESULT CALLBACK frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    log_message(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_COMMAND:
            // Commands posted by the converter carry the button's handle; buttons
            // clicked here send the same.
            on_frame_command(hwnd, LOWORD(wparam));
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (hwnd == main_window && wparam != VK_MENU) on_main_key(wparam);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
            return 0;  // no menu loop: the keys above are all the menus do here
        case WM_TIMER:
            on_timer(wparam);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (hwnd == main_window) PostQuitMessage(0);
            // Clears the handles however the window was closed, by a command, a timer or WM_CLOSE,
            // so that later comparisons do not match a window that is gone.
            if (hwnd == import_wizard) import_wizard = nullptr;
            if (hwnd == delete_wizard) delete_wizard = nullptr;
            if (hwnd == file_dialog) file_dialog = nullptr;
            return 0;
        case WM_NCDESTROY:
            // The last message a window gets, so earlier ones during its destruction are still
            // logged by name. It goes on to the default procedure, which releases the window's
            // internal data.
            names.erase(hwnd);
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SYSCOMMAND) {
        log_message(hwnd, message, wparam, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return frame_proc(hwnd, message, wparam, lparam);
}

// Options with a value need a following argument and step over it, so a value that looks like an
// option is not read as one. A last "--log" or "--fail" without a value is ignored, as are unknown
// arguments.
void parse_options() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--log" && i + 1 < argc) options.log = argv[++i];
        else if (arg == L"--russian") options.russian = true;
        else if (arg == L"--fail" && i + 1 < argc) options.fail = argv[++i];
    }
    LocalFree(argv);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    parse_options();
    // Opened for appending, so the lines of several runs collect in one file.
    if (!options.log.empty()) log_file = _wfopen(options.log.c_str(), L"a");

    WNDCLASSW frame_class{};
    frame_class.lpfnWndProc = frame_proc;
    frame_class.hInstance = instance;
    frame_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    frame_class.lpszClassName = kFrameClass;
    RegisterClassW(&frame_class);
    // The main window differs only in its procedure and class name; the rest is copied from the
    // frame class.
    WNDCLASSW main_class = frame_class;
    main_class.lpfnWndProc = main_proc;
    main_class.lpszClassName = L"OmegaResearchGlobalServer";
    RegisterClassW(&main_class);

    HMENU menu = CreateMenu(), file = CreatePopupMenu(), edit = CreatePopupMenu();
    // These entries are there to be seen; the work is started by the keys in on_main_key. Ids 1
    // and 2 equal IDOK and IDCANCEL, which is harmless because on_frame_command does not close the
    // main window for them.
    AppendMenuW(file, MF_STRING, 1, L"&Import Data...\tV");
    AppendMenuW(file, MF_STRING, 2, L"&Delete Data...");
    AppendMenuW(edit, MF_STRING, 3, L"Select &All");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), L"&Edit");

    main_window = CreateWindowExW(0, L"OmegaResearchGlobalServer", L"GlobalServer", WS_OVERLAPPEDWINDOW, 40, 40, 520,
                                  300, nullptr, menu, instance, nullptr);
    names[main_window] = "main";
    // The filter sits on a panel inside the main window, so it is found two levels down and not
    // among the main window's direct children.
    HWND panel = frame(L"", 500, 40, "panel", main_window);
    control(L"Static", L"Filter:", 0, 10, 10, 40, 16, panel, 0, "filter-label");
    HWND filter = control(L"ComboBox", L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 55, 6, 150, 120, panel, 1000,
                          "filter");
    // The order gives the index seen in a logged CB_SETCURSEL: 0 is "All symbols" and 1 is
    // "Forex".
    SendMessageW(filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"All symbols"));
    SendMessageW(filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Forex"));
    ShowWindow(main_window, show);
    // Written once the main window and its filter exist, so it can serve as the sign that messages
    // may be sent.
    note("ready");

    MSG msg;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    note("closed");
    if (log_file) std::fclose(log_file);
    return 0;
}
