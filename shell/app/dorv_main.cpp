// Dorv.exe: the entry point. Refuses a second instance, wires the core objects, the
// connection and the forms together in the order the program creates them, and runs the
// message loop. The only place that knows every part.
#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "components/memory_data.h"
#include "components/win32/login_forms.h"
#include "components/win32/table_views.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/locale_settings.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/message_box.h"
#include "fw/win32/registry.h"
#include "fw/win32/wide.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/items_list.h"
#include "shell/win32/dorv_download.h"
#include "shell/win32/dorv_quotes.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/small_dialogs.h"

namespace {

using namespace shell::win32;

void set_up_connection(comp::TZYRApplication& app, comp::TZYRSck& sck) {
    app.Enabled = true;
    app.AppCode = 10;
    app.SetAppVersion("0.0.0");
    app.AccessLevel = 8;
    app.AppCaption = "ZYR Dorv";
    app.AppRegEntry = "Software\\Kavro\\Dorv 3.0";
    app.LogFileName = "message.log";
    app.ShowMsgWindow = true;
    app.MaxLogLines = 100;
    sck.Caption = "ZYR Dorv";
    sck.RegisterInApplication(&app);
    sck.SleepTimeout = 100;
    sck.SckTimeout = 60000;
    sck.NotShowOfflineButton = true;
    sck.TableClassesOpt = comp::tcAccept;
    sck.AutoRequestItems = true;
    sck.AutoRequestStructure = true;
    sck.DisableFastModify = true;
    sck.ShowAccType = comp::atRDC;
    sck.SetClasses({"ItemsBars", "FullItemsBars", "ClientOptions", "Messages", "Items", "StdIntervals", "UserQuotes",
                    "Time", "News", "IntervalsForItem", "Snap"});
}

// What the options' logic asks of the main window.
class OptionsHost final : public shell::ItemsListHost {
public:
    TDorvWnd* main_window = nullptr;
    DorvDownload* download = nullptr;
    comp::TZYRSck* sck = nullptr;
    bool LoggedIn() override { return sck && sck->State > 2; }
    bool MetaStockRunning() override { return FindWindowW(L"MetaStockMainWnd", nullptr) != nullptr; }
    void ApplyDisconnectAction(int choice) override {
        if (download) download->ApplyDisconnectAction(choice);
    }
    void SendToClientsChanged(bool ticked) override {
        if (main_window) main_window->ShowSendToClients(ticked);
    }
    void Applied() override {
        if (download) download->OptionsChanged();
        if (!main_window) return;
        main_window->FillOptionsGrid();
        main_window->UpdateControls();
    }
};

// The program's arguments after its own name, as UTF-8.
std::vector<std::string> program_arguments() {
    std::vector<std::string> args;
    int n = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int k = 1; k < n; ++k) args.push_back(fw::win32::narrow(argv[k]));
        LocalFree(argv);
    }
    return args;
}

