/*
 * Drives the news desk with an in-memory server table and a recording window, so a test can read
 * back what was requested, stored and shown. A row posted into the fake table reaches the desk
 * through the AfterPost hook and lands in an archive inside a temporary folder. No body comes back
 * by itself: a test plays the server's answer by calling BodyAnswered. Two numbers run side by
 * side: requests and answers go by record id (101, 102), the archive and the view by item number
 * (1, 2).
 */
#include <gtest/gtest.h>

#include "components/memory_data.h"
#include "fw/testing/box_recorder.h"
#include "fw/testing/temp_folder.h"
#include "shell/news_desk.h"

namespace {

using shell::news::BodyPane;
using shell::news::NewsDesk;

// Plays the connection. The test switches logged_in and may empty the table, which leaves the
// desk's archive as it is.
class FakeServer final : public shell::news::NewsServer {
public:
    FakeServer() {
        table.SetFieldDefs({{"_Id_", fw::FieldType::ftInteger, 0},
                            {"ID", fw::FieldType::ftInteger, 0},
                            {"TimeStamp", fw::FieldType::ftDateTime, 0},
                            {"HeadLine", fw::FieldType::ftString, 255},
                            {"MainKey", fw::FieldType::ftString, 255},
                            {"BodySize", fw::FieldType::ftInteger, 0}});
        table.Open();
    }
    bool LoggedIn() const override { return logged_in; }
    fw::DataSet* NewsTable() override { return &table; }
    void RequestBody(std::int32_t record_id) override { requests.push_back(record_id); }

    // A row arrives from the server: record id, item number, size.
    void Arrive(int record_id, int id, int size, const std::string& head = "title", const std::string& key = "EUR") {
        table.Append();
        table.FieldByName("_Id_").SetAsInteger(record_id);
        table.FieldByName("ID").SetAsInteger(id);
        // Date-times count days, so the half added is noon.
        table.FieldByName("TimeStamp").SetAsDateTime(fw::EncodeDate(2026, 12, 16) + 0.5);
        table.FieldByName("HeadLine").SetAsString(head);
        table.FieldByName("MainKey").SetAsString(key);
        table.FieldByName("BodySize").SetAsInteger(size);
        // Post fires AfterPost at once, so the fields have to be filled before it: the desk takes
        // the row as it stands here.
        table.Post();
    }

    comp::TQelMemoryData table;
    bool logged_in = true;
    std::vector<std::int32_t> requests;
};

class FakeWindow final : public shell::news::NewsWindow {
public:
    bool Visible() const override { return visible; }
    void ShowPane(const BodyPane& pane) override { panes.push_back(pane); }
    void OpenDetail(const std::string& caption, const std::string& body) override { details.push_back({caption, body}); }
    void StartDownload() override { ++starts; }
    bool visible = true;
    std::vector<BodyPane> panes;
    std::vector<std::pair<std::string, std::string>> details;
    int starts = 0;
};

// A desk with its options, server and window in place. The defaults fetch a body on request, leave
// the selection alone when a row arrives and ask above 16 kb.
struct Desk {
    explicit Desk(int show_body = 0, bool select_new = false, int warn_size = 16) {
        options.Set(shell::option::EnableNews, true);
        options.Set(shell::option::ShowNewsBody, std::int64_t(show_body));
        options.Set(shell::option::NewsSelectNew, select_new);
        options.Set(shell::option::NewsWarnSize, std::int64_t(warn_size));
        desk.SetWindow(&window);
        desk.OpenArchive((folder.path() / "").string(), nullptr);
        // Hooked up last, when the window is set and the archive is open, since a posted row needs
        // both. The lambda keeps this, so a Desk has to stay at its address while rows arrive.
        server.table.AfterPost = [this](fw::DataSet& set) { desk.ServerRowPosted(set); };
    }
    // Find gives an optional that is dereferenced unchecked, so the item must be archived already.
    std::string body(std::int64_t id) { return desk.Archive()->Find(id)->body; }
    std::int64_t current() { return desk.View().FieldByName("ID").AsInteger(); }

