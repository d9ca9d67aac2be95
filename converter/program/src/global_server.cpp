/*
 * Drives the windows of a running GlobalServer from outside, through WindowApi, to import archive
 * files and to delete a range of dates. SmartImport and DeleteServerData are the entry points:
 * both call restore_and_activate first, which stores the main window and its process, and the
 * searches by class and caption depend on these. Waiting goes through pause, which throws Stopped
 * when a stop is requested; the entry points catch it and close the dialog and wizard kept in
 * open_dialog_ and open_wizard_. A wizard or button that cannot be found ends the call as Failed.
 */
#include "vantor/global_server.h"

namespace vantor {

namespace {

// Each list holds the alternative captions of one window or button. matches() compares whole
// strings, so the ampersand of a shortcut letter and the Russian variants have to be spelled out
// as the window carries them.
const std::vector<std::string> kImportData{"Import Data"};
const std::vector<std::string> kBrowse{"&Browse..."};
const std::vector<std::string> kFileDialog{"Open", "Открытие файла", "Открыть"};
const std::vector<std::string> kOpenButton{"&Open", "&Открыть"};
const std::vector<std::string> kNextButton{"&Next >", "Далее >", "&Далее >"};
const std::vector<std::string> kFinishButton{"Finish", "Готово"};
const std::vector<std::string> kReadingSymbols{"Reading available symbols"};
const std::vector<std::string> kShowGroup{"Show:"};
const std::vector<std::string> kInPortfolio{"Symbols matching those in Portfolio"};
const std::vector<std::string> kSelectedInPortfolio{"Symbols matching those selected in Portfolio"};
const std::vector<std::string> kAllSymbols{"All Symbols"};
const std::vector<std::string> kImporting{"Importing Server 4.0 Format"};
const std::vector<std::string> kClosingMessage{"GlobalServer"};
const std::vector<std::string> kFilterLabel{"Filter:"};
const std::vector<std::string> kDeleteData{"Delete Data"};
const std::vector<std::string> kExportPage{"Export Data"};
const std::vector<std::string> kDeleting{"Deleting data"};
const std::string kButton = "Button", kEdit = "Edit", kStatic = "Static", kComboBox = "ComboBox",
                  kComboList = "ComboLBox";

// The Next and Finish ids serve both the import and the delete wizard, so changing one alters both
// flows.
constexpr int kBrowseCommand = 5109, kOpenCommand = 1, kNextCommand = 12324, kFinishCommand = 12325,
              kAllSymbolsCommand = 5355, kFilterListId = 1000, kSelectionChanged = 1;
// In milliseconds. A poll sleeps this long before each look, so 50 tries wait about five seconds
// at most.
constexpr int kPollStep = 100;
// The file name box is filled again until it reads back; a box that never takes the
// text ends the import instead of retrying for ever.
constexpr int kFileNameTries = 500;

std::intptr_t lparam_of(WindowHandle window) { return static_cast<std::intptr_t>(window); }

}  // namespace

GlobalServerAutomation::GlobalServerAutomation(WindowApi& windows, std::function<bool()> stop_requested)
    : windows_(windows), stop_requested_(std::move(stop_requested)) {}

// Looks by class alone and not through matches(), because process_ is not known until the main
// window has been found.
WindowHandle GlobalServerAutomation::MainWindow() {
    for (WindowHandle window : windows_.TopLevelWindows())
        if (windows_.ClassName(window) == kGlobalServerClass) return window;
    return 0;
}

// A null class_name or captions means that this property is not tested. The process test needs
// process_, so restore_and_activate must have run; excluded_ hides one window from every search
// made through here.
bool GlobalServerAutomation::matches(WindowHandle window, const std::string* class_name,
                                     const std::vector<std::string>* captions) {
    if (window == 0 || window == excluded_) return false;
    if (windows_.ProcessId(window) != process_) return false;
    if (class_name && windows_.ClassName(window) != *class_name) return false;
    if (captions) {
        std::string caption = windows_.Caption(window);
        if (caption.empty()) return false;
        bool any = false;
        for (const std::string& wanted : *captions) any = any || caption == wanted;
        if (!any) return false;
    }
    return true;
}

WindowHandle GlobalServerAutomation::find_top(const std::string* class_name,
                                              const std::vector<std::string>* captions) {
    for (WindowHandle window : windows_.TopLevelWindows())
        if (matches(window, class_name, captions)) return window;
    return 0;
}

// Returns 0 for a parent of 0, so the result of a failed search can be passed in without a test of
// its own.
WindowHandle GlobalServerAutomation::find_below(WindowHandle parent, const std::string* class_name,
                                                const std::vector<std::string>* captions) {
    if (parent == 0) return 0;
    for (WindowHandle window : windows_.Descendants(parent))
        if (matches(window, class_name, captions)) return window;
    return 0;
}

void GlobalServerAutomation::check_stop() {
    if (stop_requested_ && stop_requested_()) throw Stopped{};
}

// A pause of 250 sleeps 100, 100 and 50, asking for a stop before each sleep and once more at the
// end. Even a pause of 0 asks once. Stopped leaves from here, so callers must be inside the try
// block of an entry point.
void GlobalServerAutomation::pause(int milliseconds) {
    // Long pauses are cut into poll steps so that a stop request is seen within one.
    while (milliseconds > 0) {
        check_stop();
        int step = milliseconds < kPollStep ? milliseconds : kPollStep;
        windows_.Sleep(step);
        milliseconds -= step;
    }
    check_stop();
}

// Sleeps before it looks, which gives the program time to react to what was just posted. The
// result is 0 when the tries run out.
WindowHandle GlobalServerAutomation::poll_top(int tries, const std::vector<std::string>& captions) {
    for (int i = 0; i < tries; ++i) {
        pause(kPollStep);
        if (WindowHandle window = find_top(nullptr, &captions)) return window;
    }
    return 0;
}

WindowHandle GlobalServerAutomation::poll_below(int tries, WindowHandle parent, const std::string* class_name,
                                                const std::vector<std::string>* captions) {
    for (int i = 0; i < tries; ++i) {
        pause(kPollStep);
        if (WindowHandle window = find_below(parent, class_name, captions)) return window;
    }
    return 0;
}

// True means that the wizard may go on, either because the progress window went away or because it
// was too short-lived to be seen. False means that it outstayed the polls; progress window and
// wizard have then been told to close, so callers just return Failed.
bool GlobalServerAutomation::wait_progress(const std::string& caption, WindowHandle wizard) {
    const std::vector<std::string> captions{caption};
    WindowHandle progress = poll_top(polls_.progress_appears, captions);
    if (progress == 0) return true;  // it never showed: go straight on
    for (int i = 0; i < polls_.progress_goes; ++i) {
        pause(kPollStep);
        // Either sign is enough: the handle is dead, or no top-level window of the process bears
        // the caption any more.
        if (!windows_.Exists(progress) || find_top(nullptr, &captions) == 0) return true;
    }
    close(progress);
    close(wizard);
    return false;
}

WindowHandle GlobalServerAutomation::poll_closing_message(int tries) {
    // GlobalServer's main window may carry the same caption: it is never the message.
    for (int i = 0; i < tries; ++i) {
        pause(kPollStep);
        for (WindowHandle window : windows_.TopLevelWindows()) {
            if (window == main_ || windows_.ClassName(window) == kGlobalServerClass) continue;
            // The process test in matches() also passes over windows of other programs that bear
            // this caption.
            if (matches(window, nullptr, &kClosingMessage)) return window;
        }
    }
    return 0;
}

// Has to come before any search: it sets the process that matches() compares with and the main
// window that close() spares.
void GlobalServerAutomation::restore_and_activate(WindowHandle main) {
    main_ = main;
    process_ = windows_.ProcessId(main);
    // A stop during SmartImport's check for an error box can leave this set, so each run starts by
    // clearing it.
    excluded_ = 0;
    windows_.Send(main, wm::SysCommand, wm::ScRestore, 0);
    windows_.Send(main, wm::Activate, wm::WaActive, 0);
}

// Accepts 0, so failure paths and the Stopped handlers can pass a handle without knowing whether
// the window was ever found.
void GlobalServerAutomation::close(WindowHandle window) {
    if (window == 0) return;
    if (window == main_) return;  // never GlobalServer itself
    windows_.Post(window, wm::Close, 0, 0);
    // Forgetting the handle keeps a later Stopped handler from posting a second close to the same
    // window.
    if (window == open_wizard_) open_wizard_ = 0;
    if (window == open_dialog_) open_dialog_ = 0;
}

// An id below 65536 leaves the high word of wParam zero, which Windows reads as a click when
// lParam holds a button's handle.
void GlobalServerAutomation::post_command(WindowHandle target, int id, WindowHandle control) {
    windows_.Post(target, wm::Command, static_cast<std::uintptr_t>(id), lparam_of(control));
}

// The command goes to the wizard, not to the button; the button is looked up to prove that it
// exists and to fill lParam. On failure the wizard is already closed, so callers only return.
bool GlobalServerAutomation::press_wizard_button(WindowHandle wizard, const std::vector<std::string>& captions,
                                                 int command) {
    WindowHandle button = find_below(wizard, &kButton, &captions);
    if (button == 0) {
        close(wizard);
        return false;
    }
    post_command(wizard, command, button);
    return true;
}

void GlobalServerAutomation::key(WindowHandle target, char letter, std::intptr_t down, std::intptr_t up) {
    windows_.Post(target, wm::KeyDown, static_cast<unsigned char>(letter), down);
    windows_.Post(target, wm::KeyUp, static_cast<unsigned char>(letter), up);
}

// Presses x while Alt is held, releases Alt, then presses y as a plain key. That is how a menu is
// opened and an entry chosen by letter, so the order of the messages matters.
void GlobalServerAutomation::alt_keys(WindowHandle target, char x, char y) {
    windows_.Post(target, wm::SysKeyDown, wm::VkMenu, 0x20380001);
    windows_.Post(target, wm::SysKeyDown, static_cast<unsigned char>(x), 0x20210001);
    windows_.Post(target, wm::SysKeyUp, static_cast<unsigned char>(x), 0xF0210001);
    windows_.Post(target, wm::KeyUp, wm::VkMenu, 0xD0380001);
    key(target, y, 0x10170001, 0xD0170001);
}

// Types two digits with a leading zero: 7 gives '0' and '7', 12 gives '1' and '2'. Hundreds are
// dropped by the remainder, so the value should lie between 0 and 99.
void GlobalServerAutomation::type_pair(WindowHandle field, int value) {
    key(field, static_cast<char>('0' + value / 10 % 10), 0x20001, 0xC0020001);
    pause(100);
    type_digit(field, value % 10);
}

void GlobalServerAutomation::type_digit(WindowHandle field, int digit) {
    key(field, static_cast<char>('0' + digit), 0x30001, 0xC0030001);
    pause(100);
}

// Moves to the next part of a date or time field, for example from the month to the day.
void GlobalServerAutomation::right_arrow(WindowHandle field) {
    windows_.Send(field, wm::KeyDown, wm::VkRight, 0x094D0001);
    windows_.Send(field, wm::KeyUp, wm::VkRight, 0xC94D0001);
    pause(100);
}

// Puts all archives into one run of the wizard. An empty list or a GlobalServer that is not
// running counts as Success, since there is nothing to do; a Failed part way may leave the main
// window restored.
ImportResult GlobalServerAutomation::SmartImport(const std::vector<std::string>& archives) {
    if (archives.empty()) return ImportResult::Success;
    WindowHandle main = MainWindow();
    if (main == 0) return ImportResult::Success;
    try {
        restore_and_activate(main);
        alt_keys(main, 'F', 'I');
        key(main, 'V', 0x102F0001, 0xD02F0001);

        WindowHandle wizard = poll_top(polls_.wizard, kImportData);
        if (wizard == 0) return ImportResult::Failed;
        open_wizard_ = wizard;
        // The wizard's window can be listed before its page and buttons exist: they are
        // waited for as the wizard was.
        WindowHandle page = poll_below(polls_.wizard, wizard, nullptr, &kImportData);
        // The page bears the same caption as the wizard, and it is the search below the wizard
        // that tells them apart. Without a page the second wait is skipped.
        WindowHandle browse = page ? poll_below(polls_.wizard, page, &kButton, &kBrowse) : 0;
        if (page == 0 || browse == 0) {
            close(wizard);
            return ImportResult::Failed;
        }

        bool first = true;
        for (const std::string& archive : archives) {
            post_command(page, kBrowseCommand, browse);
            WindowHandle dialog = poll_top(polls_.file_dialog, kFileDialog);
            open_dialog_ = dialog;
            WindowHandle box = dialog ? poll_below(polls_.file_dialog, dialog, &kEdit, nullptr) : 0;
            if (box == 0) {
                close(dialog);
                close(wizard);
                return ImportResult::Failed;
            }
            // Only the first dialog of a run gets this extra time; the read-back loop below covers
            // later ones.
            if (first) pause(first_dialog_pause_);
            first = false;
            bool taken = false;
            // With two pauses of 100 ms in each round, 500 rounds give up after about 100 seconds.
            // Ten characters are enough for the read-back, as it only asks whether the box is
            // still empty.
            for (int i = 0; i < kFileNameTries && !taken; ++i) {
                windows_.SetText(box, archive);
                // Text set by a program does not count as edited in a Windows edit box, so the
                // modified flag is set by hand.
                windows_.Send(box, wm::EmSetModify, 1, 0);
                pause(100);
                taken = !windows_.GetText(box, 10).empty();
                pause(100);
            }
            WindowHandle open = taken ? find_below(dialog, &kButton, &kOpenButton) : 0;
            if (open == 0) {
                close(dialog);
                close(wizard);
                return ImportResult::Failed;
            }
            post_command(dialog, kOpenCommand, open);
            // The error box shares its captions with the file dialog. With the dialog hidden from
            // the search, a hit after the pause is taken to be the error box.
            excluded_ = dialog;
            pause(500);
            WindowHandle error_box = find_top(nullptr, &kFileDialog);
            excluded_ = 0;
            if (error_box != 0) {
                // The dialog did not take the file (it names a missing archive).
                windows_.Post(error_box, wm::Close, 0, 0);
                close(dialog);
                close(wizard);
                return ImportResult::Failed;
            }
            // The dialog is taken to have closed itself, so a stop from here on must not post to
            // its handle.
            open_dialog_ = 0;
            pause(100);
        }

        if (!press_wizard_button(wizard, kNextButton, kNextCommand)) return ImportResult::Failed;
        if (!wait_progress(kReadingSymbols[0], wizard)) return ImportResult::Failed;

        // The group box serves as the sign that the page has been built; once it is there, its
        // three choices are looked up without waiting.
        WindowHandle group = poll_below(polls_.symbol_group, wizard, &kButton, &kShowGroup);
        WindowHandle in_portfolio = find_below(wizard, &kButton, &kInPortfolio);
        WindowHandle selected = find_below(wizard, &kButton, &kSelectedInPortfolio);
        WindowHandle all = find_below(wizard, &kButton, &kAllSymbols);
        if (group == 0 || in_portfolio == 0 || selected == 0 || all == 0) {
            close(wizard);
            return ImportResult::Failed;
        }
        // Setting a check by message does not clear the other buttons of a group, so both are
        // cleared before All Symbols is chosen through a command to its own parent.
        windows_.Post(in_portfolio, wm::BmSetCheck, wm::BstUnchecked, 0);
        windows_.Post(selected, wm::BmSetCheck, wm::BstUnchecked, 0);
        post_command(windows_.Parent(all), kAllSymbolsCommand, all);
        pause(100);
        // Two pages are passed without input. The button is searched again for each, so a wizard
        // that has gone away is noticed.
        for (int page_turn = 0; page_turn < 2; ++page_turn) {
            if (!press_wizard_button(wizard, kNextButton, kNextCommand)) return ImportResult::Failed;
            pause(100);
        }
        if (!press_wizard_button(wizard, kFinishButton, kFinishCommand)) return ImportResult::Failed;
        if (!wait_progress(kImporting[0], wizard)) return ImportResult::Failed;

        WindowHandle message = poll_closing_message(polls_.import_closing_message);
        if (message == 0) return ImportResult::Failed;
        windows_.Post(message, wm::Close, 0, 0);
        open_wizard_ = 0;
        windows_.Post(main, wm::SysCommand, wm::ScMinimize, 0);
        return ImportResult::Success;
    } catch (const Stopped&) {
        close(open_dialog_);
        close(open_wizard_);
        return ImportResult::Stopped;
    }
}

// Narrows nothing: the filter is put on its first entry, then the wizard is opened by menu keys
// and its two dates and two times are typed in. As in SmartImport, no running GlobalServer counts
// as Success.
ImportResult GlobalServerAutomation::DeleteServerData(fw::DateTime from, fw::DateTime to) {
    WindowHandle main = MainWindow();
    if (main == 0) return ImportResult::Success;
    try {
        restore_and_activate(main);
        WindowHandle label = find_below(main, &kStatic, &kFilterLabel);
        if (label == 0) return ImportResult::Failed;
        // The filter box has no caption to search for, so it is found as the combo box beside the
        // "Filter:" label.
        WindowHandle filter = find_below(windows_.Parent(label), &kComboBox, nullptr);
        if (filter == 0) return ImportResult::Failed;
        windows_.Send(filter, wm::CbSetCurSel, 0, 0);
        WindowHandle list = find_top(&kComboList, nullptr);
        // Selecting by message raises no notice of its own in Windows, so one is sent: control id
        // in the low word, notice in the high word, 1000 | 65536 = 66536.
        windows_.Send(filter, wm::Command, static_cast<std::uintptr_t>(kFilterListId | (kSelectionChanged << 16)),
                      lparam_of(list));

        alt_keys(main, 'E', 'A');
        pause(1000);
        alt_keys(main, 'F', 'D');

        WindowHandle wizard = poll_top(polls_.wizard, kDeleteData);
        if (wizard == 0) return ImportResult::Failed;
        open_wizard_ = wizard;
        WindowHandle page = poll_below(polls_.wizard, wizard, nullptr, &kExportPage);
        std::vector<WindowHandle> fields;
        // The page can be listed before its controls, so its tab stops are read again until four
        // are there. Their order is fixed by use: from date, to date, from time, to time.
        for (int i = 0; page != 0 && fields.size() < 4 && i < polls_.wizard; ++i) {
            fields = windows_.TabStops(page);
            if (fields.size() < 4) pause(100);
        }
        if (page == 0 || fields.size() < 4) {
            close(wizard);
            return ImportResult::Failed;
        }
        const fw::DateTime dates[2] = {from, to};
        for (int i = 0; i < 2; ++i) {
            fw::DateParts d = fw::DecodeDate(dates[i]);
            windows_.FocusControl(fields[i]);
            // Dates are typed as month, day, year. 12 April 2001 becomes 04, right, 12, right,
            // then 20, 0 and 1 for the year with no arrow between its digits.
            type_pair(fields[i], d.month);
            right_arrow(fields[i]);
            type_pair(fields[i], d.day);
            right_arrow(fields[i]);
            type_pair(fields[i], d.year / 100);
            type_digit(fields[i], d.year / 10 % 10);
            type_digit(fields[i], d.year % 10);
        }
        for (int i = 0; i < 2; ++i) {
            fw::TimeParts t = fw::DecodeTime(dates[i]);
            // The times sit two places after their dates, so from uses fields 0 and 2 and to uses
            // 1 and 3.
            WindowHandle field = fields[2 + i];
            windows_.FocusControl(field);
            type_pair(field, t.hour);
            right_arrow(field);
            type_pair(field, t.minute);
            right_arrow(field);
            type_pair(field, t.second);
        }

        if (!press_wizard_button(wizard, kNextButton, kNextCommand)) return ImportResult::Failed;
        pause(100);
        if (!press_wizard_button(wizard, kFinishButton, kFinishCommand)) return ImportResult::Failed;
        // A deletion too quick to show its progress window also passes here; the closing message
        // below is the real proof that it ended.
        if (!wait_progress(kDeleting[0], wizard)) return ImportResult::Failed;

        WindowHandle message = poll_closing_message(polls_.delete_closing_message);
        if (message == 0) return ImportResult::Failed;  // the wizard stays as it is
        windows_.Post(message, wm::Close, 0, 0);
        open_wizard_ = 0;
        return ImportResult::Success;
    } catch (const Stopped&) {
        close(open_dialog_);
        close(open_wizard_);
        return ImportResult::Stopped;
    }
}

}  // namespace vantor
