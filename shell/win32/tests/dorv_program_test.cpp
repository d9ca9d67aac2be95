// Dorv.exe as a user meets it: started as a program of its own, looked at and driven
// through the window API (windows, message boxes, window messages).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "shell/pass_wiring.h"

#include "program_driver.h"

namespace {

// A right button click on a window as a person makes it: the button's press and release at
// a point of its client area (the release asks for the context menu).
void right_click(HWND window, LPARAM point) {
    PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, point);
    PostMessageW(window, WM_RBUTTONUP, 0, point);
}

using namespace program_driver;

// A start whose File > News opens the news window. A run that closed with the news window
// open stores it checked, and the next start brings it back by itself: File > News would
// then close it, and a test waiting for it could only catch it shown for a moment.
void news_window_not_stored_open() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Kavro\\Dorv 3.0\\TDorvWnd", L"ItmNews.Checked");
}

TEST(DorvProgram, TheHiddenFormShowsTheMainWindowAndASecondInstanceIsRefused) {
    ProgramRun first;
    ASSERT_TRUE(first.started());
    HWND hidden = nullptr;
    ASSERT_TRUE(wait_for([&] { return (hidden = first.window(L"TFrmYatMain")) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(hidden)) << "the application's main form stays hidden";
    // The caption is read by a message to the program, which a busy first show can delay
    // past one read's time-out: read again until it answers.
    EXPECT_TRUE(wait_for([&] { return text_of(hidden) == "YatMain"; })) << text_of(hidden);
    HWND main_window = first.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(text_of(main_window), "Dorv");

    ProgramRun second;
    ASSERT_TRUE(second.started());
    HWND refusal = nullptr;
    ASSERT_TRUE(wait_for([&] { return (refusal = second.box()) != nullptr; }));
    EXPECT_EQ(box_text(refusal), "You can run only one instance of this program.");
    EXPECT_EQ(second.window(L"TDorvWnd"), nullptr) << "no form is made";
    press(refusal, "OK");
    EXPECT_TRUE(second.ended(kProgramWaitMs));
    EXPECT_TRUE(IsWindow(main_window));
}

TEST(DorvProgram, TheCloseQuestionDecidesAndTheStubsRequestSkipsIt) {
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
        press(box, "No");
        EXPECT_FALSE(run.ended(1500)) << "No keeps the program running";
        EXPECT_TRUE(IsWindowVisible(main_window));

        PostMessageW(main_window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        press(box, "Yes");
        EXPECT_TRUE(run.ended(kProgramWaitMs));
    }
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        SendMessageW(main_window, RegisterWindowMessageW(L"DorvDisableAutoClose"), 0, 0);
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run.ended(kProgramWaitMs)) << "closes without a question";
        EXPECT_EQ(run.box(), nullptr);
    }
}

// The log's height: the height of the main window's log control.
int log_height(HWND main_window) {
    for (HWND child : children(main_window))
        if (class_of(child) == "Edit") {
            RECT r;
            GetWindowRect(child, &r);
            return r.bottom - r.top;
        }
    return -1;
}

// Drags the splitter above the log so that the log is `height` pixels high.
void drag_log_splitter(HWND main_window, int height) {
    RECT client;
    GetClientRect(main_window, &client);
    const int x = client.right / 2;
    const int splitter_middle = client.bottom - log_height(main_window) - 2;
    SendMessageW(main_window, WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(x, splitter_middle));
    SendMessageW(main_window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, client.bottom - height));
    SendMessageW(main_window, WM_LBUTTONUP, 0, MAKELPARAM(x, client.bottom - height));
}

