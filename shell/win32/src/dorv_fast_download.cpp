#include "shell/win32/dorv_fast_download.h"

#include <windows.h>

#include "components/reg.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/win32/app.h"
#include "fw/win32/wide.h"
#include "shell/pass_wiring.h"
#include "shell/settings.h"

namespace shell::win32 {

// The easy thread's worker as the run sees it.
class DorvFastDownload::Worker final : public shell::FastDownloadWorker {
public:
    explicit Worker(comp::TEasyThreadThread& thread) : thread_(thread) {}
    bool Terminated() const override { return thread_.Terminated(); }
    bool Synchronize(const std::function<void()>& work) override { return thread_.Synchronize(work); }

private:
    comp::TEasyThreadThread& thread_;
};

DorvFastDownload::DorvFastDownload(TDorvWnd& main_window, shell::TDm& dm, shell::TrDm& rdm, DorvSettings& settings,
                                   shell::DorvStatus& status)
    : main_window_(main_window), dm_(dm), rdm_(rdm), settings_(settings), status_(status) {
    Trd1.Priority = fw::ThreadPriority::Lowest;
    Trd1.Exec = [this](comp::TQDRNEasyThread& sender, comp::TEasyThreadThread& thread) {
        sender.Busy = true;
        thread_ = &thread;
        Worker worker(thread);
        try {
            run_->Run(rows_, options_, worker);
        } catch (...) {
            // The run's own steps report what they meet; anything else ends it here, and
            // its end is still reported below, so the close that waits for it goes on.
        }
        thread_ = nullptr;
        sender.Busy = false;
        fw::main_thread_queue().post([this] { ended(); });
    };
}

DorvFastDownload::~DorvFastDownload() { Stop(); }

void DorvFastDownload::UseWriter(shell::PassWriter& writer, shell::WorkerQuestions& questions) {
    run_ = std::make_unique<shell::FastDownload>(writer, static_cast<shell::FastDownloadHost&>(*this));
    questions_ = &questions;
}

void DorvFastDownload::Start() {
    if (!run_) return;
    if (status_.FastDownloadRunning()) {
        fw::ShowError("Thread already running");
        return;
    }
    // The worker walks the folders: it starts only while no other road holds them (a pass,
    // a question of the second source), and never once the program closes.
    shell::FolderRoads& roads = status_.Folders();
    if (!roads.Take(shell::FolderRoad::FastDownload)) {
        if (!roads.Closed()) fw::ShowError(roads.Refusal(shell::FolderRoad::FastDownload));
        return;
    }
    const shell::Options& values = settings_.Values();
    rows_ = shell::FastDownloadRows(dm_.TblOptions);
    for (shell::FastDownloadRow& row : rows_) {
        // The worker never reads the server's tables: each row takes its tick size now.
        row.TickSize = shell::ItemTickSize(rdm_.TblItems, row.Name);
        if (!(row.TickSize > 0)) row.TickSize = 0.0001;
    }
    options_ = {};
    options_.host = values.Text(option::FAST);
    options_.scroll = values.Flag(option::Scroll);
    options_.home = fw::win32::widen(comp::ReadRegString(comp::RegistryRoot::CurrentUser, shell::kDorvKey, "Home"));
    status_.SetFastDownloadRunning(true);
    questions_->Open();
    try {
        Trd1.start();
    } catch (const std::exception& e) {
        status_.SetFastDownloadRunning(false);
        roads.Give(shell::FolderRoad::FastDownload);
        fw::ShowError(e.what());
    }
    main_window_.UpdateControls();
}

void DorvFastDownload::Stop() {
    if (!status_.FastDownloadRunning()) return;
    // A question the worker waits for is given up: the wait below never waits for a box.
    questions_->Close();
    Trd1.stop(-1);
    // The worker's hand-overs and its end report arrive as messages.
    while (status_.FastDownloadRunning()) {
        if (!fw::win32::process_messages()) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void DorvFastDownload::ended() {
    status_.SetFastDownloadRunning(false);
    status_.Folders().Give(shell::FolderRoad::FastDownload);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    main_window_.SetCurrentItem("");
    main_window_.FillOptionsGrid();
    main_window_.UpdateControls();
}

void DorvFastDownload::on_main_thread(const std::function<void()>& work) {
    if (thread_) thread_->Synchronize(work);
    else work();
}

void DorvFastDownload::SetCurrentItem(const std::string& key, bool scroll) {
    on_main_thread([&] {
        main_window_.SetCurrentItem(key);
        if (!scroll) return;
        const std::size_t first = key.find(';'), second = key.find(';', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            main_window_.ScrollToCurrentItem(key.substr(0, first), key.substr(first + 1, second - first - 1));
    });
}

void DorvFastDownload::SetHourglass(bool shown) {
    on_main_thread([&] { SetCursor(LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW)); });
}

// The boxes are handed to the main thread and not waited for: a box runs a message loop, in
// which the close may come (Tazrin closes the program with a sent WM_CLOSE), and the close
// waits for this worker to end. The run goes on to its end steps while the box is up.
void DorvFastDownload::ShowInfo(const std::string& text) {
    if (thread_) fw::main_thread_queue().post([text] { fw::ShowInfo(text); });
    else fw::ShowInfo(text);
}

void DorvFastDownload::ShowError(const std::string& text) {
    if (thread_) fw::main_thread_queue().post([text] { fw::ShowError(text); });
    else fw::ShowError(text);
}

void DorvFastDownload::WriteToLog(const std::string& line) { on_main_thread([&] { main_window_.WriteToLog(line); }); }

void DorvFastDownload::LoadDateMoved(const shell::FastDownloadRow& row, fw::DateTime load_date) {
    on_main_thread([&] {
        fw::DataSet& options = dm_.TblOptions;
        const fw::Bookmark kept = options.GetBookmark();
        for (options.First(); !options.Eof(); options.Next()) {
            if (options.FieldByName(shell::item_fields::Name).AsString() != row.Name ||
                options.FieldByName(shell::item_fields::PeriodStr).AsString() != row.PeriodStr ||
                options.FieldByName(shell::item_fields::Directory).AsString() != row.Directory)
                continue;
            options.Edit();
            options.FieldByName(shell::item_fields::LoadDate).SetAsDateTime(load_date);
            options.Post();
        }
        if (options.BookmarkValid(kept)) options.GotoBookmark(kept);
    });
}

}  // namespace shell::win32