    fw::testing::TempFolder folder;
    shell::Options options;
    FakeServer server;
    FakeWindow window;
    // The desk works on this string itself: after ApplyFilter the new filter text can be read
    // here.
    std::string group_filter;
    // Declared last because members are built in this order: options, server and group_filter
    // exist before the desk takes them, and the desk goes first on destruction.
    NewsDesk desk{options, server, group_filter};
};

// The stored body tells which way a request went: empty when none was made, "< EMPTY >" with
// blanks when the row's arrival made it, "<EMPTY>" when it was made for the selected row.
TEST(NewsDesk, NewRowsFollowTheBodyPolicy) {
    struct Case {
        const char* name;
        int show_body;
        bool select_new;
        const char* body;
        std::vector<std::int32_t> requests;
        std::int64_t current;
    } cases[] = {
        {"on request", 0, false, "", {}, 1},
        {"when it arrives", 2, false, "< EMPTY >", {102}, 1},
        {"selecting the new row", 1, true, "<EMPTY>", {102}, 2},
        {"selecting, on request", 0, true, "", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d(c.show_body, c.select_new);
        d.server.Arrive(101, 1, 10);
        d.desk.View().First();
        // Item 1 may have been requested on its own arrival, so the list is cleared to compare
        // just what item 2 causes.
        d.server.requests.clear();
        d.server.Arrive(102, 2, 100000);  // far above the warn size: never asked here
        EXPECT_EQ(d.body(2), c.body);
        EXPECT_EQ(d.server.requests, c.requests);
        EXPECT_EQ(d.current(), c.current);
        EXPECT_EQ(d.desk.View().RecordCount(), 2);
        // The server sends its table again after a reconnect: nothing more is archived.
        d.server.Arrive(202, 2, 5, "changed");
        // Record id 202 is new but item number 2 is not. The archive goes by item number and keeps
        // the first headline.
        EXPECT_EQ(d.desk.Archive()->RecordCount(), 2u);
        EXPECT_EQ(d.desk.Archive()->Find(2)->head, "title");
    }
}

// The limit is the warn size times 1024 and is itself still allowed: with 16, a size of 16384
// passes and 16385 is asked about. A warn size of 0 turns the question off, and at 16385 neither
// policy 2 nor selecting new rows brings it up.
TEST(NewsDesk, TheSizeQuestionComesAboveTheWarnSize) {
    struct Case {
        int warn_size, show_body;
        bool select_new;
        int size;
        bool asked;
    } cases[] = {
        {16, 0, false, 16384, false}, {16, 0, false, 16385, true}, {0, 0, false, 1000000, false},
        {16, 2, false, 16385, false}, {16, 0, true, 16385, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.warn_size << " " << c.show_body << " " << c.select_new << " " << c.size);
        Desk d(c.show_body, c.select_new, c.warn_size);
        d.options.Set(shell::option::ShowNewsBody, std::int64_t(0));  // no automatic request while it arrives
        d.server.Arrive(101, 1, c.size);
        // The desk reads the option when it needs it, so the case's own policy can be set after
        // the arrival.
        d.options.Set(shell::option::ShowNewsBody, std::int64_t(c.show_body));
        d.desk.View().Last();
        d.server.requests.clear();
        fw::testing::BoxRecorder boxes;
        // With No, a question shows twice: no request goes out, and the body stays empty instead
        // of getting the placeholder.
        boxes.answer = fw::MessageAnswer::No;
        d.desk.RequestBody();
        if (c.asked) {
            EXPECT_EQ(boxes.texts,
                      std::vector<std::string>{"Message body is greater then 16kb. Are you sure you want to download this message?"});
            EXPECT_TRUE(d.server.requests.empty());
            EXPECT_EQ(d.body(1), "");
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(d.server.requests, std::vector<std::int32_t>{101});
            // The placeholder is written with the request, before any answer.
            EXPECT_EQ(d.body(1), "<EMPTY>");
        }
    }
}

TEST(NewsDesk, RequestsOfflineOrForItemsTheServerNoLongerHas) {
    Desk d;
    d.server.Arrive(101, 1, 10);
    d.desk.View().Last();
    d.server.logged_in = false;
    {
        fw::testing::BoxRecorder boxes;
        boxes.answer = fw::MessageAnswer::No;
        d.desk.RequestBody();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Message unavailable while offline.\nIf you would like to retrieve "
                                                        "this message,\nyou must connect to the server.\nConnect now?"});
        EXPECT_EQ(d.window.starts, 0);
        boxes.answer = fw::MessageAnswer::Yes;
        d.desk.RequestBody();
        // Yes starts the download and nothing more: the request is not sent or kept for later, and
        // the body stays empty.
        EXPECT_EQ(d.window.starts, 1);
        EXPECT_TRUE(d.server.requests.empty());
        EXPECT_EQ(d.body(1), "");
    }
    // An item archived in an earlier run: no longer in the server's table.
    d.server.logged_in = true;
    d.server.table.EmptyTable();
    d.desk.RequestBody();
    EXPECT_EQ(d.body(1), "<unavailable>");
    EXPECT_TRUE(d.server.requests.empty());
    // Once the server has it again, the placeholder counts as not received: asked again.
    d.server.table.AfterPost = nullptr;
    d.server.Arrive(301, 1, 10);
    d.desk.RequestBody();
    // The same item now has record id 301, so the id is looked up by item number at the time of
    // the request.
    EXPECT_EQ(d.server.requests, std::vector<std::int32_t>{301});
}

