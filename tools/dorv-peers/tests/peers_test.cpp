// The test peers on loopback, and the program's two roads against them: the fast download
// (the real fetch, archives, history text and MetaStock folder) and the second source's
// lines over a real socket.
#include "dorvpeers/peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "fw/registry.h"
#include "fw/zip_reader.h"
#include "outputs/metastock.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "shell/fast_download.h"
#include "shell/pass_wiring.h"
#include "shell/second_source.h"
#include "zyr/net.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory with a random suffix, removed with all its contents when the object goes.
// Declare it before whatever keeps files open in it, so that those are destroyed first.
class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("dorv-peers-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    // Joining an empty name adds a trailing separator.
    std::string text() const { return (path_ / "").string(); }

private:
    fs::path path_;
};

// EURUSD five-minute bars on the weekdays of February to April 2003, 10:00 to 11:55.
std::shared_ptr<zyrtest::Market> spring_market() {
    auto m = std::make_shared<zyrtest::Market>();
    m->add_item({"1", "EURUSD", "Euro", 0.0001, true, {}});
    // The price rises by 0.0003 and then falls twice by 0.0001, a net gain of 0.0001 every three
    // bars, so neighbouring bars differ and a shifted or missing bar shows up.
    double p = 1.07;
    for (int month = 2; month <= 4; ++month)
        for (int day = 1; day <= 28; ++day) {
            const std::int64_t midnight = zyrtest::market_time(2003, month, day);
            // Day 0 gives 3, so Monday is 0 and the weekend is 5 and 6. 1 March 2003 was a
            // Saturday, which makes 3 March the first day of that month with bars.
            if ((midnight / 86400 + 3) % 7 >= 5) continue;  // 1970-01-01 was a Thursday
            for (int k = 0; k < 24; ++k) {
                p += (k % 3 == 0 ? 0.0003 : -0.0001);
                // 36000 s is 10:00, and the last bar starts 23 * 300 = 6900 s later, at 11:55.
                // Volumes run from 10 to 33 within each day.
                m->add_bar("EURUSD", 5, {midnight + 36000 + k * 300, p, p + 0.0004, p - 0.0003, p + 0.0001, 10 + k});
            }
        }
    return m;
}

// Fetches through the program's own URL, request and download functions, so both ends of the
// protocol are checked against each other and not just the server alone.
TEST(HistoryServer, AnswersAMonthAsAZipArchiveAndNothingBeforeTheFirst) {
    auto market = spring_market();
    dorvpeers::HistoryServer server(market);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; server.Port() then
    // tells which one.
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    Folder folder;
    const auto fetch = [&](int year, int month) {
        const fs::path file = folder.path() / shell::ArchiveFileName(year, month);
        shell::FetchArchive("127.0.0.1", server.Port(),
                            shell::ArchiveRequestLine(shell::ArchiveUrl("127.0.0.1", "EURUSD", 5, year, month)), file);
        return file;
    };
    const fs::path march = fetch(2003, 3);
    fw::zip::ZipReader zip;
    ASSERT_TRUE(zip.Open(march)) << zip.Error();
    std::vector<std::uint8_t> data;
    // "data" is the entry name that MonthArchive writes.
    ASSERT_TRUE(zip.ExtractToMemory(*zip.Find("data"), data));
    std::string expected;
    for (const zyrtest::MarketBar& bar : dorvpeers::MonthBars(*market, "EURUSD", 5, 2003, 3))
        expected += dorvpeers::HistoryLine(bar);
    EXPECT_EQ(std::string(data.begin(), data.end()), expected);
    EXPECT_EQ(expected.substr(0, 15), "03/03/03,10:00,");
    // The market starts in February, so January's answer has no bytes and leaves an empty file.
    EXPECT_EQ(fs::file_size(fetch(2003, 1)), 0u);
    // The URL carries the item in lower case while the market lists "EURUSD"; the fetch works
    // because MonthBars compares names without case.
    EXPECT_EQ(server.Requests().at(0), "get http://127.0.0.1/qhistory/?item=eurusd&interval=5&year=2003&month=3");
}

