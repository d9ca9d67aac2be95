#include "shell/lifecycle.h"

#include <functional>

namespace shell {

void DorvLifecycle::FormShow() {
    if (!first_show_) return;
    first_show_ = false;
    // The splash window and the settings' questions run the message loop: an activation
    // that comes meanwhile waits until the first show is done.
    struct Showing {
        DorvLifecycle& life;
        explicit Showing(DorvLifecycle& l) : life(l) { life.showing_ = true; }
        ~Showing() { life.showing_ = false; }
    } showing(*this);
    host_.ShowSplash();
    // The command line acts on the option controls before the stored values are loaded.
    parts_.settings.ApplyCommandLine();
    parts_.settings.ReloadOptions();
    host_.SetUpGrid();
    parts_.self_update.QuietUpdateCheck();
    parts_.exports.SetOmegaOptions(false);
    parts_.exports.RegisterEnsignSymbols();
    if (parts_.settings.Values().Flag(option::TradingSol)) parts_.exports.EnsureTradingSolutionsExchange();
    host_.CloseSplash();
    if (parts_.settings.Values().Flag(option::EnableOmegaExport)) parts_.exports.CheckOmegaPrerequisites();
    showing_ = false;
    if (activation_waiting_) {
        activation_waiting_ = false;
        FormActivate();
    }
}

void DorvLifecycle::FormActivate() {
    if (showing_) {
        activation_waiting_ = true;
        return;
    }
    if (first_activate_) {
        host_.SeedRandom();
        first_activate_ = false;
        parts_.quotes.StartFeedServer();
        parts_.stub.StartStub();
        parts_.news.OpenArchive();
        parts_.news.LoadGroups();
        host_.RestoreQuoteAndNewsWindows();
        parts_.quotes.CreateDdeItems();
    }
    host_.RefreshControls();
}

void DorvLifecycle::StopFastDownloadAndWait() {
    if (!parts_.status.FastDownloadRunning()) return;
    host_.ShowTerminateWindow(true);
    parts_.fast_download.Stop();
    host_.WaitKeepingMessages(5000);
    host_.ShowTerminateWindow(false);
}

bool DorvLifecycle::CloseQuery() {
    if (auto_close_confirm_ && !host_.ConfirmClose()) return false;
    host_.RestoreLocale();
    parts_.download.CloseFolder();
    // Settings that cannot be saved do not keep the program open: the user is told, and the
    // close goes on.
    try {
        if (parts_.settings.SettingsChanged()) parts_.settings.SaveSettings();
    } catch (...) {
        host_.ReportFailure(std::current_exception());
    }
    // From here on the close is allowed; every step below runs whatever the others did.
    // No road starts on the folders any more (a fast download asked for during the wait
    // below among them), and a question answered later ends its road.
    parts_.status.Folders().Close();
    const auto quietly = [](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
        }
    };
    quietly([this] { parts_.quotes.StopFeedServer(); });
    quietly([this] { StopFastDownloadAndWait(); });
    quietly([this] { host_.DisableTimers(); });
    quietly([this] { host_.Logout(); });
    quietly([this] {
        if (auto_close_confirm_ && parts_.stub.StubRunning()) parts_.stub.CloseStub();
    });
    quietly([this] { parts_.news.CompactArchive(); });
    quietly([this] { host_.DisableApplication(); });
    host_.CloseHiddenMainForm();
    return true;
}

}  // namespace shell
