/*
 * The tests here check the month-by-month history download from its smallest parts up to the whole
 * run. The first groups cover the request line, the month limit, the fetch over a loopback socket
 * and the parser that turns history text into bars. A middle test feeds the same bars to two bar
 * writers, one from a table and one from plain records, and demands equal files, results, logs and
 * exports. The last group runs FastDownload with a recording writer, a recording host, a worker
 * that calls back at once and an in-memory archive server. These recorders live in the fixture and
 * gather entries over several runs of one test, so a test that runs twice clears what it compares.
 */
#include "shell/fast_download.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <fstream>
#include <random>
#include <map>
#include <thread>

#include "fw/testing/zip_builder.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "pass_stand_ins.h"
#include "shell/pass_wiring.h"
#include "shell_test_support.h"
#include "zyr/net.h"

namespace {

namespace fs = std::filesystem;
using shell::FastDownloadRow;

// ---- requests and limits ----

TEST(FastDownloadRequest, RequestLinesAndFileNames) {
    struct Case {
        const char* host;
        const char* name;
        int minutes, year, month;
        const char* line;
    };
    // The host may come with or without the scheme and with or without a slash at its end; each
    // form gives one scheme and one slash. The item name goes to lower case, so "Gbp" is asked for
    // as "gbp", and the month has no leading zero.
    const Case cases[] = {
        {"host", "EURX", 5, 2003, 7, "get http://host/qhistory/?item=eurx&interval=5&year=2003&month=7\n"},
        {"http://h/", "EURX", 5, 2003, 7, "get http://h/qhistory/?item=eurx&interval=5&year=2003&month=7\n"},
        {"h/", "A", 1440, 2003, 12, "get http://h/qhistory/?item=a&interval=1440&year=2003&month=12\n"},
        {"http://h", "Gbp", 60, 1999, 1, "get http://h/qhistory/?item=gbp&interval=60&year=1999&month=1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::ArchiveRequestLine(shell::ArchiveUrl(c.host, c.name, c.minutes, c.year, c.month)), c.line);
    // Unlike the request line, the file name pads the month to two digits and puts it before the
    // year, so July 2003 is 072003.
    EXPECT_EQ(shell::ArchiveFileName(2003, 7), "072003.zip");
    EXPECT_EQ(shell::ArchiveFileName(2003, 12), "122003.zip");
}

TEST(FastDownloadRequest, MonthLimits) {
    // The pairs fit whole-number division as 60000 / (28800 / minutes) + 1. For 5 minutes, 28800 /
    // 5 is 5760, 60000 / 5760 is 10, and one more gives 11. Above 28800 minutes the inner quotient
    // is 0, and below 60 seconds the minutes themselves are 0, which is where the nullopt cases
    // below come from.
    const std::pair<int, int> cases[] = {{1, 3},    {5, 11},    {10, 21},   {15, 32},  {30, 63},
                                         {60, 126}, {240, 501}, {1440, 3001}, {28800, 60001}};
    for (auto [minutes, months] : cases) EXPECT_EQ(shell::MonthLimit(minutes * 60), months) << minutes;
    // Periods the formula divides by zero for.
    for (int seconds : {0, 30, 59, 28801 * 60, 40000 * 60}) EXPECT_EQ(shell::MonthLimit(seconds), std::nullopt) << seconds;
    // Month and year bars: the limit lies after the current month.
    EXPECT_LT(*shell::MonthLimit(-60), 0);
}

// The bytes the fetch sends, as a loopback server sees them, and what it keeps of the answer.
TEST(FastDownloadRequest, FetchSendsOneLineAndKeepsTheWholeAnswer) {
    ASSERT_EQ(net_startup(), 0);
    // Port 0 lets the system pick a free port, which is read back below, so the test does not
    // depend on a fixed port being unused.
    const int listener = net_listen("127.0.0.1", 0, 1);
    ASSERT_NE(listener, -1);
    const auto port = std::uint16_t(net_local_port(listener));
    std::string seen;
    const std::string answer(30000, 'z');
    // The answering side needs its own thread because FetchArchive blocks this one. It writes to
    // seen without a lock, so seen may be read only after the join.
    std::thread server([&] {
        const int client = net_accept(listener);
        char c;
        // The request is taken byte by byte up to its line feed. A read that does not give exactly
        // one byte also ends the loop; seen then holds only what came, and the comparison after
        // the join fails.
        while (net_recv_all(client, 5000, &c, 1) == 1) {
            seen += c;
            if (c == '\n') break;
        }
        net_send(client, 1000, answer.data(), int(answer.size()));
        // No length goes ahead of the answer, so closing the connection is what tells the fetch
        // that it is complete.
        net_close(client);
    });
    shell_test::TempFolder folder;
    const std::string line = shell::ArchiveRequestLine(shell::ArchiveUrl("127.0.0.1", "EURX", 5, 2003, 7));
    shell::FetchArchive("127.0.0.1", port, line, folder.path() / "072003.zip");
    server.join();
    // The listener has to be closed before the second fetch below, which uses the same port and
    // relies on nobody listening there.
    net_close(listener);
    EXPECT_EQ(seen, "get http://127.0.0.1/qhistory/?item=eurx&interval=5&year=2003&month=7\n");
    EXPECT_EQ(fs::file_size(folder.path() / "072003.zip"), answer.size());

    // Nobody listening: an empty file, no error. A file that cannot be made: an error.
    shell::FetchArchive("127.0.0.1", port, line, folder.path() / "062003.zip");
    EXPECT_EQ(fs::file_size(folder.path() / "062003.zip"), 0u);
    // The folder "no" does not exist, so the file cannot be opened. This is the case that raises,
    // while a failed connection only leaves the file empty.
    EXPECT_THROW(shell::FetchArchive("127.0.0.1", port, line, folder.path() / "no" / "x.zip"), std::runtime_error);
}

TEST(FastDownloadRequest, AnAnswerThatNeverEndsIsCut) {
    ASSERT_EQ(net_startup(), 0);
    const int listener = net_listen("127.0.0.1", 0, 1);
    ASSERT_NE(listener, -1);
    const auto port = std::uint16_t(net_local_port(listener));
    // This server does not read the request and stops only when a send fails. It therefore depends
    // on the fetch closing its side once it has enough; a fetch without a limit would keep both
    // threads busy.
    std::thread server([&] {
        const int client = net_accept(listener);
        const std::string block(4096, 'x');
        while (net_send(client, 1000, block.data(), int(block.size())) > 0) {
        }
        net_close(client);
    });
    shell_test::TempFolder folder;
    shell::HistoryLimits limits;
    // The limit is no multiple of the server's 4096-byte blocks: 24 blocks are 98304 bytes and 25
    // are 102400. A file of exactly 100000 bytes shows that the cut falls inside a block and not
    // at the next block's end.
    limits.max_answer = 100000;
    shell::FetchArchive("127.0.0.1", port, "get x\n", folder.path() / "a.zip", limits);
    net_close(listener);  // the server's next sends fail once the fetch has closed
    server.join();
    EXPECT_EQ(fs::file_size(folder.path() / "a.zip"), limits.max_answer);
}

// ---- the history text ----

class HistoryText : public ::testing::Test {
protected:
    // The year is the one two-digit years are read against. It is fixed at 2003 by default so that
    // results do not change with the clock. The empty function in the call means that nothing asks
    // for a stop.
    bool parse(const std::string& text, fw::DateTime load_date = 0, int year = 2003) {
        return shell::ParseHistoryText(bars, text, load_date, {}, year);
    }
    std::vector<std::string> rows() { return rows_of(bars); }
    // Each bar becomes one text, so a failed comparison shows the whole bar. Walking the table
    // moves its cursor from the first record to the end.
    static std::vector<std::string> rows_of(fw::DataSet& table) {
        std::vector<std::string> out;
        const fw::FormatSettings s = fw::stored_format_settings();
        for (table.First(); !table.Eof(); table.Next()) {
            std::string r = fw::FormatDateTime("yyyy-mm-dd hh:nn:ss", table.FieldByName("StaTS").AsDateTime(), s);
            // The fields are turned back into text from their stored numbers, so zeros at the end
            // are lost: 1.2350 in a line comes back as 1.235.
            for (const char* f : {"Opn", "High", "Low", "Cls", "Vol"}) r += "|" + table.FieldByName(f).AsString();
            out.push_back(r);
        }
        return out;
    }
    shell::HistoryBars bars;
};

TEST_F(HistoryText, LinesBecomeBars) {
    struct Case {
        const char* what;
        std::string text;
        bool result;
        std::vector<std::string> rows;
    };
    const std::string line = "07/15/03,10:30,1.2345,1.2350,1.2340,1.2348,120\n";
    const std::string bar = "2003-07-15 10:30:00|1.2345|1.235|1.234|1.2348|120";
    // The text before the blanks has 28 characters, so the blanks bring it to exactly 254. It has
    // no line feed; the line joined to it in the table below is read as a line of its own only
    // because the piece is full.
    const std::string padded = "07/15/03,10:35,1,2,0.5,1.5,7" + std::string(254 - 28, ' ');
    // A false result does not take back the bars read before the bad line, so those cases still
    // list them: the blank line in the middle leaves the first bar and loses the one after it. In
    // the last case 250 blanks leave room for four characters, so the first piece ends in "07/1"
    // and is no bar.
    const std::vector<Case> cases = {
        {"one line", line, true, {bar}},
        {"no line feed at the end, CR LF", "07/15/03,10:30,1.2345,1.2350,1.2340,1.2348,120\r\n07/15/03,10:35:10,1,2,0.5,1.5,7",
         true, {bar, "2003-07-15 10:35:10|1|2|0.5|1.5|7"}},
        {"the volume truncated", "07/15/03,10:30,1,1,1,1,120.7\n07/15/03,10:31,1,1,1,1,-3.9\n", true,
         {"2003-07-15 10:30:00|1|1|1|1|120", "2003-07-15 10:31:00|1|1|1|1|-3"}},
        {"two commas as one, blanks around fields", ",07/15/03,, 10:30 ,1.2345,1.2350,1.2340,1.2348,120,,\n", true, {bar}},
        {"a further number", "07/15/03,10:30,1.2345,1.2350,1.2340,1.2348,120,5.5\n", true, {bar}},
        {"an eighth field that is no number", "07/15/03,10:30,1.2345,1.2350,1.2340,1.2348,120,x\n", false, {}},
        {"a blank line in the middle", line + "\n" + line, false, {bar}},
        {"a line of blanks", line + "   \n", false, {bar}},
        {"an impossible date", "02/30/03,10:30,1,1,1,1,1\n", false, {}},
        {"an impossible time", "07/15/03,24:00,1,1,1,1,1\n", false, {}},
        {"a year of four digits", "07/15/1987,10:30,1,1,1,1,1\n", true, {"1987-07-15 10:30:00|1|1|1|1|1"}},
        {"an empty file", "", true, {}},
        // A piece of 254 characters is a line; the rest of the line is the next one.
        {"a long line read in pieces", padded + line, true, {"2003-07-15 10:35:00|1|2|0.5|1.5|7", bar}},
        {"a long line cut inside a field", std::string(250, ' ') + line, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is shared by all cases of the loop, so it is emptied first; otherwise bars of
        // an earlier case could appear in the rows of this one.
        bars.EmptyTable();
        EXPECT_EQ(parse(c.text), c.result);
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(HistoryText, NumbersReadAsAFullConversionReadsThem) {
    // The plain forms are read by a short road; it must give the double nearest the text.
    std::mt19937_64 random(11);
    std::string text;
    std::vector<std::string> numbers;
    // The generator has a fixed seed, so a number that fails will fail again in the next run. Each
    // number has one to eight digits before the point and none to eight after it.
    for (int i = 0; i < 5000; ++i) {
        const int whole = int(random() % 8), fraction = int(random() % 9);
        std::string number = random() % 5 == 0 ? "-" : "";
        number += std::to_string(random() % 10);
        for (int k = 0; k < whole; ++k) number += char('0' + random() % 10);
        // The point is added only when decimals follow, so no number here ends in a bare point;
        // that form has a line in the next test.
        if (fraction > 0) number += ".";
        for (int k = 0; k < fraction; ++k) number += char('0' + random() % 10);
        numbers.push_back(number);
        text += "07/15/03,10:30," + number + ",1,1,1,1\n";
    }
    numbers.push_back("123456789012.3456");  // more digits than the short road takes
    text += "07/15/03,10:30,123456789012.3456,1,1,1,1\n";
    shell::HistoryBars read;
    ASSERT_TRUE(shell::ParseHistoryText(read, text, 0, {}, 2003));
    // Each line must have given one bar, although all of them carry the same time. Only then does
    // bar i belong to numbers[i] in the loop below.
    ASSERT_EQ(read.Bars().size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        double expected = 0;
        std::from_chars(numbers[i].data(), numbers[i].data() + numbers[i].size(), expected);
        // The bits are compared and not the values, because == would take -0 and 0 for equal and
        // so miss a lost sign. from_chars gives the nearest double and serves as the measure.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.Bars()[i].open), std::bit_cast<std::uint64_t>(expected)) << numbers[i];
    }
}

TEST_F(HistoryText, TheCommonLineShapeReadsAsAnyOtherShape) {
    // Lines of the common shape are read by a short road; a comma after the line is ignored
    // by the rules but sends it the general way, which must read the same bar (or refuse
    // the line as well).
    const char* lines[] = {
        "07/15/03,10:30,1.2345,1.2350,1.2340,1.2348,120",
        "7/5/03,9:5,1,2,0.5,1.5,7",
        "07/15/03,10:35:59,1,1,1,1,1",
        "07/15/1987,10:30,-0,-1.5,0.000001,123456789012345,0.1234567890123",
        "07/15/03,10:30,1,1,1,1,9.9,5.5,-2",
        "07/15/03,10:30,1,1,1,1,-3.9",
        "07/15/03,10:30,1,1,1,1",
        "07/15/03,10:30",
        "07/15/03,10:30,1234567890123456,1,1,1,1",
        "07/15/03,10:30,1,1,1,1,99999999999999999999",
        "07/15/03,24:00,1,1,1,1,1",
        "07/15/03,10:60,1,1,1,1,1",
        "07/15/03,10:30:00:00,1,1,1,1,1",
        "07/15/03,100:30,1,1,1,1,1",
        "07/15/03,10:30,1.,1,1,1,1",
        "07/15/03,10:30,.5,1,1,1,1",
        "02/30/03,10:30,1,1,1,1,1",
        "07/15/03,10:30,1,1,1,1,1,x",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        shell::HistoryBars common, general;
        // No expected result is written down for these lines. Whatever the first reading returns
        // is what the second, with its added comma, must return too, so the test proves agreement
        // and leaves it to the other tests to say which lines are right.
        const bool read = shell::ParseHistoryText(common, std::string(line) + "\n", 0, {}, 2003);
        EXPECT_EQ(shell::ParseHistoryText(general, std::string(line) + ",\n", 0, {}, 2003), read);
        // The counts are asserted first because the loop indexes both lists by the first one's
        // size. A line refused in both readings has no bars, and the loop is skipped.
        ASSERT_EQ(common.Bars().size(), general.Bars().size());
        for (std::size_t i = 0; i < common.Bars().size(); ++i) {
            const auto& a = common.Bars()[i];
            const auto& b = general.Bars()[i];
            // The time and prices are doubles and are compared bit by bit, so the line with "-0"
            // must keep its sign on both roads.
            for (auto [x, y] : {std::pair{a.time, b.time}, {a.open, b.open}, {a.high, b.high}, {a.low, b.low},
                                {a.close, b.close}})
                EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y));
            EXPECT_EQ(a.volume, b.volume);
        }
    }
}

TEST_F(HistoryText, TwoDigitYearsAroundThePivot) {
    // Read in 2003 the hundred years start in 1953.
    const std::pair<const char*, const char*> cases[] = {
        {"99", "1999"}, {"03", "2003"}, {"53", "1953"}, {"52", "2052"}, {"00", "2000"}, {"3", "2003"}};
    // The window of a hundred years runs from 1953 to 2052, so 53 is the oldest year and 52 the
    // latest. A year of one digit goes by the same rule: "3" is 2003.
    for (auto [yy, year] : cases) {
        bars.EmptyTable();
        ASSERT_TRUE(parse(std::string("01/02/") + yy + ",00:00,1,1,1,1,1\n")) << yy;
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].substr(0, 4), year) << yy;
    }
}

TEST_F(HistoryText, LinesBeforeTheLoadDateAreDropped) {
    // The load date itself is kept. With a limit of 10:30 the bar of 10:29 is dropped and the bars
    // of 10:30 and 10:31 stay.
    const fw::DateTime load = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(10, 30, 0);
    ASSERT_TRUE(parse("07/15/03,10:29,1,1,1,1,1\n07/15/03,10:30,2,2,2,2,2\n07/15/03,10:31,3,3,3,3,3\n", load));
    EXPECT_EQ(rows(), (std::vector<std::string>{"2003-07-15 10:30:00|2|2|2|2|2", "2003-07-15 10:31:00|3|3|3|3|3"}));
}

TEST_F(HistoryText, AStopEndsTheReadingWithTrue) {
    // The function says stop at the third question. By then two lines have become bars, and the
    // line "bad", which would have turned the result to false, has not been read.
    int asked = 0;
    EXPECT_TRUE(shell::ParseHistoryText(bars, "07/15/03,10:30,1,1,1,1,1\n07/15/03,10:31,1,1,1,1,1\nbad\n", 0,
                                        [&] { return ++asked > 2; }, 2003));
    EXPECT_EQ(bars.RecordCount(), 2);
}

TEST_F(HistoryText, ARowStopsAtItsBarCap) {
    // The last argument is the cap. Two bars fit into it, and the third line makes the reading
    // fail although the line itself is good.
    EXPECT_FALSE(shell::ParseHistoryText(
        bars, "07/15/03,10:30,1,1,1,1,1\n07/15/03,10:31,1,1,1,1,1\n07/15/03,10:32,1,1,1,1,1\n", 0, {}, 2003, 2));
}

// ---- the writer's two roads ----

class RecordingExport final : public outputs::BarExport {
public:
    std::vector<outputs::ExportBlock> blocks;
    // The block is copied, so that the exports of both sides can be compared after all writes are
    // done.
    void ExportBars(const outputs::ExportBlock& block) override { blocks.push_back(block); }
};

// The file is opened as binary so that line ends arrive unchanged on each platform. A file that
// cannot be opened reads as an empty text, so callers that need it to exist must check that
// themselves.
std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One folder and item written to by one of the roads.
struct WriterSide {
    fs::path dir;
    pass_stand_ins::Host host;  // the folders' item lists in their IMASTER files, the log kept
    // It is built from host, so host has to stay declared above it; members are initialised in the
    // order of their declaration.
    outputs::MetaStockFolders folders{host};
    RecordingExport exports;
    outputs::ItemRow row;
    std::vector<outputs::WriteResult> results;

    // Joining an empty name puts a separator at the end of the folder's path, and that form goes
    // into the item list and the row alike.
    explicit WriterSide(const fs::path& base) : dir(base / "") {
        fs::create_directories(dir);
        outputs::FolderItem item;
        item.Name = "EURUSD";
        item.Symbol = "EURUSD_M5";
        item.PeriodStr = "M5";
        item.Period = 300;
        item.LoadDate = fw::EncodeDate(2003, 7, 1);
        EXPECT_TRUE(shell::WriteFolderItems(dir.string(), {item}));
        outputs::FolderOptions options;
        options.MidnightAdj = -1;
        options.TradingSolutions = true;
        host.folder_options = options;
        // The address of a member is handed over here, as a reference to host was above. A
        // WriterSide must therefore stay where it was built; a copy would still refer to the
        // members of the first one.
        folders.SetTradingSolutionsExport(&exports);
        // The text output goes into the same folder as the data files, so files() picks it up and
        // it is compared with them.
        folders.SetOutputFile((base / "out.txt").string(), fw::stored_format_settings());
        row = {item.Name, item.Symbol, dir.string(), item.Period, item.LoadDate};
    }
    // The folder's files by name, but the lists of securities (which hold the time they
    // were made).
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name != "MASTER" && name != "EMASTER") out[name] = file_bytes(e.path());
        }
        return out;
    }
};