// The second layout has no letter for seconds, so the 15 seconds of the sample time are left out,
// and its dots and colon are copied as they stand.
TEST(QuyLines, LayoutsOfTheServer) {
    const std::int64_t t = zyrtest::market_time(2003, 11, 7, 10, 30, 15);
    EXPECT_EQ(dorvpeers::QuyLine("EURUSD", 5, t, 1.1, 1.2, 1.0, 1.15, 10, "YYYYMMDD", "hhmmss"),
              "EURUSD,5,20031107,103015,1.1,1.2,1,1.15,10\n");
    EXPECT_EQ(dorvpeers::QuyLine("EURUSD", 5, t, 1, 1, 1, 1, 1, "DD.MM.YYYY", "hh:mm"), "EURUSD,5,07.11.2003,10:30,1,1,1,1,1\n");
}

// The folders' host: item lists in the folders' IMASTER files.
class Files final : public outputs::FolderHost {
public:
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override { return shell::ReadFolderItems(folder); }
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override {
        return shell::WriteFolderItems(folder, items);
    }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    void BringToFront() override {}
    double ItemTickSize(const std::string&) override { return 0.0001; }
    std::vector<std::string> log;
};

// Information and error boxes go into one list, so an empty list means the download showed no box
// of either kind. Moved load dates are kept for the last checks.
class Windows final : public shell::FastDownloadHost {
public:
    std::vector<std::string> boxes;
    std::vector<fw::DateTime> moved;
    void SetCurrentItem(const std::string&, bool) override {}
    void SetHourglass(bool) override {}
    void ShowInfo(const std::string& text) override { boxes.push_back(text); }
    void ShowError(const std::string& text) override { boxes.push_back(text); }
    void WriteToLog(const std::string&) override {}
    void LoadDateMoved(const shell::FastDownloadRow&, fw::DateTime load_date) override { moved.push_back(load_date); }
};

// Runs synchronized work at once on the calling thread, so the whole download happens inside Run
// and its results can be checked right after it.
class Worker final : public shell::FastDownloadWorker {
public:
    bool Terminated() const override { return false; }
    bool Synchronize(const std::function<void()>& work) override {
        work();
        return true;
    }
};

// Market seconds count from 1970 like Unix time, so only the width changes; the 2003 dates here
// fit in 32 bits.
std::int32_t unix_seconds(std::int64_t market_seconds) { return std::int32_t(market_seconds); }

