// zyr-test-server: the test server as a program, for trying the client by hand and for
// the demonstration run. Listens on 127.0.0.1 unless --host says otherwise.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "zyrtest/hostile.h"
#include "zyrtest/market.h"
#include "zyrtest/news.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

// Written by the signal handler and polled by the wait loop at the end of main; atomic because the
// handler can interrupt the program at any point.
std::atomic<bool> stop_requested{false};

// Does nothing but store the flag: stopping the player and the server takes locks and waits for
// threads, which a signal handler must not do, so main does that after its loop.
void on_signal(int) { stop_requested.store(true); }

// Prints to stderr and leaves the exit code to the caller: main returns 0 after --help and 2 after
// a bad command line.
void usage() {
    fprintf(stderr,
            "usage: zyr-test-server [--host ADDRESS] [--port N] [--users FILE] [--user LOGIN:PASSWORD]\n"
            "                       [--key FILE] [--bits N] [--timeout MS] [--rule RULE]... [--script FILE]\n"
            "                       [--market demo|FILE] [--seed N] [--until DATE] [--quotes demo|FILE]\n"
            "                       [--news demo|FILE] [--leave-out TABLE]... [--hostile ITEM=BAD]...\n"
            "                       [--spoil-block N=BAD] [--client-version MAJOR.MINOR.RELEASE]\n"
            "                       [--keys-delay MS] [--bar-values texts|doubles]\n"
            "  --users FILE   lines login:password (login = user-name prefix and user name)\n"
            "  --keys-delay MS  the answers to ZYR_GETKEYS go out MS later, the other answers meanwhile\n"
            "  --client-version V  a handshake of another client version is refused (Invalid software version)\n"
            "  --key FILE     RSA key pair, read when the file exists, else generated and written\n"
            "  --rule RULE    KIND[:result=N,delay=MS,drop,ignore,times=N], e.g. ZYR_LOGIN:result=5\n"
            "  --script FILE  one rule per line ('#' starts a comment line)\n"
            "  --market demo  serve the market tables and bar blocks of a seeded walk (--seed N, default 1,\n"
            "                 and bars up to --until YYYY-MM-DD[ HH:MM], default now)\n"
            "  --market FILE  the same from a market file (see zyrtest/market.h)\n"
            "  --quotes demo  with --market: the UserQuotes and Snap tables, and a small random move of each\n"
            "                 followed instrument every second\n"
            "  --quotes FILE  the same tables, and the updates of a quote script (see zyrtest/quotes.h)\n"
            "  --news demo    the News table with a few items and their bodies (item details)\n"
            "  --news FILE    the same from a news file (see zyrtest/news.h)\n"
            "  --leave-out TABLE  a table of the market, quotes or news not offered (e.g. UserQuotes)\n"
            "  --hostile ITEM=BAD the item's second bar block is an odd one (see zyrtest/hostile.h): garbage,\n"
            "                 zero-price, negative, negative-close, huge, epoch, backwards, before-start,\n"
            "                 keepalive, silence, twice, endless-close, endless-volume, beyond-range, nan-open,\n"
            "                 ind-low or overflow-close\n"
            "  --spoil-block N=BAD the Nth bar block request of each connection is answered by an odd block\n"
            "                 when the request before it asked for the same item and interval\n"
            "  --bar-values doubles  the bars tables send prices and volumes as doubles (default texts:\n"
            "                 prices as texts with the tick's decimals, volumes as whole numbers)\n");
}

}  // namespace