TEST(DorvProgram, TheMainWindowsPlaceAndTheLogsHeightComeBackAtTheNextStart) {
    const wchar_t* key = L"Software\\Kavro\\Dorv 3.0\\TDorvWnd";
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    RECT placed{};
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        // Nothing stored: the log's own height, two lines of its font (at least the designed 30).
        const int own_height = log_height(main_window);
        EXPECT_GE(own_height, 30);
        EXPECT_LT(own_height, 60);
        SetWindowPos(main_window, nullptr, 140, 110, 520, 430, SWP_NOZORDER | SWP_NOACTIVATE);
        drag_log_splitter(main_window, 90);
        EXPECT_TRUE(wait_for([&] { return log_height(main_window) == 90; })) << log_height(main_window);
        GetWindowRect(main_window, &placed);
        EXPECT_EQ(placed.right - placed.left, 520);
        close_answering_yes(run, main_window);
    }
    EXPECT_EQ(stored_number(key, L"PnlMsg.Height"), 90u);
    EXPECT_EQ(stored_number(key, L"ItmNews.Checked"), 0u);
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        RECT r{};
        GetWindowRect(main_window, &r);
        EXPECT_TRUE(EqualRect(&r, &placed)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(log_height(main_window), 90);
        // Made smaller than the log and the grid's least height allow, the log gives way.
        SetWindowPos(main_window, nullptr, 0, 0, 400, 250, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        EXPECT_TRUE(wait_for([&] { return log_height(main_window) < 90; })) << log_height(main_window);
        close_answering_yes(run, main_window);
    }
    const std::optional<DWORD> shrunk = stored_number(key, L"PnlMsg.Height");
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_GE(*shrunk, 30u);
    EXPECT_LT(*shrunk, 90u);
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

// Help > Contents opens the help with the program's folder as the working folder, wherever
// the program was started from: the main window's F1 the help address, the news window's
// F1 the help document "zyrdorv.html" of the program's folder. For the test, the https
// handler and the .html files' handler of this Wine prefix are a command that writes the
// folder it starts in (the usual ones back after).
TEST(DorvProgram, HelpContentsOpensTheHelpFromTheProgramsFolder) {
    struct HandlerKept {
        const wchar_t* key;
        wchar_t usual[1024] = {};
        bool had = false;
        explicit HandlerKept(const wchar_t* key_path) : key(key_path) {
            DWORD size = sizeof usual;
            had = RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, usual, &size) == ERROR_SUCCESS;
        }
        ~HandlerKept() {
            if (had)
                RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, usual, DWORD((wcslen(usual) + 1) * sizeof(wchar_t)));
            else
                RegDeleteKeyValueW(HKEY_CLASSES_ROOT, key, nullptr);
        }
        void set(const std::wstring& value) const {
            ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, value.c_str(),
                                      DWORD((value.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
    };
    const HandlerKept https(L"https\\shell\\open\\command"), html_class(L".html"),
        html(L"DorvTestHtmlFile\\shell\\open\\command");
    // The help document beside the program, for the time of the test when it is not there.
    std::wstring program_folder = program_path();
    program_folder.resize(program_folder.find_last_of(L'\\'));
    const std::filesystem::path document = std::filesystem::path(program_folder + L"\\zyrdorv.html");
    struct DocumentKept {
        std::filesystem::path path;
        bool made = false;
        ~DocumentKept() {
            std::error_code ignored;
            if (made) std::filesystem::remove(path, ignored);
        }
    } kept{document, !std::filesystem::exists(document)};
    if (kept.made) std::ofstream(document) << "<html></html>";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring started_in = std::wstring(temp) + L"dorv-help-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(started_in.c_str(), nullptr));
    const std::wstring written = started_in + L"folder.txt";
    const std::wstring recorder = L"C:\\windows\\system32\\cmd.exe /c cd > \"" + written + L"\"";
    https.set(recorder);
    html_class.set(L"DorvTestHtmlFile");
    html.set(recorder);
    // F1, the shortcut of Help > Contents, in the main window and in the news window.
    for (const bool in_news : {false, true}) {
        SCOPED_TRACE(in_news ? "news window" : "main window");
        std::error_code gone;
        std::filesystem::remove(std::filesystem::path(written), gone);
        news_window_not_stored_open();
        ProgramRun run(L"", started_in);
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND pressed_in = main_window;
        if (in_news) {
            PostMessageW(main_window, WM_COMMAND, 105 /* File > News */, 0);
            ASSERT_TRUE(wait_for([&] {
                return (pressed_in = run.window(L"TFrmNews")) != nullptr && IsWindowVisible(pressed_in);
            }));
        }
        PostMessageW(pressed_in, WM_KEYDOWN, VK_F1, 0);
        std::string folder;
        EXPECT_TRUE(wait_for([&] {
            std::ifstream in{std::filesystem::path(written)};
            return std::getline(in, folder) && !folder.empty();
        }));
        while (!folder.empty() && (folder.back() == '\r' || folder.back() == ' ')) folder.pop_back();
        EXPECT_EQ(CompareStringOrdinal(widen(folder).c_str(), -1, program_folder.c_str(), -1, TRUE), CSTR_EQUAL)
            << folder << " for " << narrow(program_folder);
        // Closed first, so that the next start does not open it again.
        if (in_news) {
            PostMessageW(pressed_in, WM_CLOSE, 0, 0);
            EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(pressed_in); }));
        }
        close_answering_yes(run, main_window);
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(started_in), ignored);
}

// The main window's two docks (rebars along its top and bottom edges), and which of them
// holds the tool bar's band.
struct Docks {
    HWND top = nullptr, bottom = nullptr, holding = nullptr;
};

