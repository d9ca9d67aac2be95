// The download work of Dorv.exe: the download pass over the program's server connection,
// the MetaStock folders it writes through the bar writer, and the login dialog. It is the
// program's shell::DownloadPart; it follows the settings for its option snapshots and the
// command line's switches, and reaches the quotes and the other pieces through their
// parts.
//
// Threads: main thread only. The connection hands its events to the main thread, the
// schedule timer ticks there, and the commands come from the main window. The folders
// take their own lock (a fast history download's worker may share them); their options
// and the pass's are snapshots taken here, on the main thread, whenever the options change.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "outputs/metastock_folders.h"
#include "outputs/win32/metastock_link.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/items_list.h"
#include "shell/pass_wiring.h"
#include "shell/sck_pass_connection.h"
#include "shell/dorv_parts.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/login_dialog.h"

namespace shell::win32 {

// The pieces the download work calls besides the settings.
struct DownloadNeighbours {
    shell::QuotesPart& quotes;
    shell::SecondSourcePart& second_source;
    shell::ExportsPart& exports;
    // The bar writer's exports (null: none).
    outputs::BarExport* ensign_files = nullptr;
    outputs::BarExport* trading_solutions = nullptr;
};

class DorvDownload final : public shell::DownloadPart,
                           public shell::SettingsFollower,
                           private shell::PassHost,
                           private shell::ScheduleTimer,
                           private outputs::FolderHost {
public:
    // Follows settings and takes the connection's login, logout, item-group and
    // packet-error events (handlers already set there still run first). The pass reports
    // into status.
    DorvDownload(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm, DorvSettings& settings,
                 DownloadNeighbours neighbours, shell::DorvStatus& status);
    ~DorvDownload() override;
    DorvDownload(const DorvDownload&) = delete;
    DorvDownload& operator=(const DorvDownload&) = delete;

    // DownloadPart
    void Start() override { pass_.Start(); }
    void Stop() override { pass_.Stop(true); }
    void ScheduleTick() override { pass_.OnTimer(); }
    void DeadlineTick() override { pass_.OnDeadline(); }
    bool FolderOpen() override { return folders_.FolderOpen(); }
    void CloseFolder() override { folders_.ClearFolder(); }
    bool UpdateDescription(const std::string& folder) override;
    void CompactFolder(const std::string& folder) override;
    // The bar writer and folders, shared with the fast download and the second source.
    shell::PassWriter& Writer() { return writer_; }
    // How the folders ask a worker's questions: the fast download opens them as it starts
    // and closes them as it is stopped.
    shell::WorkerQuestions& WorkerQuestions() { return worker_questions_; }

    // SettingsFollower: the command line's block size, extra output file, close after the
    // pass and first pass; the "On disconnect" option.
    void SwitchesApplied(const shell::CommandLineSwitches& switches) override;
    // The options loaded: the g switch's first pass is armed then.
    void OptionsChanged(const shell::OptionsSnapshot& options) override;
    void DisconnectActionChanged(int choice) override { pass_.ApplyDisconnectAction(choice); }

private:
    // PassHost
    shell::PassOptions ReadPassOptions() override;
    void WriteToLog(const std::string& line) override;
    std::string SourceOfDirectory(const std::string& directory) override;
    void BringToFront() override;
    void UpdateControls() override;
    void FillOptionsGrid() override;
    void RepaintGrid() override;
    void ScrollToCurrentItem() override;
    void SetHourglass(bool shown) override;
    void ShowLoggedIn() override { main_window_.ShowLoggedIn(); }
    void RefreshTradingSolutions() override { neighbours_.exports.RefreshTradingSolutions(); }
    void RunOmegaExport() override { neighbours_.exports.RunOmegaExport(); }
    void CloseMainWindow() override;
    bool ConverterRunning() override;
    bool OptionsDialogVisible() override { return settings_.OptionsDialogVisible(); }
    void ServerListArrived(shell::ServerTable table, bool first_load) override;
    void WaitWhileBusy() override;
    bool AnySourceActive() override { return items_.SourceInUse(""); }
    bool ServerSourceActive() override { return items_.SourceInUse(shell::kServerSource); }
    bool SecondSourceActive() override { return items_.SourceInUse(shell::kSecondSource); }
    bool RunLoginDialog() override;
    void RefreshSecondSourceItems() override { neighbours_.second_source.RefreshItems(); }
    bool FastDownloadRunning() override { return status_.FastDownloadRunning(); }
    void StopFastDownload() override { main_window_.StopFastDownloadAndWait(); }
    shell::FolderRoads* Roads() override { return &status_.Folders(); }
    // The folders for one of the options dialog's folder commands; false, after a box
    // naming the road that holds them, when they are not free.
    bool take_for_command();

    // ScheduleTimer: the main window's Timer2.
    void Arm(std::int64_t interval_ms) override;
    void Disarm() override;
    bool Enabled() const override;
    std::int64_t Interval() const override;

    // FolderHost
    outputs::FolderOptions ReadFolderOptions() override;
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override;
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override;
    bool FlushItems() override;
    double ItemTickSize(const std::string& name) override;
    void LoadDateMoved(const outputs::ItemRow& row, outputs::DateTime load_date) override;
    void ShowBox(bool error, const std::string& text) override;
    bool AskRetryLocked(const std::string& symbol) override;
    // FolderHost::WriteToLog and BringToFront are PassHost's.

    // The pass's deadlines: the main window's timer of them.
    class DeadlineTimer final : public shell::ScheduleTimer {
    public:
        explicit DeadlineTimer(TDorvWnd& main_window) : main_window_(main_window) {}
        void Arm(std::int64_t interval_ms) override;
        void Disarm() override { main_window_.DisarmDeadlineTimer(); }
        bool Enabled() const override { return main_window_.DeadlineArmed(); }
        std::int64_t Interval() const override { return main_window_.DeadlineInterval(); }

    private:
        TDorvWnd& main_window_;
    };

    shell::ServerTable kind_of(const comp::TZYRTableDef* table) const;
    // Off the main thread: posts work there and gives true.
    static bool handed_over(std::function<void()> work);

    TDorvWnd& main_window_;
    comp::TZYRSck& sck_;
    shell::TDm& dm_;
    shell::TrDm& rdm_;
    DorvSettings& settings_;
    shell::ItemsList& items_;
    DownloadNeighbours neighbours_;
    shell::DorvStatus& status_;
    outputs::win32::Win32MetaStockLink metastock_link_;
    outputs::MetaStockLink* previous_link_ = nullptr;
    shell::FolderItemsWriter& items_writer_;  // the settings', before the folders, which save through it
    shell::WorkerQuestions worker_questions_;
    outputs::MetaStockFolders folders_;
    shell::FoldersPassWriter writer_;
    shell::SckPassConnection connection_;
    DeadlineTimer deadline_;
    shell::DownloadPass pass_;
    std::unique_ptr<TFrmILogin> login_form_;
    bool closing_ = false;  // the close that follows a pass is under way
    bool first_pass_pending_ = false;  // the g switch's first pass, armed when the options are loaded
};

}  // namespace shell::win32