// Works in two steps: the loop over the arguments collects settings and checks them, then the
// tables and rules are set up and the server is started. Returns 0 after --help or an orderly
// stop, 1 when the server cannot start, and 2 for a bad option or input file.
int main(int argc, char** argv) {
    zyrtest::Options options;
    zyrtest::TestServer server;
    std::string error;
    // A rule from --rule or --script, held back until the market's answers are installed, so that
    // it does not matter where on the command line it stood. The order among these rules is kept.
    struct PendingRule {
        uint8_t kind;
        zyrtest::Rule rule;
    };
    std::vector<PendingRule> rules;
    std::string market_source, quote_source, news_source;
    std::vector<std::string> left_out;
    std::map<std::string, zyrtest::BadBlock> hostile;
    // 0 means that no block is spoiled; --spoil-block accepts numbers from 1 only.
    int spoiled_nth = 0;
    zyrtest::BadBlock spoiled_bad = zyrtest::BadBlock::Garbage;
    zyrtest::BarValues bar_values = zyrtest::BarValues::Texts;
    std::vector<zyrtest::NewsItem> news_items;
    std::vector<zyrtest::QuoteStep> quote_steps;
    zyrtest::DemoShape shape;
    // Shared by --rule and --script. On a bad text it returns false with the reason in error and
    // appends nothing, so the caller has only to print and leave.
    auto add_rule = [&](const std::string& text) {
        PendingRule r;
        if (!zyrtest::parse_rule(text, &r.kind, &r.rule, &error)) return false;
        rules.push_back(r);
        return true;
    };
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        }
        // Every option except help takes a value, so a lone last argument is an error: "--port"
        // with nothing after it prints the usage and returns 2.
        if (k + 1 >= argc) {
            usage();
            return 2;
        }
        // Steps k onto the value, and the loop's own ++k then moves on to the next option. The
        // value is taken as it stands, even when it begins with dashes.
        std::string v = argv[++k];
        if (a == "--host") {
            options.host = v;
        } else if (a == "--port") {
            char* end = nullptr;
            long p = strtol(v.c_str(), &end, 10);
            // A character left at end means trailing text, so "80x" is refused. The range check
            // comes before the cast to uint16_t, which would otherwise turn 65536 into 0.
            if (*end || p < 0 || p > 65535) {
                fprintf(stderr, "bad port %s\n", v.c_str());
                return 2;
            }
            options.port = uint16_t(p);
        } else if (a == "--users") {
            if (!zyrtest::read_users(v, &options.users, &error)) {
                fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
        } else if (a == "--user") {
            // The first colon separates the two parts, so a password may contain colons: "joe:a:b"
            // is login joe with password "a:b". An empty password is accepted, an empty login is
            // not.
            size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0) {
                fprintf(stderr, "bad user %s (expected login:password)\n", v.c_str());
                return 2;
            }
            // Assignment replaces a password the list already holds for this login, for instance
            // one read from an earlier --users file.
            options.users[v.substr(0, colon)] = v.substr(colon + 1);
        } else if (a == "--client-version") {
            std::array<uint8_t, 3> version{};
            if (!zyrtest::parse_client_version(v, &version)) {
                fprintf(stderr, "bad client version %s (expected MAJOR.MINOR.RELEASE)\n", v.c_str());
                return 2;
            }
            options.client_version = version;
        } else if (a == "--key") {
            options.key_file = v;
        } else if (a == "--bits") {
            options.key_bits = unsigned(strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--keys-delay") {
            char* end = nullptr;
            const long ms = strtol(v.c_str(), &end, 10);
            // The delay may be 0 to 600000 ms, which is ten minutes, so the cast to int below
            // cannot overflow.
            if (*end || ms < 0 || ms > 600000) {
                fprintf(stderr, "bad --keys-delay %s (expected milliseconds)\n", v.c_str());
                return 2;
            }
            options.keys_delay_ms = int(ms);
        } else if (a == "--timeout") {
            options.client_timeout_ms = int(strtol(v.c_str(), nullptr, 10));
        } else if (a == "--market") {
            // Only remembered here: the demo market depends on --seed and --until, which may
            // follow later on the command line, so the market is built after the loop.
            market_source = v;
        } else if (a == "--quotes") {
            quote_source = v;
            // Unlike the market, a quote script depends on no other option and is read at once;
            // the word demo names no file and skips the reading.
            if (v != "demo" && !zyrtest::load_quote_script(v, &quote_steps, &error)) {
                fprintf(stderr, "zyr-test-server: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--news") {
            news_source = v;
            if (v != "demo" && !zyrtest::load_news_file(v, &news_items, &error)) {
                fprintf(stderr, "zyr-test-server: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--leave-out") {
            left_out.push_back(v);
        } else if (a == "--hostile") {
            const size_t equals = v.find('=');
            zyrtest::BadBlock bad;
            // The order of the tests matters: the text after the '=' is parsed only when there is
            // one with a name before it, and bad has a value only once parse_bad_block has
            // succeeded.
            if (equals == std::string::npos || equals == 0 || !zyrtest::parse_bad_block(v.substr(equals + 1), &bad)) {
                fprintf(stderr, "bad --hostile %s (expected ITEM=BAD)\n", v.c_str());
                return 2;
            }
            hostile[v.substr(0, equals)] = bad;
        } else if (a == "--spoil-block") {
            const size_t equals = v.find('=');
            // A text without '=' counts as 0, and so does a number atoi cannot read; both fail the
            // test nth < 1 before anything is parsed as a block name.
            const int nth = equals == std::string::npos ? 0 : atoi(v.substr(0, equals).c_str());
            if (nth < 1 || !zyrtest::parse_bad_block(v.substr(equals + 1), &spoiled_bad)) {
                fprintf(stderr, "bad --spoil-block %s (expected N=BAD, N from 1)\n", v.c_str());
                return 2;
            }
            spoiled_nth = nth;
        } else if (a == "--bar-values") {
            // With other words refused here, the choice below needs to tell only doubles from
            // texts.
            if (v != "texts" && v != "doubles") {
                fprintf(stderr, "bad --bar-values %s (expected texts or doubles)\n", v.c_str());
                return 2;
            }
            bar_values = v == "doubles" ? zyrtest::BarValues::Doubles : zyrtest::BarValues::Texts;
        } else if (a == "--seed") {
            shape.seed = strtoull(v.c_str(), nullptr, 10);
        } else if (a == "--until") {
            if (!zyrtest::parse_market_time(v, &shape.until)) {
                fprintf(stderr, "bad date %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--rule") {
            if (!add_rule(v)) {
                fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
        } else if (a == "--script") {
            std::ifstream in(v);
            if (!in) {
                fprintf(stderr, "cannot read %s\n", v.c_str());
                return 2;
            }
            std::string line;
            while (std::getline(in, line)) {
                // getline removes the line feed only, so a script with CRLF line ends would leave
                // a carriage return at the end of each rule, and a blank line would not count as
                // empty.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == '#') continue;
                if (!add_rule(line)) {
                    fprintf(stderr, "%s: %s\n", v.c_str(), error.c_str());
                    return 2;
                }
            }
        } else {
            usage();
            return 2;
        }
    }
    // The block rules installed below keep a reference to this object, so it has to live until
    // server.stop() has returned at the end of main.
    zyrtest::TableModel model;
    // The quote tables and the player are both given the market, which would be a null pointer
    // without --market.
    if (!quote_source.empty() && market_source.empty()) {
        fprintf(stderr, "zyr-test-server: --quotes needs --market\n");
        return 2;
    }
    std::shared_ptr<zyrtest::Market> market;
    if (!market_source.empty()) {
        market = std::make_shared<zyrtest::Market>();
        if (market_source == "demo") {
            *market = zyrtest::Market::demo(shape);
        } else if (!market->load_file(market_source, &error)) {
            fprintf(stderr, "zyr-test-server: %s\n", error.c_str());
            return 2;
        }
        // The server's clock runs one hour ahead of UTC.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        // The time is read once, during set-up, and stored as text in the record of the Time
        // table.
        zyrtest::add_market_tables(model, market, now + 3600, bar_values);
        if (!quote_source.empty()) zyrtest::add_quote_tables(model, market);
        if (!news_source.empty()) zyrtest::add_news_table(model, news_source == "demo" ? zyrtest::demo_news(now + 3600) : news_items);
        // Comes after the market, quote and news tables have been added, so that a name from any
        // of them can be found. A name that matches none ends the program instead of being passed
        // over.
        for (const std::string& name : left_out)
            if (!model.leave_out(name)) {
                fprintf(stderr, "zyr-test-server: no table %s to leave out\n", name.c_str());
                return 2;
            }
        // Before the model's answers: the first rule of a kind answers.
        if (!hostile.empty() && spoiled_nth > 0) {
            // Each of the two options sets its own answer for the same request kind, ZYR_GETITEMS,
            // with its own counters, so they cannot share a run.
            fprintf(stderr, "zyr-test-server: --hostile and --spoil-block do not go together\n");
            return 2;
        }
        if (!hostile.empty()) zyrtest::install_hostile_blocks(server, model, market, hostile);
        if (spoiled_nth > 0) zyrtest::install_spoiled_block(server, model, market, spoiled_nth, spoiled_bad);
        model.install(server);
    } else if (!news_source.empty()) {
        // News can be served without a market; the demo items are then dated by the same clock,
        // one hour ahead of UTC.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        zyrtest::add_news_table(model, news_source == "demo" ? zyrtest::demo_news(now + 3600) : news_items);
        model.install(server);
    }
    // Rules of the command line come last, so that they win over the market's answers.
    for (PendingRule& r : rules) server.set_rule(r.kind, r.rule);
    // Started only after the tables and rules are in place, so that the first client to connect
    // already meets all of them.
    int rc = server.start(options, &error);
    if (rc != 0) {
        fprintf(stderr, "zyr-test-server: %s\n", error.c_str());
        return 1;
    }
    // Asks the server for the port instead of printing the option: with --port 0 the system picks
    // one, and this line is how the user learns it.
    printf("listening on %s:%u\n", options.host.c_str(), unsigned(server.port()));
    // Standard output is fully buffered when it goes to a pipe or file; without the flush a script
    // waiting for the line above would not see it while the server runs.
    fflush(stdout);
    // Stays empty without --quotes. When it is made, market is not null, because --quotes without
    // --market was refused above.
    std::unique_ptr<zyrtest::QuotePlayer> player;
    if (!quote_source.empty()) {
        player = std::make_unique<zyrtest::QuotePlayer>(model, server, market);
        // One move every 1000 ms, as the usage text promises, from the seed that also made the
        // demo market.
        if (quote_source == "demo") player->play_demo(1000, shape.seed);
        else player->play(quote_steps);
    }
    // Until this point the two signals keep the action the process started with, normally ending
    // it at once. From here they set the flag, which the loop below notices within about 200 ms.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The player was given the server and the model, so it goes first; the server is stopped next,
    // while the model and the market still exist.
    player.reset();
    server.stop();
    return 0;
}
