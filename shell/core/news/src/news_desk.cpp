/*
 * Carries news from the server's table into the archive, and from there to the titles view and the
 * body pane. A posted row is archived once, joins the view if the filter lets it, and may have its
 * body requested at once. A scroll shows the stored body or asks for it, and BodyAnswered stores
 * the reply. Three states tie this together: quiet_ mutes scroll events during the desk's own
 * moves, open_detail_ remembers a double click waiting for a body, and compacted_ stops the
 * following after Compact. OpenArchive must come first, as nothing is archived or shown without an
 * archive.
 */
#include "shell/news_desk.h"

#include <exception>

#include "fw/message_box.h"
#include "shell/news_filter.h"

namespace shell::news {

namespace {

// Numbers may come as integer, real, boolean or text; a real loses its fraction (7.9 gives 7), and
// anything else, unreadable text included, gives no value.
std::optional<std::int64_t> integer_of(const fw::FieldValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return std::int64_t(*d);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&value)) {
        std::int64_t n = 0;
        if (fw::TryStrToInt64(fw::Trim(*s), n)) return n;
    }
    return std::nullopt;
}

// The position of the first row whose field holds the number, without moving the cursor
// (the table may be inside one of its own events).
int find_position(const fw::DataSet& table, const char* field_name, std::int64_t value) {
    const fw::Field* field = table.FindField(field_name);
    if (field == nullptr) return -1;
    const int count = table.RecordCount();
    // An empty optional equals no number, so rows whose value cannot be read are passed over.
    for (int position = 0; position < count; ++position)
        if (integer_of(table.ValueAt(position, field->Index())) == value) return position;
    return -1;
}

std::string text_of(const fw::DataSet& table, int position, const char* field_name) {
    const fw::Field* field = table.FindField(field_name);
    if (field == nullptr) return {};
    return fw::FieldValueText(field->DataType(), table.ValueAt(position, field->Index()), *fw::shared_user_format_settings());
}

// Brings a stamp, held as a number or as text, to the archive's one form. Text that cannot be read
// is archived as it came; while it stays unreadable, the filter gets the row without a date and
// Compact keeps it.
std::string stamp_text(const fw::DataSet& table, int position) {
    const fw::Field* field = table.FindField("TimeStamp");
    if (field == nullptr) return {};
    const fw::FieldValue value = table.ValueAt(position, field->Index());
    if (const auto* d = std::get_if<double>(&value)) return ArchiveDateText(*d);
    if (const auto* s = std::get_if<std::string>(&value))
        if (auto stamp = ReadArchiveDate(*s, *fw::shared_user_format_settings())) return ArchiveDateText(*stamp);
    return text_of(table, position, "TimeStamp");
}

}  // namespace