// Both sides get the same calls in the same order, each in its own folder. Only the form of the
// bars differs, so a difference in any output comes from the road that was taken.
TEST(BarWriterRoads, PlainRecordsAreWrittenAsTheirTableIsWritten) {
    using Bar = outputs::BarRecord;
    const auto at = [](int day, int hour, int minute) {
        return fw::EncodeDate(2003, 7, day) + fw::EncodeTime(hour, minute, 0);
    };
    // Blocks written one after the other to one row: rounding at half a tick, no volume,
    // a bar ending at midnight, large prices and volumes a record holds, a price below the
    // smallest it holds (0 at the tick), and blocks the writer refuses (a price past the
    // record's range, a bar out of order, two bars of one minute).
    const std::vector<std::vector<Bar>> blocks = {
        {{at(1, 10, 0), 1.00005, 1.00015, 0.99995, 1.0001, 120},
         {at(1, 10, 5), 1.2345, 1.2346, 1.2344, 1.2345, 0},
         {at(1, 10, 10), 16777214.99, 16777214.99, 16777214.99, 16777214.99, 9007199254740993},
         {at(1, 23, 55), 2, 2.5, 1.5, 2, 1}},
        {{at(2, 10, 0), 0.00005, 0.00015, 0.00004, 0.0001, -7}, {at(2, 10, 5), 3, 3, 3, 3, 1}},
        {{at(3, 10, 0), 1, 1, 1, 1, 1}, {at(3, 10, 5), 1e39, 16777215, 16777215, 16777215, 1}},
        {{at(3, 10, 10), 1e-39, 1e-39, 1e-39, 1e-39, 1}},
        {{at(3, 10, 20), 1, 1, 1, 1, 1}, {at(3, 10, 15), 1, 1, 1, 1, 1}},
        {{at(3, 10, 30), 1, 1, 1, 1, 1}, {at(3, 10, 30) + 10.0 / 86400, 1, 1, 1, 1, 1}},
        {{at(4, 10, 0), 1.5, 1.6, 1.4, 1.55, 3}},
    };
    shell_test::TempFolder folder;
    WriterSide table_side(folder.path() / "table"), record_side(folder.path() / "records");
    ASSERT_TRUE(table_side.folders.PrepareItemFile(table_side.row, true));
    ASSERT_TRUE(record_side.folders.PrepareItemFile(record_side.row, true));
    for (const auto& block : blocks) {
        // A new table is made for each block, so it holds just the bars that the record side gets
        // in its own call.
        shell::HistoryBars table;
        for (const Bar& bar : block) table.Add(bar);
        // With a tick of 0.0001, prices such as 1.00005 lie on half a tick, where a small
        // difference in rounding between the two roads would show.
        table_side.results.push_back(table_side.folders.WriteBars(table_side.row, table, "", 0.0001));
        record_side.results.push_back(record_side.folders.WriteBars(record_side.row, block, 0.0001));
    }
    table_side.folders.ClearFolder();
    record_side.folders.ClearFolder();

    ASSERT_EQ(table_side.results.size(), record_side.results.size());
    int refused = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        const outputs::WriteResult &a = table_side.results[i], &b = record_side.results[i];
        EXPECT_EQ(a.handled, b.handled);
        EXPECT_EQ(a.refused, b.refused);
        EXPECT_EQ(a.taken, b.taken);
        EXPECT_EQ(a.written, b.written);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.block_end), std::bit_cast<std::uint64_t>(b.block_end));
        EXPECT_EQ(a.load_date, b.load_date);
        refused += b.refused;
    }
    // The count is needed because two sides that both accept a bad block would still agree. The
    // three refused blocks are the third (1e39), the fifth (10:15 after 10:20) and the sixth (two
    // bars ten seconds apart). The fourth, with 1e-39, is taken.
    EXPECT_EQ(refused, 3);
    const auto files = record_side.files();
    EXPECT_EQ(table_side.files(), files);
    ASSERT_EQ(files.count("F1.DAT"), 1u);
    ASSERT_EQ(files.count("out.txt"), 1u);
    const std::string& out = files.at("out.txt");
    // The whole volume, not its double, ends its line.
    const std::size_t volume = out.find(";9007199254740993");
    ASSERT_NE(volume, std::string::npos) << out;
    // The volume is 2 to the power 53 plus 1, which no double can hold; it would come out ending
    // in 992. The 17 characters stepped over are the semicolon and the 16 digits, and a line end
    // must follow them at once, so a further digit or a decimal part fails too.
    EXPECT_TRUE(out.compare(volume + 17, 1, "\n") == 0 || out.compare(volume + 17, 1, "\r") == 0) << out;
    EXPECT_EQ(table_side.host.log, record_side.host.log);
    ASSERT_EQ(table_side.exports.blocks.size(), record_side.exports.blocks.size());
    for (std::size_t i = 0; i < table_side.exports.blocks.size(); ++i) {
        const outputs::ExportBlock &a = table_side.exports.blocks[i], &b = record_side.exports.blocks[i];
        ASSERT_EQ(a.bars.size(), b.bars.size());
        EXPECT_EQ(a.times, b.times);
        for (std::size_t k = 0; k < a.bars.size(); ++k) {
            EXPECT_EQ(a.bars[k].time, b.bars[k].time);
            for (auto [x, y] : {std::pair{a.bars[k].open, b.bars[k].open}, {a.bars[k].high, b.bars[k].high},
                                {a.bars[k].low, b.bars[k].low}, {a.bars[k].close, b.bars[k].close},
                                {a.bars[k].volume, b.bars[k].volume}})
                EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y));
        }
    }
}

