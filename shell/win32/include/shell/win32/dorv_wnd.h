// The main program's windows: the hidden first form TFrmYatMain, whose one-second timer
// shows the main window once, and the main window TDorvWnd with its tool bar, state
// display, tabs, options grid, log, menus and tray icon. The windows own no logic of
// their own: the rules are shell::main_window.h, the start-up and shutdown order
// shell::DorvLifecycle, and every piece of work is one of the program's pieces
// (shell::DorvParts, handed over once by Wire); what the program is doing it reads from
// shell::DorvStatus.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "components/win32/form_storage.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "fw/win32/rebar.h"
#include "fw/win32/speed_button.h"
#include "fw/win32/tray_icon.h"
#include "shell/dorv_parts.h"
#include "shell/lifecycle.h"
#include "shell/main_window.h"
#include "shell/toolbar_dock.h"
#include "shell/win32/news_window.h"
#include "shell/win32/options_grid.h"
#include "shell/win32/small_dialogs.h"

namespace shell::win32 {

class TDorvWnd;

// The hidden first form: the application's main form; closing it ends the program.
class TFrmYatMain : public fw::win32::Form {
public:
    explicit TFrmYatMain(TDorvWnd& main_window);
    ~TFrmYatMain() override;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    CloseAction on_close(CloseAction action) override;

private:
    TDorvWnd& main_window_;
};

// The state display: Gif1 (logged in or the fast download; turning while work runs) or
// Gif2 (otherwise). Its window text names what it shows, for a look from outside.
class StateDisplay : public fw::win32::Window {
public:
    void create(HWND parent, int x, int y);
    void set_state(bool gif1, bool animated);

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    bool gif1_ = false, animated_ = false;
    int frame_ = 0;
};

class TDorvWnd : public fw::win32::Form,
                 public shell::ProgramLog,
                 public NewsWindowWatcher,
                 private shell::LifecycleHost,
                 private OptionsGridOwner {
public:
    // The registered message the stub sends before it closes the main window.
    static const wchar_t* const kDisableAutoCloseName;

    // options: the options table; sort_field and sort_order: the order it is loaded in
    // (the data module's), changed by header clicks.
    TDorvWnd(comp::TZYRApplication& app, comp::TZYRSck& sck, fw::DataSet& options, std::string& sort_field,
             int& sort_order);
    ~TDorvWnd() override;

    // Set by the program once, after every piece exists and before the message loop runs;
    // until then the window's commands do nothing.
    void Wire(const shell::DorvParts& parts);
    void SetHiddenMainForm(TFrmYatMain* form) { yat_main_ = form; }
    void SetDialogs(TFrmSplash* splash, TFrmAbout* about, TFrmTerminate* terminate, TFrmStat* stat);

    // Methods other parts of the program call.
    void UpdateControls();
    // Logged in: Gif1 shown and turning until the next UpdateControls says otherwise.
    void ShowLoggedIn();
    void FillOptionsGrid();
    void PnlGrdResize();
    void ScrollToCurrentItem(const std::string& name, const std::string& period);
    // The grid marks the row being downloaded (Name, PeriodStr and Directory; "" none).
    void SetCurrentItem(std::string key);
    // The download schedule (Timer2).
    void ArmScheduleTimer(int milliseconds);
    void DisarmScheduleTimer();
    bool ScheduleArmed() const { return schedule_interval_ > 0; }
    int ScheduleInterval() const { return schedule_interval_; }
    // The pass's deadlines (the tables' load, each block's answer), apart from the schedule.
    void ArmDeadlineTimer(int milliseconds);
    void DisarmDeadlineTimer();
    bool DeadlineArmed() const { return deadline_interval_ > 0; }
    int DeadlineInterval() const { return deadline_interval_; }
    void WriteToLog(const std::string& line, bool with_connection = false);
    // ProgramLog: a line without the connection as sender. Any thread: off this window's
    // thread (the bar writer's, under the folders' lock) the line is handed over and not
    // waited for.
    void Log(const std::string& line) override;
    void BringAppToFront();
    // The menus' shortcuts: keys pressed in this window.
    bool take_shortcut(const MSG& key) override;
    // The quote window closed by itself: its menu item is unticked.
    void QuoteWindowClosed();
    // The news window closed by itself: its menu item is unticked.
    void NewsWindowClosed() override;
    void RunOptionsCommand(shell::SettingsPart& settings) override;
    // The "MS" tool button shows the "Send data to clients" option.
    void ShowSendToClients(bool ticked) { BtnMs.set_down(ticked); }
    // The tool bar's band moves into that dock (nothing happens when it is there).
    void DockToolbar(shell::ToolbarDock which);
    // File > Close: the close query decides.
    void ItmCloseClick() { close(); }
    // Stop while the fast history download runs: the wait window "Terminating download
    // process" while its worker ends, then five seconds more.
    void StopFastDownloadAndWait() {
        if (lifecycle_) lifecycle_->StopFastDownloadAndWait();
    }

    std::string& SortField;
    int& SortOrder;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool can_close() override;
    CloseAction on_close(CloseAction action) override;
    void on_show() override;
    void on_activate() override;

private:
    // FormStorage1: the placement, the log's height and the quote and news items' ticks,
    // kept from run to run.
    void restore_placement();
    void save_placement();
    void build_menus();
    void build_controls();
    void layout();
    void fit_texts();
    void command(int id);
    void set_menu_enabled(int id, bool enabled);
    void minimise_to_tray();
    void restore_from_tray();
    void tray_icon(bool shown);
    void show_log_menu(int x, int y);
    // The tool bar's dock: Dock971 at the top, Dock973 at the bottom.
    fw::win32::ReBar& dock(shell::ToolbarDock which);
    // The tool bar's band was let go at drop (from's client coordinates).
    void ToolbarDropped(fw::win32::ReBar& from, POINT drop);
    // Where the tool bar stands now, as FormStorage1 keeps it.
    shell::ToolbarPlace CurrentToolbarPlace();

    // OptionsGridOwner
    std::string SourceOfDirectory(const std::string& directory) override;
    void HeaderClicked(int column) override;
    std::string ItemHint(const std::string& name) override;

    // LifecycleHost
    void ShowSplash() override;
    void CloseSplash() override;
    void SetUpGrid() override;
    void SeedRandom() override;
    void RestoreQuoteAndNewsWindows() override;
    void RefreshControls() override;
    bool ConfirmClose() override;
    void RestoreLocale() override;
    void ShowTerminateWindow(bool shown) override;
    void WaitKeepingMessages(int milliseconds) override;
    void DisableTimers() override;
    void Logout() override;
    void DisableApplication() override;
    void CloseHiddenMainForm() override;
    void ReportFailure(std::exception_ptr failure) override;

    comp::TZYRApplication& app_;
    comp::TZYRSck& sck_;
    fw::DataSet& options_;
    std::optional<shell::DorvParts> parts_;
    std::optional<shell::DorvLifecycle> lifecycle_;
    TFrmYatMain* yat_main_ = nullptr;
    TFrmSplash* splash_ = nullptr;
    TFrmAbout* about_ = nullptr;
    TFrmTerminate* terminate_ = nullptr;
    TFrmStat* stat_ = nullptr;

    UINT disable_auto_close_msg_ = 0;
    HMENU menu_ = nullptr;
    HACCEL accelerators_ = nullptr;
    shell::ControlStates states_;
    std::string current_item_;
    int schedule_interval_ = 0;
    int deadline_interval_ = 0;
    fw::win32::TrayIcon tray_;
    bool quotes_checked_ = false, news_checked_ = false;
    fw::FormatSettings saved_formats_;
    std::unique_ptr<comp::TZYRLogMemo> log_memo_;

    fw::win32::ReBar Dock971, Dock973;
    shell::ToolbarDock toolbar_dock_ = shell::ToolbarDock::Top;
    fw::win32::Panel Toolbar971, PnlGrd, PnlMsg, PnlTabs;
    fw::win32::SpeedButton BtnStart, BtnStop, BtnOptions, BtnMs, BtnOmega, BtnOmegaMenu;
    StateDisplay Gif;
    TabStrip TabShowMode;
    OptionsGrid GrdOptionsS;
    fw::win32::Edit EdtMessages;
    fw::win32::Panel RxSplitter1;
    fw::win32::PopupMenu MnuLog, MnuOmega;
    int splitter_drag_ = -1;
    int msg_height_ = 30;
    comp::win32::TFormStorage FormStorage1{"TDorvWnd"};
    bool placement_restored_ = false;
};

}  // namespace shell::win32
