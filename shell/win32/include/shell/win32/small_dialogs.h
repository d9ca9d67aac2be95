// The main program's small forms: the about box, the splash window, the date input, the
// progress window, the wait window shown while the download worker stops, and the
// statistics window. Each is created hidden at start-up and shown by its caller; none
// keeps state beyond its controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "components/win32/date_time_edit.h"
#include "components/zyr_sck.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "shell/dorv_status.h"

namespace shell::win32 {

// The program file's version ("a.b.c.d") and copyright, read once.
struct ProgramVersion {
    std::string file_version, copyright;
    static ProgramVersion Read();
};

class TFrmAbout : public fw::win32::Form {
public:
    explicit TFrmAbout(ProgramVersion version);
    ~TFrmAbout() override;
    // The main window's caption, set before each show.
    std::string Caption;
    fw::win32::Label Lbl0, Lbl1, LblNotice;
    fw::win32::Panel PnlNotice;
    fw::win32::Panel ImgIcon;
    fw::win32::Button BtnOk;

protected:
    void on_activate() override;

private:
    ProgramVersion version_;
    fw::win32::FontHandle bold_, small_;
};

class TFrmSplash : public fw::win32::Form {
public:
    explicit TFrmSplash(ProgramVersion version);
    ~TFrmSplash() override;
    fw::win32::Panel Image1;
    fw::win32::Label Lbl1;

protected:
    void on_activate() override;

private:
    ProgramVersion version_;
    fw::win32::FontHandle bold_, title_;
};

class TFrmInpDate : public fw::win32::Form {
public:
    TFrmInpDate();
    ~TFrmInpDate() override;
    comp::win32::TQelDateTimeEdit EdtDate;
    fw::win32::Button BtnOk, BtnCancel;
    // Shows the dialog modally with preset in the edit: the chosen date-time on OK,
    // nullopt on Cancel.
    std::optional<fw::DateTime> Execute(HWND owner, fw::DateTime preset);
    // The focus goes to OK, so the edit takes over what was typed, then the dialog ends;
    // a text that stands for no date-time keeps it open with the focus in the edit.
    void BtnOkClick();

private:
    fw::FormatSettings settings_;
};

class TFrmProgressBar : public fw::win32::Form {
public:
    TFrmProgressBar();
    ~TFrmProgressBar() override;
    fw::win32::Label LblCaption;
    HWND Bar1 = nullptr;
    void SetPosition(int percent);

private:
    fw::win32::FontHandle bold_;
};

class TFrmTerminate : public fw::win32::Form {
public:
    TFrmTerminate();
    ~TFrmTerminate() override;
    fw::win32::Panel Panel1;
    fw::win32::Label LblText;

protected:
    void on_activate() override;

private:
    fw::win32::FontHandle bold_;
};

// Shows every second while its timer runs the program's counters (status) and the
// connection's bytes.
class TFrmStat : public fw::win32::Form {
public:
    TFrmStat(const shell::DorvStatus& status, const comp::TZYRSck& sck);
    ~TFrmStat() override;
    fw::win32::Label Captions[5];
    fw::win32::Label LblARRecords, LblAHRecords, LblARBytes, LblASBytes, LblSRecords;
    fw::win32::Button Button1;
    void SetTimerEnabled(bool enabled);
    bool TimerEnabled() const { return timer_on_; }
    void TmrStatTimer();
    void Button1Click();

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    const shell::DorvStatus& status_;
    const comp::TZYRSck& sck_;
    bool timer_on_ = false;
};

}  // namespace shell::win32
