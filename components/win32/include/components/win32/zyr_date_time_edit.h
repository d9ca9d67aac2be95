// Date-time edits whose "now" (a new edit's value, the pop-up's Now button) is the
// server's time of a connection: TZYRSck::GetTime when ZYRSocket is set, else the PC's
// local time. Main thread only; the connection must outlive the edit or be unset first.
#pragma once

#include "components/win32/date_time_edit.h"
#include "components/win32/db_date_time_edit.h"
#include "components/zyr_sck.h"
#include "fw/text_forms.h"

namespace comp::win32 {

class TZYRDateTimeEdit : public TQelDateTimeEdit {
public:
    explicit TZYRDateTimeEdit(fw::FormatSettings settings = fw::user_format_settings())
        : TQelDateTimeEdit(std::move(settings)) {}
    comp::TZYRSck* ZYRSocket = nullptr;
    fw::DateTime GetCurrentDateTime() override { return ZYRSocket != nullptr ? ZYRSocket->Side.GetTime() : fw::Now(); }
};

class TZYRDBDateTimeEdit : public TQelDBDateTimeEdit {
public:
    explicit TZYRDBDateTimeEdit(fw::FormatSettings settings = fw::user_format_settings())
        : TQelDBDateTimeEdit(std::move(settings)) {}
    comp::TZYRSck* ZYRSocket = nullptr;
    fw::DateTime GetCurrentDateTime() override { return ZYRSocket != nullptr ? ZYRSocket->Side.GetTime() : fw::Now(); }
};

}  // namespace comp::win32