// ---- the run ----

// The bar writer and folders: every prepared row and written block.
class RecordingWriter final : public shell::PassWriter {
public:
    std::vector<std::string> prepared;
    std::vector<std::vector<std::string>> writes;  // the StaTS texts of each call's bars
    // Counts the calls, so a test can tell that the folder was closed exactly once, including in
    // runs that end early.
    int closes = 0;
    bool prepare_result = true;
    const char* write_error = nullptr;  // WriteBars raises it
    bool foreign_error = false;          // as an exception of no standard type
    bool PrepareItemFile(const outputs::ItemRow& row, bool cut) override {
        prepared.push_back(row.Name + (cut ? " cut" : ""));
        return prepare_result;
    }
    outputs::WriteResult WriteBars(const outputs::ItemRow&, fw::DataSet& bars, std::string_view series,
                                   double tick) override {
        EXPECT_EQ(series, "");
        EXPECT_EQ(tick, 0);
        // What is thrown is a plain pointer to characters, which a handler for std::exception does
        // not catch. It lets a test reach the run's handling of such errors.
        if (write_error && foreign_error) throw write_error;
        if (write_error) throw std::runtime_error(write_error);
        std::vector<std::string> times;
        fw::DateTime last = 0;
        // The bars are read through the table's cursor in table order and without sorting, so the
        // recorded times show the order in which the run handed them over.
        for (bars.First(); !bars.Eof(); bars.Next()) {
            last = bars.FieldByName("StaTS").AsDateTime();
            times.push_back(fw::FormatDateTime("yyyy-mm-dd hh:nn", last, fw::stored_format_settings()));
        }
        writes.push_back(times);
        outputs::WriteResult r;
        r.handled = true;
        // The new load date lies one minute after the last bar, written as a part of a day: a last
        // bar at 10:00 gives 10:01.
        r.load_date = last + 60.0 / 86400;
        return r;
    }
    void CloseFolder() override { ++closes; }
    bool FolderOpen() override { return false; }
};