RECT rect_in_client(HWND window, HWND main_window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, main_window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

Docks docks_of(HWND main_window) {
    Docks docks;
    for (HWND child : children(main_window)) {
        if (GetParent(child) != main_window || class_of(child) != "ReBarWindow32") continue;
        if (!docks.top) {
            docks.top = child;
        } else if (rect_in_client(child, main_window).top > rect_in_client(docks.top, main_window).top) {
            docks.bottom = child;
        } else {
            docks.bottom = docks.top;
            docks.top = child;
        }
        const HWND band_child = GetWindow(child, GW_CHILD);
        if (band_child && IsWindowVisible(band_child)) docks.holding = child;
    }
    return docks;
}

// Drags the band by its gripper (the band's left end) and lets it go at a point of the
// main window's client area.
void drag_toolbar_band(HWND main_window, HWND dock, POINT drop) {
    RECT client;
    GetClientRect(dock, &client);
    const LPARAM gripper = MAKELPARAM(3, client.bottom / 2);
    MapWindowPoints(main_window, dock, &drop, 1);
    const LPARAM at = MAKELPARAM(drop.x, drop.y);
    SendMessageW(dock, WM_LBUTTONDOWN, MK_LBUTTON, gripper);
    SendMessageW(dock, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(drop.x, (client.bottom / 2 + drop.y) / 2));
    SendMessageW(dock, WM_MOUSEMOVE, MK_LBUTTON, at);
    SendMessageW(dock, WM_LBUTTONUP, 0, at);
}

TEST(DorvProgram, TheToolBarDocksAtTheBottomOrTheTopAndComesBackThereAtTheNextStart) {
    const std::wstring key = L"Software\\Kavro\\Dorv 3.0\\TDorvWnd";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        const Docks docks = docks_of(main_window);
        ASSERT_NE(docks.top, nullptr);
        ASSERT_NE(docks.bottom, nullptr);
        EXPECT_EQ(docks.holding, docks.top) << "nothing stored: the top dock";
        EXPECT_EQ(rect_in_client(docks.top, main_window).top, 0);
        RECT client;
        GetClientRect(main_window, &client);
        drag_toolbar_band(main_window, docks.top, {60, client.bottom - 12});
        EXPECT_TRUE(wait_for([&] { return docks_of(main_window).holding == docks.bottom; }));
        const RECT bottom = rect_in_client(docks.bottom, main_window);
        EXPECT_EQ(bottom.bottom, client.bottom) << "the bottom dock ends the client area";
        EXPECT_GE(bottom.bottom - bottom.top, 32) << "it is as high as the tool bar";
        EXPECT_EQ(rect_in_client(docks.top, main_window).bottom, 0) << "the empty top dock takes no room";
        close_answering_yes(run, main_window);
    }
    EXPECT_EQ(read_user_value(key, L"Toolbar971.DockedTo"), L"Dock973");
    EXPECT_EQ(stored_number(key.c_str(), L"Toolbar971.DockRow"), 0u);
    EXPECT_EQ(stored_number(key.c_str(), L"Toolbar971.DockPos"), 0u);
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        const Docks docks = docks_of(main_window);
        EXPECT_EQ(docks.holding, docks.bottom) << "the stored dock";
        // Back to the top, where the log's splitter and the grid are no place to drop it.
        drag_toolbar_band(main_window, docks.bottom, {60, 40});
        EXPECT_TRUE(wait_for([&] { return docks_of(main_window).holding == docks.top; }));
        close_answering_yes(run, main_window);
    }
    EXPECT_EQ(read_user_value(key, L"Toolbar971.DockedTo"), L"Dock971");
    // A dock the tool bar may not use (the left one) brings it to the top.
    set_user_value(key, L"Toolbar971.DockedTo", L"Dock974");
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        const Docks docks = docks_of(main_window);
        EXPECT_EQ(docks.holding, docks.top);
        close_answering_yes(run, main_window);
    }
    EXPECT_EQ(read_user_value(key, L"Toolbar971.DockedTo"), L"Dock971");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// A folder of the test's own under the temporary folder, made afresh.
std::wstring fresh_folder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
    std::filesystem::create_directories(std::filesystem::path(folder), ignored);
    return folder;
}

// An item of a folder's list: its symbol the name and the period joined.
outputs::FolderItem folder_item(const char* name, const char* period, int seconds, bool active = true,
                                fw::DateTime load_date = fw::EncodeDate(2003, 7, 15)) {
    outputs::FolderItem i;
    i.Name = name;
    i.PeriodStr = period;
    i.Period = seconds;
    i.Symbol = std::string(name) + "_" + period;
    i.LoadDate = load_date;
    i.Active = active;
    return i;
}

// The options dialog of a run, shown by File > Options; null when it did not show.
HWND open_options(const ProgramRun& run, HWND main_window) {
    PostMessageW(main_window, WM_COMMAND, 110 /* File > Options */, 0);
    return run.shown_window(L"TFrmItemsList");
}

// The options dialog's items grid: the one of its shown page.
HWND items_grid(HWND options) {
    HWND grid = nullptr;
    for (HWND child : children(options))
        if (class_of(child) == "DorvGrid" && IsWindowVisible(child)) grid = child;
    return grid;
}

