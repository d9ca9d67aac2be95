// The news side of the main program: archiving the rows of the server's "News" table,
// the display view of the archive that the news window's titles grid shows (narrowed by
// the selected group's filter), the body pane's state, body requests (ZYR_ITEMDETAILS)
// with their questions, body answers, double clicks on titles and the compaction at
// exit.
//
// A news item has two numbers: the server's record id (_Id_, on the wire) and its item
// number (ID, in the archive); the server's table maps one to the other.
//
// Options are read at the moment of use (EnableNews, ShowNewsBody, NewsSelectNew,
// NewsWarnSize, NewsDays). Questions go through fw::message_presenter(). Errors while
// archiving, answering, scrolling or filtering are swallowed: the archive keeps what was
// already written.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/memory_data.h"
#include "shell/news_archive.h"
#include "shell/settings.h"

namespace shell::news {

// The connection as the news side uses it.
class NewsServer {
public:
    virtual ~NewsServer() = default;
    virtual bool LoggedIn() const = 0;  // TZYRSck::State 3 or more
    // The server's "News" table (TrDm.TblNews) while it is open, else null.
    virtual fw::DataSet* NewsTable() = 0;
    // One ZYR_ITEMDETAILS for the record; a send failure is reported by the connection.
    virtual void RequestBody(std::int32_t record_id) = 0;
};

// What the body pane under the titles grid shows.
struct BodyPane {
    bool strip_visible = true;
    std::string strip_text;
    bool body_visible = false;
    std::optional<std::string> body_text;  // none: keep the text shown
};

inline constexpr const char* kClickForBody = "Click here if you want to download message body";
inline constexpr const char* kNoMessageSelected = "There is no message selected";

// The news window as the news side drives it.
class NewsWindow {
public:
    virtual ~NewsWindow() = default;
    virtual bool Visible() const = 0;
    virtual void ShowPane(const BodyPane& pane) = 0;
    // A plain-text detail window of its own (frees itself when closed).
    virtual void OpenDetail(const std::string& caption, const std::string& body) = 0;
    // The main window's Start (the offline question's Yes).
    virtual void StartDownload() = 0;
};

class NewsDesk {
public:
    // group_filter is the program's one NewsGroupFilter (TDm), read at every filtering.
    NewsDesk(const Options& options, NewsServer& server, std::string& group_filter);
    NewsDesk(const NewsDesk&) = delete;
    NewsDesk& operator=(const NewsDesk&) = delete;

    // The window comes after the desk (the forms are made later); null: none.
    void SetWindow(NewsWindow* window) { window_ = window; }

    // Opens folder + "news.dbf" (creating it) and fills the display view, standing on its
    // last row. report tells of a damaged archive that was kept aside. Raises DbaseError
    // when no archive can be opened.
    void OpenArchive(const std::string& folder, std::string* report);
    NewsArchive* Archive() { return archive_.get(); }

    // The display view: ID, DATE, MAINKEY, HEAD, BODYLEN of the archived rows that pass
    // the group filter, in archive order. Its AfterScroll is the desk's ViewScrolled.
    comp::TQelMemoryData& View() { return view_; }

    // TblNewsAfterPost: after each post of a row of the server's News table.
    void ServerRowPosted(fw::DataSet& news);
    // The body request for the displayed row (a click on the strip or the body).
    void RequestBody();
    // SckBeforeItemDetails: false when the news side took the answer, true to let the
    // connection show its own window (answers of other tables).
    bool BodyAnswered(bool news_table, std::int32_t record_id, const std::string& message);
    // The display view's current row changed.
    void ViewScrolled();
    void TitleDoubleClicked();
    // The selected group's filter (empty: none): the view is filtered again when it
    // changed, moves to its last row, and the pane follows.
    void ApplyFilter(const std::string& filter);

    // Deletes old rows and packs the archive (at exit; the view stops following).
    NewsArchive::CompactResult Compact(fw::DateTime today, const std::function<void(int percent)>& progress);

    bool OpenDetailPending() const { return open_detail_; }

private:
    std::optional<std::int64_t> displayed_id() const;
    void request_body();
    void fill_view();
    void append_to_view(const NewsRow& row);
    bool passes(const NewsRow& row) const;
    void show(const BodyPane& pane);
    // Moves of the view made by the desk itself do not count as the user's.
    class QuietScope;

    const Options& options_;
    NewsServer& server_;
    std::string& group_filter_;
    NewsWindow* window_ = nullptr;
    std::unique_ptr<NewsArchive> archive_;
    comp::TQelMemoryData view_;
    int quiet_ = 0;
    bool open_detail_ = false;
    bool compacted_ = false;
};

}  // namespace shell::news