class RecordingHost final : public shell::FastDownloadHost {
public:
    std::vector<std::string> current, infos, errors, log;
    std::vector<std::pair<std::string, fw::DateTime>> moved;
    // Holds only the latest state, so a false after the run means that the hourglass was not left
    // on.
    bool hourglass = false;
    void SetCurrentItem(const std::string& key, bool) override { current.push_back(key); }
    void SetHourglass(bool shown) override { hourglass = shown; }
    void ShowInfo(const std::string& text) override { infos.push_back(text); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    void LoadDateMoved(const FastDownloadRow& row, fw::DateTime date) override { moved.emplace_back(row.Name, date); }
};

class Worker final : public shell::FastDownloadWorker {
public:
    // Called on each Synchronize before its work, which lets a test set terminated at a chosen
    // point of the run.
    std::function<void()> before_sync;
    bool terminated = false;
    bool Terminated() const override { return terminated; }
    // The work is done at once on the calling thread. The tests therefore need no second thread
    // and no locks around the recorders.
    bool Synchronize(const std::function<void()>& work) override {
        if (before_sync) before_sync();
        work();
        return true;
    }
};

// The history server: archives by request line (missing: an empty answer), or an error.
class Archives final : public shell::ArchiveSource {
public:
    std::vector<std::string> requests;
    std::map<std::string, std::vector<std::uint8_t>> answers;
    int fail_from = -1;  // the fetch with this number (from 0) on raises
    void Fetch(const std::string& request, const fs::path& file) override {
        // The number is taken before the request is added, so the first fetch is 0. A fetch that
        // raises is recorded all the same.
        const int n = int(requests.size());
        requests.push_back(request);
        if (fail_from >= 0 && n >= fail_from) throw std::runtime_error("Cannot create file");
        // The file is made even when no answer is stored, and then stays empty. That is how the
        // real fetch behaves when nobody listens, and the run takes it as a month without history.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto it = answers.find(request);
        if (it != answers.end()) out.write(reinterpret_cast<const char*>(it->second.data()), std::streamsize(it->second.size()));
    }
    // The keys are built by the same functions as the run's requests. The host "hist" must equal
    // the one in the fixture's options, or no request would find its archive.
    static std::string line(const char* name, int minutes, int year, int month) {
        return shell::ArchiveRequestLine(shell::ArchiveUrl("hist", name, minutes, year, month));
    }
    // The history goes into a member named "data", the name the run looks for. Serving the same
    // month again replaces its archive.
    void serve(const char* name, int minutes, int year, int month, const std::string& history) {
        fw::testing::ZipBuilder zip;
        zip.Add("data", history);
        answers[line(name, minutes, year, month)] = zip.Build();
    }
};

// Gives a good line with one bar at 10:00 in 2003; month_line(4, 1) is "04/01/03,10:00,1,1,1,1,5"
// with a line feed. One bar a month makes it easy to see which months were parsed.
std::string month_line(int month, int day) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/03,10:00,1,1,1,1,5\n", month, day);
    return text;
}