// The options dialog's date command as a user reaches it: the Options command, a tick in
// the items grid, the grid's pop-up menu, the date dialog answered, OK.
TEST(DorvProgram, SetDateForSelectedItemsDatesTheTickedItemsOfTheShownFolder) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    const std::wstring folder = fresh_folder(L"dorv-set-date-");
    const fw::DateTime stored = fw::EncodeDate(2003, 7, 15) + 10.0 / 24;
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {folder_item("EURUSD", "M5", 300, false, stored),
                                                         folder_item("EURUSD", "H1", 3600, true, stored),
                                                         folder_item("GBPUSD", "H1", 3600, false, stored)}));
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    set_offered_items(dorv_key, {L"EURUSD", L"GBPUSD"});
    set_user_value(dorv_key + L"\\Kavro\\Intervals\\0", L"Val", L"5");
    set_user_value(dorv_key + L"\\Kavro\\Intervals\\1", L"Val", L"60");
    set_server_folder(dorv_key, folder);
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND options = open_options(run, main_window);
        ASSERT_NE(options, nullptr);
        HWND grid = items_grid(options);
        ASSERT_NE(grid, nullptr);
        // GBPUSD H1 (column 2, row 2: 50-pixel headings, 30 x 18 cells) ticked by a double click.
        const LPARAM cell = MAKELPARAM(50 + 30 + 15, 18 + 18 + 9);
        SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, cell);
        SendMessageW(grid, WM_LBUTTONUP, 0, cell);
        SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, cell);
        SendMessageW(grid, WM_LBUTTONUP, 0, cell);

        right_click(grid, cell);
        HWND menu = nullptr;
        ASSERT_TRUE(wait_for([&] { return (menu = top_window_of(run.id(), L"#32768")) != nullptr && IsWindowVisible(menu); }));
        PostMessageW(menu, WM_CHAR, 's', 0);  // "Set date for &selected items"
        HWND date_dialog = run.shown_window(L"TFrmInpDate");
        ASSERT_NE(date_dialog, nullptr);
        HWND edit = nullptr;
        for (HWND child : children(date_dialog))
            if (class_of(child) == "Edit") edit = child;
        ASSERT_NE(edit, nullptr);
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"7/6/2009 12:00:00"));
        press(date_dialog, "OK");
        EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(date_dialog); }));
        EXPECT_EQ(run.box(), nullptr);
        press(options, "OK");
        EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        if (HWND box = run.box()) ADD_FAILURE() << box_text(box);
        close_answering_yes(run, main_window);
    }
    const fw::DateTime chosen = fw::EncodeDate(2009, 7, 6) + 0.5;
    std::vector<std::string> dates;
    // The file holds day numbers of up to 15 digits.
    const auto is = [](fw::DateTime a, fw::DateTime b) { return std::abs(a - b) < 1e-6; };
    for (const outputs::FolderItem& i : shell::ReadFolderItems(narrow(folder))) {
        const char* date = is(i.LoadDate, chosen)                ? " chosen"
                           : is(i.LoadDate, stored)              ? " kept"
                           : is(i.LoadDate, fw::kUnixEpochDay)   ? " 1970"
                                                                 : " other";
        dates.push_back(i.Name + " " + i.PeriodStr + date);
    }
    // GBPUSD M5, offered and not yet listed, came as a new row.
    EXPECT_EQ(dates, (std::vector<std::string>{"EURUSD M5 kept", "EURUSD H1 chosen", "GBPUSD H1 chosen", "GBPUSD M5 1970"}));
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

// Keys pressed on the keyboard as a person presses them, into the window that has the
// focus: each key of `keys` goes down in turn, then they come up the other way round.
void press_keys(const std::vector<WORD>& keys) {
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = key;
        input.push_back(i);
    }
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = *k;
        i.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(i);
    }
    EXPECT_EQ(SendInput(UINT(input.size()), input.data(), sizeof(INPUT)), input.size());
}

