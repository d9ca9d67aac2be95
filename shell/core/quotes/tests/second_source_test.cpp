// The second data source against a recording bar writer, feed and host.
#include "shell/second_source.h"
#include "shell/folder_roads.h"

#include <gtest/gtest.h>

#include <set>

#include <deque>
#include <thread>

#include "components/reg.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "shell/settings.h"
#include "zyr/net.h"

namespace {

using shell::QuyBar;
using shell::QuyTick;

// Date and time add up because a date-time counts days and the time is a fraction of one. Seconds
// are fixed at zero, so a test that needs them adds n / fw::kSecondsPerDay itself.
fw::DateTime at(int y, int mo, int d, int h, int mi) { return fw::EncodeDate(y, mo, d) + fw::EncodeTime(h, mi, 0); }

// Every row parses one line under its own pair of layouts. An accepted row also pins the symbol,
// which is the item plus a suffix made from the period in minutes: 5 gives _M5, 60 gives _H1, 1440
// gives _D1, and half a minute gives _30.
TEST(QuyLines, LayoutsOfDateAndTime) {
    struct Case {
        const char* line;
        const char* date_layout;
        const char* time_layout;
        const char* symbol;  // nullptr: no bar
        // Compared only when symbol is set; refused rows carry 0 here.
        fw::DateTime time;
    };
    // The accepted rows also cover leading blanks, a trailing carriage return, separators inside
    // the layout and lower-case layout letters. The refused ones without a remark have, in order,
    // 30 February, hour 25, a low that is no number, eight fields instead of nine, and a period
    // spelled out as a word.
    const Case cases[] = {
        {"EURUSD,5,20031107,103000,1.1,1.2,1.0,1.15,10", "YYYYMMDD", "hhmmss", "EURUSD_M5", at(2003, 11, 7, 10, 30)},
        {"  EURUSD,60,07112003,1030,1,1,1,1,1\r", "DDMMYYYY", "hhmm", "EURUSD_H1", at(2003, 11, 7, 10, 30)},
        {"GBP,1440,11/07/2003,09:05,1,1,1,1,1", "MM/DD/YYYY", "HH:NN", "GBP_D1", at(2003, 11, 7, 9, 5)},
        {"GBP,0.5,20031107,0905,1,1,1,1,1", "yyyymmdd", "hhnn", "GBP_30", at(2003, 11, 7, 9, 5)},
        {"GBP,1,2003110,0905,1,1,1,1,1", "YYYYMMDD", "hhmm", nullptr, 0},  // the day cut short: one digit
        {"GBP,1,2003,0905,1,1,1,1,1", "YYYYMMDD", "hhmm", nullptr, 0},     // no month at all
        {"GBP,1,20030230,0905,1,1,1,1,1", "YYYYMMDD", "hhmm", nullptr, 0},
        {"GBP,1,20030210,2505,1,1,1,1,1", "YYYYMMDD", "hhmm", nullptr, 0},
        {"GBP,1,20030210,0905,1,1,x,1,1", "YYYYMMDD", "hhmm", nullptr, 0},
        {"GBP,1,20030210,0905,1,1,1,1", "YYYYMMDD", "hhmm", nullptr, 0},
        {"GBP,five,20030210,0905,1,1,1,1,1", "YYYYMMDD", "hhmm", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QuyBar bar;
        // ASSERT rather than EXPECT, because the checks below read the bar. After a refusal
        // nothing is claimed about what the bar holds.
        ASSERT_EQ(shell::ParseQuyLine(c.line, c.date_layout, c.time_layout, bar), c.symbol != nullptr);
        if (!c.symbol) continue;
        EXPECT_EQ(bar.Symbol, c.symbol);
        EXPECT_DOUBLE_EQ(bar.StaTS, c.time);
    }
    QuyBar bar;
    // Open, high, low and close all differ here, so two swapped fields would show. The volume of
    // 10.5 proves that the parser keeps its fraction.
    ASSERT_TRUE(shell::ParseQuyLine("EURUSD,5,20031107,103000,1.1,1.2,1.0,1.15,10.5", "YYYYMMDD", "hhmmss", bar));
    EXPECT_DOUBLE_EQ(bar.Opn, 1.1);
    EXPECT_DOUBLE_EQ(bar.High, 1.2);
    EXPECT_DOUBLE_EQ(bar.Low, 1.0);
    EXPECT_DOUBLE_EQ(bar.Cls, 1.15);
    EXPECT_DOUBLE_EQ(bar.Vol, 10.5);
}

TEST(QuyLines, SplitLinesAreKeptAndOverlongOnesDropped) {
    // One reader serves the whole test, since what is tested is the text it keeps from one Feed to
    // the next.
    shell::QuyLineReader reader;
    EXPECT_EQ(reader.Feed("A,1,2"), std::vector<std::string>{});
    // The first piece completes the pending "A,1,2" to "A,1,2003" and loses its carriage return.
    // Empty and blank-only lines give nothing, and "C" stays pending until the next feed brings
    // its line end.
    EXPECT_EQ(reader.Feed("003\r\nB\n\n  \nC"), (std::vector<std::string>{"A,1,2003", "B"}));
    EXPECT_EQ(reader.Feed("\n"), std::vector<std::string>{"C"});
    // One character over the limit. It comes in two pieces, the first of them still within the
    // limit, so the length has to be judged over both feeds and not for each one alone.
    const std::string long_line(shell::QuyLineReader::kMaxLine + 1, 'x');
    EXPECT_EQ(reader.Feed(long_line.substr(0, 600)), std::vector<std::string>{});
    // The overlong line is thrown away up to its own line end, so "D" behind it in the same piece
    // still comes through, and the drop is counted once.
    EXPECT_EQ(reader.Feed(long_line.substr(600) + "\nD\n"), std::vector<std::string>{"D"});
    EXPECT_EQ(reader.Dropped(), 1);
    // Exactly the limit is still a line.
    const std::string longest(shell::QuyLineReader::kMaxLine, 'y');
    EXPECT_EQ(reader.Feed(longest + "\n"), std::vector<std::string>{longest});
    // Reset has to forget the pending text; otherwise the next line would come out as "partialE".
    reader.Feed("partial");
    reader.Reset();
    EXPECT_EQ(reader.Feed("E\n"), std::vector<std::string>{"E"});
}

// A bar becomes at most four ticks whose volumes add up to the bar's volume. Volume 5 over open,
// high, low and close gives 1, 1, 1 and the remaining 2 to the close. Volume 3 over the same four
// points leaves 0 for the close, which raises the warning.
TEST(QuyTicks, TicksOfABar) {
    struct Case {
        std::int32_t volume, o, h, l, c;
        std::vector<QuyTick> ticks;
        bool warning;
    };
    // Volumes 0 and 1 give the close alone, and volume 2 gives open and close. From 3 on the
    // extremes join in, but one that equals the open or the close is not sent twice, so three
    // ticks are enough. With C = H the low goes before the high, so that the path ends on the
    // close.
    const Case cases[] = {
        {1, 10, 12, 9, 11, {{11, 1}}, false},
        {0, 10, 12, 9, 11, {{11, 0}}, false},
        {2, 11000, 11005, 11000, 11005, {{11000, 1}, {11005, 1}}, false},
        {3, 9, 12, 9, 11, {{9, 1}, {12, 1}, {11, 1}}, false},   // O = L
        {3, 12, 12, 9, 11, {{12, 1}, {9, 1}, {11, 1}}, false},  // O = H
        {3, 10, 12, 9, 9, {{10, 1}, {12, 1}, {9, 1}}, false},   // C = L
        {3, 10, 12, 9, 12, {{10, 1}, {9, 1}, {12, 1}}, false},  // C = H
        {3, 10, 12, 9, 11, {{10, 1}, {12, 1}, {9, 1}, {11, 0}}, true},
        {5, 10, 12, 9, 11, {{10, 1}, {12, 1}, {9, 1}, {11, 2}}, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the function must set the flag in both
        // directions and cannot pass by leaving it alone.
        bool warning = !c.warning;
        EXPECT_EQ(shell::QuyBarTicks(c.volume, c.o, c.h, c.l, c.c, warning), c.ticks) << c.volume;
        EXPECT_EQ(warning, c.warning) << c.volume;
    }
}

// ---- the source against its surroundings ----

class RecordingWriter final : public shell::PassWriter {
public:
    // One accepted WriteBars call. times and closes run in parallel, one entry for each bar in
    // data set order.
    struct Write {
        std::string symbol, directory, series;
        double tick;
        std::vector<fw::DateTime> times;
        std::vector<double> closes;
    };
    std::vector<Write> writes;
    // A request to cut the file fails the test at once.
    bool PrepareItemFile(const outputs::ItemRow&, bool cut) override {
        EXPECT_FALSE(cut);
        return true;
    }
    int locked = 0;  // preparations that find the security locked
    std::set<std::string> full;      // folders whose preparation meets "Maximum reached."
    std::vector<std::string> tried;  // the folder of each preparation
    bool refuse_writes = false;
    // The folder is noted before any outcome, so refused preparations count in tried as well. A
    // full folder is checked first and therefore does not use up one of the locked refusals.
    outputs::Preparation TryPrepareItemFile(const outputs::ItemRow& row, bool cut) override {
        tried.push_back(row.Directory);
        if (full.count(row.Directory))
            return {false, "", {{false, "Can't add new security (" + row.Symbol + "). Maximum reached."}}};
        // Counts down, so locked = 1 refuses one preparation and lets the retry through. The
        // symbol in the second member reports the lock, while a full folder is reported as a
        // message in the third.
        if (locked > 0) {
            --locked;
            return {false, row.Symbol};
        }
        return {PrepareItemFile(row, cut), {}};
    }
    outputs::WriteResult WriteBars(const outputs::ItemRow& row, fw::DataSet& bars, std::string_view series,
                                   double tick) override {
        // The bars are copied out during the call, because the source's work tables are expected
        // to be empty once it is done with them.
        Write w{row.Symbol, row.Directory, std::string(series), tick, {}, {}};
        for (bars.First(); !bars.Eof(); bars.Next()) {
            w.times.push_back(bars.FieldByName("StaTS").AsDateTime());
            w.closes.push_back(bars.FieldByName("Cls").AsFloat());
        }
        outputs::WriteResult r;
        // Returns before anything is recorded, so writes holds accepted blocks only.
        if (refuse_writes) return r;
        writes.push_back(w);
        r.handled = true;
        return r;
    }
    void CloseFolder() override {}
    bool FolderOpen() override { return true; }
};

// price is a whole number in units of the last decimal: 1.15 with 4 decimals is 11500.
struct Sent {
    std::string symbol;
    fw::DateTime time;
    std::int32_t price, volume, decimals;
};

class RecordingFeed final : public shell::QuoteFeed {
public:
    std::vector<Sent> sent;
    void SendDataToMS(std::string_view symbol, fw::DateTime time, std::int32_t last, std::int32_t volume,
                      std::int32_t decimals, bool prefix_match, std::int32_t high, std::int32_t low,
                      std::int32_t open) override {
        // Holds for every test: a tick goes out as a single price, with open, high and low equal
        // to the last.
        EXPECT_TRUE(prefix_match);
        EXPECT_TRUE(high == last && low == last && open == last);
        sent.push_back({std::string(symbol), time, last, volume, decimals});
    }
};

class Host final : public shell::SecondSourceHost {
public:
    std::vector<std::string> log;
    bool logged_in = false;
    std::vector<std::string> server_items;
    fw::DateTime now = 0;
    shell::SecondSourceOptions options;
    // Hands out the current value at each call, which lets a test change the options between two
    // reads without connecting again.
    shell::SecondSourceOptions ReadSecondSourceOptions() override { return options; }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    std::string SourceOfDirectory(const std::string& d) override {
        return d == "Q\\" || d == "Q3\\" ? "quyLink" : "Kavro";
    }
    // Null unless a test brings its own. Such a test sets it back to null before it ends, because
    // its FolderRoads is a local that dies before this host does.
    shell::FolderRoads* roads = nullptr;
    shell::FolderRoads* Roads() override { return roads; }
    bool LoggedIn() override { return logged_in; }
    fw::DateTime ServerTime() override { return now; }
    bool ServerListsItem(const std::string& name) override {
        return std::find(server_items.begin(), server_items.end(), name) != server_items.end();
    }
    // The questions left for the top of the message loop, run by the test.
    std::deque<std::function<void()>> questions;
    // Stores the question without running it, so a test can feed more reads between the asking and
    // the answer.
    void AskLater(std::function<void()> question) override { questions.push_back(std::move(question)); }
};

// Answers every box with one answer and counts them.
class Answering final : public fw::MessagePresenter {
public:
    // Takes over as the presenter for its own lifetime and gives the previous one back in the
    // destructor, so a box created inside a loop round ends with that round.
    explicit Answering(fw::MessageAnswer answer) : answer_(answer), previous_(fw::set_message_presenter(this)) {}
    ~Answering() override { fw::set_message_presenter(previous_); }
    fw::MessageAnswer show(std::string_view, std::string_view text, fw::MessageIcon, fw::MessageButtons) override {
        // Copied, since the view need not outlive the call.
        texts.emplace_back(text);
        return answer_;
    }
    std::vector<std::string> texts;

private:
    fw::MessageAnswer answer_;
    fw::MessagePresenter* previous_;
};

// The source works on references to dm, writer, feed and host, so it is declared after them: built
// last and destroyed first. Each test gets a fresh set, with one row in a folder of the source and
// one in a foreign folder.
class SecondSourceTest : public ::testing::Test {
protected:
    SecondSourceTest() : source(dm, writer, feed, host) {
        // Must come before PrepareConnect below, which reads the port and the layouts from the
        // registry.
        fw::set_registry(&registry);
        // Fixed replacements for time conversion and daylight time, so expected times do not
        // depend on the zone or the season of the machine running the test.
        source.ToServerTime = [](fw::DateTime t) { return t; };
        source.DaylightNow = [] { return false; };
        add_row("EURUSD", "EURUSD_M5", "Q\\");
        add_row("EURUSD", "EURUSD_M5", "Q2\\");  // a server folder: not the second source's
        source.PrepareConnect();
    }
    // The registry is a member and dies with the fixture, so the global pointer to it is cleared
    // first.
    ~SecondSourceTest() override { fw::set_registry(nullptr); }
    // The period is always 300 seconds, which fits the _M5 symbols used here. Post completes the
    // row; further rows in the same table come from calling this again.
    void add_row(const char* name, const char* symbol, const char* directory, bool active = true) {
        fw::DataSet& t = dm.TblOptions;
        t.Append();
        t.FieldByName("Name").SetAsString(name);
        t.FieldByName("Symbol").SetAsString(symbol);
        t.FieldByName("Directory").SetAsString(directory);
        t.FieldByName("Period").SetAsInteger(300);
        t.FieldByName("Active").SetAsBoolean(active);
        t.Post();
    }
    // Replaces the whole set, so options not named here fall back to their defaults.
    void options(bool send, bool ms = true) {
        shell::SecondSourceOptions o;
        o.SendOrSave = send;
        o.Ms = ms;
        host.options = o;
    }

    fw::MemoryRegistry registry;
    shell::TDm dm;
    RecordingWriter writer;
    RecordingFeed feed;
    Host host;
    shell::SecondSource source;
};

TEST_F(SecondSourceTest, WithoutSendingEveryBarIsWrittenAndTheLaterDuplicateKept) {
    options(false);
    source.OnConnect();
    source.OnRead("EURUSD,5,20031107,1030,1.1,1.2,1.0,1.15,10\nEURUSD,5,20031107,1025,1,1,1,1,1\n"
                  "GBPUSD,5,20031107,1030,2,2,2,2,2\nEURUSD,5,20031107,1030,1.1,1.2,1.0,1.17,10\nbad line\n");
    // Every line counts, including the one without a matching row and the one that cannot be
    // parsed.
    EXPECT_EQ(source.FQuyRecords, 5);
    ASSERT_EQ(writer.writes.size(), 1u);  // GBPUSD has no options row
    const RecordingWriter::Write& w = writer.writes[0];
    EXPECT_EQ(w.directory, "Q\\");
    EXPECT_EQ(w.series, "QUY");
    EXPECT_DOUBLE_EQ(w.tick, 0.0001);  // not in the item list
    // Three EURUSD bars came in the order 10:30, 10:25, 10:30. Two are written, sorted by time,
    // and 10:30 has the close 1.17 of its later line.
    ASSERT_EQ(w.times.size(), 2u);
    EXPECT_DOUBLE_EQ(w.times[0], at(2003, 11, 7, 10, 25));
    EXPECT_DOUBLE_EQ(w.closes[1], 1.17);
    EXPECT_TRUE(feed.sent.empty());
    // The work tables must end empty, or the bars of this read would turn up again in the next
    // one.
    EXPECT_TRUE(dm.TblAllTempData.IsEmpty() && dm.TblTempDataSave.IsEmpty() && dm.TblTempDataSend.IsEmpty());
}

// "Item EURUSD_M5 is locked." is asked once the read has returned; the reads that come
// before it is answered wait behind the batch, and nothing asks a second time. Retry
// writes every bar of the batch and of the waiting reads once; Cancel passes over the
// batch it was asked for, and the reads that waited are written after it.
TEST_F(SecondSourceTest, ALockedSecurityHoldsTheReadsUntilItsQuestionIsAnswered) {
    // Both answers run on the same fixture, so the recorded writes and questions are cleared and
    // the source connects again in each round.
    for (const fw::MessageAnswer answer : {fw::MessageAnswer::Retry, fw::MessageAnswer::Cancel}) {
        SCOPED_TRACE(answer == fw::MessageAnswer::Retry ? "Retry" : "Cancel");
        writer.writes.clear();
        host.questions.clear();
        options(false);
        source.OnConnect();
        Answering boxes(answer);
        // One refusal only: the first preparation meets the lock, and the one after the answer
        // succeeds.
        writer.locked = 1;
        source.OnRead("EURUSD,5,20031107,1000,1,1,1,1.01,1\nEURUSD,5,20031107,1005,1,1,1,1.02,1\n");
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_TRUE(source.Asking());
        source.OnRead("EURUSD,5,20031107,1010,1,1,1,1.03,1\nEURUSD,5,20031107,1015,1,1,1,1.04,1\n");
        source.OnRead("EURUSD,5,20031107,1020,1,1,1,1.05,1\n");
        EXPECT_EQ(host.questions.size(), 1u) << "a second question over the first";
        EXPECT_TRUE(writer.writes.empty());
        EXPECT_TRUE(boxes.texts.empty()) << "asked inside the read";
        // Taken off the queue before it runs, because running it may queue another question.
        auto question = std::move(host.questions.front());
        host.questions.pop_front();
        question();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Item EURUSD_M5 is locked."});
        EXPECT_FALSE(source.Asking());
        // Joined over all writes, so the test pins which bars arrive and in what order, but not
        // how many blocks they are split into.
        std::vector<double> closes;
        for (const RecordingWriter::Write& w : writer.writes) closes.insert(closes.end(), w.closes.begin(), w.closes.end());
        if (answer == fw::MessageAnswer::Retry)
            EXPECT_EQ(closes, (std::vector<double>{1.01, 1.02, 1.03, 1.04, 1.05}));
        else
            EXPECT_EQ(closes, (std::vector<double>{1.03, 1.04, 1.05}));
        EXPECT_TRUE(dm.TblAllTempData.IsEmpty() && dm.TblTempDataSave.IsEmpty());
        writer.writes.clear();
        // A later read is written straight away, which shows that neither answer leaves the source
        // waiting.
        source.OnRead("EURUSD,5,20031107,1025,1,1,1,1.06,1\n");
        ASSERT_EQ(writer.writes.size(), 1u);
        EXPECT_EQ(writer.writes[0].closes, std::vector<double>{1.06});
    }
}

// The closes of every write into the folder, in order.
std::vector<double> closes_in(const RecordingWriter& writer, const std::string& folder) {
    std::vector<double> closes;
    for (const RecordingWriter::Write& w : writer.writes)
        if (w.directory == folder) closes.insert(closes.end(), w.closes.begin(), w.closes.end());
    return closes;
}

// A symbol with rows in a full folder and a healthy one: the full folder's box is shown once
// the read has returned, the reads meanwhile wait behind the batch, and the healthy folder
// then gets every bar once. The full folder is not opened again for the reads after, until
// the source connects again.
TEST_F(SecondSourceTest, AFullFoldersBoxHoldsTheReadsAndIsShownOnce) {
    // A second folder of the same source for the same symbol, so one read has to reach both.
    add_row("EURUSD", "EURUSD_M5", "Q3\\");
    shell::FolderRoads roads;
    host.roads = &roads;
    options(false);
    source.OnConnect();
    Answering boxes(fw::MessageAnswer::Ok);
    writer.full = {"Q\\"};
    source.OnRead("EURUSD,5,20031107,1000,1,1,1,1.01,1\n");
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(source.Asking());
    // The source keeps the folders while its box is pending, so no other road can take them
    // between the batch and its answer.
    EXPECT_TRUE(roads.Holds(shell::FolderRoad::SecondSource));
    EXPECT_TRUE(roads.Asking());
    source.OnRead("EURUSD,5,20031107,1005,1,1,1,1.02,1\n");
    source.OnRead("EURUSD,5,20031107,1010,1,1,1,1.03,1\n");
    EXPECT_EQ(host.questions.size(), 1u) << "a second box over the first";
    EXPECT_TRUE(boxes.texts.empty()) << "shown inside the read";
    EXPECT_TRUE(writer.writes.empty());
    auto question = std::move(host.questions.front());
    host.questions.pop_front();
    question();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Can't add new security (EURUSD_M5). Maximum reached."});
    EXPECT_EQ(closes_in(writer, "Q3\\"), (std::vector<double>{1.01, 1.02, 1.03}));
    EXPECT_TRUE(closes_in(writer, "Q\\").empty());
    EXPECT_EQ(roads.Holder(), shell::FolderRoad::None);
    EXPECT_FALSE(roads.Asking());

    // Cleared so that the next check sees this read alone: the healthy folder is prepared, the
    // full one not even tried.
    writer.tried.clear();
    source.OnRead("EURUSD,5,20031107,1015,1,1,1,1.04,1\n");
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(writer.tried, std::vector<std::string>{"Q3\\"});
    EXPECT_EQ(closes_in(writer, "Q3\\"), (std::vector<double>{1.01, 1.02, 1.03, 1.04}));
    source.OnConnect();
    source.OnRead("EURUSD,5,20031107,1020,1,1,1,1.05,1\n");
    EXPECT_EQ(host.questions.size(), 1u) << "the folder tried again after a new connect";
    host.roads = nullptr;
}

// While another road holds the folders the batch and the reads behind it wait; once the
// folders are given they are written from the top of the loop, each bar once. A question
// answered after the program's close writes nothing more.
TEST_F(SecondSourceTest, TheBatchWaitsForTheFoldersAndEndsWithTheClose) {
    shell::FolderRoads roads;
    host.roads = &roads;
    options(false);
    source.OnConnect();
    // Stands for a download in progress; the source cannot take the folders until this road gives
    // them back.
    ASSERT_TRUE(roads.Take(shell::FolderRoad::FastDownload));
    source.OnRead("EURUSD,5,20031107,1000,1,1,1,1.01,1\n");
    source.OnRead("EURUSD,5,20031107,1005,1,1,1,1.02,1\n");
    EXPECT_TRUE(writer.writes.empty());
    EXPECT_TRUE(host.questions.empty());
    // Giving the folders back only queues the resumption. Writing starts when the test runs it,
    // outside the call of the road that gave them.
    roads.Give(shell::FolderRoad::FastDownload);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(writer.writes.empty()) << "written inside the road that gave the folders";
    auto resume = std::move(host.questions.front());
    host.questions.pop_front();
    resume();
    EXPECT_EQ(closes_in(writer, "Q\\"), (std::vector<double>{1.01, 1.02}));
    EXPECT_EQ(roads.Holder(), shell::FolderRoad::None);

    // Retry is the answer that would normally write the batch, so only the close can be what
    // prevents it below.
    Answering boxes(fw::MessageAnswer::Retry);
    writer.writes.clear();
    writer.tried.clear();
    writer.locked = 1;
    source.OnRead("EURUSD,5,20031107,1010,1,1,1,1.03,1\n");
    ASSERT_EQ(host.questions.size(), 1u);
    roads.Close();
    auto question = std::move(host.questions.front());
    host.questions.pop_front();
    question();
    EXPECT_FALSE(source.Asking());
    EXPECT_TRUE(writer.writes.empty()) << "written after the close";
    // The single attempt is the one that met the lock before the question was put.
    EXPECT_EQ(writer.tried.size(), 1u) << "a folder opened again after the close";
    host.roads = nullptr;
}

// A block the writer did not take is said in the log, not dropped without a word.
TEST_F(SecondSourceTest, ABlockNotWrittenIsLogged) {
    options(false);
    source.OnConnect();
    // The preparation still succeeds; only the write itself is turned down, so neither a lock nor
    // a full folder is involved.
    writer.refuse_writes = true;
    source.OnRead("EURUSD,5,20031107,1000,1,1,1,1.01,1\n");
    EXPECT_EQ(host.log.back(), "Bars of EURUSD_M5 not written to Q\\.");
}

TEST_F(SecondSourceTest, WithSendingTheFirstBatchIsWrittenExceptItsRecentBar) {
    options(true);
    // 10:31:20, which makes the 10:30 bar 80 seconds old and the 10:20 bar more than eleven
    // minutes. The first counts as recent and goes to the feed, the second is history and goes to
    // the file.
    host.now = at(2003, 11, 7, 10, 31) + 20.0 / fw::kSecondsPerDay;
    source.OnConnect();
    source.OnRead("EURUSD,5,20031107,1020,1,1,1,1,1\nEURUSD,5,20031107,1030,1.0,1.2,1.0,1.15,3\n");
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(writer.writes[0].times, std::vector<fw::DateTime>{at(2003, 11, 7, 10, 20)});
    ASSERT_EQ(feed.sent.size(), 3u);  // volume 3, O = L: low, high, close
    EXPECT_EQ(feed.sent[0].price, 10000);
    EXPECT_EQ(feed.sent[1].price, 12000);
    EXPECT_EQ(feed.sent[2].price, 11500);
    EXPECT_EQ(feed.sent[0].decimals, 4);
    EXPECT_DOUBLE_EQ(feed.sent[0].time, at(2003, 11, 7, 9, 30));  // an hour back outside daylight time
    // Cleared by the first batch, and this is what turns the following reads into sending only.
    EXPECT_FALSE(source.FQuySaveFirstBatch);

    // From now on every read is only sent.
    source.OnRead("EURUSD,5,20031107,1000,1.1000,1,1,1.1005,2\n");
    // Still the one write from before: the 10:00 bar is old, but the first batch is over. Its
    // volume of 2 adds two ticks, open and close, to the three already sent.
    EXPECT_EQ(writer.writes.size(), 1u);
    ASSERT_EQ(feed.sent.size(), 5u);
    EXPECT_EQ(feed.sent[3].price, 11000);
    EXPECT_EQ(feed.sent[4].price, 11005);
    EXPECT_EQ(feed.sent[4].volume, 1);
}

TEST_F(SecondSourceTest, TheServersOwnQuotesWinUnlessDataMixIsOn) {
    options(true);
    // Set by hand instead of connecting, so that the bars go straight to sending and none is held
    // back for the file.
    source.FQuySaveFirstBatch = false;
    host.logged_in = true;
    // The server lists the plain item name, not the symbol with its period suffix.
    host.server_items = {"EURUSD"};
    source.OnRead("EURUSD,5,20031107,1000,1,1,1,1,1\n");
    EXPECT_TRUE(feed.sent.empty());
    shell::SecondSourceOptions o;
    o.Ms = true;
    o.DataMix = true;
    host.options = o;
    source.OnRead("EURUSD,5,20031107,1000,1,1,1,1,1\n");
    EXPECT_EQ(feed.sent.size(), 1u);
    // With Ms off nothing more is sent, even though DataMix is still on.
    o.Ms = false;
    host.options = o;
    source.OnRead("EURUSD,5,20031107,1000,1,1,1,1,1\n");
    EXPECT_EQ(feed.sent.size(), 1u);
}

TEST_F(SecondSourceTest, AnInvalidVolumeIsSentWithAWarning) {
    options(true);
    source.FQuySaveFirstBatch = false;
    source.OnRead("EURUSD,5,20031107,1000,1,4,0.5,2,3\n");
    // Open 1, high 4, low 0.5 and close 2 are four different points, one more than the volume of 3
    // can cover. The close is still sent, with volume 0.
    ASSERT_EQ(feed.sent.size(), 4u);
    EXPECT_EQ(feed.sent[3].volume, 0);
    // Compares the whole log, so one warning for the bar is the only line allowed.
    EXPECT_EQ(host.log, std::vector<std::string>{"Warning: Invalid volume in EURUSD_M5"});
}

TEST_F(SecondSourceTest, ALineSplitOverReadsArrivesWhole) {
    options(false);
    source.OnConnect();
    // The cut falls inside the date. Parsed on its own, this piece would be a refused line, and so
    // would the rest.
    source.OnRead("EURUSD,5,2003110");
    EXPECT_TRUE(writer.writes.empty());
    source.OnRead("7,1030,1,1,1,1,1\n");
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(source.FQuyRecords, 1);
    source.OnRead(std::string(5000, 'z') + "\n");
    // A dropped overlong line counts as a record too.
    EXPECT_EQ(source.FQuyRecords, 2);
    EXPECT_EQ(host.log.back(), "Line from receiving device longer than 1024 characters dropped.");
}

TEST_F(SecondSourceTest, ServerSettingsFromTheMachinesKey) {
    auto key = registry.Open(fw::RegistryRoot::LocalMachine, shell::kQuyServerKey, true);
    // The key exists but is empty, so the port is the default. A port that is not a number, as
    // below, gives the same default.
    EXPECT_EQ(shell::ReadQuyServerSettings().port, 2003);
    key->WriteString("Port", "abc");
    EXPECT_EQ(shell::ReadQuyServerSettings().port, 2003);
    key->WriteString("Port", "2100");
    key->WriteString("stock_date", "DDMMYYYY");
    const shell::QuyServerSettings s = shell::ReadQuyServerSettings();
    EXPECT_EQ(s.port, 2100);
    EXPECT_EQ(s.date_layout, "DDMMYYYY");
    EXPECT_EQ(s.time_layout, "hhmmss");
    // The fixture's own PrepareConnect ran before these values were stored; calling it again reads
    // them and returns the port.
    EXPECT_EQ(source.PrepareConnect(), 2100);
    EXPECT_EQ(source.DateLayout(), "DDMMYYYY");
}

// Opens without creating, so looking for a key cannot make it exist. A missing key gives "<no
// key>" and a missing value an empty string, which lets a test tell the two apart.
std::string stored(fw::MemoryRegistry& r, const std::string& key, const char* name) {
    auto k = r.Open(fw::RegistryRoot::CurrentUser, key, false);
    return k ? k->ReadString(name).value_or("") : "<no key>";
}

TEST_F(SecondSourceTest, ItemsAnswersAndTheStoredList) {
    const std::string items = std::string(shell::kDorvKey) + "\\quyLink\\Items";
    // The body has one item on each line, as name and number of decimals, with blanks around both
    // ignored. 4 decimals become a tick size of 0.0001, 2 become 0.01, and XAU without a number
    // gets 1. Subkeys count from 0 but the stored ids from 1.
    EXPECT_TRUE(source.StoreQuyItemsAnswer("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nEURUSD;4\r\n  GBPJPY ; 2 \r\nXAU\r\n\r\n"));
    EXPECT_EQ(stored(registry, items + "\\0", "Name"), "EURUSD");
    EXPECT_EQ(stored(registry, items + "\\0", "FullName"), "EURUSD");
    EXPECT_EQ(stored(registry, items + "\\0", "_Id_"), "1");
    EXPECT_EQ(stored(registry, items + "\\0", "ID"), "1");
    EXPECT_EQ(stored(registry, items + "\\0", "TickSize"), "0.0001");
    EXPECT_EQ(stored(registry, items + "\\1", "Name"), "GBPJPY");
    EXPECT_EQ(stored(registry, items + "\\1", "TickSize"), "0.01");
    EXPECT_EQ(stored(registry, items + "\\2", "TickSize"), "1");
    EXPECT_EQ(stored(registry, items + "\\3", "Name"), "<no key>");
    EXPECT_EQ(stored(registry, std::string(shell::kDorvKey) + "\\quyLink\\Intervals\\0", "Val"), "1");
    EXPECT_EQ(host.log.back(), "Brenquet items list updated.");
    EXPECT_DOUBLE_EQ(source.FindQuyItem("GBPJPY"), 0.01);
    // The lookup is case-sensitive; an unknown name gives the default 0.0001, not GBPJPY's 0.01.
    EXPECT_DOUBLE_EQ(source.FindQuyItem("gbpjpy"), 0.0001);

    // Answers that keep the stored list.
    for (const char* answer : {"HTTP/1.0 404 Not Found\r\n\r\nEURUSD;2\r\n", "HTTP/1.0 200 OK\r\n\r\n\r\n", "", "garbage"}) {
        // The 404 answer has a usable item line, so it is the status alone that refuses it. Were
        // it taken, the stored tick size would change to 0.01.
        EXPECT_FALSE(source.StoreQuyItemsAnswer(answer)) << answer;
        EXPECT_EQ(stored(registry, items + "\\0", "TickSize"), "0.0001") << answer;
        EXPECT_NE(host.log.back().find("not updated"), std::string::npos);
    }
    // A fresh start reads the stored list.
    shell::TDm fresh;
    // Built over the same registry but with empty tables, so the 0.01 can only come from the
    // stored list.
    shell::SecondSource other(fresh, writer, feed, host);
    EXPECT_DOUBLE_EQ(other.FindQuyItem("GBPJPY"), 0.01);
}

// The item list over HTTP/1.0 from a loopback web server on port 80.
TEST_F(SecondSourceTest, TheItemListComesOverHttp) {
    ASSERT_EQ(net_startup(), 0);
    const int listener = net_listen("127.0.0.1", 80, 1);
    // Binding a port this low often needs special rights, or another program has it; the test is
    // then skipped rather than failed.
    if (listener == -1) GTEST_SKIP() << "port 80 cannot be bound here";
    std::string request;
    // The thread fills request by reference, so the test reads it only after join.
    std::thread server([&] {
        const int client = net_accept(listener);
        char buffer[256];
        // The request may arrive in several pieces, so it is collected up to the blank line that
        // ends the HTTP header. A timeout or a closed connection ends the loop too, which keeps
        // join from waiting forever.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = net_recv_wait(client, 5000, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, std::size_t(n));
        }
        const std::string answer = "HTTP/1.0 200 OK\r\n\r\nEURUSD;4\r\n";
        net_send(client, 1000, answer.data(), int(answer.size()));
        net_close(client);
    });
    comp::WriteRegString(fw::RegistryRoot::CurrentUser, std::string(shell::kDorvKey) + "\\quyLink", "ItemsHost",
                         "127.0.0.1");
    source.UpdateQuyItemsList();
    server.join();
    // Closing the listener sets up the last check, where the connection has to fail.
    net_close(listener);
    EXPECT_EQ(request, "GET /bm-upi/tickers.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(host.log.back(), "Brenquet items list updated.");
    // Nobody listening any more.
    source.UpdateQuyItemsList();
    EXPECT_EQ(host.log.back(), "Can't connect to Brenquet website.");
}

}  // namespace
