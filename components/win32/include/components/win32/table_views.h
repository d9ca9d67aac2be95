// The Win32 front end of the table side of a connection: record details windows
// (TFrmDetail, TFrmDetailHtm) for the details answers, the Windows temporary folder for
// their HTML files, and the PC clock setter. Main thread only.
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <string>

#include "components/table_dispatch.h"
#include "fw/win32/form.h"

namespace components::win32 {

class TableViewsWin32 : public comp::TableViews {
public:
    TableViewsWin32();
    ~TableViewsWin32() override;
    void ShowDetails(std::int32_t record_id, const std::string& text) override;
    void ShowHtmlDetails(std::int32_t record_id, const std::string& path) override;
    std::string TempFolder() override;
    std::string ProgramFolder() override;
    // The windows still open, oldest first.
    int OpenWindows() const { return static_cast<int>(windows_.size()); }

private:
    void keep(std::unique_ptr<fw::win32::Form> form);
    std::list<std::unique_ptr<fw::win32::Form>> windows_;
};

// The local time of a date-time as SetLocalTime takes it (day of the week from 0 for
// Sunday, milliseconds kept).
SYSTEMTIME system_time_of(fw::DateTime when);

// Sets the local clock with SetLocalTime (it needs the right to change the clock; a
// refusal is not reported).
class SystemClockWin32 final : public comp::SystemClock {
public:
    void SetLocalTime(fw::DateTime when) override;
};

}  // namespace components::win32