// The items grid's pop-up menu opens at the selected cell however the user asks for it (the
// right button there, Shift+F10 or the menu key with the grid focused) and its
// "Set date for &highlighted item" dates that cell's item.
TEST(DorvProgram, TheItemsGridsMenuOpensFromTheMouseAndTheKeyboardAtTheSelectedCellAndActsOnIt) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    const std::wstring folder = fresh_folder(L"dorv-items-menu-");
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {folder_item("EURUSD", "M5", 300),
                                                         folder_item("EURUSD", "H1", 3600),
                                                         folder_item("GBPUSD", "H1", 3600)}));
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    set_offered_items(dorv_key, {L"EURUSD", L"GBPUSD"});
    set_user_value(dorv_key + L"\\Kavro\\Intervals\\0", L"Val", L"5");
    set_user_value(dorv_key + L"\\Kavro\\Intervals\\1", L"Val", L"60");
    set_server_folder(dorv_key, folder);
    struct Way {
        const char* name;
        int col, row;  // the cell selected first (50-pixel headings, 30 x 18 cells)
        int day;       // of July 2009, the date given to its item
        bool keyboard;
        std::vector<WORD> keys;
    };
    const Way ways[] = {{"the right button", 1, 1, 1, false, {}},
                        {"Shift+F10", 2, 1, 2, true, {VK_SHIFT, VK_F10}},
                        {"the menu key", 2, 2, 3, true, {VK_APPS}}};
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND options = open_options(run, main_window);
        ASSERT_NE(options, nullptr);
        HWND grid = items_grid(options);
        ASSERT_NE(grid, nullptr);
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            // A click selects the cell and focuses the grid.
            const RECT cell{50 + 30 * (way.col - 1), 18 * way.row, 50 + 30 * way.col, 18 * (way.row + 1)};
            const LPARAM middle = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
            SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, middle);
            SendMessageW(grid, WM_LBUTTONUP, 0, middle);
            if (way.keyboard) press_keys(way.keys);
            else right_click(grid, middle);
            HWND menu = nullptr;
            if (!wait_for([&] { return (menu = top_window_of(run.id(), L"#32768")) != nullptr && IsWindowVisible(menu); },
                          10000)) {
                ADD_FAILURE() << "no menu";
                continue;
            }
            // The menu stands at the selected cell, in screen coordinates.
            POINT cell_corner{cell.left, cell.top}, cell_end{cell.right, cell.bottom};
            ClientToScreen(grid, &cell_corner);
            ClientToScreen(grid, &cell_end);
            RECT placed{};
            GetWindowRect(menu, &placed);
            EXPECT_TRUE(placed.left >= cell_corner.x && placed.left <= cell_end.x && placed.top >= cell_corner.y &&
                        placed.top <= cell_end.y + 1)
                << "menu at " << placed.left << "," << placed.top << "; the cell from " << cell_corner.x << ","
                << cell_corner.y << " to " << cell_end.x << "," << cell_end.y;
            PostMessageW(menu, WM_CHAR, 'h', 0);  // "Set date for &highlighted item"
            HWND date_dialog = run.shown_window(L"TFrmInpDate", 10000);
            if (date_dialog == nullptr) {
                ADD_FAILURE() << "no date dialog";
                continue;
            }
            HWND edit = nullptr;
            for (HWND child : children(date_dialog))
                if (class_of(child) == "Edit") edit = child;
            ASSERT_NE(edit, nullptr);
            const std::wstring date = L"7/" + std::to_wstring(way.day) + L"/2009";
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(date.c_str()));
            press(date_dialog, "OK");
            EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(date_dialog); }));
            if (HWND box = run.box()) ADD_FAILURE() << box_text(box);
            // One request, one menu: none opens again once the command is done.
            DWORD_PTR answered = 0;
            ASSERT_NE(SendMessageTimeoutW(options, WM_NULL, 0, 0, SMTO_NORMAL, kProgramWaitMs, &answered), 0);
            HWND again = top_window_of(run.id(), L"#32768");
            EXPECT_FALSE(again != nullptr && IsWindowVisible(again)) << "a second menu";
            if (again != nullptr && IsWindowVisible(again)) PostMessageW(again, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        press(options, "OK");
        EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        if (HWND box = run.box()) ADD_FAILURE() << box_text(box);
        close_answering_yes(run, main_window);
    }
    std::vector<std::string> dates;
    for (const outputs::FolderItem& i : shell::ReadFolderItems(narrow(folder))) {
        const fw::DateTime date = i.LoadDate;
        const auto d = fw::DecodeDate(date);
        dates.push_back(i.Name + " " + i.PeriodStr + " " + std::to_string(d.month) + "/" + std::to_string(d.day) + "/" +
                        std::to_string(d.year));
    }
    EXPECT_EQ(dates, (std::vector<std::string>{"EURUSD M5 7/1/2009", "EURUSD H1 7/2/2009", "GBPUSD H1 7/3/2009",
                                               "GBPUSD M5 1/1/1970"}));
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

// Chooses an item of the items grid's pop-up menu of the options dialog by the keyboard:
// the one `from_bottom` places up from the end of the menu.
void choose_from_items_menu(const ProgramRun& run, HWND options, int from_bottom) {
    HWND grid = items_grid(options);
    ASSERT_NE(grid, nullptr);
    right_click(grid, MAKELPARAM(50 + 15, 18 + 9));  // the first row's first cell
    HWND menu = nullptr;
    ASSERT_TRUE(wait_for([&] { return (menu = top_window_of(run.id(), L"#32768")) != nullptr && IsWindowVisible(menu); }));
    for (int k = 0; k < from_bottom; ++k) PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}
constexpr int kUpdateDescription = 2, kCompactMetaStockData = 1;

// A daily security as this program describes it ("D1_" and the item's name).
MSSecurity daily_security(const char* symbol) {
    MSSecurity s;
    std::strncpy(s.symbol, symbol, sizeof s.symbol - 1);
    std::strncpy(s.description, (std::string("D1_") + symbol).c_str(), sizeof s.description - 1);
    s.field_mask = MS_MASK_DAILY;
    s.period = 'D';
    return s;
}

// The folder's securities in list order: symbol, file number and bar count.
std::vector<std::string> securities_of(const std::wstring& folder) {
    std::vector<std::string> out;
    MSDirectory* dir = ms_open_directory(narrow(folder), 651, "test", "reader");
    if (!dir) return {"not readable"};
    for (MSSecurity& s : dir->securities) {
        if (!s.in_use) continue;
        std::vector<MSBar> bars;
        ms_read_bars(dir, &s, bars);
        out.push_back(std::string(s.symbol) + " F" + std::to_string(s.file_number) + " " + std::to_string(bars.size()));
    }
    ms_close_directory(dir);
    return out;
}

