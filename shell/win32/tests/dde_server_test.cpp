// The quote items over real DDE: the server on this thread, the DDE client of tools/ on
// another, both pumping their messages.
#include "shell/win32/dde_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dde_client.h"

namespace {

template <typename Done>
void pump_until(Done done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(DdeQuoteServerTest, ClientsRequestItemsAndHoldAdviseLoops) {
    const std::string service = "DorvTest" + std::to_string(GetCurrentProcessId());
    shell::DdeQuoteTable table;
    table.enabled = true;
    shell::win32::DdeQuoteServer server(table, service);
    ASSERT_TRUE(server.ok());
    // Names that make no identifier still get their items; one that DDE cannot carry
    // is passed over without stopping the next.
    table.CreateDdeItems({"EURUSD", "EUR/USD 1.x", std::string(300, 'a'), "GBPUSD"}, {"eurusd"});
    EXPECT_TRUE(table.Text("eur/usd 1.x_bid"));
    EXPECT_FALSE(table.Text(std::string(300, 'a') + "_bid"));
    EXPECT_TRUE(table.Text("gbpusd_ask"));

    std::atomic<bool> advising{false}, done{false};
    std::atomic<int> stage{0};
    std::atomic<unsigned> client_error{0};
    std::vector<std::pair<std::string, std::string>> got, requested;
    std::thread client([&] {
        {
            ddeclient::DdeClient c;
            stage = 1;
            if (c.Connect(service, "quotes")) {
                stage = 2;
                for (const char* item : {"eurusd_last", "EUR/USD 1.X_BID", "string", "nothing_last"}) {
                    const auto text = c.Request(item);
                    requested.emplace_back(item, text ? *text : "(none)");
                }
                stage = 3;
                if (c.Advise("eurusd_last")) {
                    advising = true;
                    c.Pump(20000, 2);
                }
            }
            client_error = c.last_error;
            got = c.advised;
        }
        // The server thread pumps until the client has also said goodbye.
        done = true;
    });
    // The client's connect asks every top-level window of the desktop in turn and takes as
    // long as the slowest of them to answer (other programs' windows, under load, for tens
    // of seconds): the server serves until the client is advising or has given up.
    pump_until([&] { return advising.load() || done.load(); }, 240000);
    if (!advising.load()) {
        pump_until([&] { return done.load(); }, 20000);
        client.join();
        std::string r;
        for (auto& [item, text] : requested) r += item + "=" + text + "; ";
        FAIL() << "the client stopped at stage " << stage.load() << " (1 connect, 2 requests, 3 advise), DDEML error "
               << std::hex << client_error.load() << ": " << r;
    }
    struct NoFeed : shell::QuoteFeed {
        void SendDataToMS(std::string_view, fw::DateTime, std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                          std::int32_t, std::int32_t) override {}
    } feed;
    struct OneItem final : shell::QuoteHandler::Tables {
        std::optional<shell::ItemInfo> Item(std::int32_t) override { return shell::ItemInfo{"EURUSD", 0.0001}; }
        std::optional<shell::SnapshotRow> Snapshot(std::int32_t) override { return std::nullopt; }
    } tables;
    shell::QuoteHandler::Program program;
    shell::DorvStatus status;
    shell::QuoteHandler handler(tables, program, status, feed, &table, nullptr);
    handler.options.dde_enabled = true;
    handler.TblQuotesAfterPost({7, std::nullopt, std::nullopt, 1.2345});
    handler.TblQuotesAfterPost({7, std::nullopt, std::nullopt, 1.2346});
    pump_until([&] { return done.load(); }, 20000);
    client.join();
    EXPECT_EQ(requested, (std::vector<std::pair<std::string, std::string>>{{"eurusd_last", "<no data>"},
                                                                         {"EUR/USD 1.X_BID", "<no data>"},
                                                                         {"string", "<no data>"},
                                                                         {"nothing_last", "(none)"}}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, "1.2345");
    EXPECT_EQ(got[1].second, "1.2346");
    EXPECT_EQ(table.Text("string"), "eurusd_last 1.2346");
}

}  // namespace
