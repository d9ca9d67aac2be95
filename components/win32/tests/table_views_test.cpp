// The Win32 front end of the table side: details windows opened by details answers,
// the temporary HTML files they delete, and the clock setter (never the real clock).
#include "components/win32/table_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/win32/detail_windows.h"
#include "fw/datetime.h"
#include "fw/main_thread.h"
#include "fw/testing/win32/window_driver.h"
#include "fw/win32/app.h"
#include "fw/win32/wide.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

// This program's visible top-level windows of a window class, with their captions.
std::vector<std::pair<HWND, std::string>> windows_of_class(const wchar_t* class_name) {
    std::vector<std::pair<HWND, std::string>> found;
    for (HWND window : fw::testing::win32::visible_windows(GetCurrentProcessId(), class_name))
        found.emplace_back(window, fw::testing::win32::text_of(window));
    return found;
}

// The first match wins, so a test has to give its windows distinct captions; null when none
// matches.
HWND window_with_caption(const std::vector<std::pair<HWND, std::string>>& windows, const std::string& caption) {
    for (const auto& w : windows)
        if (w.second == caption) return w.first;
    return nullptr;
}

bool has_caption(const std::vector<std::pair<HWND, std::string>>& windows, const std::string& caption) {
    return window_with_caption(windows, caption) != nullptr;
}

// The name is appended straight to the folder, which therefore has to end in its separator. The
// process id keeps test programs running at the same time off each other's files, and
// CREATE_ALWAYS replaces a leftover of the same name. Returns an empty path when the file cannot
// be created.
std::string write_temp_html(TableViewsWin32& views, const std::string& name, const std::string& html) {
    const std::string path = views.TempFolder() + name + "-" + std::to_string(GetCurrentProcessId()) + ".html";
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    WriteFile(file, html.data(), static_cast<DWORD>(html.size()), &written, nullptr);
    // Opened with share mode 0, the file cannot be opened a second time until this handle is
    // closed, so that has to happen before a window is given the path.
    CloseHandle(file);
    return path;
}

bool file_exists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

TEST(TableViewsWin32, DetailsAnswersOpenWindowsSideBySideAndClosingFreesOne) {
    fw::MainThreadQueue queue;
    comp::TZYRSck sck(queue);
    TableViewsWin32 views(sck);
    views.ShowDetails(17, "Item\tEURUSD\r\nBid\t1.08345");
    views.ShowDetails(18, "Item\tGOLD");
    EXPECT_EQ(views.OpenWindows(), 2);
    auto open = windows_of_class(L"TFrmDetail");
    ASSERT_TRUE(has_caption(open, "Record 17"));
    ASSERT_TRUE(has_caption(open, "Record 18"));
    auto* first = dynamic_cast<TFrmDetail*>(Window::from_handle(window_with_caption(open, "Record 17")));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->EdtBody.text(), "Item\tEURUSD\r\nBid\t1.08345");

    SendMessageW(first->EdtBody.hwnd(), WM_CHAR, 27, 0);  // Esc closes that one
    // SendMessageW returns once the key is handled; this runs whatever the close may have left in
    // the queue before the windows are counted.
    process_messages();
    EXPECT_EQ(views.OpenWindows(), 1);
    open = windows_of_class(L"TFrmDetail");
    EXPECT_FALSE(has_caption(open, "Record 17"));
    EXPECT_TRUE(has_caption(open, "Record 18"));
}