TEST(DorvProgram, TheFolderCommandsOfTheOptionsDialogCompactTheFolderAndRebuildItsItemList) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"dorv-folder-commands-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // F1 OLD (an inactive item), F2 EURUSD and F3 GBPUSD (active), with 1, 2 and 3 bars.
    {
        std::vector<MSSecurity> list = {daily_security("OLD"), daily_security("EURUSD"), daily_security("GBPUSD")};
        ASSERT_EQ(ms_create_directory(narrow(folder), 651, 3, list.data()), 1) << ms_last_error();
        MSDirectory* dir = ms_open_directory(narrow(folder), 651, "test", "writer");
        ASSERT_NE(dir, nullptr);
        int n = 1;
        for (const char* symbol : {"OLD", "EURUSD", "GBPUSD"}) {
            std::vector<MSBar> bars;
            for (int k = 0; k < n; ++k) bars.push_back(MSBar{1109894400 + k * 86400, 1.1, 1.2, 1.0, 1.15, 10});
            ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, symbol), bars.data(), n), n) << ms_last_error();
            ++n;
        }
        ms_close_directory(dir);
    }
    const auto item = [](const char* name, bool active) {
        outputs::FolderItem i;
        i.Name = i.Symbol = name;
        i.PeriodStr = "D1";
        i.Period = 86400;
        i.Active = active;
        return i;
    };
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {item("OLD", false), item("EURUSD", true), item("GBPUSD", true)}));
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    set_offered_items(dorv_key, {L"EURUSD", L"GBPUSD"});
    set_server_folder(dorv_key, folder);
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND options = open_options(run, main_window);
        ASSERT_NE(options, nullptr);

        choose_from_items_menu(run, options, kCompactMetaStockData);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        EXPECT_EQ(box_text(box), "Are you sure you want to delete unused MetaStock data in " + narrow(folder) + " folder ?");
        press(box, "Yes");
        // The compaction runs once the box has gone, before the program takes its next
        // message; the folder is read only then (a reader meanwhile would be a second user of
        // it). A message sent while the box's own loop still runs would be answered there.
        ASSERT_TRUE(wait_for([&] { return !IsWindow(box); }));
        DWORD_PTR ignored = 0;
        ASSERT_NE(SendMessageTimeoutW(options, WM_NULL, 0, 0, SMTO_NORMAL, kProgramWaitMs, &ignored), 0);
        if (HWND shown_box = run.box()) ADD_FAILURE() << box_text(shown_box);
        // The active items' securities move down over the dropped one, their bars with them.
        EXPECT_EQ(securities_of(folder), (std::vector<std::string>{"EURUSD F1 2", "GBPUSD F2 3"}));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "F3.DAT"));

        // The item list rebuilt from the securities: the inactive row is gone, both are active
        // and loaded up to their last bars.
        choose_from_items_menu(run, options, kUpdateDescription);
        std::vector<std::string> rows;
        EXPECT_TRUE(wait_for([&] {
            rows.clear();
            for (const outputs::FolderItem& i : shell::ReadFolderItems(narrow(folder)))
                rows.push_back(i.Name + " " + i.PeriodStr + " " + i.Symbol + (i.Active ? " active " : " inactive ") +
                               "March " + std::to_string(fw::DecodeDate(i.LoadDate).day));
            return rows == std::vector<std::string>{"EURUSD D1 EURUSD active March 5", "GBPUSD D1 GBPUSD active March 6"};
        })) << testing::PrintToString(rows);
        if (HWND shown_box = run.box()) ADD_FAILURE() << box_text(shown_box);
        press(options, "Cancel");
        EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        close_answering_yes(run, main_window);
    }

    // A folder without MetaStock data: the rebuild says why it did nothing, and the options
    // are left unchanged (closing asks nothing).
    const std::wstring empty = folder + L"empty\\";
    ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
    set_server_folder(dorv_key, empty);
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND options = open_options(run, main_window);
        ASSERT_NE(options, nullptr);
        choose_from_items_menu(run, options, kUpdateDescription);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        EXPECT_EQ(box_text(box), "Can't update description: " + narrow(empty) + " holds no MetaStock data.");
        press(box, "OK");
        PostMessageW(options, WM_CLOSE, 0, 0);
        EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        if (HWND shown_box = run.box()) ADD_FAILURE() << box_text(shown_box);
        close_answering_yes(run, main_window);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

// The main window's options grid as it shows its lines: name and period of each.
std::vector<std::string> main_grid_lines(HWND main_window) {
    std::vector<std::string> lines;
    for (HWND child : children(main_window)) {
        if (class_of(child) != "DorvOptionsGrid") continue;
        std::istringstream text(text_of(child));
        for (std::string line; std::getline(text, line);) {
            const std::size_t name_end = line.find('\t'), period_end = line.find('\t', name_end + 1);
            lines.push_back(line.substr(0, name_end) + " " + line.substr(name_end + 1, period_end - name_end - 1));
        }
    }
    return lines;
}