class FastDownloadRun : public ::testing::Test {
protected:
    FastDownloadRun() {
        options.host = "hist";
        options.home = folder.path();
        // The day is fixed in May 2003, so the walk back starts with April, the last full month.
        // The archives served below are chosen to fit this.
        options.today = fw::EncodeDate(2003, 5, 20);
    }
    static FastDownloadRow row(const char* name, std::int32_t period, fw::DateTime load_date) {
        FastDownloadRow r;
        r.Name = name;
        r.Symbol = std::string(name) + "_X";
        // The label is made from the period in seconds, so 60 gives "M1". It becomes the middle
        // part of the row's key.
        r.PeriodStr = "M" + std::to_string(period / 60);
        r.Directory = "C:\\MS\\";
        r.Period = period;
        r.LoadDate = load_date;
        r.Active = true;
        return r;
    }
    // Each call makes a new FastDownload, while the writer, host, worker and archives stay. What
    // they recorded and how they were set up carries over to the next call in the same test.
    void run(const std::vector<FastDownloadRow>& rows) {
        shell::FastDownload download(writer, host, &archives);
        download.Run(rows, options, worker);
    }
    std::vector<std::string> files_left() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder.path()))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        // The order of a directory walk is not defined, so the names are sorted before they are
        // compared. They carry no folder, and subfolders are searched too.
        std::sort(names.begin(), names.end());
        return names;
    }

    shell_test::TempFolder folder;
    shell::FastDownloadOptions options;
    RecordingWriter writer;
    RecordingHost host;
    Worker worker;
    Archives archives;
};

