// Dorv's pieces as the rest of the program sees them: one narrow interface per piece. The
// main wiring (shell/app/dorv_main.cpp) makes each piece once and hands them, as one
// DorvParts, to the main window and its life cycle; a piece that uses another gets that
// one in its constructor.
//
// Threads: every call on the main thread (the windows, the schedule timer and the
// connection's events all run there). A piece with a worker hands its results to the
// main thread itself (fw::main_thread_queue()) and reports what runs in DorvStatus.
#pragma once

#include <string>

#include "shell/command_line.h"
#include "shell/download_pass.h"
#include "shell/dorv_status.h"
#include "shell/program_log.h"
#include "shell/settings.h"

namespace shell {

// A piece that follows the settings (the main wiring hands it to SettingsPart's owner):
// told once the command line is applied, whenever the options changed (loaded, or applied
// in the options dialog), and when the "On disconnect" option was loaded or applied.
class SettingsFollower {
public:
    virtual ~SettingsFollower() = default;
    virtual void SwitchesApplied(const CommandLineSwitches& /*switches*/) {}
    virtual void OptionsChanged(const OptionsSnapshot& /*options*/) {}
    virtual void DisconnectActionChanged(int /*on_disconnect*/) {}
    // The options dialog wrote the settings.
    virtual void SettingsSaved() {}
};

// The options and settings: the command line, the stored settings, the options dialog.
class SettingsPart {
public:
    virtual ~SettingsPart() = default;
    // The command line, once, at the first show (before the settings are loaded).
    virtual void ApplyCommandLine() = 0;
    // Settings, sources and items into the options table; the options' readers follow.
    virtual void ReloadOptions() = 0;
    virtual bool SettingsChanged() = 0;
    virtual void SaveSettings() = 0;
    virtual void ShowOptionsDialog() = 0;  // modal; one open already comes forward
    virtual bool OptionsDialogVisible() = 0;
    // The option controls' values (read only: the options dialog changes them).
    virtual const Options& Values() const = 0;
    // "Kavro", "quyLink" or "" (a folder that belongs to no source).
    virtual std::string SourceOfDirectory(const std::string& folder) = 0;
    // The main window's hint over an item's line: its full name as the options dialog
    // lists it, else the name itself.
    virtual std::string ItemHint(const std::string& name) = 0;
};

// The download pass and its schedule, over the MetaStock folders.
class DownloadPart {
public:
    virtual ~DownloadPart() = default;
    virtual void Start() = 0;  // File > Start
    virtual void Stop() = 0;   // File > Stop
    virtual void ScheduleTick() = 0;  // the schedule timer fired
    virtual void DeadlineTick() = 0;  // the timer of the pass's deadlines fired
    virtual bool FolderOpen() = 0;    // a MetaStock folder is open: a pass is writing
    virtual void CloseFolder() = 0;
    // The options dialog's folder commands. UpdateDescription rebuilds the folder's item
    // list from its securities; false, after a message, when it did not. CompactFolder
    // removes the securities that no active item of the folder's list uses (it asks first).
    virtual bool UpdateDescription(const std::string& folder) = 0;
    virtual void CompactFolder(const std::string& folder) = 0;
};

// Live quotes: the feed server, the DDE items, the quote handling and the quote window.
// The download pass calls its PassQuotes steps itself.
class QuotesPart : public PassQuotes {
public:
    virtual void StartFeedServer() = 0;
    virtual void StopFeedServer() = 0;
    // The DDE items and the following of the instruments (the first activation, each pass).
    void CreateDdeItems() override = 0;
    // A fresh snapshot when the quoted list changed.
    void RequestSnapshot() override = 0;
    // An "Omega Server" feed client is connected.
    bool OmegaClientConnected() override = 0;
    // "&Quote spreadsheet": shows (true) or closes the quote window.
    virtual void ShowQuoteWindow(bool shown) = 0;
    // "&View clients list", and the tool button "Send data to clients" (its new state).
    virtual void ViewFeedClients() = 0;
    virtual void SendToClientsClicked(bool ticked) = 0;
};

// The fast history download: File > "Fast &download" starts it; Stop and the
// shutdown stop it (Stop returns once its worker has ended). While its worker runs it keeps
// DorvStatus::SetFastDownloadRunning true; it shares the MetaStock folders' bar writer.
class FastDownloadPart {
public:
    virtual ~FastDownloadPart() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// The second source ("quyLink"): Start refreshes its items when one of its
// sources is active; its rows' bars come from it, not from the server.
class SecondSourcePart {
public:
    virtual ~SecondSourcePart() = default;
    virtual void RefreshItems() = 0;
};

// The exports (Omega, Ensign, TradingSolutions): the first show's set-up steps,
// the "E&xport to Omega" menu, and the pass's steps after it ended.
class ExportsPart {
public:
    virtual ~ExportsPart() = default;
    virtual void SetOmegaOptions(bool force) = 0;
    virtual void CheckOmegaPrerequisites() = 0;  // "Automatic Omega export" ticked
    virtual void RegisterEnsignSymbols() = 0;
    virtual void EnsureTradingSolutionsExchange() = 0;  // the TradingSolutions export ticked
    virtual void OmegaExportCommand(bool automatic) = 0;  // the menu's Automatic or Manual
    virtual void RepeatOmegaExport() = 0;        // the tool button: the mode used last
    virtual void RunOmegaExport() = 0;           // after a pass, with an Omega client there
    virtual void RefreshTradingSolutions() = 0;  // after a pass that sent to clients
    virtual void ObtainEnsignValues() = 0;       // the options' "Obtain values from Ensign"
};

// The news: the archive opened at the first activation and compacted at the
// shutdown, the groups loaded, and the news window of "&News".
class NewsPart {
public:
    virtual ~NewsPart() = default;
    virtual void OpenArchive() = 0;
    virtual void LoadGroups() = 0;
    virtual void CompactArchive() = 0;
    virtual void ShowNewsWindow(bool shown) = 0;
    // The news window's Options command is enabled as the main window's Options is.
    virtual void EnableOptions(bool enabled) = 0;
};

// The self-update: the quiet check of the first show.
class SelfUpdatePart {
public:
    virtual ~SelfUpdatePart() = default;
    virtual void QuietUpdateCheck() = 0;
};

// The tray stub Tazrin: started at the first activation when none runs, closed at
// the shutdown unless it asked for the close itself.
class StubPart {
public:
    virtual ~StubPart() = default;
    virtual void StartStub() = 0;
    virtual bool StubRunning() = 0;
    virtual void CloseStub() = 0;  // errors ignored
};

// Every piece, made once by the main wiring.
struct DorvParts {
    SettingsPart& settings;
    DownloadPart& download;
    QuotesPart& quotes;
    FastDownloadPart& fast_download;
    SecondSourcePart& second_source;
    ExportsPart& exports;
    NewsPart& news;
    SelfUpdatePart& self_update;
    StubPart& stub;
    // Read by the windows; the close ends the folders' roads through it.
    DorvStatus& status;
};

}  // namespace shell