// Settings under dorv_key, alone, whose server folder lists EURUSD H1 ticked and GBPUSD H1
// not, of the two items the server offers, with its M5 and H1 intervals.
void offer_two_items(const std::wstring& dorv_key, const std::wstring& folder) {
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {folder_item("EURUSD", "H1", 3600, true),
                                                         folder_item("GBPUSD", "H1", 3600, false)}));
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    set_offered_items(dorv_key, {L"EURUSD", L"GBPUSD"});
    set_user_value(dorv_key + L"\\Kavro\\Intervals\\0", L"Val", L"5");
    set_user_value(dorv_key + L"\\Kavro\\Intervals\\1", L"Val", L"60");
    set_server_folder(dorv_key, folder);
}

// Double-clicks GBPUSD H1 in the options dialog's items grid (column 2, row 2: 50-pixel
// headings, 30 x 18 cells) of the folder offer_two_items made.
void tick_gbpusd_h1(HWND options) {
    HWND grid = items_grid(options);
    ASSERT_NE(grid, nullptr);
    const LPARAM cell = MAKELPARAM(50 + 30 + 15, 18 + 18 + 9);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, cell);
    SendMessageW(grid, WM_LBUTTONUP, 0, cell);
    SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, cell);
    SendMessageW(grid, WM_LBUTTONUP, 0, cell);
}

// The news window's Options is the main window's Options command: the settings the program
// holds are stored before the dialog shows, and the main window's grid shows the options
// as they are once it closes, whichever way it closes.
TEST(DorvProgram, TheNewsWindowsOptionsSavesTheSettingsFirstAndRefillsTheMainWindowsGridAfter) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    const std::wstring folder = fresh_folder(L"dorv-news-options-");
    ASSERT_NO_FATAL_FAILURE(offer_two_items(dorv_key, folder));
    // No folder stored: the program takes its source's, to be stored with its next save of
    // the settings; a stored period other than the first one makes the loaded settings a
    // change.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, dorv_key.c_str(), L"MSPath");
    set_user_value(dorv_key, L"Period", L"45");
    news_window_not_stored_open();
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        EXPECT_EQ(main_grid_lines(main_window), (std::vector<std::string>{"EURUSD H1"}));
        PostMessageW(main_window, WM_COMMAND, 105 /* File > News */, 0);
        HWND news = nullptr;
        ASSERT_TRUE(wait_for([&] { return (news = run.window(L"TFrmNews")) != nullptr && IsWindowVisible(news); }));
        const auto options_from_news = [&] {
            PostMessageW(news, WM_COMMAND, 100 /* the news window's &Options */, 0);
            return run.shown_window(L"TFrmItemsList");
        };

        // OK after a tick of GBPUSD H1.
        HWND options = options_from_news();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(read_user_value(dorv_key, L"MSPath"), folder) << "saved before the dialog showed";
        ASSERT_NO_FATAL_FAILURE(tick_gbpusd_h1(options));
        press(options, "OK");
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        if (HWND box = run.box()) ADD_FAILURE() << box_text(box);
        EXPECT_EQ(main_grid_lines(main_window), (std::vector<std::string>{"EURUSD H1", "GBPUSD H1"}));

        // Cancel after the folder's list has changed on the disk (every item made active):
        // the dialog read it, and the main window's grid shows it.
        std::vector<outputs::FolderItem> list;
        ASSERT_TRUE(wait_for([&] {
            list = shell::ReadFolderItems(narrow(folder));
            return std::any_of(list.begin(), list.end(), [](const outputs::FolderItem& i) {
                return i.Name == "GBPUSD" && i.PeriodStr == "H1" && i.Active;
            });
        })) << "the tick stored";
        for (outputs::FolderItem& i : list) i.Active = true;
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), list));
        options = options_from_news();
        ASSERT_NE(options, nullptr);
        press(options, "Cancel");
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        if (HWND box = run.box()) ADD_FAILURE() << box_text(box);
        // The offered M5 periods came into the list as inactive rows at the OK.
        EXPECT_EQ(main_grid_lines(main_window), (std::vector<std::string>{"EURUSD H1", "EURUSD M5", "GBPUSD H1", "GBPUSD M5"}));
        close_answering_yes(run, main_window);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

