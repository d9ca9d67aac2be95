// The life of the main window: the one-time work of its first show and first
// activation, the stub's "DorvDisableAutoClose" message and the ordered shutdown of its
// close query. DorvLifecycle holds the order and the flags; the program's pieces
// (DorvParts) do their own steps, and LifecycleHost does the main window's (the Win32
// program with its forms, the tests with a recorder).
//
// Main thread only.
#pragma once

#include <exception>

#include "shell/dorv_parts.h"

namespace shell {

// The main window's own steps.
class LifecycleHost {
public:
    virtual ~LifecycleHost() = default;
    // First show.
    virtual void ShowSplash() = 0;
    virtual void CloseSplash() = 0;
    // Column widths, the grid filled, no row marked, the grid laid out.
    virtual void SetUpGrid() = 0;
    // First activation.
    virtual void SeedRandom() = 0;
    // The quote and news windows come back when their menu items were ticked at the end
    // of the last run.
    virtual void RestoreQuoteAndNewsWindows() = 0;
    // Every activation.
    virtual void RefreshControls() = 0;  // UpdateControls, PnlGrdResize
    // Shutdown.
    virtual bool ConfirmClose() = 0;  // "Are you sure you want to close ZYR Dorv?": Yes
    virtual void RestoreLocale() = 0;
    virtual void ShowTerminateWindow(bool shown) = 0;
    // Waits without blocking the message loop (work the worker hands to the main thread
    // goes on being served).
    virtual void WaitKeepingMessages(int milliseconds) = 0;
    virtual void DisableTimers() = 0;  // the schedule and the statistics window's
    virtual void Logout() = 0;
    virtual void DisableApplication() = 0;
    virtual void CloseHiddenMainForm() = 0;  // ends the program
    // A step of the close failed and the close goes on: the failure is shown and logged as
    // one that reached the message loop is.
    virtual void ReportFailure(std::exception_ptr failure) = 0;
};

class DorvLifecycle {
public:
    DorvLifecycle(LifecycleHost& host, const DorvParts& parts) : host_(host), parts_(parts) {}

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
    LifecycleHost& host_;
    DorvParts parts_;
    bool first_show_ = true, first_activate_ = true, auto_close_confirm_ = true;
    bool showing_ = false, activation_waiting_ = false;
};

}  // namespace shell
