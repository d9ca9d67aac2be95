// Dorv's pieces as the main wiring makes them, inside one test process: the download
// piece's waits serve the main thread's messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "in_process_dorv.h"
#include "components/memory_data.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/registry.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/win32/dorv_download.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"

namespace {

constexpr const char* kRoot = "Software\\DorvTests\\dorv_pieces_test";

// Quotes that do nothing: the download piece only needs their interface here.
class NoQuotes final : public shell::QuotesPart {
public:
    void StartFeedServer() override {}
    void StopFeedServer() override {}
    void CreateDdeItems() override {}
    void RequestSnapshot() override {}
    bool OmegaClientConnected() override { return false; }
    void ShowQuoteWindow(bool) override {}
    void ViewFeedClients() override {}
    void SendToClientsClicked(bool) override {}
};

// The other pieces the download piece is handed, doing nothing.
class NoFastDownload final : public shell::FastDownloadPart {
public:
    void Start() override {}
    void Stop() override {}
};
class NoSecondSource final : public shell::SecondSourcePart {
public:
    void RefreshItems() override {}
};
class NoExports final : public shell::ExportsPart {
public:
    void SetOmegaOptions(bool) override {}
    void CheckOmegaPrerequisites() override {}
    void RegisterEnsignSymbols() override {}
    void EnsureTradingSolutionsExchange() override {}
    void OmegaExportCommand(bool) override {}
    void RepeatOmegaExport() override {}
    void RunOmegaExport() override {}
    void RefreshTradingSolutions() override {}
    void ObtainEnsignValues() override {}
};

class DorvPieces : public shell_test::InProcessDorv {
protected:
    DorvPieces() : InProcessDorv(kRoot) {}

    shell::TrDm rdm{&sck};
    shell::DorvStatus status;
    shell::CommandLine command_line{{}};
};

TEST_F(DorvPieces, StartWaitsForTheBusyStepWhileServingTheMainThread) {
    shell::win32::TDorvWnd window(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder);
    shell::win32::DorvSettings settings(app, sck, dm, command_line, window);
    NoQuotes quotes;
    NoFastDownload fast_download;
    NoSecondSource second_source;
    NoExports exports;
    shell::win32::DorvDownload download(window, sck, dm, rdm, settings, {quotes, fast_download, second_source, exports},
                                        status);
    // A step is busy; what ends it comes to the main thread as a worker hands it over.
    status.SetBusy(true);
    bool ended = false;
    queue.post([&] {
        ended = true;
        status.SetBusy(false);
    });
    const auto start = std::chrono::steady_clock::now();
    download.Start();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(ended) << "Start went on without serving the main thread";
    EXPECT_LT(waited, std::chrono::seconds(3));
}

}  // namespace
