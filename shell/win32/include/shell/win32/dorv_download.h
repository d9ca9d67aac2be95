// The download work of Dorv.exe: the download pass over the program's server connection,
// the MetaStock folders it writes through the bar writer, the options dialog window and
// the login dialog, joined to the main window through its DownloadSeam.
//
// Threads: main thread only. The connection hands its events to the main thread, the
// schedule timer ticks there, and the commands come from the main window. The folders
// take their own lock (a fast history download's worker may share them); their options
// and the pass's are snapshots taken here, on the main thread, whenever the options change.
#pragma once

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
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/items_list_form.h"
#include "shell/win32/login_dialog.h"

namespace shell::win32 {

class DorvDownload final : private shell::PassHost, private shell::ScheduleTimer, private outputs::FolderHost {
public:
    // Fills seam's download entries and takes the connection's login, logout, item-group
    // and packet-error events (handlers already set there still run first). The options
    // dialog's form takes items' host over (TFrmItemsList).
    DorvDownload(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm,
                 shell::ItemsList& items, DownloadSeam& seam);
    ~DorvDownload() override;
    DorvDownload(const DorvDownload&) = delete;
    DorvDownload& operator=(const DorvDownload&) = delete;

    // The command line's block size, extra output file and close after the pass.
    void ApplySwitches(const shell::CommandLineSwitches& switches);
    // The options changed (loaded, applied): the pass and the folders take a fresh snapshot.
    void OptionsChanged();
    // The "On disconnect" option (the settings load and the options dialog's Apply).
    void ApplyDisconnectAction(int choice) { pass_.ApplyDisconnectAction(choice); }

    TFrmItemsList& OptionsForm() { return *options_form_; }

private:
    // PassHost
    void WriteToLog(const std::string& line) override;
    std::string SourceOfDirectory(const std::string& directory) override;
    void BringToFront() override;
    void UpdateControls() override;
    void FillOptionsGrid() override;
    void RepaintGrid() override;
    void ScrollToCurrentItem() override;
    void SetHourglass(bool shown) override;
    void ShowLoggedIn() override { UpdateControls(); }
    void CreateDdeItems() override;
    void RequestSnapshot() override;
    bool OmegaClientConnected() override;
    void CloseMainWindow() override;
    bool ConverterRunning() override;
    bool OptionsDialogVisible() override;
    void ServerListArrived(shell::ServerTable table, bool first_load) override;
    void WaitWhileBusy() override;
    bool AnySourceActive() override { return items_.SourceInUse(""); }
    bool ServerSourceActive() override { return items_.SourceInUse(shell::kServerSource); }
    bool SecondSourceActive() override { return items_.SourceInUse(shell::kSecondSource); }
    bool RunLoginDialog() override;

    // ScheduleTimer: the main window's Timer2.
    void Arm(std::int64_t interval_ms) override;
    void Disarm() override;
    bool Enabled() const override;
    std::int64_t Interval() const override;

    // FolderHost
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override;
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override;
    double ItemTickSize(const std::string& name) override;
    void LoadDateMoved(const outputs::ItemRow& row, outputs::DateTime load_date) override;
    // FolderHost::WriteToLog and BringToFront are PassHost's.

    shell::ServerTable kind_of(const comp::TZYRTableDef* table) const;
    void reload_options();
    void show_options_dialog();

    TDorvWnd& main_window_;
    comp::TZYRSck& sck_;
    shell::TDm& dm_;
    shell::TrDm& rdm_;
    shell::ItemsList& items_;
    DownloadSeam& seam_;
    outputs::win32::Win32MetaStockLink metastock_link_;
    outputs::MetaStockLink* previous_link_ = nullptr;
    shell::FolderItemsWriter items_writer_;  // before the folders, which save through it
    outputs::MetaStockFolders folders_;
    shell::FoldersPassWriter writer_;
    shell::SckPassConnection connection_;
    shell::DownloadPass pass_;
    std::unique_ptr<TFrmItemsList> options_form_;
    std::unique_ptr<TFrmILogin> login_form_;
    bool hourglass_ = false;
    bool closing_ = false;  // the close that follows a pass is under way
};

}  // namespace shell::win32
