// The news of Dorv.exe: the archive "news.dbf" beside the program, the rows of the
// server's News table archived as they come, bodies fetched on request, the news window
// with its groups and the filter dialog, and the compaction at exit under the progress
// window: the program's shell::NewsPart.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "components/zyr_sck.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/news_desk.h"
#include "shell/news_link.h"
#include "shell/win32/news_window.h"

namespace shell::win32 {

class TDorvWnd;
class TFrmProgressBar;

class DorvNews final : public shell::NewsPart {
public:
    DorvNews(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm, shell::SettingsPart& settings,
             shell::DownloadPart& download, TFrmProgressBar& progress);
    ~DorvNews() override;
    DorvNews(const DorvNews&) = delete;
    DorvNews& operator=(const DorvNews&) = delete;

    void OpenArchive() override;
    void LoadGroups() override;
    void CompactArchive() override;
    void ShowNewsWindow(bool shown) override;
    void EnableOptions(bool enabled) override;

    TFrmNews& Window() { return *window_; }

private:
    TDorvWnd& main_window_;
    shell::TDm& dm_;
    TFrmProgressBar& progress_;
    shell::news::SckNewsServer server_;
    shell::news::NewsDesk desk_;
    std::unique_ptr<TFrmNews> window_;
};

}  // namespace shell::win32