TEST_F(FastDownloadRun, FetchesNewestFirstParsesOldestFirstAndWritesOnce) {
    archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
    archives.serve("EUR", 1, 2003, 3, month_line(3, 3));
    archives.serve("EUR", 1, 2003, 2, month_line(2, 4));
    // The load date goes back to June 2001, but MonthLimit(60) is 3, so only April, March and
    // February are asked for.
    run({row("EUR", 60, fw::EncodeDate(2001, 6, 1))});
    EXPECT_EQ(archives.requests, (std::vector<std::string>{Archives::line("EUR", 1, 2003, 4),
                                                            Archives::line("EUR", 1, 2003, 3),
                                                            Archives::line("EUR", 1, 2003, 2)}));
    EXPECT_EQ(writer.prepared, std::vector<std::string>{"EUR cut"});
    // The bars of all months reach the writer in one call. They have to be parsed from February
    // on, against the order of the fetches, for that block to be in order of time.
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(writer.writes[0], (std::vector<std::string>{"2003-02-04 10:00", "2003-03-03 10:00", "2003-04-01 10:00"}));
    EXPECT_EQ(host.current, std::vector<std::string>{"EUR;M1;C:\\MS\\"});
    ASSERT_EQ(host.moved.size(), 1u);
    EXPECT_TRUE(host.errors.empty() && host.infos.empty());
    EXPECT_EQ(writer.closes, 1);
    EXPECT_FALSE(host.hourglass);
    // The archives are gone; the last member stays until the next run.
    EXPECT_EQ(files_left(), std::vector<std::string>{"data"});
}

TEST_F(FastDownloadRun, TheMemberOfTheMonthTheWalkEndsAtIsLeftInTheWorkingFolder) {
    struct Case {
        const char* what;
        std::string march;
        std::string left;  // what "data" holds after the run
    };
    const std::string bad_march = month_line(3, 3) + "garbage\n";
    const Case cases[] = {
        {"the walk reaches the last month", month_line(3, 3), month_line(4, 1)},
        {"the walk ends at a month that is no history", bad_march, bad_march},
    };
    // Each month's member is unpacked over the one before, oldest month first. A walk that reaches
    // April leaves April's text; one that fails at March leaves March's, since April is not
    // unpacked any more.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
        archives.serve("EUR", 1, 2003, 3, c.march);
        archives.serve("EUR", 1, 2003, 2, month_line(2, 4));
        run({row("EUR", 60, fw::EncodeDate(2003, 2, 1))});
        std::ifstream in(folder.path() / "temp" / "data", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.left);
    }
}

