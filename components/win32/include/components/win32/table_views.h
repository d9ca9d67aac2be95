// The Win32 front end of the table side of one connection: record details windows
// (TFrmDetail, TFrmDetailHtm) for the details answers, the Windows temporary folder for
// their HTML files, the common options input box, the profiles dialog (TFrmProfiles),
// and the PC clock setter. Main thread only.
//
// The connection must outlive its views, or log out first: its windows go with them.
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "components/table_side.h"
#include "components/zyr_sck.h"
#include "fw/win32/form.h"

namespace comp::win32 {

class TFrmProfiles;

class TableViewsWin32 : public comp::TableViews {
public:
    explicit TableViewsWin32(comp::TZYRSck& socket);
    ~TableViewsWin32() override;
    std::string EditCommonOptions(const std::string& caption, const std::string& text) override;
    void ShowDetails(std::int32_t record_id, const std::string& text) override;
    void ShowHtmlDetails(std::int32_t record_id, const std::string& path) override;
    std::string TempFolder() override;
    std::string ProgramFolder() override;
    void OpenProfiles(const std::vector<std::string>& names, const std::string& profile, bool resume_login) override;
    void ProfileNamesChanged(const std::vector<std::string>& names) override;
    void DefaultProfileChanged(const std::string& profile) override;
    void ReleaseProfiles() override;
    // The connection's profiles dialog (the newest), null when none is open.
    TFrmProfiles* Profiles() const;
    // The windows still open, oldest first.
    int OpenWindows() const { return static_cast<int>(windows_.size()); }

private:
    void keep(std::unique_ptr<fw::win32::Form> form);
    comp::TZYRSck& socket_;
    std::list<std::unique_ptr<fw::win32::Form>> windows_;
};

// The local time of a date-time as SetLocalTime takes it (day of the week from 0 for
// Sunday, milliseconds kept).
SYSTEMTIME system_time_of(fw::DateTime when);

// Sets the local clock with SetLocalTime, after enabling the process's right to change
// the clock (SE_SYSTEMTIME_NAME); a refusal answers Windows' error and its text.
class SystemClockWin32 final : public comp::SystemClock {
public:
    using SetCall = BOOL(WINAPI*)(const SYSTEMTIME*);
    // set: the system's call (tests give one that sets nothing).
    explicit SystemClockWin32(SetCall set = ::SetLocalTime) : set_(set) {}
    std::string SetLocalTime(fw::DateTime when) override;

private:
    SetCall set_;
};

// Enables a privilege the process's token holds: empty when it is enabled, else why not.
std::string EnablePrivilege(const wchar_t* name);

}  // namespace comp::win32