class NewsDesk::QuietScope {
public:
    // A counter, not a flag, so that nested scopes do not end the silence early; the destructor
    // lowers it when an exception leaves the block too.
    explicit QuietScope(NewsDesk& desk) : desk_(desk) { ++desk_.quiet_; }
    ~QuietScope() { --desk_.quiet_; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    NewsDesk& desk_;
};

NewsDesk::NewsDesk(const Options& options, NewsServer& server, std::string& group_filter)
    : options_(options), server_(server), group_filter_(group_filter) {
    view_.SetFieldDefs({{"ID", fw::FieldType::ftLargeint, 0},
                        {"DATE", fw::FieldType::ftString, 25},
                        {"MAINKEY", fw::FieldType::ftString, 50},
                        {"HEAD", fw::FieldType::ftString, 250},
                        {"BODYLEN", fw::FieldType::ftLargeint, 0}});
    view_.AfterScroll = [this](fw::DataSet&) { ViewScrolled(); };
}

void NewsDesk::OpenArchive(const std::string& folder, std::string* report) {
    archive_ = NewsArchive::Open(folder, report);
    compacted_ = false;
    fill_view();
    try {
        // Outside any QuietScope, so a scroll here reaches the pane as a user's move would. A
        // failure is dropped, as the archive is open by now; errors from the two calls above reach
        // the caller.
        view_.Last();
    } catch (const std::exception&) {
    }
}

bool NewsDesk::passes(const NewsRow& row) const {
    if (group_filter_.empty()) return true;
    const fw::FormatSettings& locale = *fw::shared_user_format_settings();
    const std::optional<fw::DateTime> stamp = ReadArchiveDate(row.date, locale);
    return AcceptRow(group_filter_, row.main_key, row.head, stamp ? &*stamp : nullptr, locale);
}

void NewsDesk::fill_view() {
    // Each row added below could otherwise run ViewScrolled, and with it a body request. The
    // cursor is left wherever filling ends; both callers then move it to the last row.
    QuietScope quiet(*this);
    if (!view_.Active()) view_.Open();
    fw::ControlsDisabledScope frozen(view_);
    view_.EmptyTable();
    if (!archive_) return;
    for (const NewsRow& row : archive_->Rows(false))
        if (passes(row)) append_to_view(row);
}

void NewsDesk::append_to_view(const NewsRow& row) {
    view_.Append();
    view_.FieldByName("ID").SetAsInteger(row.id);
    view_.FieldByName("DATE").SetValue(row.date);
    view_.FieldByName("MAINKEY").SetValue(row.main_key);
    view_.FieldByName("HEAD").SetValue(row.head);
    view_.FieldByName("BODYLEN").SetAsInteger(row.body_length);
    view_.Post();
}

std::optional<std::int64_t> NewsDesk::displayed_id() const {
    // Browse only: while a row is being appended or edited, its ID may not be set yet.
    if (!view_.Active() || view_.IsEmpty() || view_.State() != fw::DataSetState::Browse) return std::nullopt;
    return view_.FieldByName("ID").AsInteger();
}

void NewsDesk::show(const BodyPane& pane) {
    if (window_ != nullptr) window_->ShowPane(pane);
}

void NewsDesk::ServerRowPosted(fw::DataSet& news) {
    try {
        const OptionsSnapshot o = options_.Snapshot();
        if (!o.EnableNews || !archive_ || compacted_) return;
        const int position = news.CurrentPosition();
        if (position < 0 || position >= news.RecordCount()) return;
        const fw::Field* id_field = news.FindField("ID");
        if (id_field == nullptr) return;
        const std::optional<std::int64_t> id = integer_of(news.ValueAt(position, id_field->Index()));
        if (!id) return;
        NewsRow row;
        row.id = *id;
        row.date = stamp_text(news, position);
        row.head = text_of(news, position, "HeadLine");
        row.main_key = text_of(news, position, "MainKey");
        std::int64_t size = 0;
        fw::TryStrToInt64(text_of(news, position, "BodySize"), size);
        row.body_length = size;
        if (!archive_->Add(row)) return;  // archived once; later changes are not copied

        {
            // The user's current row stays current; the new row shows if it passes.
            QuietScope quiet(*this);
            if (passes(row)) {
                // Append moves the cursor to the new row, so the old place is kept before and
                // restored after; without a valid bookmark the new row stays current.
                const fw::Bookmark current = view_.GetBookmark();
                append_to_view(row);
                if (current && view_.BookmarkValid(current)) view_.GotoBookmark(current);
            }
            if (o.NewsSelectNew) view_.Last();
        }
        if (o.ShowNewsBody == 2 && !o.NewsSelectNew) {
            // The cursor must not move here, so the request goes straight to the server, past
            // request_body and its questions. The mark is written before the request, so it cannot
            // overwrite an answer that is already in.
            archive_->SetBody(row.id, kAutoRequested);
            const fw::Field* record_field = news.FindField("_Id_");
            if (record_field == nullptr) return;
            if (const auto record_id = integer_of(news.ValueAt(position, record_field->Index())))
                server_.RequestBody(std::int32_t(*record_id));
            return;
        }
        if (o.NewsSelectNew) {
            bool selected = false;
            {
                QuietScope quiet(*this);
                selected = view_.Locate("ID", {fw::FieldValue(row.id)});
            }
            // A row the group's filter keeps out of the view is not selected: the view's
            // current row is another item, whose body is not asked for in its place.
            if (!selected) return;
            if (o.ShowNewsBody > 0) request_body();
            else ViewScrolled();
        }
    } catch (const std::exception&) {
        // What was written stays.
    }
}

void NewsDesk::RequestBody() {
    try {
        request_body();
    } catch (const std::exception&) {
    }
}

void NewsDesk::request_body() {
    // A body received is kept and shown: no road asks for it again over the stored one.
    if (const std::optional<std::int64_t> shown = displayed_id(); shown && archive_) {
        if (const std::optional<NewsRow> stored = archive_->Find(*shown); stored && BodyReceived(stored->body)) {
            // This cannot loop: ViewScrolled calls request_body just for rows without a received
            // body.
            ViewScrolled();
            return;
        }
    }
    if (!server_.LoggedIn()) {
        // The question needs a window in view; with the window hidden or absent, an offline
        // request ends here without a word.
        if (window_ != nullptr && window_->Visible()) {
            const fw::MessageAnswer answer = fw::show_message(
                "Message unavailable while offline.\nIf you would like to retrieve this message,\n"
                "you must connect to the server.\nConnect now?",
                fw::MessageIcon::Question, fw::MessageButtons::YesNo);
            if (answer == fw::MessageAnswer::Yes) window_->StartDownload();
        }
        return;
    }
    fw::DataSet* news = server_.NewsTable();
    if (news == nullptr || !news->Active() || !archive_) return;
    const std::optional<std::int64_t> id = displayed_id();
    if (!id) return;
    const OptionsSnapshot o = options_.Snapshot();
    const std::int64_t body_length = view_.FieldByName("BODYLEN").AsInteger();
    // With NewsWarnSize 50 a body of 51200 bytes passes and one of 51201 asks. The question is
    // skipped when bodies are fetched automatically or new rows select themselves, as it could
    // come up for one arriving row after another.
    if (o.ShowNewsBody != 2 && !o.NewsSelectNew && o.NewsWarnSize > 0 &&
        body_length > std::int64_t(o.NewsWarnSize) * 1024) {
        const fw::MessageAnswer answer =
            fw::show_message("Message body is greater then " + std::to_string(o.NewsWarnSize) +
                                 "kb. Are you sure you want to download this message?",
                             fw::MessageIcon::Question, fw::MessageButtons::YesNo);
        if (answer != fw::MessageAnswer::Yes) return;
    }
    const int position = find_position(*news, "ID", *id);
    const fw::Field* record_field = news->FindField("_Id_");
    if (position >= 0 && record_field != nullptr) {
        // Marked before sending, as in ServerRowPosted: the answer must be the last to write.
        archive_->SetBody(*id, kRequested);
        if (const auto record_id = integer_of(news->ValueAt(position, record_field->Index())))
            server_.RequestBody(std::int32_t(*record_id));
    } else {
        // The mark does not count as a received body, so a later attempt for the same item is
        // still made.
        archive_->SetBody(*id, kUnavailable);
        open_detail_ = false;  // no answer will come to open it
    }
    // body_text stays unset, so the pane switches to the body part and keeps its present text for
    // now.
    BodyPane pane;
    pane.strip_visible = false;
    pane.strip_text = kClickForBody;
    pane.body_visible = true;
    show(pane);
}

// A news answer returns false even when it cannot be used or storing it fails, so the connection
// opens no window of its own for it.
bool NewsDesk::BodyAnswered(bool news_table, std::int32_t record_id, const std::string& message) {
    if (!news_table) return true;
    try {
        fw::DataSet* news = server_.NewsTable();
        if (news == nullptr || !archive_) return false;
        const int position = find_position(*news, "_Id_", record_id);
        if (position < 0) return false;
        const fw::Field* id_field = news->FindField("ID");
        if (id_field == nullptr) return false;
        const std::optional<std::int64_t> id = integer_of(news->ValueAt(position, id_field->Index()));
        if (!id) return false;
        // The user may have moved on since the request: the body is still archived, but the pane
        // changes just for the current row.
        const bool displayed = displayed_id() == id;
        const std::optional<NewsRow> row = archive_->Find(*id, false);
        // An empty answer is not stored, so the earlier mark stays and the body can be asked for
        // again.
        if (!row || message.empty()) return false;
        archive_->SetBody(*id, message);
        if (displayed) {
            BodyPane pane;
            pane.strip_visible = false;
            pane.strip_text = kClickForBody;
            pane.body_visible = true;
            pane.body_text = message;
            show(pane);
        }
        if (open_detail_) {
            open_detail_ = false;
            if (window_ != nullptr) window_->OpenDetail(row->head, message);
        }
    } catch (const std::exception&) {
    }
    return false;
}

void NewsDesk::ViewScrolled() {
    if (quiet_ > 0 || compacted_ || !archive_) return;
    try {
        const std::optional<std::int64_t> id = displayed_id();
        if (!id) return;
        const std::optional<NewsRow> row = archive_->Find(*id);
        if (!row) return;
        if (!BodyReceived(row->body) && options_.Snapshot().ShowNewsBody > 0) request_body();
        BodyPane pane;
        if (!row->head.empty()) {
            pane.strip_text = kClickForBody;
            // A mark in the body field is shown like a body; the strip to click appears just when
            // the field is empty.
            pane.strip_visible = row->body.empty();
            pane.body_visible = !pane.strip_visible;
            pane.body_text = row->body;
        } else {
            pane.strip_text = kNoMessageSelected;
            pane.strip_visible = true;
            pane.body_visible = false;
        }
        show(pane);
    } catch (const std::exception&) {
    }
}

void NewsDesk::TitleDoubleClicked() {
    try {
        const std::optional<std::int64_t> id = displayed_id();
        if (!id || !archive_) return;
        const std::optional<NewsRow> row = archive_->Find(*id);
        if (!row) return;
        if (!BodyReceived(row->body)) {
            // Set before the call: request_body clears it when the item is not in the server's
            // table, and setting it afterwards would leave it waiting for an answer that never
            // comes.
            open_detail_ = true;
            request_body();
        } else {
            open_detail_ = false;
            if (window_ != nullptr) window_->OpenDetail(row->head, row->body);
        }
    } catch (const std::exception&) {
    }
}

void NewsDesk::ApplyFilter(const std::string& filter) {
    try {
        if (filter != group_filter_) {
            // fill_view reads group_filter_ through passes, so the new filter must be in place
            // first.
            group_filter_ = filter;
            fill_view();
            QuietScope quiet(*this);
            view_.Last();
        }
    } catch (const std::exception&) {
    }
    // Runs even when the filter is unchanged or filling failed, so the pane is brought up to date
    // once, after the quiet moves.
    ViewScrolled();
}

NewsArchive::CompactResult NewsDesk::Compact(fw::DateTime today, const std::function<void(int)>& progress) {
    // Set before anything else, so that posts and scrolls arriving while progress runs are ignored
    // and do not touch the table being packed.
    compacted_ = true;
    if (!archive_) return {};
    NewsArchive::CompactResult result =
        archive_->Compact(today, options_.Snapshot().NewsDays, *fw::shared_user_format_settings(), progress);
    // Rows may have been deleted in spite of an error, so the result still goes back with its
    // counts.
    if (!result.error.empty()) fw::ShowInfo(result.error);
    return result;
}

}  // namespace shell::news