TEST_F(FastDownloadRun, AnEmptyMonthEndsTheWalkBack) {
    archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
    archives.serve("EUR", 1, 2003, 2, month_line(2, 4));  // never asked for
    run({row("EUR", 60, fw::EncodeDate(2001, 6, 1))});
    // The two requests are April and March. March has no archive, so its answer is empty and the
    // walk stops there, which counts as the start of the history and not as an error.
    EXPECT_EQ(archives.requests.size(), 2u);
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(writer.writes[0], std::vector<std::string>{"2003-04-01 10:00"});
    EXPECT_TRUE(host.errors.empty() && host.infos.empty());
}

TEST_F(FastDownloadRun, RowsThatFetchNothing) {
    const fw::DateTime today = options.today;
    run({row("CUR", 300, fw::EncodeDate(2003, 5, 2)),  // loaded in the current month
         row("TOD", 300, today + 0.5),                  // loaded today: prepared, skipped
         row("MON", -60, 0),                            // month bars
         row("SEC", 30, 0)});                           // no month limit
    EXPECT_TRUE(archives.requests.empty());
    EXPECT_TRUE(writer.writes.empty());
    // All four rows are prepared although none of them fetches. Only the row without a month limit
    // adds a line to the log.
    EXPECT_EQ(writer.prepared, (std::vector<std::string>{"CUR cut", "TOD cut", "MON cut", "SEC cut"}));
    EXPECT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log.at(0).find("SEC"), std::string::npos);
    // Inactive and expired rows are left out earlier than the rows above: they are not even
    // prepared.
    FastDownloadRow inactive = row("OFF", 60, 0), expired = row("EXP", 60, 0);
    inactive.Active = false;
    expired.IsExpired = true;
    writer.prepared.clear();
    run({inactive, expired});
    EXPECT_TRUE(writer.prepared.empty());
}

// An error that none of the run's steps reports (the writer's, here) ends the run with a
// box naming it, and the end steps run: no archive stays, the folder is closed.
// An exception of no standard type is named by the box's first words alone.
TEST_F(FastDownloadRun, AnErrorNoStepReportsEndsTheRunWithItsBoxAndItsEndSteps) {
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "no standard exception" : "a standard exception");
        host.errors.clear();
        writer.prepared.clear();
        writer.closes = 0;
        archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
        // The error is raised at EUR's write, after its archives were fetched and parsed, so the
        // end steps have files to clear away.
        writer.write_error = "disk full";
        writer.foreign_error = foreign;
        run({row("EUR", 60, fw::EncodeDate(2003, 3, 10)), row("GBP", 60, 0)});
        EXPECT_EQ(host.errors,
                  std::vector<std::string>{foreign ? "Fast download stopped:" : "Fast download stopped: disk full"});
        EXPECT_EQ(writer.prepared, std::vector<std::string>{"EUR cut"}) << "the run ends at the error";
        EXPECT_EQ(writer.closes, 1);
        EXPECT_FALSE(host.hourglass);
        EXPECT_EQ(files_left(), std::vector<std::string>{"data"});
    }
}

TEST_F(FastDownloadRun, TheFirstFetchFailingMeansNoServer) {
    archives.fail_from = 0;
    run({row("EUR", 60, 0), row("GBP", 60, 0)});
    EXPECT_EQ(host.infos, std::vector<std::string>{"Error - server not found."});
    // One request for two rows shows that the run ends at once and does not try the second row.
    EXPECT_EQ(archives.requests.size(), 1u);
    EXPECT_TRUE(writer.writes.empty());
    EXPECT_EQ(writer.closes, 1);
}

TEST_F(FastDownloadRun, ALaterFetchFailingMeansALostConnection) {
    archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
    // EUR uses up fetches 0 and 1: April, which has data, and March, which is empty and ends its
    // walk. GBP then meets the failure, and as earlier fetches worked, the message speaks of a
    // lost connection.
    archives.fail_from = 2;  // the first fetch of the second row
    run({row("EUR", 60, fw::EncodeDate(2003, 3, 10)), row("GBP", 60, 0)});
    EXPECT_EQ(host.infos, std::vector<std::string>{"Error - connection lost."});
    EXPECT_EQ(writer.writes.size(), 1u);  // the first row was written before
    // Not even "data" is left here, unlike after a run that ends with a parsed row.
    EXPECT_TRUE(files_left().empty());
}

TEST_F(FastDownloadRun, AStopDuringTheFetchWalkWritesNothing) {
    archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
    archives.serve("EUR", 1, 2003, 3, month_line(3, 1));
    worker.before_sync = [&] {
        // The flag is set at a Synchronize call made while one request is recorded. The second
        // request still goes out, but there is no third, and the month already fetched is not
        // written.
        if (archives.requests.size() == 1) worker.terminated = true;
    };
    run({row("EUR", 60, 0), row("GBP", 60, 0)});
    EXPECT_EQ(archives.requests.size(), 2u);
    EXPECT_TRUE(writer.writes.empty());
    EXPECT_TRUE(host.errors.empty() && host.infos.empty());
    EXPECT_TRUE(files_left().empty());
    EXPECT_EQ(writer.closes, 1);
}

