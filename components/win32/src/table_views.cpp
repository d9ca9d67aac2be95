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

TableViewsWin32::~TableViewsWin32() {
    // The windows go now; the connection must not reach them, or these views, any more.
    if (Profiles() != nullptr) socket_.ProfilesForm = nullptr;
    if (socket_.Views == this) socket_.Views = nullptr;
}

void TableViewsWin32::keep(std::unique_ptr<fw::win32::Form> form) {
    fw::win32::Form* shown = form.get();
    windows_.push_back(std::move(form));
    // Closing frees the window: the list lets go of it then.
    shown->on_freed = [this](fw::win32::Form& closed) {
        windows_.remove_if([&](const std::unique_ptr<fw::win32::Form>& f) { return f.get() == &closed; });
    };
    shown->show_form();
    SetForegroundWindow(shown->hwnd());
    SetFocus(shown->hwnd());
}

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

TFrmProfiles* TableViewsWin32::Profiles() const {
    for (const auto& form : windows_)
        if (form.get() == socket_.ProfilesForm) return static_cast<TFrmProfiles*>(form.get());
    return nullptr;
}

void TableViewsWin32::OpenProfiles(const std::vector<std::string>& names, const std::string& profile,
                                   bool resume_login) {
    auto form = std::make_unique<TFrmProfiles>(socket_);
    form->SetProfileNames(names);
    form->ResumeLogin = resume_login;
    if (!profile.empty()) form->SetDefaultProfile(profile);
    TFrmProfiles* shown = form.get();
    socket_.ProfilesForm = shown;
    keep(std::move(form));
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
    socket_.ProfilesForm = nullptr;
}

std::string TableViewsWin32::TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    return n == 0 || n > MAX_PATH ? std::string() : fw::win32::narrow(std::wstring_view(buffer, n));
}

std::string TableViewsWin32::ProgramFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n);
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::string() : fw::win32::narrow(path.substr(0, slash + 1));
}

SYSTEMTIME system_time_of(fw::DateTime when) {
    int year, month, day, hour, minute, second, millisecond;
    fw::DecodeDate(when, year, month, day);
    fw::DecodeTime(when, hour, minute, second, millisecond);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDayOfWeek = static_cast<WORD>(fw::DayOfWeek(when) - 1);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(millisecond);
    return st;
}

void SystemClockWin32::SetLocalTime(fw::DateTime when) {
    const SYSTEMTIME st = system_time_of(when);
    ::SetLocalTime(&st);
}

}  // namespace comp::win32
