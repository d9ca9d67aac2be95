// The life of the main window: the one-time work of its first show and first
// activation, the stub's "DorvDisableAutoClose" message and the ordered shutdown of its
// close query. DorvLifecycle holds the order and the flags; LifecycleHost does each step
// (the Win32 program with its forms, the tests with a recorder).
//
// The work of parts of the program that may be missing from a build (feed server, news
// archive, DDE items, Omega, Ensign and TradingSolutions set-up, update check, fast
// history download) is reached through ProgramParts: a missing one does nothing and says
// so in the log.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

namespace shell {

struct ProgramParts {
    std::function<void()> StartFeedServer, StopFeedServer;
    std::function<void()> OpenNewsArchive, LoadNewsGroups, CompactNewsArchive;
    std::function<void()> CreateDdeItems;
    // The menu item "&Quote spreadsheet" shows (true) or closes the quote window.
    std::function<void(bool shown)> ShowQuoteWindow;
    // The feed server's "&View clients list", and the tool button "Send data to clients"
    // (its new state).
    std::function<void()> ViewFeedClients;
    std::function<void(bool ticked)> SendToClientsClicked;
    std::function<void(bool force)> SetOmegaOptions;
    std::function<void()> CheckOmegaPrerequisites;
    std::function<void()> RegisterEnsignSymbols;
    std::function<void()> EnsureTradingSolutionsExchange;
    std::function<void()> QuietUpdateCheck;
    // The fast history download's worker: whether it runs, and its stop (returns when the
    // worker has ended).
    std::function<bool()> FastDownloadRunning;
    std::function<void()> StopFastDownload;
};

// Runs part when it is there; otherwise logs "<what>: not available in this build."
void RunPart(const std::function<void()>& part, const char* what, const std::function<void(const std::string&)>& log);

class LifecycleHost {
public:
    virtual ~LifecycleHost() = default;
    virtual void Log(const std::string& line) = 0;
    // First show.
    virtual void ShowSplash() = 0;
    virtual void CloseSplash() = 0;
    virtual void ApplyCommandLine() = 0;
    virtual void LoadSettings() = 0;  // settings, sources and items
    // Column widths, the grid filled, no row marked, the grid laid out.
    virtual void SetUpGrid() = 0;
    virtual bool TradingSolutionsExportTicked() = 0;
    virtual bool AutomaticOmegaExportTicked() = 0;
    // First activation.
    virtual void SeedRandom() = 0;
    virtual void StartStub() = 0;  // when no stub runs: Home + "\tazrin.exe"
    // The quote and news windows come back when their menu items were ticked at the end
    // of the last run.
    virtual void RestoreQuoteAndNewsWindows() = 0;
    // Every activation.
    virtual void RefreshControls() = 0;  // UpdateControls, PnlGrdResize
    // Shutdown.
    virtual bool ConfirmClose() = 0;  // "Are you sure you want to close ZYR Dorv?": Yes
    virtual void RestoreLocale() = 0;
    virtual void CloseMetaStockFolder() = 0;
    virtual bool SettingsChanged() = 0;
    virtual void SaveSettings() = 0;
    virtual void ShowTerminateWindow(bool shown) = 0;
    // Waits without blocking the message loop (work the worker hands to the main thread
    // goes on being served).
    virtual void WaitKeepingMessages(int milliseconds) = 0;
    virtual void DisableTimers() = 0;  // the schedule and the statistics window's
    virtual void Logout() = 0;
    virtual bool StubRunning() = 0;
    virtual void CloseStub() = 0;  // "DorvDisableAutoClose", then WM_CLOSE; errors ignored
    virtual void DisableApplication() = 0;
    virtual void CloseHiddenMainForm() = 0;  // ends the program
};

class DorvLifecycle {
public:
    DorvLifecycle(LifecycleHost& host, ProgramParts& parts) : host_(host), parts_(parts) {}

    // FormShow: the first-show work once.
    void FormShow();
    // FormActivate: the first-activation work once, then on every activation the controls.
    // An activation during the first show is done when the first show ends.
    void FormActivate();
    // The stub asked that closing neither asks nor closes it.
    void DisableAutoCloseReceived() { auto_close_confirm_ = false; }
    bool AutoCloseConfirm() const { return auto_close_confirm_; }
    // FormCloseQuery: false when the user refused; otherwise the shutdown has run.
    bool CloseQuery();
    // Stop's and the shutdown's stop of the fast history download: the wait window while
    // the worker ends, then five seconds more.
    void StopFastDownloadAndWait();

private:
    void log(const std::string& line) { host_.Log(line); }

    LifecycleHost& host_;
    ProgramParts& parts_;
    bool first_show_ = true, first_activate_ = true, auto_close_confirm_ = true;
    bool showing_ = false, activation_waiting_ = false;
};

}  // namespace shell
