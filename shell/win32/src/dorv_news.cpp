/*
 * Runs the news feature around one desk object that the server link, the archive and the news
 * window share, while the methods here pass the program's commands on to the desk or the window.
 * The constructor closes the ring: the desk is given the server side, the window is given the
 * desk, and the server is then bound back to the desk. Trouble met while opening the archive is
 * both logged and shown in a box.
 */
#include "shell/win32/dorv_news.h"

#include "fw/win32/wide.h"
#include "fw/dbase.h"
#include "fw/win32/controls.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/small_dialogs.h"

namespace shell::win32 {

namespace {

// The folder of the running program, with its final separator.
std::string program_folder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    const std::wstring path(buffer, n);
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::string() : fw::win32::narrow(path.substr(0, slash + 1));
}

}  // namespace

DorvNews::DorvNews(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm,
                   shell::SettingsPart& settings, shell::DownloadPart& download, TFrmProgressBar& progress)
    : main_window_(main_window),
      dm_(dm),
      progress_(progress),
      server_(sck, rdm),
      desk_(settings.Values(), server_, dm.NewsGroupFilter) {
    window_ = std::make_unique<TFrmNews>(desk_, dm.NewsGroupFilter, settings, download, main_window, program_folder());
    // The desk takes the server in its own constructor, so the link back can be made only once
    // both exist.
    server_.Bind(desk_);
}

DorvNews::~DorvNews() = default;

void DorvNews::OpenArchive() {
    const std::string folder = program_folder();
    std::string report;
    try {
        // A DbaseError ends the opening here; a report filled by a call that returned is logged
        // and shown below.
        desk_.OpenArchive(folder, &report);
    } catch (const fw::dbase::DbaseError& e) {
        main_window_.Log(std::string("News archive: ") + e.what());
        fw::ShowError(e.what());
        return;
    }
    if (!report.empty()) {
        main_window_.Log("News archive: " + report);
        fw::ShowError(report);
    }
}

void DorvNews::LoadGroups() { window_->LoadGroups(); }

void DorvNews::CompactArchive() {
    fw::win32::WaitCursor hourglass;
    progress_.LblCaption.set_text("Compacting news database...");
    progress_.SetPosition(0);
    progress_.show_form();
    // Paints the form at once, as this thread does not return to its message loop before the
    // compaction ends.
    UpdateWindow(progress_.hwnd());
    desk_.Compact(fw::Date(), [this](int percent) { progress_.SetPosition(percent); });
    progress_.SetPosition(100);
    progress_.show(false);
}

void DorvNews::EnableOptions(bool enabled) { window_->EnableOptions(enabled); }

void DorvNews::ShowNewsWindow(bool shown) {
    if (shown) window_->show_form();
    else window_->show(false);
}

}  // namespace shell::win32
