/*
 * Opens the detail and profiles windows of a connection and holds a few Windows helpers for
 * folders, privileges and the local clock. Opened windows go through keep(), which puts them in
 * windows_, their sole owner, until a window reports that it was freed. The connection
 * additionally knows the latest profiles dialog through socket_.ProfilesForm, a plain pointer that
 * Profiles() checks against windows_ before it is used. The helpers that can fail return text: the
 * folder calls an empty string on failure, EnablePrivilege and SetLocalTime an empty string on
 * success.
 */
#include "components/win32/table_views.h"

#include <windows.h>

#include <cmath>

#include "components/win32/detail_windows.h"
#include "components/win32/profiles_dialog.h"
#include "fw/datetime.h"
#include "fw/win32/input_box.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

TableViewsWin32::TableViewsWin32(comp::TZYRSck& socket) : socket_(socket) {}

// Profiles() walks windows_, so this has to happen here in the body, before the members are
// destroyed. ProfilesForm is cleared only when it names a window of this object's list.
TableViewsWin32::~TableViewsWin32() {
    // The windows go now; the connection must not reach them, or these views, any more.
    if (Profiles() != nullptr) socket_.ProfilesForm = nullptr;
    // Another object may have taken the place in Views meanwhile; its entry must stay.
    if (socket_.Views == this) socket_.Views = nullptr;
}

// Takes ownership of the form and shows it. The callback is set before the window is shown, so a
// window closed right away still leaves the list.
void TableViewsWin32::keep(std::unique_ptr<fw::win32::Form> form) {
    // The plain pointer is taken before the move, which leaves form empty.
    fw::win32::Form* shown = form.get();
    windows_.push_back(std::move(form));
    // Closing frees the window: the list lets go of it then.
    shown->on_freed = [this](fw::win32::Form& closed) {
        // Matched by address, since two windows can show the same record.
        windows_.remove_if([&](const std::unique_ptr<fw::win32::Form>& f) { return f.get() == &closed; });
    };
    shown->show_form();
    SetForegroundWindow(shown->hwnd());
    SetFocus(shown->hwnd());
}

// A second call for the same record opens a second window; no search is made for one already open.
void TableViewsWin32::ShowDetails(std::int32_t record_id, const std::string& text) {
    auto form = std::make_unique<TFrmDetail>();
    form->set_text("Record " + std::to_string(record_id));
    form->EdtBody.set_text(text);
    keep(std::move(form));
}

void TableViewsWin32::ShowHtmlDetails(std::int32_t record_id, const std::string& path) {
    auto form = std::make_unique<TFrmDetailHtm>();
    form->set_text("Record " + std::to_string(record_id));
    form->HtmlFileName = path;
    form->Navigate("file://" + path);
    keep(std::move(form));
}

std::string TableViewsWin32::EditCommonOptions(const std::string& caption, const std::string& text) {
    return fw::win32::input_box(caption, "Common options:", text);
}

// Compares addresses only and never follows ProfilesForm, so a pointer left over from a closed
// dialog gives nullptr. The static_cast rests on OpenProfiles storing nothing but a TFrmProfiles
// there.
TFrmProfiles* TableViewsWin32::Profiles() const {
    for (const auto& form : windows_)
        if (form.get() == socket_.ProfilesForm) return static_cast<TFrmProfiles*>(form.get());
    return nullptr;
}

// Opens a new dialog on each call. An older one stays in windows_ until it closes, but Profiles()
// finds only the newest, so only that one gets later changes of names and default.
void TableViewsWin32::OpenProfiles(const std::vector<std::string>& names, const std::string& profile,
                                   bool resume_login) {
    auto form = std::make_unique<TFrmProfiles>(socket_);
    form->SetProfileNames(names);
    form->ResumeLogin = resume_login;
    if (!profile.empty()) form->SetDefaultProfile(profile);
    TFrmProfiles* shown = form.get();
    // Set before keep() shows the form, so that code run during the showing already finds the
    // dialog through Profiles().
    socket_.ProfilesForm = shown;
    keep(std::move(form));
    // Has to follow keep(), which gives the focus to the form itself.
    shown->EdtProfilesList.focus();
}

