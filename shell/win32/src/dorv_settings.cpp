#include "shell/win32/dorv_settings.h"

#include <windows.h>

#include "fw/message_box.h"

namespace shell::win32 {

DorvSettings::DorvSettings(comp::TZYRApplication& app, comp::TZYRSck& sck, shell::TDm& dm,
                           const shell::CommandLine& command_line, TDorvWnd& main_window)
    : app_(app), sck_(sck), command_line_(command_line), main_window_(main_window), items_(dm, *this) {
    // The form puts itself between the options' logic and this host.
    options_form_ = std::make_unique<TFrmItemsList>(items_);
}

DorvSettings::~DorvSettings() = default;

void DorvSettings::ApplyCommandLine() {
    const shell::CommandLineSwitches switches = command_line_.Apply(sck_, main_window_);
    items_.options.SetPeriodMinimum(switches.PeriodMinimum);
    for (shell::SettingsFollower* follower : followers_) follower->SwitchesApplied(switches);
}

void DorvSettings::options_changed() {
    const shell::OptionsSnapshot snapshot = items_.options.Snapshot();
    for (shell::SettingsFollower* follower : followers_) follower->OptionsChanged(snapshot);
}

void DorvSettings::ReloadOptions() {
    items_.ReloadOptions();
    options_changed();
}

void DorvSettings::ShowOptionsDialog() {
    // Open already (its modal loop runs the command): it comes forward as it stands.
    if (OptionsDialogVisible()) {
        SetForegroundWindow(options_form_->hwnd());
        return;
    }
    // The dialog lists, edits and saves the folders' item lists, and its commands rebuild
    // and compact folders: it opens only while no other road holds them, and holds them
    // until it closes.
    if (roads_ && !roads_->Take(shell::FolderRoad::OptionsDialog)) {
        if (!roads_->Closed()) fw::ShowError(roads_->Refusal(shell::FolderRoad::OptionsDialog));
        return;
    }
    const shell::HeldRoad held(roads_, shell::FolderRoad::OptionsDialog);
    options_form_->ShowOptions(main_window_.hwnd());
    options_changed();
}

bool DorvSettings::OptionsDialogVisible() { return options_form_ && options_form_->visible(); }

bool DorvSettings::MetaStockRunning() { return FindWindowW(L"MetaStockMainWnd", nullptr) != nullptr; }

void DorvSettings::ApplyDisconnectAction(int choice) {
    for (shell::SettingsFollower* follower : followers_) follower->DisconnectActionChanged(choice);
}

void DorvSettings::SettingsSaved() {
    for (shell::SettingsFollower* follower : followers_) follower->SettingsSaved();
}

void DorvSettings::UpdateSymbolDatabase() {
    if (exports_) exports_->SetOmegaOptions(true);
}

void DorvSettings::ObtainEnsignValues() {
    if (exports_) exports_->ObtainEnsignValues();
}

bool DorvSettings::UpdateDescription(const std::string& folder) {
    return download_ && download_->UpdateDescription(folder);
}

void DorvSettings::CompactMetaStockData(const std::string& folder) {
    if (download_) download_->CompactFolder(folder);
}

void DorvSettings::Applied() {
    options_changed();
    main_window_.FillOptionsGrid();
    main_window_.UpdateControls();
}

}  // namespace shell::win32