TEST(FastDownloadRoad, ThreeMonthsLandInTheFolderBarForBar) {
    auto market = spring_market();
    dorvpeers::HistoryServer server(market);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    Folder ms, home;
    outputs::FolderItem item;
    item.Name = "EURUSD";
    item.Symbol = "EURUSD_M5";
    item.PeriodStr = "M5";
    item.Period = 300;
    // Well before the first served month, so the download is stopped by the empty January and not
    // by reaching this date.
    item.LoadDate = fw::EncodeDate(2001, 1, 1);
    // The item list has to be on disk before the run, since the last check reads the moved load
    // date back from it.
    ASSERT_TRUE(shell::WriteFolderItems(ms.text(), {item}));

    Files files;
    outputs::MetaStockFolders folders(files);
    shell::FoldersPassWriter writer(folders);
    Windows windows;
    Worker worker;
    shell::FastDownload download(writer, windows);
    shell::FastDownloadRow row;
    row.Name = item.Name;
    row.Symbol = item.Symbol;
    row.PeriodStr = item.PeriodStr;
    row.Directory = ms.text();
    row.Period = item.Period;
    row.LoadDate = item.LoadDate;
    row.Active = true;
    shell::FastDownloadOptions options;
    options.host = "127.0.0.1";
    options.port = server.Port();
    options.home = home.path();
    // Fixes the current day so the months asked for do not depend on when the test runs. With 20
    // May, the newest month requested is April.
    options.today = fw::EncodeDate(2003, 5, 20);
    download.Run({row}, options, worker);
    // The message is evaluated only if the check fails, so at(0) is not reached on an empty list.
    EXPECT_TRUE(windows.boxes.empty()) << windows.boxes.at(0);

    // Asked newest first, down to the empty January.
    std::vector<std::string> months;
    // Keeps only the year and month part of each request; the order of the list is the order in
    // which the requests arrived.
    for (const std::string& r : server.Requests()) months.push_back(r.substr(r.find("&year=")));
    EXPECT_EQ(months, (std::vector<std::string>{"&year=2003&month=4", "&year=2003&month=3", "&year=2003&month=2",
                                                "&year=2003&month=1"}));
    // The folder reads back bar for bar with what was served, each bar stamped with its end.
    std::vector<zyrtest::MarketBar> served;
    // Collected oldest month first, although the download asked for the newest first, because the
    // folder is expected to end up in time order.
    for (int month = 2; month <= 4; ++month)
        for (const auto& b : dorvpeers::MonthBars(*market, "EURUSD", 5, 2003, month)) served.push_back(b);
    std::vector<MSBar> bars;
    MSDirectory* dir = ms_open_directory(ms.text(), 651, "reader", "");
    ASSERT_NE(dir, nullptr);
    MSSecurity* security = ms_find_security(dir, "EURUSD_M5");
    ASSERT_NE(security, nullptr);
    ms_read_bars(dir, security, bars);
    ms_close_directory(dir);
    ASSERT_EQ(bars.size(), served.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Served bars carry their start and stored ones their end, so a bar of 10:00 must read
        // back as 10:05.
        EXPECT_EQ(bars[i].time, unix_seconds(served[i].start + 300)) << i;
        // Prices are compared in single precision with a small tolerance, while volumes, being
        // small whole numbers, must match exactly.
        EXPECT_FLOAT_EQ(float(bars[i].open), float(served[i].open)) << i;
        EXPECT_FLOAT_EQ(float(bars[i].close), float(served[i].close)) << i;
        EXPECT_EQ(bars[i].volume, double(served[i].volume)) << i;
    }
    // The row's load date moved to the end of the last bar, in the folder's list too.
    const fw::DateTime last_end = fw::kUnixEpochDay + double(served.back().start + 300) / 86400;
    // One move is expected for the whole row, not one for each of the three months.
    ASSERT_EQ(windows.moved.size(), 1u);
    EXPECT_NEAR(windows.moved[0], last_end, 1e-6);
    EXPECT_NEAR(shell::ReadFolderItems(ms.text()).at(0).LoadDate, last_end, 1e-6);
}

// The second source's server, read through a real socket into the second source: lines
// cut over many sends arrive whole, in several layouts.
class Writes final : public shell::PassWriter {
public:
    // The StaTS value of each record handed to WriteBars, in order of arrival; nothing is written
    // to disk.
    std::vector<fw::DateTime> times;
    bool PrepareItemFile(const outputs::ItemRow&, bool) override { return true; }
    outputs::WriteResult WriteBars(const outputs::ItemRow&, fw::DataSet& bars, std::string_view, double) override {
        for (bars.First(); !bars.Eof(); bars.Next()) times.push_back(bars.FieldByName("StaTS").AsDateTime());
        outputs::WriteResult r;
        // Reports the bars as dealt with, although they were only noted.
        r.handled = true;
        return r;
    }
    void CloseFolder() override {}
    bool FolderOpen() override { return true; }
};

class NoFeed final : public shell::QuoteFeed {
public:
    void SendDataToMS(std::string_view, fw::DateTime, std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                      std::int32_t, std::int32_t) override {}
};

// The smallest host the second source can run against: it gives back the options set by the test
// and names the second source for whatever directory it is asked about, so the row with directory
// "Q" belongs to it.
class QuyHost final : public shell::SecondSourceHost {
public:
    shell::SecondSourceOptions options;
    shell::SecondSourceOptions ReadSecondSourceOptions() override { return options; }
    void WriteToLog(const std::string&) override {}
    std::string SourceOfDirectory(const std::string&) override { return shell::kSecondSource; }
    bool LoggedIn() override { return false; }
    fw::DateTime ServerTime() override { return 0; }
    bool ServerListsItem(const std::string&) override { return false; }
};