TEST(TableViewsWin32, AnHtmlWindowDeletesItsFileWhenItGoes) {
    fw::MainThreadQueue queue;
    comp::TZYRSck sck(queue);
    TableViewsWin32 views(sck);
    const std::string closed_file = write_temp_html(views, "dorv-views-closed", "<b>Bid</b> 1.08345");
    const std::string left_file = write_temp_html(views, "dorv-views-left", "<b>Ask</b> 1.08351");
    ASSERT_TRUE(file_exists(closed_file));
    ASSERT_TRUE(file_exists(left_file));
    views.ShowHtmlDetails(21, closed_file);
    views.ShowHtmlDetails(22, left_file);
    auto open = windows_of_class(L"TFrmDetailHtm");
    HWND closed = window_with_caption(open, "Record 21");
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(has_caption(open, "Record 22"));

    SendMessageW(closed, WM_CLOSE, 0, 0);
    process_messages();
    EXPECT_EQ(views.OpenWindows(), 1);
    EXPECT_FALSE(file_exists(closed_file));
    EXPECT_TRUE(file_exists(left_file)) << "the other window still shows its file";
}

TEST(TableViewsWin32, WindowsLeftOpenGoWithTheViewsAndTakeTheirFiles) {
    std::string path;
    {
        // Destruction runs in reverse order: the views go first, while sck and the queue they were
        // built on still exist.
        fw::MainThreadQueue queue;
        comp::TZYRSck sck(queue);
        TableViewsWin32 views(sck);
        path = write_temp_html(views, "dorv-views-exit", "<p>News</p>");
        ASSERT_TRUE(file_exists(path));
        views.ShowHtmlDetails(5, path);
        views.ShowDetails(6, "text");
        EXPECT_EQ(views.OpenWindows(), 2);
    }
    // The test pumps no messages after the block, so the windows and the file must already be gone
    // when the views' destructor returns.
    EXPECT_FALSE(file_exists(path));
    EXPECT_TRUE(windows_of_class(L"TFrmDetail").empty());
}