int run_program() {
    fw::set_application_title("Dorv");
    fw::win32::install_user_format_settings();
    fw::win32::install_thread_priority_applier();
    fw::win32::Win32Registry registry;
    fw::set_registry(&registry);
    fw::win32::Win32MessagePresenter presenter;
    fw::set_message_presenter(&presenter);
    fw::MainThreadQueue queue;
    fw::set_main_thread_queue(&queue);
    fw::win32::MainThreadWindow carrier(queue);

    comp::TZYRApplication app(queue);
    comp::win32::TWin32Prompts prompts;
    app.SetPrompts(&prompts);
    comp::TZYRSck sck(queue);
    set_up_connection(app, sck);
    comp::win32::TableViewsWin32 views(sck);
    sck.Views = &views;

    shell::ProgramParts parts;
    DownloadSeam seam;
    shell::CommandLineSwitches switches;

    // The forms and data modules in the order the program creates them.
    const ProgramVersion version = ProgramVersion::Read();
    shell::TDm dm;
    TDorvWnd* main_window = nullptr;
    auto dorv = std::make_unique<TDorvWnd>(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder, parts, seam);
    main_window = dorv.get();
    auto yat_main = std::make_unique<TFrmYatMain>(*main_window);
    auto splash = std::make_unique<TFrmSplash>(version);
    shell::TrDm rdm(&sck);
    OptionsHost options_host;
    options_host.main_window = main_window;
    options_host.sck = &sck;
    shell::ItemsList items(dm, options_host);
    auto about = std::make_unique<TFrmAbout>(version, [main_window] { return main_window->text(); });
    auto input_date = std::make_unique<TFrmInpDate>();
    auto progress = std::make_unique<TFrmProgressBar>();
    auto terminate = std::make_unique<TFrmTerminate>();
    StatCounters counters;
    counters.history_records = [main_window] { return main_window->HistoryRecords; };
    counters.realtime_records = [main_window] { return main_window->RealtimeRecords; };
    counters.quy_records = [main_window] { return main_window->QuyRecords; };
    counters.bytes_received = [&sck] { return std::uint64_t(sck.BytesReceived); };
    counters.bytes_sent = [&sck] { return std::uint64_t(sck.BytesSent); };
    auto stat = std::make_unique<TFrmStat>(counters);
    // The download pass, the folders, the options and login dialogs.
    DorvDownload download(*main_window, sck, dm, rdm, items, seam);
    options_host.download = &download;
    // The feed server, the DDE items, the quote handling, the quote and alarms windows.
    DorvQuotes quotes(*main_window, sck, dm, rdm, items);
    quotes.Install(parts);
    seam.CreateDdeItems = [&] { quotes.CreateDdeItems(); };
    seam.RequestSnapshot = [&] { quotes.RequestSnapshot(); };
    seam.OmegaClientConnected = [&] { return quotes.OmegaClientConnected(); };
    // The settings layer through the main window's seams.
    const std::vector<std::string> args = program_arguments();
    seam.ApplyCommandLine = [&] {
        shell::ParseCommandLine(args, sck, switches, [&](const std::string& line) { main_window->WriteToLog(line); });
        app.LogToFile = app.LogToFile || switches.LogToFile;
        items.options.SetPeriodMinimum(switches.PeriodMinimum);
        download.ApplySwitches(switches);
        quotes.ApplySwitches(switches);
        // The g switch: a first pass ten seconds after the first show.
        if (switches.ArmFirstPass) main_window->ArmScheduleTimer(10000);
    };
    seam.SettingsChanged = [&] { return items.FChanged; };
    seam.SaveSettings = [&] { items.SaveSettings(); };
    seam.SourceOfDirectory = [&](const std::string& folder) { return items.SourceOfDirectory(folder); };
    seam.OptionTicked = [&](const std::string& control) {
        try {
            return items.options.Flag(control);
        } catch (const std::exception&) {
            return false;
        }
    };
    main_window->SetHiddenMainForm(yat_main.get());
    main_window->SetDialogs(splash.get(), about.get(), terminate.get(), stat.get());
    fw::win32::set_main_window(main_window->hwnd());

    MSG message;
    int code = 0;
    while (true) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) break;
        if (main_window->exists() && TranslateAcceleratorW(main_window->hwnd(), main_window->Accelerators(), &message))
            continue;
        fw::win32::dispatch_message(message);
    }
    sck.Logout(false, false, true, true);
    fw::win32::set_main_window(nullptr);
    fw::set_message_presenter(nullptr);
    fw::set_registry(nullptr);
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // One instance only, unless the development environment runs beside it.
    if (FindWindowW(L"TDorvWnd", nullptr) && !FindWindowW(L"TAppBuilder", nullptr)) {
        MessageBoxW(nullptr, L"You can run only one instance of this program.", L"Dorv", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    try {
        run_program();
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, fw::win32::widen(e.what()).c_str(), L"Dorv", MB_OK | MB_ICONERROR);
    }
    return 0;
}
