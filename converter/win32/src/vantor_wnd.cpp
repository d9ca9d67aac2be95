/*
 * Builds the converter's window with its status bar and import range dialog, and drives a run from
 * them. Showing the window restores the stored settings, the first activation lays the command
 * line over the controls, and Start checks them and copies them into a job for the worker thread.
 * The worker changes no control itself: texts and the end of the run go as posts through the main
 * thread queue, and each post looks at the shared alive flag before it uses the window. The stop
 * and busy flags sit in a RunState that the worker shares, so they outlast the window.
 */
#include "vantor/win32/vantor_wnd.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "components/reg.h"
#include "components/win32/form_storage.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "fw/text_forms.h"
#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/folder_dialog.h"
#include "fw/win32/wide.h"
#include "vantor/global_server.h"
#include "vantor/win32/run_log.h"
#include "vantor/win32/window_api_win32.h"

namespace vantor::win32 {

using fw::win32::widen;

namespace {

constexpr const char* kStorageRoot = "Software\\Kavro\\Dorv 3.0";
constexpr const char* kStorageSection = "Archive";

fw::DateTime today_at(int hour, int minute) { return fw::Date() + fw::EncodeTime(hour, minute, 0); }

}  // namespace

// ---------------------------------------------------------------- status bar

void StatusBar::create(HWND parent, const std::vector<int>& widths) {
    // Position and size can be 0 because a status bar places itself along the bottom of its
    // parent.
    create_control(STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0, parent);
    std::vector<int> edges;
    int right = 0;
    // SB_SETPARTS wants the right edge of each panel, not its width: {300, 50} gives 300 and 350,
    // and the 350 then becomes -1, which means up to the border.
    for (int width : widths) edges.push_back(right += width);
    if (!edges.empty()) edges.back() = -1;  // the last panel takes the rest
    send(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void StatusBar::set_panel(int index, std::string_view text) {
    std::wstring wide = widen(text);
    send(SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide.c_str()));
}

std::string StatusBar::panel(int index) const {
    // Only the low word of the answer is the length; the high word tells how the panel is drawn.
    int length = LOWORD(send(SB_GETTEXTLENGTHW, static_cast<WPARAM>(index)));
    // One character more than the length, for the null that SB_GETTEXTW writes; the resize below
    // cuts it off again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    send(SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return fw::win32::narrow(text);
}

int StatusBar::height() const {
    RECT r{};
    GetWindowRect(hwnd(), &r);
    return r.bottom - r.top;
}

// ---------------------------------------------------------------- import range

TDateEdit::TDateEdit(fw::FormatSettings settings) : TQelDateTimeEdit(settings) {
    // Replaces the display format with the short date alone, so that no time shows in the edit.
    text_state().SetDisplayFormat(settings.short_date_format);
}

TFrmImportRange::TFrmImportRange()
    : EdtFrom(fw::user_format_settings()), EdtTo(fw::user_format_settings()) {
    FormSpec spec = fw::win32::dialog_form_spec(L"TFrmImportRange", "Import range", 250, 110);
    spec.position = Position::ScreenCenter;
    create_form(spec);
    const int label_width = fw::win32::text_extent(hwnd(), "Date range, from:", true).cx + 4;
    const int edit_left = 12 + label_width + 6;
    LblFrom.create(hwnd(), "Date range, from:", 12, 16, label_width, 16);
    EdtFrom.create(hwnd(), edit_left, 12, 150, 21);
    LblTo.create(hwnd(), "to:", 12, 46, label_width, 16);
    EdtTo.create(hwnd(), edit_left, 42, 150, 21);
    // The edits hold a whole text of the user's format; the dialog grows for them.
    const int date_width = std::max(150, std::max(EdtFrom.WidthForText(), EdtTo.WidthForText()));
    EdtFrom.move(edit_left, 12, date_width, 21);
    EdtTo.move(edit_left, 42, date_width, 21);
    const int width = std::max(250, edit_left + date_width + 12);
    if (width > 250) fw::win32::set_client_size(hwnd(), width, 110);
    // Half of the growth goes to the left of the buttons, which keeps them centred: a width of 290
    // puts the row at 74 + 20 = 94.
    fw::win32::make_button_row(hwnd(), 74 + (width - 250) / 2, 76,
                               {fw::win32::with_id(fw::win32::ok_button(BtnOk), IDOK),
                                fw::win32::with_id(fw::win32::cancel_button(BtnCancel), IDCANCEL)},
                               6);
}

// The window goes in the body because the member controls are destroyed only after it, so they
// still exist while their windows are taken down.
TFrmImportRange::~TFrmImportRange() { destroy(); }

// From and To are cut to whole days on the way in and out. Cancel returns before either is
// written, so the caller's values stay as they were.
bool TFrmImportRange::Execute(HWND owner) {
    EdtFrom.UpdateEdit(fw::DateOf(From));
    EdtTo.UpdateEdit(fw::DateOf(To));
    // In the middle of the screen, wherever the main window stands, at the size the
    // dialog grew to for its edits.
    RECT area{}, own{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(hwnd(), &own);
    const int width = own.right - own.left, height = own.bottom - own.top;
    // Worked out on each call: with a work area from 0 to 1920 and a dialog 300 wide, the left
    // edge is 810. The limit of 0 keeps the caption's corner from a negative position when the
    // dialog is larger than the area.
    SetWindowPos(hwnd(), nullptr, std::max<int>(0, area.left + (area.right - area.left - width) / 2),
                 std::max<int>(0, area.top + (area.bottom - area.top - height) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (show_modal(owner) != fw::win32::ModalResult::Ok) return false;
    From = fw::DateOf(EdtFrom.TheDate());
    To = fw::DateOf(EdtTo.TheDate());
    return true;
}

// ---------------------------------------------------------------- the window

TVantorWnd::TVantorWnd(std::vector<std::string> args, ConversionStepsFactory steps)
    : EdtFrom(fw::user_format_settings()),
      EdtTo(fw::user_format_settings()),
      args_(std::move(args)),
      make_steps_(std::move(steps)) {
    FormSpec spec;
    spec.class_name = kVantorWndClass;
    spec.caption = "Omega archive creator";
    spec.border = Border::Dialog;
    spec.position = Position::ScreenCenter;
    spec.maximize_box = false;
    spec.client_size = true;
    spec.width = 420;
    spec.height = 262;
    spec.app_window = true;
    create_form(spec);
    HWND w = hwnd();

    LblFormat.create(w, "Create:", 12, 15, 110, 16);
    EdtFormat.create(w, 128, 12, 280, 200, 0, true);
    EdtFormat.add_item(kFormatName);
    EdtFormat.select(0);
    LblMsDir.create(w, "From directory:", 12, 45, 110, 16);
    EdtMsDir.create(w, 128, 42, 254, 21);
    BtnMsDir.create(w, "...", 384, 42, 24, 21);
    BtnMsDir.on_click = [this] { browse_folder(EdtMsDir); };
    LblOutput.create(w, "Output directory:", 12, 75, 110, 16);
    EdtOutput.create(w, 128, 72, 254, 21);
    // From here on any change of the output folder also sets EdtFrom. Code that writes both must
    // write the folder first and the date after it, as SetControls does.
    EdtOutput.on_change = [this] { output_changed(); };
    BtnOutput.create(w, "...", 384, 72, 24, 21);
    BtnOutput.on_click = [this] { browse_folder(EdtOutput); };
    LblFrom.create(w, "Date range, from:", 12, 105, 110, 16);
    EdtFrom.create(w, 128, 102, 130, 21);
    LblTo.create(w, "to:", 264, 105, 18, 16);
    EdtTo.create(w, 284, 102, 124, 21);
    EdtSelected.create(w, "Process selected securities", 12, 134, 200, 18);
    EdtCreate.create(w, "Create archives", 12, 156, 200, 18);
    EdtCreate.set_checked(true);
    EdtImport.create(w, "Smart import", 220, 134, 180, 18);
    EdtImport.set_checked(true);
    // Delete data can be chosen only together with Smart import. set_inputs_enabled applies the
    // same rule after a run.
    EdtImport.on_click = [this] { EdtDelete.enable(EdtImport.checked()); };
    EdtDelete.create(w, "Delete data", 220, 156, 180, 18);
    EdtDelete.set_checked(true);
    // The ids 1 and 2 are the values of IDOK and IDCANCEL. The buttons carry no modal result, as
    // this window is not a modal dialog; the handlers set below do their work.
    fw::win32::make_button_row(w, 248, 190,
                               {fw::win32::with_id(fw::win32::ok_button(BtnStart, "&Start", fw::win32::ModalResult::None), 1),
                                fw::win32::with_id(fw::win32::cancel_button(BtnClose, "Close", fw::win32::ModalResult::None), 2)},
                               10);
    BtnStart.on_click = [this] { BtnStartClick(); };
    BtnClose.on_click = [this] { close(); };
    // Comes before the status bar is made, so that the bar is laid out in the window's final
    // width.
    fit_date_range();
    Bar1.create(w, {300, 50});

    EdtFrom.UpdateEdit(fw::Date());
    EdtTo.UpdateEdit(today_at(23, 59));

    Trd1.Priority = fw::ThreadPriority::Lowest;
    // The start of a run turns the button into Stop and locks the inputs; run_ended undoes both.
    Trd1.ThreadBegin = [this](comp::TQDRNEasyThread&) {
        BtnStart.set_text("Stop");
        set_inputs_enabled(false);
    };
}

// The date edits hold a whole date and time of the user's format in the window's font;
// the window grows to the right for them, and the controls at its right edge move with it.
void TVantorWnd::fit_date_range() {
    // With 130 for the dates and 16 for "to:", to_left is 264 and right is 264 + 16 + 2 + 130 =
    // 412. That is 4 past 408, the right edge of the controls as first laid out, so the window
    // becomes 424 wide.
    const int date_width = std::max(130, std::max(EdtFrom.WidthForText(), EdtTo.WidthForText()));
    const int to_width = fw::win32::text_extent(hwnd(), "to:", true).cx + 2;
    const int from_left = 128, to_left = from_left + date_width + 6;
    const int right = to_left + to_width + 2 + date_width;
    EdtFrom.move(from_left, 102, date_width, 21);
    LblTo.move(to_left, 105, to_width, 16);
    EdtTo.move(to_left + to_width + 2, 102, date_width, 21);
    const int wider = std::max(0, right - 408);
    if (wider == 0) return;
    fw::win32::set_client_size(hwnd(), 420 + wider, client_height());
    // These three start at the left column and are stretched; the buttons in the next loop keep
    // their size and are shifted by the same amount.
    for (fw::win32::Window* grown : {static_cast<fw::win32::Window*>(&EdtFormat), static_cast<fw::win32::Window*>(&EdtMsDir),
                                     static_cast<fw::win32::Window*>(&EdtOutput)}) {
        const RECT r = grown->bounds();
        grown->move(r.left, r.top, r.right - r.left + wider, r.bottom - r.top);
    }
    for (fw::win32::Window* moved : {static_cast<fw::win32::Window*>(&BtnMsDir), static_cast<fw::win32::Window*>(&BtnOutput),
                                     static_cast<fw::win32::Window*>(&BtnStart), static_cast<fw::win32::Window*>(&BtnClose)}) {
        const RECT r = moved->bounds();
        moved->move(r.left + wider, r.top, r.right - r.left, r.bottom - r.top);
    }
}

TVantorWnd::~TVantorWnd() {
    // The flags are set before the window is destroyed: a worker still running is asked to end,
    // and posts it has queued find alive false and leave the window alone.
    closing_ = true;
    run_state_->stop_requested = true;
    if (alive_) *alive_ = false;
    destroy();
}

void TVantorWnd::ShowStatus(const std::string& text) {
    Bar1.set_panel(0, text);
    // A new status begins a new step, so the progress of the step before is wiped.
    Bar1.set_panel(1, "");
}

void TVantorWnd::ShowProgress(const std::string& text) { Bar1.set_panel(1, text); }

VantorControls TVantorWnd::Controls() const {
    VantorControls c;
    c.format_index = EdtFormat.selected_index();
    c.ms_dir = EdtMsDir.text();
    c.output_dir = EdtOutput.text();
    // The casts are there because TheDate is not a const member. Reading it can also report a bad
    // date, which is why save_settings does not go through Controls.
    c.from = const_cast<comp::win32::TQelDateTimeEdit&>(EdtFrom).TheDate();
    c.to = const_cast<comp::win32::TQelDateTimeEdit&>(EdtTo).TheDate();
    c.selected = EdtSelected.checked();
    c.create = EdtCreate.checked();
    c.import = EdtImport.checked();
    c.delete_data = EdtDelete.checked();
    c.delete_enabled = EdtDelete.enabled();
    return c;
}

void TVantorWnd::SetControls(const VantorControls& c) {
    EdtFormat.select(c.format_index);
    // The folders are written only when they differ, since a change of the output folder makes
    // output_changed set EdtFrom. The dates follow the folders so that the values passed in are
    // the ones that stay.
    if (EdtMsDir.text() != c.ms_dir) EdtMsDir.set_text(c.ms_dir);
    if (EdtOutput.text() != c.output_dir) EdtOutput.set_text(c.output_dir);
    EdtFrom.UpdateEdit(c.from);
    EdtTo.UpdateEdit(c.to);
    EdtSelected.set_checked(c.selected);
    EdtCreate.set_checked(c.create);
    EdtImport.set_checked(c.import);
    EdtDelete.set_checked(c.delete_data);
    EdtDelete.enable(c.delete_enabled);
}

void TVantorWnd::output_changed() {
    // Every change of the box's text, the restore's and the command line's too.
    EdtFrom.UpdateEdit(FindResumeDate(WithTrailingSeparator(EdtOutput.text()), fw::Date()));
}

void TVantorWnd::browse_folder(fw::win32::Edit& edit) {
    // A cancelled dialog gives no value and leaves the edit as it was.
    if (const std::optional<std::string> chosen = fw::win32::browse_for_folder(hwnd(), edit.text()))
        edit.set_text(WithTrailingSeparator(*chosen));
}

void TVantorWnd::restore_settings() {
    restoring_ = true;
    const StoredControls stored = LoadStoredControls();
    // Each stored value is optional; one that is absent leaves the control with what the
    // constructor gave it.
    if (stored.ms_dir) EdtMsDir.set_text(*stored.ms_dir);
    if (stored.output_dir) EdtOutput.set_text(*stored.output_dir);
    const std::pair<const std::optional<bool>&, fw::win32::CheckBox&> checks[] = {
        {stored.selected, EdtSelected}, {stored.create, EdtCreate}, {stored.import, EdtImport},
        {stored.delete_data, EdtDelete}};
    for (const auto& [checked, box] : checks)
        if (checked) box.set_checked(*checked);
    if (stored.delete_enabled) EdtDelete.enable(*stored.delete_enabled);
    comp::win32::TFormStorage storage(kStorageSection);
    storage.Root = kStorageRoot;
    storage.RestoreFormPlacement(hwnd(), 0, 0);
    // FormStorage1RestorePlacement
    EdtFormat.select(0);
    // Only when no folder was restored does the main program's own MSPath setting fill the box.
    if (EdtMsDir.text().empty())
        EdtMsDir.set_text(comp::ReadRegString(fw::RegistryRoot::CurrentUser, kDorvSettingsKey, "MSPath"));
    restoring_ = false;
}

void TVantorWnd::save_settings() {
    // The kept controls only: reading the date edits would report a bad date on the way out.
    VantorControls kept;
    kept.ms_dir = EdtMsDir.text();
    kept.output_dir = EdtOutput.text();
    kept.selected = EdtSelected.checked();
    kept.create = EdtCreate.checked();
    kept.import = EdtImport.checked();
    kept.delete_data = EdtDelete.checked();
    kept.delete_enabled = EdtDelete.enabled();
    SaveStoredControls(kept);
    comp::win32::TFormStorage storage(kStorageSection);
    storage.Root = kStorageRoot;
    storage.SaveFormPlacement(hwnd());
}

void TVantorWnd::on_show() { restore_settings(); }

void TVantorWnd::on_activate() {
    // Once only: a later activation would put EdtTo back to today and lay the command line over
    // what the user has changed since.
    if (!first_activation_) return;
    first_activation_ = false;
    EdtTo.UpdateEdit(today_at(23, 59));
    VantorControls controls = Controls();
    CommandLineContext context;
    context.ms_path = [] {
        return comp::ReadRegString(fw::RegistryRoot::CurrentUser, kDorvSettingsKey, "MSPath");
    };
    // The parser works on a copy of the controls, so the edit's change handler does not run for
    // it. This does the same for the copy: a new output folder moves its from date to the resume
    // date.
    context.output_changed = [](VantorControls& c) {
        c.from = FindResumeDate(WithTrailingSeparator(c.output_dir), fw::Date());
    };
    ParseCommandLine(args_, controls, flags_, context);
    SetControls(controls);
    if (flags_.start_at_once) {
        // After the activation has finished, as a click would come.
        fw::main_thread_queue().post([this, alive = alive_token()] {
            // The post holds its own share of the flag, so it can be read even when the window has
            // gone; this is used only after the test.
            if (*alive) BtnStartClick();
        });
    }
}

std::shared_ptr<bool> TVantorWnd::alive_token() {
    if (!alive_) alive_ = std::make_shared<bool>(true);
    return alive_;
}

void TVantorWnd::set_inputs_enabled(bool enabled) {
    for (fw::win32::Window* control : std::initializer_list<fw::win32::Window*>{
             &EdtFormat, &EdtMsDir, &BtnMsDir, &EdtOutput, &BtnOutput, &EdtFrom, &EdtTo, &EdtSelected, &EdtCreate,
             &EdtImport, &EdtDelete})
        control->enable(enabled);
    // The loop has enabled Delete data with the rest, so it is set again to follow Smart import.
    if (enabled) EdtDelete.enable(EdtImport.checked());
}

bool TVantorWnd::global_server_running() const {
    // A null caption matches any title, so the window class alone decides.
    return FindWindowW(widen(kGlobalServerClass).c_str(), nullptr) != nullptr;
}

void TVantorWnd::report_check_failure(const SettingsCheck& check) {
    // An unattended run must not stop at a box, so this branch returns before any focus change or
    // message.
    if (flags_.unattended()) {
        // Nobody is there to answer a box: the status says it, and x still closes.
        ShowStatus(check.message);
        // Posted rather than sent, so the click that led here finishes before the window starts to
        // close.
        if (flags_.close_when_done) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
        return;
    }
    switch (check.focus) {
        case SettingsControl::Format: EdtFormat.focus(); break;
        case SettingsControl::MsDir: EdtMsDir.focus(); break;
        case SettingsControl::Output: EdtOutput.focus(); break;
        case SettingsControl::From: EdtFrom.focus(); break;
        case SettingsControl::None: break;
    }
    fw::show_message(check.message, fw::MessageIcon::Warning);
}

// One button starts and stops. A start goes through the check, the request, the optional range
// dialog and then the thread; each early return before the thread leaves the window idle.
void TVantorWnd::BtnStartClick() {
    if (Running()) {
        stop_run(true);
        return;
    }
    VantorControls controls = Controls();
    SettingsCheck check = CheckSettings(controls);
    // The checks complete the folders with their separators.
    if (EdtMsDir.text() != controls.ms_dir) EdtMsDir.set_text(controls.ms_dir);
    if (EdtOutput.text() != controls.output_dir) EdtOutput.set_text(controls.output_dir);
    if (!check.ok) {
        report_check_failure(check);
        return;
    }
    RunRequest request;
    // Read afresh after the folders were completed, so the request holds what the edits show now.
    request.controls = Controls();
    request.flags = flags_;
    // The import works in whole days: a range that ends today at 23:59 gives today as import_to.
    request.import_from = fw::DateOf(request.controls.from);
    request.import_to = fw::DateOf(request.controls.to);
    // The days are asked for only when an import is wanted, GlobalServer is running and the
    // command line did not start the run. Otherwise the window's own range is used.
    if (request.controls.import && global_server_running() && !flags_.start_at_once) {
        FrmImportRange.From = request.import_from;
        FrmImportRange.To = request.import_to;
        if (!FrmImportRange.Execute(hwnd())) return;
        request.import_from = FrmImportRange.From;
        request.import_to = FrmImportRange.To;
    }
    // Each run gets a state of its own, so a stop asked of an earlier run cannot end this one.
    // busy is set before the thread starts, so that Running is true from this moment.
    run_state_ = std::make_shared<RunState>();
    run_state_->busy = true;
    // The job is copied into the closure, so the worker reads its own request and not the
    // controls.
    Trd1.Exec = [job = RunJob{request, make_steps_, run_state_, this, alive_token()}](
                    comp::TQDRNEasyThread&, comp::TEasyThreadThread& thread) { run_on_worker(job, thread); };
    try {
        Trd1.start();
    } catch (const std::exception& error) {
        // No worker exists to clear busy here. Left set, it would keep Running true and the button
        // would only ever try to stop.
        run_state_->busy = false;
        if (flags_.unattended()) {
            ShowStatus(error.what());
            if (flags_.close_when_done) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
        } else {
            fw::show_message(error.what(), fw::MessageIcon::Error);
        }
    }
}

void TVantorWnd::stop_run(bool wait_until_done) {
    // Only a request: the worker sees it the next time it asks its stopped function.
    run_state_->stop_requested = true;
    if (!wait_until_done) return;
    // The worker hands its texts to this thread: the loop keeps running meanwhile.
    while (run_state_->busy.load()) {
        // When process_messages returns false the wait is given up, even if the worker is still
        // busy.
        if (!fw::win32::process_messages()) break;
        Sleep(10);
    }
}

namespace {

// The run's view: every text goes to the main thread without waiting; once the window
// is closing, nothing reaches it.
class PostedView final : public RunView {
public:
    PostedView(TVantorWnd* window, std::shared_ptr<bool> alive, bool unattended)
        : window_(window), alive_(std::move(alive)), unattended_(unattended) {}
    void ShowStatus(const std::string& text) override {
        post([text](TVantorWnd& w) { w.ShowStatus(text); });
    }
    void ShowProgress(const std::string& text) override {
        post([text](TVantorWnd& w) { w.ShowProgress(text); });
    }
    void ShowError(const std::string& text) override {
        // In an unattended run an error goes to the status bar, where it holds nothing up.
        if (unattended_)
            ShowStatus(text);
        else
            post([text](TVantorWnd&) { fw::show_message(text, fw::MessageIcon::Error); });
    }
    // Written straight from the worker without a post, so the line is kept even when the window
    // has gone.
    void Log(const std::string& line) override { AppendRunLog(line); }

private:
    // The flag is tested when the post runs, not when it is queued. The window clears it on the
    // same main thread, so it cannot change between the test and the use, and a plain bool is
    // enough.
    void post(std::function<void(TVantorWnd&)> change) {
        fw::main_thread_queue().post([window = window_, alive = alive_, change = std::move(change)] {
            if (*alive) change(*window);
        });
    }
    TVantorWnd* window_;  // reached on the main thread only, while *alive_
    std::shared_ptr<bool> alive_;
    bool unattended_;
};

}  // namespace

void TVantorWnd::run_on_worker(const RunJob& job, comp::TEasyThreadThread& thread) {
    const std::shared_ptr<bool>& alive = job.alive;
    const RunRequest& request = job.request;
    // Either the window's request or the thread's own termination stops the run. The state is held
    // by value, but the thread by reference, so this function must not be kept beyond the call.
    auto stopped = [state = job.state, &thread] { return state->stop_requested.load() || thread.Terminated(); };
    PostedView view(job.window, alive, request.flags.unattended());
    Win32WindowApi windows;
    GlobalServerAutomation automation(windows, stopped);
    std::unique_ptr<ConversionSteps> steps;
    RunEnd end;
    try {
        // Without Create archives no steps are made, and RunConversion is given a null pointer for
        // them.
        if (request.controls.create && job.make_steps) steps = job.make_steps(request, view, stopped);
        RunContext context{steps.get(), &automation, &view, stopped, [](int ms) { Sleep(static_cast<DWORD>(ms)); }};
        end = RunConversion(request, context);
    } catch (const std::exception& error) {
        // An exception ends the run, not the program: it is shown, and a default RunEnd replaces
        // whatever had been reached.
        view.ShowError(error.what());
        end = RunEnd{};
    }
    // The steps are freed while busy is still set, so their cleanup counts as part of the run.
    steps.reset();
    // Queued before busy falls, so whoever sees busy go false knows that the end of the run is
    // already in the queue.
    fw::main_thread_queue().post([window = job.window, alive, end] {
        if (*alive) window->run_ended(end);
    });
    job.state->busy = false;
}

void TVantorWnd::run_ended(const RunEnd& end) {
    const RunOutcome outcome = end.outcome;
    BtnStart.set_text("&Start");
    set_inputs_enabled(true);
    std::string text = EndText(end);
    // An empty end text leaves the last status standing.
    if (!text.empty()) ShowStatus(text);
    // x closes after the end texts, and (unattended) after a failed step too; a stopped
    // run leaves the window open.
    if (flags_.close_when_done && outcome != RunOutcome::Stopped) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

// The close is never refused. With a run going it is delayed by about a second at most, and less
// when the worker clears busy sooner.
bool TVantorWnd::can_close() {
    if (Running()) {
        run_state_->stop_requested = true;
        // Cleared before the loop below handles messages, so that posts arriving during the wait
        // no longer touch the closing window.
        if (alive_) *alive_ = false;
        // A second for the run to see the request; the program ends with the window.
        DWORD until = GetTickCount() + 1000;
        while (run_state_->busy.load() && GetTickCount() < until) {
            fw::win32::process_messages();
            Sleep(10);
        }
    }
    return true;
}

fw::win32::Form::CloseAction TVantorWnd::on_close(CloseAction) {
    // Needed without a run too: a start click queued by the first activation may still be waiting.
    if (alive_) *alive_ = false;
    // The settings are read from the controls, so they are saved before the form is freed.
    save_settings();
    return CloseAction::Free;
}

}  // namespace vantor::win32