TEST(NewsDesk, BodyAnswersAreStoredAndShownForTheirRow) {
    Desk d;
    d.server.Arrive(101, 1, 10, "first");
    d.server.Arrive(102, 2, 10, "second");
    d.desk.View().Last();  // item 2 shows
    d.window.panes.clear();
    // The first argument says whether the answer belongs to the news table. The result is true for
    // another table's answer and false for the news' own, even when no row has that record id.
    EXPECT_TRUE(d.desk.BodyAnswered(false, 101, "another table's"));
    EXPECT_FALSE(d.desk.BodyAnswered(true, 999, "unknown record"));
    EXPECT_FALSE(d.desk.BodyAnswered(true, 101, "body one"));
    EXPECT_EQ(d.body(1), "body one");
    EXPECT_TRUE(d.window.panes.empty());  // stored, not shown: another row is current
    // An empty answer for the current row shows no pane: the count is still one after "body two"
    // has come.
    EXPECT_FALSE(d.desk.BodyAnswered(true, 102, ""));
    EXPECT_EQ(d.body(2), "");
    d.desk.BodyAnswered(true, 102, "body two");
    ASSERT_EQ(d.window.panes.size(), 1u);
    EXPECT_EQ(d.window.panes[0].body_text, "body two");
    EXPECT_FALSE(d.window.panes[0].strip_visible);
    d.desk.View().First();  // scrolling back shows the stored body
    ASSERT_EQ(d.window.panes.size(), 2u);
    EXPECT_EQ(d.window.panes[1].body_text, "body one");
    EXPECT_TRUE(d.window.panes[1].body_visible);
}

// Without a body the double click sends a request and the window waits for the answer. The second
// double click finds the body stored and opens a window at once, so there is still one request.
TEST(NewsDesk, ADoubleClickOpensADetailWindowNowOrWhenTheBodyComes) {
    Desk d;
    d.server.Arrive(101, 1, 10, "Rates rise");
    d.desk.View().Last();
    d.desk.TitleDoubleClicked();
    EXPECT_TRUE(d.window.details.empty());
    EXPECT_EQ(d.server.requests, std::vector<std::int32_t>{101});
    d.desk.BodyAnswered(true, 101, "the body");
    ASSERT_EQ(d.window.details.size(), 1u);
    EXPECT_EQ(d.window.details[0], (std::pair<std::string, std::string>{"Rates rise", "the body"}));
    d.desk.TitleDoubleClicked();
    EXPECT_EQ(d.window.details.size(), 2u);
    EXPECT_EQ(d.server.requests.size(), 1u);
}

// "Auto select last message" with a group whose filter keeps the new item out: the view's
// last row stays as it is, its received body too, and nothing is asked for in its place.
TEST(NewsDesk, ANewItemTheFilterKeepsOutLeavesTheViewsBodies) {
    Desk d(/*show_body=*/1, /*select_new=*/true);
    d.server.Arrive(101, 1, 10, "Rates rise", "EUR");
    // Selecting item 1 on arrival has already requested it; the answer replaces the placeholder.
    d.desk.BodyAnswered(true, 101, "the body");
    ASSERT_EQ(d.body(1), "the body");
    d.desk.ApplyFilter("+*;-usd");
    d.server.requests.clear();
    // The view's last row is still item 1. Treating it as the new arrival would put a placeholder
    // over its received body.
    d.server.Arrive(102, 2, 10, "Dollar", "USD");  // filtered out
    EXPECT_EQ(d.body(1), "the body");
    EXPECT_EQ(d.body(2), "");
    EXPECT_TRUE(d.server.requests.empty());
    EXPECT_EQ(d.current(), 1);
    // Nor does a request for the shown row put a marker over what came.
    d.desk.RequestBody();
    EXPECT_EQ(d.body(1), "the body");
    EXPECT_TRUE(d.server.requests.empty());
}

TEST(NewsDesk, GroupFiltersNarrowTheView) {
    Desk d;
    d.server.Arrive(101, 1, 10, "Rates rise", "EUR");
    d.server.Arrive(102, 2, 10, "Dollar", "USD");
    d.server.Arrive(103, 3, 10, "Pound rates", "GBP");
    // Items 1 and 3 pass, as both headlines contain "rate" in some case; item 2 fails on its key.
    d.desk.ApplyFilter("+*;-usd;~RATE");
    EXPECT_EQ(d.group_filter, "+*;-usd;~RATE");
    EXPECT_EQ(d.desk.View().RecordCount(), 2);
    EXPECT_EQ(d.current(), 3);
    // The headline matches, but the key is excluded, so just item 5 joins the view and makes
    // three.
    d.server.Arrive(104, 4, 10, "Rate of the day", "USD");  // filtered out
    d.server.Arrive(105, 5, 10, "More rates", "CHF");
    EXPECT_EQ(d.desk.View().RecordCount(), 3);
    d.window.panes.clear();
    d.desk.ApplyFilter("-*");
    EXPECT_EQ(d.desk.View().RecordCount(), 0);
    EXPECT_TRUE(d.window.panes.empty());  // the pane keeps what it showed
    // All five come back: rows the filter kept out were archived all the same.
    d.desk.ApplyFilter("");
    EXPECT_EQ(d.desk.View().RecordCount(), 5);
}

}  // namespace
