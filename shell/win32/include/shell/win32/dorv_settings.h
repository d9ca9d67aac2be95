// The settings of Dorv.exe: the command line, the stored settings with the options table
// they build (shell::ItemsList), and the options dialog (TFrmItemsList). The pieces that
// read the options follow it (shell::SettingsFollower): they are told when the command
// line was applied and whenever the options changed.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/folder_roads.h"
#include "shell/items_list.h"
#include "shell/pass_wiring.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/items_list_form.h"

namespace shell::win32 {

class DorvSettings final : public shell::SettingsPart, private shell::ItemsListHost {
public:
    DorvSettings(comp::TZYRApplication& app, comp::TZYRSck& sck, shell::TDm& dm, const shell::CommandLine& command_line,
                 TDorvWnd& main_window);
    ~DorvSettings() override;
    DorvSettings(const DorvSettings&) = delete;
    DorvSettings& operator=(const DorvSettings&) = delete;

    // follower hears of the settings from now on (it must live as long as this).
    void Follow(shell::SettingsFollower& follower) { followers_.push_back(&follower); }
    // The exports the options dialog's Omega and Ensign buttons run (they must live as long
    // as this).
    void UseExports(shell::ExportsPart& exports) { exports_ = &exports; }
    // The owner of the folders: the options dialog holds them while it is open.
    void UseFolderRoads(shell::FolderRoads& roads) { roads_ = &roads; }
    // The folders the options dialog's "Update description" and "Compact MetaStock data"
    // work on (they must live as long as this).
    void UseFolders(shell::DownloadPart& download) { download_ = &download; }

    // The options' logic, for the pieces that read the item lists and the sources.
    shell::ItemsList& Items() { return items_; }
    // The writer of the folders' item lists in the background, which the options' reads
    // wait for.
    shell::FolderItemsWriter& ItemsWriter() { return items_writer_; }
    TFrmItemsList& OptionsForm() { return *options_form_; }

    // SettingsPart
    void ApplyCommandLine() override;
    void ReloadOptions() override;
    bool SettingsChanged() override { return items_.FChanged; }
    void SaveSettings() override { items_.SaveSettings(); }
    void ShowOptionsDialog() override;
    bool OptionsDialogVisible() override;
    const shell::Options& Values() const override { return items_.options; }
    std::string SourceOfDirectory(const std::string& folder) override { return items_.SourceOfDirectory(folder); }
    std::string ItemHint(const std::string& name) override { return items_.ItemFullName(name); }

private:
    shell::FolderRoads* roads_ = nullptr;
    // ItemsListHost
    bool LoggedIn() override { return sck_.State > 2; }
    bool MetaStockRunning() override;
    void ApplyDisconnectAction(int choice) override;
    void SendToClientsChanged(bool ticked) override { main_window_.ShowSendToClients(ticked); }
    void Applied() override;
    void SettingsSaved() override;
    void UpdateSymbolDatabase() override;
    void ObtainEnsignValues() override;
    bool UpdateDescription(const std::string& folder) override;
    void CompactMetaStockData(const std::string& folder) override;
    void WaitForItemLists() override { items_writer_.Wait(); }

    void options_changed();

    comp::TZYRApplication& app_;
    comp::TZYRSck& sck_;
    const shell::CommandLine& command_line_;
    TDorvWnd& main_window_;
    shell::FolderItemsWriter items_writer_;
    shell::ItemsList items_;
    std::unique_ptr<TFrmItemsList> options_form_;
    std::vector<shell::SettingsFollower*> followers_;
    shell::ExportsPart* exports_ = nullptr;
    shell::DownloadPart* download_ = nullptr;
};

}  // namespace shell::win32
