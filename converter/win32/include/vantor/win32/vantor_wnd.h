// The converter's window "Omega archive creator" (class TVantorWnd): its controls are
// the run's settings, kept between runs under HKCU "Software\Kavro\Dorv 3.0\Archive";
// Start runs the conversion on a lowest-priority worker, Stop asks it to end. The
// import range dialog TFrmImportRange asks for the days GlobalServer's steps cover.
//
// Main thread only, except the run itself, which hands every text and control change to
// the main thread without waiting.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/easy_thread.h"
#include "components/win32/date_time_edit.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "vantor/command_line.h"
#include "vantor/folders.h"
#include "vantor/run.h"

namespace vantor::win32 {

inline constexpr const wchar_t* kVantorWndClass = L"TVantorWnd";
inline constexpr const char* kDorvSettingsKey = "\\SOFTWARE\\Kavro\\Dorv4";

// Makes the reading and export steps of one run (the converter core).
using ConversionStepsFactory =
    std::function<std::unique_ptr<ConversionSteps>(const RunRequest&, RunView&, std::function<bool()> stopped)>;

// A status bar of the common controls with fixed panel widths.
class StatusBar : public fw::win32::Window {
public:
    void create(HWND parent, const std::vector<int>& widths);
    void set_panel(int index, std::string_view text);
    std::string panel(int index) const;
    int height() const;
};

// A date edit (a date alone): the value shows in the user's short date format, the
// pop-up has no time boxes, and what is picked or typed is taken as its whole day.
class TDateEdit : public comp::win32::TQelDateTimeEdit {
public:
    explicit TDateEdit(fw::FormatSettings settings);
    void PopupAccepted(fw::DateTime value) override { UpdateEdit(fw::DateOf(value)); }

protected:
    void PreparePopup(comp::win32::TFrmDateTimePopup& popup) override { popup.SetDateOnly(true); }
};

class TFrmImportRange : public fw::win32::Form {
public:
    TFrmImportRange();
    ~TFrmImportRange() override;
    // Input and output: whole days.
    fw::DateTime From = 0, To = 0;
    // Modal over owner; true on OK with From and To read back.
    bool Execute(HWND owner);

    fw::win32::Label LblFrom, LblTo;
    TDateEdit EdtFrom, EdtTo;
    fw::win32::Button BtnOk, BtnCancel;
};

class TVantorWnd : public fw::win32::Form {
public:
    TVantorWnd(std::vector<std::string> args, ConversionStepsFactory steps);
    ~TVantorWnd() override;

    fw::win32::Label LblFormat, LblMsDir, LblOutput, LblFrom, LblTo;
    fw::win32::ComboBox EdtFormat;
    fw::win32::Edit EdtMsDir, EdtOutput;
    fw::win32::Button BtnMsDir, BtnOutput;  // the folder edits' browse buttons
    comp::win32::TQelDateTimeEdit EdtFrom, EdtTo;
    fw::win32::CheckBox EdtSelected, EdtCreate, EdtImport, EdtDelete;
    fw::win32::Button BtnStart, BtnClose;
    StatusBar Bar1;
    comp::TQDRNEasyThread Trd1;
    TFrmImportRange FrmImportRange;

    void ShowStatus(const std::string& text);
    void ShowProgress(const std::string& text);
    bool Running() const { return run_state_->busy.load() || Trd1.Running(); }
    // The controls as a run sees them, and back.
    VantorControls Controls() const;
    void SetControls(const VantorControls& controls);

    void BtnStartClick();

protected:
    void on_show() override;
    void on_activate() override;
    bool can_close() override;
    CloseAction on_close(CloseAction action) override;

private:
    void fit_date_range();
    void restore_settings();
    void save_settings();
    void output_changed();
    void browse_folder(fw::win32::Edit& edit);
    void set_inputs_enabled(bool enabled);
    void report_check_failure(const SettingsCheck& check);
    void stop_run(bool wait_until_done);
    // What one run shares with the window: the worker keeps it, so that the window may go
    // while the run is still inside a step.
    struct RunState {
        std::atomic<bool> stop_requested{false};
        std::atomic<bool> busy{false};
    };
    // What the worker needs, held by value; the window itself is reached only through
    // posts to the main thread while *alive.
    struct RunJob {
        RunRequest request;
        ConversionStepsFactory make_steps;
        std::shared_ptr<RunState> state;
        TVantorWnd* window = nullptr;
        std::shared_ptr<bool> alive;
    };
    static void run_on_worker(const RunJob& job, comp::TEasyThreadThread& thread);
    void run_ended(const RunEnd& end);
    bool global_server_running() const;
    std::shared_ptr<bool> alive_token();

    std::vector<std::string> args_;
    ConversionStepsFactory make_steps_;
    VantorFlags flags_;
    bool first_activation_ = true;
    bool closing_ = false;
    bool restoring_ = false;
    std::shared_ptr<RunState> run_state_ = std::make_shared<RunState>();
    // Cleared when the window starts closing: texts the run posts later touch nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor::win32
