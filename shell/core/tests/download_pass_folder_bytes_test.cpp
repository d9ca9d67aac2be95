// The bytes a download pass leaves: a real pass from the test server on loopback into a
// fresh MetaStock folder, every file of the folder (and the extra output file) held to the
// size and hash it had when the pass's writing was last checked by hand. A change of how
// the bars travel from the wire to the writer must not change one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fw/main_thread.h"
#include "fw/text_forms.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/pass_wiring.h"
#include "pass_stand_ins.h"
#include "shell_test_support.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
#include "../../../components/tests/server_session.h"

namespace {

using namespace std::chrono_literals;
using fw::DateTime;
namespace fs = std::filesystem;

DateTime at(int y, int mo, int d, int h = 0) { return fw::EncodeDate(y, mo, d) + fw::EncodeTime(h, 0, 0); }

// Items of every kind of price text the server sends: five decimals cut to the writer's
// tick, three decimals, prices at and below zero, a bar without volume, the largest volume
// a wire integer holds; a daily item over a weekend. Blocks of three split every series.
std::shared_ptr<zyrtest::Market> SmallMarket() {
    auto m = std::make_shared<zyrtest::Market>();
    m->add_item({"1", "EURUSD", "Euro", 0.00001, true, {}});
    m->add_item({"2", "USDJPY", "Yen", 0.001, true, {}});
    m->add_item({"3", "SPREAD", "Spread", 0.0001, true, {}});
    m->add_item({"4", "GBPUSD", "Pound", 0.0001, true, {}});
    for (int h = 0; h < 11; ++h) {
        const double p = 1.10003 + h * 0.00117;
        const std::int64_t volume = h == 4 ? 0 : h == 7 ? 2147483647 : 100 + 37 * h;
        m->add_bar("EURUSD", 60, {zyrtest::market_time(2003, 7, 15, 5 + h), p, p + 0.00071, p - 0.00049, p + 0.00013, volume});
        const double y = 117.251 + h * 0.137;
        m->add_bar("USDJPY", 60, {zyrtest::market_time(2003, 7, 15, 5 + h), y, y + 0.052, y - 0.031, y + 0.007, 5000 + h});
        const double s = -0.0012 + h * 0.0003;
        m->add_bar("SPREAD", 60, {zyrtest::market_time(2003, 7, 15, 5 + h), s, s + 0.0004, s - 0.0002, s + 0.0001, 1 + h});
    }
    for (int d = 0; d < 10; ++d) {
        const double p = 1.6012 + d * 0.0031;
        m->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, 10 + d), p, p + 0.011, p - 0.009, p + 0.002, 9000 + d});
    }
    return m;
}