TEST(TableViewsWin32, FoldersEndWithTheirSeparator) {
    fw::MainThreadQueue queue;
    comp::TZYRSck sck(queue);
    TableViewsWin32 views(sck);
    for (const std::string& folder : {views.TempFolder(), views.ProgramFolder()}) {
        ASSERT_FALSE(folder.empty());
        // A file name is appended directly, as write_temp_html does; without the separator the
        // file would land beside the folder under a joined name.
        EXPECT_EQ(folder.back(), '\\') << folder;
        const DWORD attributes = GetFileAttributesW(widen(folder).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
        EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << folder;
    }
}

// The clock itself is never set here (that would change the machine's time for every
// program); the time it would be set to is compared with Windows' own conversion.
TEST(SystemClockWin32, TheLocalTimeMatchesWindowsCalendar) {
    // FILETIME counts from 1 January 1601, so subtracting this day number turns a DateTime into
    // days on the FILETIME scale.
    const fw::DateTime days_to_1601 = fw::EncodeDate(1601, 1, 1);
    // The cases sit on edges: the leap day of a century year at its last millisecond, where
    // rounding up would spill into 1 March; a year's last day at midnight; and a Sunday, whose
    // weekday number is 0.
    const fw::DateTime cases[] = {
        fw::EncodeDate(2026, 12, 15) + fw::EncodeTime(9, 41, 7, 250),
        fw::EncodeDate(2000, 2, 29) + fw::EncodeTime(23, 59, 59, 999),
        fw::EncodeDate(1999, 12, 31),
        fw::EncodeDate(2027, 1, 3) + fw::EncodeTime(12, 0, 0),  // a Sunday
    };
    for (fw::DateTime when : cases) {
        // The time of day is a fraction of a day, which a double seldom holds exactly, so
        // truncating could lose a millisecond. 9:41:07.250 is 34,867,250 ms into its day.
        const long long ms = std::llround((when - days_to_1601) * 86400000.0);
        ULARGE_INTEGER ticks;
        // A FILETIME tick is 100 ns, 10,000 to the millisecond: 250 ms become 2,500,000 ticks.
        ticks.QuadPart = static_cast<unsigned long long>(ms) * 10000ull;
        FILETIME file_time{ticks.LowPart, ticks.HighPart};
        SYSTEMTIME expected{};
        ASSERT_TRUE(FileTimeToSystemTime(&file_time, &expected));
        const SYSTEMTIME got = system_time_of(when);
        EXPECT_EQ(got.wYear, expected.wYear);
        EXPECT_EQ(got.wMonth, expected.wMonth);
        EXPECT_EQ(got.wDay, expected.wDay);
        EXPECT_EQ(got.wDayOfWeek, expected.wDayOfWeek) << expected.wYear << "-" << expected.wMonth << "-" << expected.wDay;
        EXPECT_EQ(got.wHour, expected.wHour);
        EXPECT_EQ(got.wMinute, expected.wMinute);
        EXPECT_EQ(got.wSecond, expected.wSecond);
        EXPECT_EQ(got.wMilliseconds, expected.wMilliseconds);
    }
}

namespace {

// The set calls the clock setter is given here: they record the time and set nothing.
std::vector<SYSTEMTIME> set_calls;
// The error is set last, after the vector may have allocated, so that nothing in here overwrites
// it before the caller reads it. ERROR_PRIVILEGE_NOT_HELD is 1314, the number the test looks for
// in the answer.
BOOL WINAPI refusing_set(const SYSTEMTIME* time) {
    set_calls.push_back(*time);
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}
BOOL WINAPI accepting_set(const SYSTEMTIME* time) {
    set_calls.push_back(*time);
    return TRUE;
}

// The process token's state of a privilege: whether it holds it, and whether enabled.
std::pair<bool, bool> privilege_state(const wchar_t* name) {
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) return {false, false};
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {false, false};
    DWORD size = 0;
    // Called without a buffer, this fails by design and only reports the size needed.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::pair<bool, bool> state{false, false};
    if (size > 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
        const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        // Both halves of the LUID must match. A privilege missing from the list leaves {false,
        // false}, not held; one listed but switched off gives {true, false}.
        for (DWORD i = 0; i < list->PrivilegeCount; ++i)
            if (list->Privileges[i].Luid.LowPart == luid.LowPart && list->Privileges[i].Luid.HighPart == luid.HighPart)
                state = {true, (list->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0};
    }
    CloseHandle(token);
    return state;
}

}  // namespace

// The setter enables the right to change the clock and hands the time to the set call
// (here one that sets nothing, never the system's); a refusal comes back with Windows'
// error and text.
TEST(SystemClockWin32, EnablesTheRightThenSetsAndReportsARefusal) {
    const fw::DateTime when = fw::EncodeDate(2026, 12, 15) + fw::EncodeTime(9, 41, 7, 250);
    // The list is shared by both set functions and outlives a test, so it is emptied before the
    // calls are counted.
    set_calls.clear();
    SystemClockWin32 refused(refusing_set);
    const std::string answer = refused.SetLocalTime(when);
    // rfind from position 0 can match only at the start, which makes this a prefix test. What
    // follows includes Windows' own text, which varies with its language, so beyond the prefix
    // only the final full stop is checked.
    EXPECT_EQ(answer.rfind("Windows refused it (error 1314", 0), 0u) << answer;
    EXPECT_EQ(answer.back(), '.');
    ASSERT_EQ(set_calls.size(), 1u);
    const SYSTEMTIME expected = system_time_of(when);
    // SYSTEMTIME is eight 16-bit fields without padding, so comparing the bytes compares every
    // field.
    EXPECT_EQ(std::memcmp(&set_calls[0], &expected, sizeof expected), 0);
    // Whether the right is held depends on the account running the tests. Held, it must still be
    // enabled after SetLocalTime; not held, enabling it must give an error text.
    const auto [held, enabled] = privilege_state(SE_SYSTEMTIME_NAME);
    if (held) {
        EXPECT_TRUE(enabled);
    } else {
        EXPECT_FALSE(EnablePrivilege(SE_SYSTEMTIME_NAME).empty());
    }

    SystemClockWin32 accepted(accepting_set);
    EXPECT_EQ(accepted.SetLocalTime(when), "");
    EXPECT_EQ(set_calls.size(), 2u);
    EXPECT_EQ(EnablePrivilege(L"SeNoSuchPrivilege").rfind("error ", 0), 0u);
}
