// Dorv.exe: the entry point. Refuses a second instance, makes the connection, the forms
// and each of the program's pieces once, in the order the program creates them, hands
// every piece to those that use it, and runs the message loop. The only place that knows
// every piece.
//
// The pieces (shell/dorv_parts.h): the settings (DorvSettings), the download pass
// (DorvDownload), the quotes and feed (DorvQuotes), the fast history download
// (DorvFastDownload), the second source (DorvSecondSource), the exports (DorvExports), the
// news (DorvNews), the self-update (DorvSelfUpdate) and the stub (TazrinStub). What the
// program is doing is one shell::DorvStatus: the pass and the quotes write it, the windows
// read it.
#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/memory_data.h"
#include "components/win32/zyr_prompts_win32.h"
#include "components/win32/exe_version.h"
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
#include "fw/win32/time_zone.h"
#include "fw/odbc.h"
#include "fw/win32/wide.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/dorv_status.h"
#include "shell/exports.h"
#include "shell/win32/dorv_download.h"
#include "shell/win32/dorv_exports.h"
#include "shell/win32/dorv_fast_download.h"
#include "shell/win32/dorv_second_source.h"
#include "shell/win32/dorv_news.h"
#include "shell/win32/dorv_self_update.h"
#include "shell/win32/dorv_quotes.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/small_dialogs.h"
#include "shell/win32/tazrin_stub.h"