// The news window's Options while the options dialog is open (the dialog does not disable
// the news window): the open dialog's edits are neither saved nor read again, so an item
// ticked in it is stored at its OK and the settings are written only then.
TEST(DorvProgram, TheNewsWindowsOptionsWhileTheDialogIsOpenKeepsTheDialogsEdits) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    const std::wstring folder = fresh_folder(L"dorv-news-options-open-");
    ASSERT_NO_FATAL_FAILURE(offer_two_items(dorv_key, folder));
    // The case before closes with the news window open.
    news_window_not_stored_open();
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        PostMessageW(main_window, WM_COMMAND, 105 /* File > News */, 0);
        HWND news = nullptr;
        ASSERT_TRUE(
            wait_for([&] { return (news = run.window(L"TFrmNews")) != nullptr && IsWindowVisible(news); }, 60000));
        PostMessageW(news, WM_COMMAND, 100 /* the news window's &Options */, 0);
        HWND options = run.shown_window(L"TFrmItemsList", 60000);
        ASSERT_NE(options, nullptr);
        // GBPUSD H1 ticked, not yet saved.
        ASSERT_NO_FATAL_FAILURE(tick_gbpusd_h1(options));
        // A value every save of the settings writes: gone, it shows whether one ran.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, dorv_key.c_str(), L"Period");

        PostMessageW(news, WM_COMMAND, 100, 0);
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(news, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result), 0u);
        Sleep(500);
        ASSERT_NE(SendMessageTimeoutW(news, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result), 0u);
        EXPECT_EQ(read_user_value(dorv_key, L"Period"), L"") << "the open dialog's edits were saved";
        EXPECT_EQ(run.window(L"TFrmItemsList"), options);
        EXPECT_TRUE(IsWindowVisible(options));
        if (HWND box = run.box()) ADD_FAILURE() << box_text(box);

        press(options, "OK");
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }, 30000));
        if (HWND box = run.box()) ADD_FAILURE() << box_text(box);
        EXPECT_TRUE(wait_for([&] {
            const std::vector<outputs::FolderItem> list = shell::ReadFolderItems(narrow(folder));
            return std::any_of(list.begin(), list.end(), [](const outputs::FolderItem& i) {
                return i.Name == "GBPUSD" && i.PeriodStr == "H1" && i.Active;
            });
        }, 30000)) << "the tick made before the news window's Options was lost";
        EXPECT_NE(read_user_value(dorv_key, L"Period"), L"") << "saved at the OK";
        close_answering_yes(run, main_window, 60000);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

TEST(DorvProgram, TheOptionsDialogComesBackWhereItWasLeft) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kavro\\Dorv 3.0\\TFrmItemsList");
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    const std::wstring folder = fresh_folder(L"dorv-options-place-");
    set_server_folder(dorv_key, folder);
    const POINT moved_to{60, 50};
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND options = open_options(run, main_window);
        ASSERT_NE(options, nullptr);
        SetWindowPos(options, nullptr, moved_to.x, moved_to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        press(options, "Cancel");
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        close_answering_yes(run, main_window);
    }
    ProgramRun run;
    HWND main_window = run.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND options = open_options(run, main_window);
    ASSERT_NE(options, nullptr);
    RECT r;
    GetWindowRect(options, &r);
    EXPECT_EQ(r.left, moved_to.x);
    EXPECT_EQ(r.top, moved_to.y);
    press(options, "Cancel");
    ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
    close_answering_yes(run, main_window);
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

TEST(DorvProgram, AnAutoUpgradeEditIsAChangeThatYesToTheCloseQuestionStores) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4", update_key = L"Software\\Kavro\\Dorv 3.0\\Update";
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, update_key.c_str());
    const std::wstring folder = fresh_folder(L"dorv-auto-upgrade-");
    set_server_folder(dorv_key, folder);
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND options = open_options(run, main_window);
        ASSERT_NE(options, nullptr);
        HWND lan = nullptr, apply = nullptr;
        for (HWND child : children(options)) {
            if (text_of(child) == "Enable LAN update") lan = child;
            if (text_of(child) == "&Apply") apply = child;
        }
        ASSERT_NE(lan, nullptr);
        ASSERT_NE(apply, nullptr);
        EXPECT_FALSE(IsWindowEnabled(apply)) << "nothing changed yet";
        SendMessageW(lan, BM_CLICK, 0, 0);
        EXPECT_TRUE(wait_for([&] { return IsWindowEnabled(apply) != FALSE; }));
        // The close box asks, and Yes stores the page with the other settings.
        PostMessageW(options, WM_CLOSE, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        EXPECT_EQ(box_text(box), "Do you want to save changes before exit?");
        press(box, "Yes");
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
        EXPECT_EQ(read_user_value(update_key, L"UseLan"), L"1");
        close_answering_yes(run, main_window);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, update_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

TEST(DorvProgram, TheSourcesDirectoryBoxBrowsesForAFolder) {
    const std::wstring dorv_key = L"SOFTWARE\\Kavro\\Dorv4";
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    const std::wstring folder = fresh_folder(L"dorv-browse-");
    set_server_folder(dorv_key, folder);
    ProgramRun run;
    HWND main_window = run.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND options = open_options(run, main_window);
    ASSERT_NE(options, nullptr);
    HWND label = nullptr, browse = nullptr;
    for (HWND child : children(options)) {
        if (text_of(child) == "Directory:") label = child;
        if (text_of(child) == "...") browse = child;
    }
    ASSERT_NE(label, nullptr);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(GetParent(browse), GetParent(label)) << "beside the box, on the sources page";
    PostMessageW(browse, BM_CLICK, 0, 0);
    // The shell's folder browser, with its tree of folders.
    HWND browser = nullptr;
    ASSERT_TRUE(wait_for([&] { return (browser = run.box()) != nullptr; }));
    bool tree = false;
    for (HWND child : children(browser)) tree = tree || class_of(child) == "SysTreeView32";
    EXPECT_TRUE(tree);
    press(browser, "Cancel");
    EXPECT_TRUE(wait_for([&] { return !IsWindow(browser); }));
    press(options, "Cancel");
    ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(options); }));
    close_answering_yes(run, main_window);
    RegDeleteTreeW(HKEY_CURRENT_USER, dorv_key.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

}  // namespace
