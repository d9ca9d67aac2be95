#include "shell/lifecycle.h"

namespace shell {

void RunPart(const std::function<void()>& part, const char* what, const std::function<void(const std::string&)>& log) {
    if (part) part();
    else if (log) log(std::string(what) + ": not available in this build.");
}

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
    auto logger = [this](const std::string& line) { log(line); };
    host_.ShowSplash();
    // The command line acts on the option controls before the stored values are loaded.
    host_.ApplyCommandLine();
    host_.LoadSettings();
    host_.SetUpGrid();
    RunPart(parts_.QuietUpdateCheck, "Update check", logger);
    RunPart(parts_.SetOmegaOptions ? std::function<void()>([this] { parts_.SetOmegaOptions(false); }) : nullptr,
            "Omega set-up", logger);
    RunPart(parts_.RegisterEnsignSymbols, "Ensign symbols", logger);
    if (host_.TradingSolutionsExportTicked())
        RunPart(parts_.EnsureTradingSolutionsExchange, "TradingSolutions export", logger);
    host_.CloseSplash();
    if (host_.AutomaticOmegaExportTicked()) RunPart(parts_.CheckOmegaPrerequisites, "Omega export", logger);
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
        auto logger = [this](const std::string& line) { log(line); };
        host_.SeedRandom();
        first_activate_ = false;
        RunPart(parts_.StartFeedServer, "Feed server", logger);
        host_.StartStub();
        RunPart(parts_.OpenNewsArchive, "News archive", logger);
        RunPart(parts_.LoadNewsGroups, "News window", logger);
        host_.RestoreQuoteAndNewsWindows();
        RunPart(parts_.CreateDdeItems, "DDE quote items", logger);
    }
    host_.RefreshControls();
}

void DorvLifecycle::StopFastDownloadAndWait() {
    if (!parts_.FastDownloadRunning || !parts_.FastDownloadRunning()) return;
    host_.ShowTerminateWindow(true);
    if (parts_.StopFastDownload) parts_.StopFastDownload();
    host_.WaitKeepingMessages(5000);
    host_.ShowTerminateWindow(false);
}

bool DorvLifecycle::CloseQuery() {
    if (auto_close_confirm_ && !host_.ConfirmClose()) return false;
    host_.RestoreLocale();
    host_.CloseMetaStockFolder();
    if (host_.SettingsChanged()) host_.SaveSettings();
    // From here on the close is allowed; every step below runs whatever the others did.
    const auto quietly = [](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
        }
    };
    if (parts_.StopFeedServer) quietly(parts_.StopFeedServer);
    quietly([this] { StopFastDownloadAndWait(); });
    quietly([this] { host_.DisableTimers(); });
    quietly([this] { host_.Logout(); });
    quietly([this] {
        if (auto_close_confirm_ && host_.StubRunning()) host_.CloseStub();
    });
    if (parts_.CompactNewsArchive) quietly(parts_.CompactNewsArchive);
    quietly([this] { host_.DisableApplication(); });
    host_.CloseHiddenMainForm();
    return true;
}

}  // namespace shell