// Each layout gets its own server, table and source, so no half-read line or count carries over
// from the round before.
TEST(QuyServer, LinesSplitOverSendsArriveWholeInEveryLayout) {
    const std::pair<const char*, const char*> layouts[] = {
        {"YYYYMMDD", "hhmmss"}, {"DDMMYYYY", "hh:mm"}, {"MM/DD/YYYY", "hhnn"}};
    fw::MemoryRegistry registry;
    // The registry is process-wide and this one lives on the stack, so the last line of the test
    // takes it out again before it is destroyed.
    fw::set_registry(&registry);
    for (auto [date_layout, time_layout] : layouts) {
        SCOPED_TRACE(date_layout);
        auto key = registry.Open(fw::RegistryRoot::LocalMachine, shell::kQuyServerKey, true);
        // Sender and reader must agree on the layout: the reader gets it from these values, and
        // QuyLine below is given the same pair.
        key->WriteString("stock_date", date_layout);
        key->WriteString("stock_time", time_layout);
        dorvpeers::QuyServer server;
        ASSERT_TRUE(server.Start("127.0.0.1", 0));
        std::string text;
        std::vector<fw::DateTime> expected;
        for (int k = 0; k < 12; ++k) {
            // Twelve bars, from 10:00 to 10:55.
            const std::int64_t start = zyrtest::market_time(2003, 11, 7, 10, 5 * k);
            text += dorvpeers::QuyLine("EURUSD", 5, start, 1.1, 1.2, 1.0, 1.15, 4, date_layout, time_layout);
            expected.push_back(fw::EncodeDate(2003, 11, 7) + fw::EncodeTime(10, 5 * k, 0));
        }
        // Nobody is connected yet; the text waits in the server until its first connection takes
        // it.
        server.Queue(text);

        shell::TDm dm;
        dm.TblOptions.Append();
        dm.TblOptions.FieldByName("Symbol").SetAsString("EURUSD_M5");
        dm.TblOptions.FieldByName("Directory").SetAsString("Q");
        dm.TblOptions.FieldByName("Active").SetAsBoolean(true);
        dm.TblOptions.Post();
        Writes writes;
        NoFeed feed;
        QuyHost host;
        shell::SecondSource source(dm, writes, feed, host);
        // Leaves times unshifted, so the written times can be compared directly with those put
        // into the lines.
        source.ToServerTime = [](fw::DateTime t) { return t; };
        shell::SecondSourceOptions options;
        options.SendOrSave = false;
        host.options = options;
        // Asks for the port as the program would, but the test connects to the port the server was
        // really given.
        const std::uint16_t port = source.PrepareConnect();
        EXPECT_EQ(port, 2003);  // the registry names none
        const int socket = net_connect("127.0.0.1", server.Port());
        ASSERT_NE(socket, -1);
        source.OnConnect();
        char buffer[1000];
        int reads = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Ends at the twelfth record or after 10 s, so a lost line shows as a failed count and not
        // as a hang.
        while (source.FQuyRecords < 12 && std::chrono::steady_clock::now() < deadline) {
            const int n = net_recv_wait(socket, 100, buffer, sizeof buffer);
            if (n > 0) {
                ++reads;
                source.OnRead(std::string_view(buffer, std::size_t(n)));
            }
        }
        net_close(socket);
        EXPECT_EQ(source.FQuyRecords, 12);
        // Proves that the text really came in pieces. In the first layout each line has 42 bytes,
        // so the 504 bytes go out in ten sends, and the first of them holds just "EURUSD,".
        EXPECT_GT(reads, 1);
        EXPECT_EQ(writes.times, expected);
    }
    fw::set_registry(nullptr);
}

// Checks that the configured answer comes back byte for byte and that the request was recorded as
// sent.
TEST(ItemsWebServer, AnswersAGet) {
    dorvpeers::ItemsWebServer server("HTTP/1.0 200 OK\r\n\r\nEURUSD;4\r\n");
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const int socket = net_connect("127.0.0.1", server.Port());
    ASSERT_NE(socket, -1);
    const std::string request = "GET /bm-upi/tickers.txt HTTP/1.0\r\n\r\n";
    net_send(socket, 1000, request.data(), int(request.size()));
    std::string answer;
    char buffer[256];
    int n;
    while ((n = net_recv_wait(socket, 5000, buffer, sizeof buffer)) > 0) answer.append(buffer, std::size_t(n));
    // The loop above reads until the server closes the connection, which is what marks the end of
    // this answer, as it carries no length.
    net_close(socket);
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\n\r\nEURUSD;4\r\n");
    EXPECT_EQ(server.Requests(), std::vector<std::string>{request});
}

}  // namespace