void TableViewsWin32::ProfileNamesChanged(const std::vector<std::string>& names) {
    TFrmProfiles* form = Profiles();
    if (form == nullptr || !form->visible()) return;
    try {
        form->SetProfileNames(names);
    } catch (...) {
        // An update of the dialog never fails the answer.
    }
}

void TableViewsWin32::DefaultProfileChanged(const std::string& profile) {
    TFrmProfiles* form = Profiles();
    if (form == nullptr || !form->visible()) return;
    try {
        form->SetDefaultProfile(profile);
    } catch (...) {
    }
}

void TableViewsWin32::ReleaseProfiles() {
    // Every profiles dialog of the connection: an older one's buttons would reach a
    // connection that has logged out.
    for (const auto& form : windows_)
        if (auto* profiles = dynamic_cast<TFrmProfiles*>(form.get())) profiles->Release();
    // From here on Profiles() gives nullptr, so ProfileNamesChanged and DefaultProfileChanged do
    // nothing until a new dialog opens.
    socket_.ProfilesForm = nullptr;
}

std::string TableViewsWin32::TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    // The length excludes the final null. When the buffer is too small, the call returns the size
    // it needs, which is above MAX_PATH, and buffer holds no usable path.
    return n == 0 || n > MAX_PATH ? std::string() : fw::win32::narrow(std::wstring_view(buffer, n));
}

std::string TableViewsWin32::ProgramFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n);
    const size_t slash = path.find_last_of(L'\\');
    // The backslash is kept, so a file name can be appended directly: C:\App\run.exe gives
    // C:\App\. If the call fails, n is 0, no backslash is found and the result is empty.
    return slash == std::wstring::npos ? std::string() : fw::win32::narrow(path.substr(0, slash + 1));
}

SYSTEMTIME system_time_of(fw::DateTime when) {
    int year, month, day, hour, minute, second, millisecond;
    fw::DecodeDate(when, year, month, day);
    fw::DecodeTime(when, hour, minute, second, millisecond);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    // SYSTEMTIME counts the days of the week from 0 for Sunday, hence the one taken off.
    st.wDayOfWeek = static_cast<WORD>(fw::DayOfWeek(when) - 1);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(millisecond);
    return st;
}

namespace {

// "error N: <Windows' text>".
std::string error_text(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER Windows allocates the text and writes its address into the pointer
    // passed, which is why the address of text is cast; LocalFree below gives it back.
    // IGNORE_INSERTS is needed because no arguments are supplied for placeholders such as %1.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // For a code without a system text, text stays null and n is 0, so the result is just "error
    // N".
    std::wstring message(text != nullptr ? text : L"", n);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    std::string out = "error " + std::to_string(code);
    if (!message.empty()) out += ": " + fw::win32::narrow(message);
    return out;
}

}  // namespace

// Returns an empty string when the privilege is enabled, otherwise the reason. It can only switch
// on a privilege the process token already holds, not add one.
std::string EnablePrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return error_text(GetLastError());
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    std::string refused;
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) {
        // The error is read here, before CloseHandle can change it.
        refused = error_text(GetLastError());
    } else if (!AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr)) {
        refused = error_text(GetLastError());
    } else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
        // The call succeeds for a privilege the token does not hold, and says so here.
        refused = error_text(ERROR_NOT_ALL_ASSIGNED);
    }
    CloseHandle(token);
    return refused;
}

// Returns an empty string on success. The result of EnablePrivilege is not looked at: if it was
// refused, set_ is still tried and its own error is what the caller gets.
std::string SystemClockWin32::SetLocalTime(fw::DateTime when) {
    // Without the right the call below fails and says why; the right is tried for first.
    EnablePrivilege(SE_SYSTEMTIME_NAME);
    const SYSTEMTIME st = system_time_of(when);
    if (set_(&st)) return {};
    return "Windows refused it (" + error_text(GetLastError()) + ").";
}

}  // namespace comp::win32
