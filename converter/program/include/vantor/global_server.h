// Driving GlobalServer's Delete Data and Import Data wizards by window messages: the
// converter's last steps when GlobalServer runs on the same machine. Windows are
// recognised by class and caption, always within GlobalServer's own process; every
// wait is a bounded poll (100 ms, then a search) that also ends on a stop request, after
// which the open dialog and wizard are closed.
//
// Runs on the converter's worker thread; one object per run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fw/datetime.h"
#include "vantor/window_api.h"

namespace vantor {

inline constexpr const char* kGlobalServerClass = "OmegaResearchGlobalServer";

enum class ImportResult { Success, Failed, Stopped };

class GlobalServerAutomation {
public:
    // stop_requested is polled in every wait; it may be empty.
    GlobalServerAutomation(WindowApi& windows, std::function<bool()> stop_requested);

    // GlobalServer's main window, or 0 when it does not run.
    WindowHandle MainWindow();

    // Imports the archives (paths without ".omz") in one pass of the Import Data
    // wizard. An empty list, or no GlobalServer, succeeds at once and sends nothing.
    ImportResult SmartImport(const std::vector<std::string>& archives);
    // Deletes the data of a range of local date-times through the Delete Data wizard.
    // No GlobalServer succeeds at once.
    ImportResult DeleteServerData(fw::DateTime from, fw::DateTime to);

    // How many polls each wait may take (the converter's, or fewer for tests).
    struct Polls {
        int wizard = 50, file_dialog = 500, progress_appears = 10, progress_goes = 10000,
            import_closing_message = 10000, delete_closing_message = 500, symbol_group = 50;
    };
    void SetPolls(const Polls& polls) { polls_ = polls; }
    // The pause before the first file name is typed into a new file dialog.
    void SetFirstFileDialogPause(int milliseconds) { first_dialog_pause_ = milliseconds; }

private:
    struct Stopped {};  // thrown by a wait that saw the stop request

    bool matches(WindowHandle window, const std::string* class_name, const std::vector<std::string>* captions);
    WindowHandle find_top(const std::string* class_name, const std::vector<std::string>* captions);
    WindowHandle find_below(WindowHandle parent, const std::string* class_name,
                            const std::vector<std::string>* captions);
    WindowHandle poll_top(int tries, const std::vector<std::string>& captions);
    WindowHandle poll_below(int tries, WindowHandle parent, const std::string* class_name,
                            const std::vector<std::string>* captions);
    // A progress window: appears within `progress_appears` polls (or never), then must go.
    bool wait_progress(const std::string& caption, WindowHandle wizard);
    WindowHandle poll_closing_message(int tries);
    void pause(int milliseconds);
    void check_stop();
    void restore_and_activate(WindowHandle main);
    void close(WindowHandle window);
    void post_command(WindowHandle target, int id, WindowHandle control);
    // Posts the command of the wizard's button with one of the captions; without such a
    // button, closes the wizard and returns false.
    bool press_wizard_button(WindowHandle wizard, const std::vector<std::string>& captions, int command);
    void alt_keys(WindowHandle target, char x, char y);
    void key(WindowHandle target, char letter, std::intptr_t down, std::intptr_t up);
    void type_pair(WindowHandle field, int value);
    void type_digit(WindowHandle field, int digit);
    void right_arrow(WindowHandle field);

    WindowApi& windows_;
    std::function<bool()> stop_requested_;
    std::uint32_t process_ = 0;
    WindowHandle main_ = 0;
    WindowHandle excluded_ = 0;
    Polls polls_;
    int first_dialog_pause_ = 5000;
    WindowHandle open_wizard_ = 0, open_dialog_ = 0;
};

}  // namespace vantor
