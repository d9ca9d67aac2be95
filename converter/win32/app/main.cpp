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
#include "fw/win32/wide.h"
#include "vantor/conversion_steps.h"
#include "vantor/win32/vantor_wnd.h"

namespace {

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
    fw::win32::MainThreadWindow queue_window(queue);
    fw::win32::install_thread_priority_applier();

    int exit_code = 0;
    try {
        auto window = std::make_unique<vantor::win32::TVantorWnd>(command_line_arguments(),
                                                                  vantor::MakeConversionSteps);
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
    queue.shutdown();
    fw::set_main_thread_queue(nullptr);
    fw::set_message_presenter(nullptr);
    fw::set_registry(nullptr);
    OleUninitialize();
    // The worker may still be inside a step after a close during a run: the process
    // ends here with it.
    ExitProcess(static_cast<UINT>(exit_code));
}