namespace {

using namespace shell::win32;

void set_up_connection(comp::TZYRApplication& app, comp::TZYRSck& sck) {
    app.Enabled = true;
    app.AppCode = 10;
    app.SetAppVersion("0.0.0");
    // With all three numbers 0 the handshake carries the program file's own version.
    app.ProgramVersionReader = [] { return comp::win32::ExeFileVersionString(); };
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

// The program's run; what the update prompt's Yes chose to open once it has ended.
std::optional<std::string> run_program() {
    fw::set_application_title("Dorv");
    fw::win32::install_user_format_settings();
    fw::win32::install_thread_priority_applier();
    fw::win32::Win32Registry registry;
    // Installed until the last part below has gone: the news window writes its settings then.
    const fw::RegistryInstalled registry_installed(registry);
    // The date helpers and the server clock's default offset follow the zone Windows keeps.
    fw::win32::Win32TimeZone time_zone;
    const fw::TimeZoneInstalled time_zone_installed(time_zone);
    // "Synchronize local time" sets the PC's clock through it.
    comp::win32::SystemClockWin32 clock;
    const comp::SystemClockInstalled clock_installed(clock);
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

    shell::DorvStatus status;
    const shell::CommandLine command_line(program_arguments());

    // The forms and data modules in the order the program creates them.
    const ProgramVersion version = ProgramVersion::Read();
    shell::TDm dm;
    auto dorv = std::make_unique<TDorvWnd>(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder);
    TDorvWnd* main_window = dorv.get();
    auto yat_main = std::make_unique<TFrmYatMain>(*main_window);
    auto splash = std::make_unique<TFrmSplash>(version);
    shell::TrDm rdm(&sck);
    auto about = std::make_unique<TFrmAbout>(version);
    auto input_date = std::make_unique<TFrmInpDate>();
    auto progress = std::make_unique<TFrmProgressBar>();
    auto terminate = std::make_unique<TFrmTerminate>();
    auto stat = std::make_unique<TFrmStat>(status, sck);

    // The tray stub.
    TazrinStub stub;
    // The settings, the options and login dialogs; the feed server, the DDE items, the quote
    // handling, the quote and alarms windows; the fast history download and the second
    // source; the download pass and the folders, whose bar writer the last two share.
    DorvSettings settings(app, sck, dm, command_line, *main_window);
    DorvQuotes quotes(*main_window, sck, dm, rdm, settings, status);
    DorvFastDownload fast_download(*main_window, dm, rdm, settings, status);
    shell::FeedServerQuotes second_source_feed(quotes.FeedServer());
    DorvSecondSource second_source(*main_window, sck, dm, rdm, settings, status, second_source_feed);
    // The Omega, Ensign and TradingSolutions exports; the bar writer feeds two of them.
    Win32ExportsPlatform exports_platform;
    const shell::ExportDatabaseSettings databases = shell::ReadExportDatabaseSettings();
    shell::DorvExports exports(*main_window, settings.Items().options, dm.TblOptions, exports_platform,
                               fw::OdbcOpener(databases.driver), databases.trading_solutions_password);
    settings.Follow(exports);
    settings.UseExports(exports);
    settings.UseFolderRoads(status.Folders());
    DorvDownload download(*main_window, sck, dm, rdm, settings,
                          {quotes, second_source, exports, &exports.EnsignFiles(),
                           &exports.TradingSolutionsDatabase()},
                          status);
    fast_download.UseWriter(download.Writer(), download.WorkerQuestions());
    second_source.UseWriter(download.Writer());
    DorvNews news(*main_window, sck, dm, rdm, settings, download, *progress);
    DorvSelfUpdate self_update(*main_window);
    settings.OptionsForm().SetSelfUpdate(&self_update.Update());
    settings.OptionsForm().SetDateDialog(input_date.get());

    main_window->Wire(
        {settings, download, quotes, fast_download, second_source, exports, news, self_update, stub, status});
    main_window->SetHiddenMainForm(yat_main.get());
    main_window->SetDialogs(splash.get(), about.get(), terminate.get(), stat.get());
    fw::win32::set_main_window(main_window->hwnd());
    // The controls follow the owner of the folders at every change of its state.
    status.Folders().SetChanged([main_window] { main_window->UpdateControls(); });

    // The rule of this loop: a question that work needs is never asked from inside that
    // work's own frame. A box runs a loop of its own, which serves timers, socket events,
    // window commands and other passes; work that showed one in its middle would find its
    // state changed under it when the box returned. So the road that needs an answer stops
    // at a state it names and posts the question to the main thread's queue: the question
    // is asked from this loop's dispatch, and its answer continues the road, which finds
    // its row again by its key and checks that its pass, folder and connection are still
    // the ones it had. Meanwhile that state holds or refuses what arrives for the road. A
    // worker never shows a box: it posts the question and waits in a way the close ends.
    // The roads that ask this way: the download pass's "Item X is locked." and the folders'
    // boxes as it prepares a row (DownloadPass::ask_locked: Start, the schedule, answers and
    // deadline ticks find no request out and take nothing), the second source's
    // (SecondSource::ask: the reads meanwhile wait behind the batch), and the folders'
    // boxes on the fast download's worker (DorvDownload::ShowBox and AskRetryLocked through
    // shell::WorkerQuestions, which the worker's stop answers Cancel). Still asked inside
    // their work, and guarded there: "Item X is locked." while a block is written (the bars
    // table is held meanwhile, the pass checks that it still runs when the write returns,
    // and a Retry after the pass's end writes nothing: outputs::MetaStockFolders::ClearFolder),
    // and the boxes of the options dialog's folder commands, whose road holds the folders
    // until they are closed.
    // Which road holds the folders is decided in one place, status.Folders()
    // (shell::FolderRoads): the pass, the fast download, the second source's writes, the
    // options dialog and its folder commands take them there and give them back; a road
    // refused says so or waits, and the controls follow every change, an open question
    // included.
    MSG message;
    // Until the hidden main form has closed: its WM_QUIT, or its mark when a box's loop took
    // the WM_QUIT (fw::win32::end_program).
    while (!fw::win32::program_ending()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) break;
        fw::win32::dispatch_message(message);
    }
    // The parts go below; what they give up as they go reaches no window.
    status.Folders().SetChanged(nullptr);
    sck.Logout(false, false, true, true);
    // What is still queued points at the parts, which go below: it is dropped, and what
    // the parts post as they go is refused.
    queue.shutdown();
    std::optional<std::string> install_target = self_update.TargetAfterExit();
    fw::win32::set_main_window(nullptr);
    fw::set_message_presenter(nullptr);
    return install_target;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // One instance only, unless the development environment runs beside it.
    if (FindWindowW(L"TDorvWnd", nullptr) && !FindWindowW(L"TAppBuilder", nullptr)) {
        MessageBoxW(nullptr, L"You can run only one instance of this program.", L"Dorv", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    try {
        // Yes on the update prompt: the installer, once every part of the program is gone
        // and has let go of its files (the news archive, the folders' item lists).
        if (const std::optional<std::string> target = run_program())
            ShellExecuteW(nullptr, nullptr, fw::win32::widen(*target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, fw::win32::widen(e.what()).c_str(), L"Dorv", MB_OK | MB_ICONERROR);
        // Whoever started the program (Tazrin, a script) learns that it failed, also where
        // the box could not be shown.
        return 1;
    }
    return 0;
}