// Every file under the folder, by its path within it: its size and its FNV-1a hash. The
// master files' session stamp (bytes 49 to 52 of their header) comes from a clock: it is
// left out. Text files (text_lines) are taken with their lines ending in LF, as they are
// everywhere but on Windows.
std::vector<std::string> manifest(const fs::path& folder, bool text_lines = false) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (text_lines)
            for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at))
                bytes.erase(at, 1);
        const std::string name = entry.path().filename().string();
        if ((name == "MASTER" || name == "EMASTER" || name == "XMASTER") && bytes.size() >= 53)
            std::fill(bytes.begin() + 49, bytes.begin() + 53, '\0');
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char c : bytes) hash = (hash ^ std::uint8_t(c)) * 0x100000001b3ull;
        char line[160];
        std::snprintf(line, sizeof line, "%s %zu %016llx", entry.path().lexically_relative(folder).generic_string().c_str(),
                      bytes.size(), static_cast<unsigned long long>(hash));
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The parameter: "Download BID and ASK" (the full bars table, three securities an item).
class PassFolderBytes : public ::testing::TestWithParam<bool>, protected pass_stand_ins::PassThread {
protected:
    void SetUp() override {
        auto market = SmallMarket();
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2003, 7, 21));
        zyrtest::add_quote_tables(model, market);
        ASSERT_TRUE(sessiontest::StartServer(server, model));

        host.server_dir = server_folder.text();
        host.folder_options.BidAskDownload = GetParam();
        pieces.MakeConnection(queue);
        sessiontest::PointAt(*pieces.sck, *pieces.app, server);
        pieces.sck->AutoRequestItems = true;
        pieces.MakePass(dm, timer, host);
        pieces.folders->SetOutputFile((out_folder.path() / "bars.txt").string(), formats);
        shell::DownloadPass& pass = *pieces.pass;
        pass.SetFormatSettings(formats);
        shell::PassOptions options;
        options.BidAskDownload = GetParam();
        host.pass_options = options;
        pass.SetBlockSize(3);
        pass.SetCloseAfterPass(true);

        std::vector<outputs::FolderItem> list;
        const auto add_row = [&](const char* name, const char* period_text, std::int32_t period, DateTime load_date) {
            outputs::FolderItem item;
            item.Name = item.Symbol = name;
            item.PeriodStr = period_text;
            item.Period = period;
            item.LoadDate = load_date;
            pass_stand_ins::AddOptionsRow(dm.TblOptions, item, host.server_dir);
            list.push_back(item);
        };
        add_row("EURUSD", "H1", 3600, at(2003, 7, 15, 5));
        add_row("USDJPY", "H1", 3600, at(2003, 7, 15, 5));
        add_row("SPREAD", "H1", 3600, at(2003, 7, 15, 5));
        add_row("GBPUSD", "D1", 86400, at(2003, 7, 9));
        ASSERT_TRUE(shell::WriteFolderItems(host.server_dir, list));
    }
    void TearDown() override {
        pieces.reset();
        server.stop();
    }

    zyrtest::TestServer server;
    zyrtest::TableModel model;
    shell_test::TempFolder server_folder, out_folder;
    pass_stand_ins::Host host;
    pass_stand_ins::Timer timer;
    shell::TDm dm;
    pass_stand_ins::Pieces pieces;
};

TEST_P(PassFolderBytes, EveryFileOfTheFolderIsAsItWas) {
    pieces.pass->OnTimer();
    ASSERT_TRUE(queue.pump_until([&] { return host.closes > 0; }, 60s)) << ::testing::PrintToString(host.log);
    EXPECT_EQ(host.log, std::vector<std::string>{"Stop download."});

    const std::vector<std::string> plain = {
        "EMASTER 960 3db78c786efd2c46", "F1.DAT 308 2fabf5599a5c586c", "F2.DAT 336 b74c0bb73f2ea7a2",
        "F3.DAT 336 b90d9bad8b879cd8",  "F4.DAT 192 e5b60027fea7f07d", "IMASTER 544 ea5a6cabd30eac4e",
        "MASTER 265 8768406257160f89",
    };
    const std::vector<std::string> bid_and_ask = {
        "EMASTER 2496 caefbb3216c83f7e", "F1.DAT 308 2fabf5599a5c586c",  "F10.DAT 192 e5b60027fea7f07d",
        "F11.DAT 192 dd97184bc1a4e915",  "F12.DAT 192 ab5cd2a4ed8fcf32", "F2.DAT 308 9d61fe337935398e",
        "F3.DAT 308 d9f8fbb241b095d3",   "F4.DAT 336 b74c0bb73f2ea7a2",  "F5.DAT 336 4a27f1595af34543",
        "F6.DAT 336 feddf6588da843bc",   "F7.DAT 336 b90d9bad8b879cd8",  "F8.DAT 336 721a255766c4f216",
        "F9.DAT 336 00cb951b6d600a5b",   "IMASTER 544 ea5a6cabd30eac4e", "MASTER 689 e33f2b60c45cd281",
    };
    EXPECT_EQ(manifest(server_folder.path()), GetParam() ? bid_and_ask : plain);
    // The output file's lines carry the texts of the bars as they came.
    EXPECT_EQ(manifest(out_folder.path(), true), std::vector<std::string>{GetParam() ? "bars.txt 8390 f74acf6df2b50be7"
                                                                               : "bars.txt 2692 8d93d844f50ae189"});
}

INSTANTIATE_TEST_SUITE_P(Series, PassFolderBytes, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "BidAndAsk" : "Plain"; });

}  // namespace
