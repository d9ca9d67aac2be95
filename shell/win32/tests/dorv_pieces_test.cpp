// Dorv's pieces as the main wiring makes them, inside one test process: the download
// piece's waits serve the main thread's messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "in_process_dorv.h"
#include "components/memory_data.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/registry.h"
#include "fw/win32/wide.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/win32/dorv_download.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"
#include "fw/win32/grid.h"
#include "fw/win32/speed_button.h"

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

    // The main window and the download piece as the program wires them, the other pieces idle.
    struct WiredDownload {
        explicit WiredDownload(DorvPieces& d)
            : window(d.app, d.sck, d.dm.TblOptions, d.dm.FSortField, d.dm.FSortOrder),
              settings(d.app, d.sck, d.dm, d.command_line, window),
              download(window, d.sck, d.dm, d.rdm, settings, {quotes, second_source, exports}, d.status) {}
        shell::win32::TDorvWnd window;
        shell::win32::DorvSettings settings;
        NoQuotes quotes;
        NoSecondSource second_source;
        NoExports exports;
        shell::win32::DorvDownload download;
    };
};

TEST_F(DorvPieces, StartWaitsForTheBusyStepWhileServingTheMainThread) {
    WiredDownload wired(*this);
    // A step is busy; what ends it comes to the main thread as a worker hands it over.
    status.SetBusy(true);
    bool ended = false;
    queue.post([&] {
        ended = true;
        status.SetBusy(false);
    });
    const auto start = std::chrono::steady_clock::now();
    wired.download.Start();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(ended) << "Start went on without serving the main thread";
    EXPECT_LT(waited, std::chrono::seconds(3));
}

// The g switch's first pass is armed once the options are loaded (the first show loads the
// settings, the sources and the item lists), never over the empty table before them, and
// once only.
TEST_F(DorvPieces, TheFirstPassOfTheGSwitchIsArmedOnlyOnceTheOptionsAreLoaded) {
    WiredDownload wired(*this);
    shell::CommandLineSwitches switches;
    switches.ArmFirstPass = true;
    wired.download.SwitchesApplied(switches);
    EXPECT_FALSE(wired.window.ScheduleArmed()) << "a first pass armed before the options were loaded";
    const shell::OptionsSnapshot loaded;
    wired.download.OptionsChanged(loaded);
    EXPECT_EQ(wired.window.ScheduleInterval(), 10000);
    // The schedule's own rearming after that pass is the pass's; a later change of the
    // options arms nothing again.
    wired.window.DisarmScheduleTimer();
    wired.download.OptionsChanged(loaded);
    EXPECT_FALSE(wired.window.ScheduleArmed());
}

TEST_F(DorvPieces, TheMainWindowsToolButtonsAndGridLinesCarryTheirHints) {
    fw::DataSet& options = dm.TblOptions;
    options.Append();
    options.FieldByName(shell::item_fields::Name).SetAsString("EURUSD");
    options.FieldByName(shell::item_fields::PeriodStr).SetAsString("H1");
    options.FieldByName(shell::item_fields::Active).SetAsBoolean(true);
    options.FieldByName(shell::item_fields::IsExpired).SetAsBoolean(false);
    options.Post();
    shell::win32::TDorvWnd window(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder);
    window.FillOptionsGrid();
    std::vector<std::string> hints;
    fw::win32::GridView* grid = nullptr;
    // Every window of the main window, in creation order.
    std::vector<HWND> all;
    EnumChildWindows(
        window.hwnd(),
        [](HWND child, LPARAM list) CALLBACK -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    for (HWND child : all) {
        fw::win32::Window* control = fw::win32::Window::from_handle(child);
        if (auto* button = dynamic_cast<fw::win32::SpeedButton*>(control)) hints.push_back(button->hint().shown_text());
        if (auto* g = dynamic_cast<fw::win32::GridView*>(control)) grid = g;
    }
    EXPECT_EQ(hints, (std::vector<std::string>{"Start download", "Stop download", "Options", "Send data to clients",
                                               "Export to Omega", "Export to Omega"}));
    ASSERT_NE(grid, nullptr);
    // Over the line its item's name (the program's settings, not wired here, would give its
    // full name); over the header nothing.
    const RECT line = grid->cell_rect(2, 1), header = grid->cell_rect(2, 0);
    SendMessageW(grid->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(line.left + 5, line.top + 5));
    EXPECT_EQ(grid->hint().shown_text(), "EURUSD");
    SendMessageW(grid->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(header.left + 5, header.top + 5));
    EXPECT_EQ(grid->hint().shown_text(), "");
}

// The folders and the exports log from the thread that writes, some of it under the folders'
// lock, which the main thread may be waiting for: a line from another thread is handed to
// the main thread, never written into the log window from there, and appears once that
// thread serves its messages.
TEST_F(DorvPieces, ALogLineFromAnotherThreadWaitsForNothingAndReachesTheLogWindow) {
    shell::win32::TDorvWnd window(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder);
    HWND log = nullptr;
    EnumChildWindows(
        window.hwnd(),
        [](HWND child, LPARAM found) CALLBACK -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(child, name, 16);
            if (lstrcmpiW(name, L"Edit") != 0 || !(GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE)) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&log));
    ASSERT_NE(log, nullptr);
    // The main thread serves nothing while it waits here, as it does when it waits for a lock.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> back = returned->get_future();
    std::thread worker([&window, returned] {
        window.Log("Written by a worker.");
        returned->set_value();
    });
    if (back.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Stuck in the window: it is left to the end of the test program.
        worker.detach();
        FAIL() << "the worker's log line waited for the main thread";
    }
    // Ended before the window goes, not at the end of the program.
    worker.join();
    std::wstring text;
    for (int round = 0; round < 200 && text.find(L"Written by a worker.") == std::wstring::npos; ++round) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        queue.run_pending();
        text.resize(std::size_t(GetWindowTextLengthW(log)) + 1);
        text.resize(std::size_t(GetWindowTextW(log, text.data(), int(text.size()))));
        Sleep(10);
    }
    EXPECT_NE(text.find(L"Written by a worker."), std::wstring::npos) << fw::win32::narrow(text);
}

}  // namespace
