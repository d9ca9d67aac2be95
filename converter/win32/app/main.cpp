// Vantor: the converter program. One window, "Omega archive creator"; the main program
// starts it with a command line that fills the window and starts the run at once.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/message_box.h"
#include "fw/win32/registry.h"
#include "fw/win32/time_zone.h"
#include "fw/win32/wide.h"
#include "vantor/conversion_steps.h"
#include "vantor/start_failure.h"
#include "vantor/win32/run_log.h"
#include "vantor/win32/vantor_wnd.h"

namespace {

// The report of a start that failed: standard error (when the starter gave one), the
// log vantor.log beside the program, and a box when the desktop shows one.
class Win32StartFailureSinks final : public vantor::StartFailureSinks {
public:
    void WriteStandardError(const std::string& line) override {
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
        const std::string text = line + "\r\n";
        DWORD written = 0;
        WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    void WriteLog(const std::string& line) override { vantor::win32::AppendRunLog(line); }
    bool ShowErrorBox(const std::string& text) override {
        // Without a desktop that takes windows the box fails at once and says so.
        return MessageBoxW(nullptr, fw::win32::widen(text).c_str(), L"Omega archive creator",
                           MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
    }
};

std::vector<std::string> command_line_arguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(fw::win32::narrow(words[i]));
    LocalFree(words);
    return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&controls);
    OleInitialize(nullptr);

    fw::win32::Win32Registry registry;
    fw::set_registry(&registry);
    fw::win32::Win32MessagePresenter presenter;
    fw::set_message_presenter(&presenter);
    fw::set_application_title("Omega archive creator");
    fw::MainThreadQueue queue;
    fw::set_main_thread_queue(&queue);
    fw::win32::install_thread_priority_applier();
    // The bar times' conversions follow the zone Windows keeps (ExitProcess ends the
    // program with it installed).
    fw::win32::Win32TimeZone time_zone;
    fw::set_time_zone_source(&time_zone);

    int exit_code = 0;
    std::unique_ptr<vantor::win32::TVantorWnd> window;
    std::unique_ptr<fw::win32::MainThreadWindow> queue_window;
    try {
        queue_window = std::make_unique<fw::win32::MainThreadWindow>(queue);
        window = std::make_unique<vantor::win32::TVantorWnd>(command_line_arguments(), vantor::MakeConversionSteps);
    } catch (const std::exception& error) {
        Win32StartFailureSinks sinks;
        exit_code = vantor::ReportStartFailure(error.what(), sinks);
    }
    if (window) {
        try {
            fw::win32::set_main_window(window->hwnd());
            window->on_freed = [](fw::win32::Form&) { PostQuitMessage(0); };
            window->show_form();
            exit_code = fw::win32::run_message_loop();
            fw::win32::set_main_window(nullptr);
            window.reset();
        } catch (const std::exception& error) {
            fw::show_message(error.what(), fw::MessageIcon::Error);
            exit_code = 1;
        }
    }
    queue_window.reset();
    queue.shutdown();
    fw::set_main_thread_queue(nullptr);
    fw::set_message_presenter(nullptr);
    fw::set_registry(nullptr);
    OleUninitialize();
    // The worker may still be inside a step after a close during a run: the process
    // ends here with it.
    ExitProcess(static_cast<UINT>(exit_code));
}