TEST_F(FastDownloadRun, BadArchivesEndTheRunWithTheirBox) {
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> answer;
        const char* box;
    };
    // Two boxes tell the failures apart. An archive that cannot be unpacked properly is reported
    // as corrupted; one that opens but has no usable "data", or has a bad line in it, is reported
    // as an error in the data.
    const std::vector<Case> cases = {
        {"no ZIP", [] { const std::string s = "HTTP/1.0 404 Not Found\r\n\r\n"; return std::vector<std::uint8_t>(s.begin(), s.end()); },
         "ZIP file corrupted."},
        {"a member that climbs out", [] {
             fw::testing::ZipBuilder z;
             // Neither name is taken for "data", although both end in it, so this archive counts
             // as one without the member.
             z.Add("../data", month_line(4, 1)).Add("C:\\data", month_line(4, 1));
             return z.Build();
         }, "Error in data. Download aborted."},
        {"no member data", [] {
             fw::testing::ZipBuilder z;
             z.Add("other", month_line(4, 1));
             return z.Build();
         }, "Error in data. Download aborted."},
        {"a bomb", [] {
             fw::testing::ZipBuilder z;
             // The member unpacks to 4 MiB while its entry claims 100 bytes, so the sizes
             // contradict each other and the archive is refused.
             z.Add("data", std::string(4u << 20, '0')).ClaimSize(100);
             return z.Build();
         }, "ZIP file corrupted."},
        {"a line that is no bar", [] {
             fw::testing::ZipBuilder z;
             z.Add("data", month_line(4, 1) + "garbage\n");
             return z.Build();
         }, "Error in data. Download aborted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.errors.clear();
        writer.writes.clear();
        archives.answers.clear();
        archives.answers[Archives::line("EUR", 1, 2003, 4)] = c.answer();
        // A load date of April 1 makes April the only month for EUR, so the bad archive is the
        // first and only one its walk meets.
        run({row("EUR", 60, fw::EncodeDate(2003, 4, 1)), row("GBP", 60, fw::EncodeDate(2003, 4, 1))});
        EXPECT_EQ(host.errors, std::vector<std::string>{c.box});
        EXPECT_TRUE(writer.writes.empty());
        // Nothing outside the working folder, and no archive left in it.
        for (const std::string& name : files_left()) EXPECT_EQ(name, "data");
        // This is where "../data" would land if it were unpacked from the working folder, which
        // lies one level below.
        EXPECT_FALSE(fs::exists(folder.path() / "data"));
    }
}

TEST_F(FastDownloadRun, TheBarCapCountsEveryMonthOfTheRow) {
    for (int month : {2, 3, 4}) archives.serve("EUR", 1, 2003, month, month_line(month, 3));
    // Each month adds one bar, so no month passes the cap of 2 alone; only the sum of the three
    // does. With a cap of 3 the same row is written, so a row may hold exactly as many bars as the
    // cap.
    options.limits.max_row_bars = 2;
    run({row("EUR", 60, fw::EncodeDate(2003, 2, 1))});
    EXPECT_EQ(host.errors, std::vector<std::string>{"Error in data. Download aborted."});
    EXPECT_TRUE(writer.writes.empty());
    host.errors.clear();
    options.limits.max_row_bars = 3;
    run({row("EUR", 60, fw::EncodeDate(2003, 2, 1))});
    EXPECT_TRUE(host.errors.empty());
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(writer.writes[0].size(), 3u);
}

TEST_F(FastDownloadRun, AWorkingFolderThatCannotBeMadeStopsTheRun) {
    std::ofstream(folder.path() / "file") << "x";
    // The home is a regular file, so no folder can be made below it. The run must report this
    // before it prepares a row or sends a request.
    options.home = folder.path() / "file";
    run({row("EUR", 60, 0)});
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("working folder"), std::string::npos);
    EXPECT_TRUE(archives.requests.empty());
    EXPECT_TRUE(writer.prepared.empty());
    // The folder is closed even though no row was prepared, so the end steps do not depend on how
    // far the run came.
    EXPECT_EQ(writer.closes, 1);
}

// Three files mark the borders of the clean-up: one beside the working folder, one in a subfolder
// of it and one directly inside it. Only the last is deleted, and although it is no archive, its
// ending does not protect it.
TEST_F(FastDownloadRun, OnlyFilesOfTheWorkingFolderAreDeleted) {
    std::ofstream(folder.path() / "beside.zip") << "x";
    fs::create_directories(folder.path() / "temp" / "kept");
    std::ofstream(folder.path() / "temp" / "kept" / "inner.zip") << "x";
    std::ofstream(folder.path() / "temp" / "old.txt") << "x";
    archives.serve("EUR", 1, 2003, 4, month_line(4, 1));
    run({row("EUR", 60, fw::EncodeDate(2003, 4, 1))});
    EXPECT_EQ(files_left(), (std::vector<std::string>{"beside.zip", "data", "inner.zip"}));
}

TEST(FastDownloadRows, CopiesTheOptionsRows) {
    shell::TDm dm;
    fw::DataSet& t = dm.TblOptions;
    t.Append();
    t.FieldByName("Name").SetAsString("EURUSD");
    t.FieldByName("PeriodStr").SetAsString("M5");
    t.FieldByName("Directory").SetAsString("C:\\MS\\");
    t.FieldByName("Symbol").SetAsString("EURUSD_M5");
    t.FieldByName("Period").SetAsInteger(300);
    // The half is noon of that day. The number has an exact double, so it can be compared with ==
    // after the copy.
    t.FieldByName("LoadDate").SetAsDateTime(37800.5);
    t.FieldByName("Active").SetAsBoolean(true);
    // The record is posted before the rows are copied, so its fields are stored in the table by
    // then. IsExpired is left unset and has to come out as false.
    t.Post();
    const std::vector<FastDownloadRow> rows = shell::FastDownloadRows(t);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Key(), "EURUSD;M5;C:\\MS\\");
    EXPECT_EQ(rows[0].Symbol, "EURUSD_M5");
    EXPECT_EQ(rows[0].Period, 300);
    EXPECT_EQ(rows[0].LoadDate, 37800.5);
    EXPECT_TRUE(rows[0].Active);
    EXPECT_FALSE(rows[0].IsExpired);
}

}  // namespace
