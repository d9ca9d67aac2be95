// File > "Fast &download" of Dorv.exe: the fast history download on the worker Trd1 (the
// components' easy thread, lowest priority) over the download work's bar writer. It is the
// program's shell::FastDownloadPart and keeps DorvStatus::SetFastDownloadRunning while its
// worker runs.
//
// Threads: Start and Stop on the main thread. The worker runs shell::FastDownload and
// hands every window effect (the grid's mark, the hourglass, message boxes, the log, the
// options table's load dates) and every archive fetch to the main thread through its
// Synchronize; Stop asks it to end and waits with the messages going on, so that what the
// worker hands over is still done.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/easy_thread.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/dorv_status.h"
#include "shell/fast_download.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"

namespace shell {
class WorkerQuestions;
}

namespace shell::win32 {

class DorvFastDownload final : public shell::FastDownloadPart, private shell::FastDownloadHost {
public:
    DorvFastDownload(TDorvWnd& main_window, shell::TDm& dm, shell::TrDm& rdm, DorvSettings& settings,
                     shell::DorvStatus& status);
    ~DorvFastDownload() override;
    DorvFastDownload(const DorvFastDownload&) = delete;
    DorvFastDownload& operator=(const DorvFastDownload&) = delete;

    // The bar writer the runs write through (the download work's), and how the folders ask
    // the worker's questions: before the first Start.
    void UseWriter(shell::PassWriter& writer, shell::WorkerQuestions& questions);

    // FastDownloadPart. Start while a run is active shows "Thread already running".
    void Start() override;
    void Stop() override;

private:
    class Worker;
    // FastDownloadHost: called on the worker, done on the main thread.
    void SetCurrentItem(const std::string& key, bool scroll) override;
    void SetHourglass(bool shown) override;
    void ShowInfo(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void WriteToLog(const std::string& line) override;
    void LoadDateMoved(const shell::FastDownloadRow& row, fw::DateTime load_date) override;

    void on_main_thread(const std::function<void()>& work);
    void ended();

    TDorvWnd& main_window_;
    shell::TDm& dm_;
    shell::TrDm& rdm_;
    DorvSettings& settings_;
    shell::DorvStatus& status_;
    std::unique_ptr<shell::FastDownload> run_;
    shell::WorkerQuestions* questions_ = nullptr;
    // The run's input, written on the main thread before the worker starts.
    std::vector<shell::FastDownloadRow> rows_;
    shell::FastDownloadOptions options_;
    comp::TEasyThreadThread* thread_ = nullptr;  // the running worker, on its own thread
    comp::TQDRNEasyThread Trd1;
};

}  // namespace shell::win32
