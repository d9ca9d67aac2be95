// A whole download pass from the test server on 127.0.0.1 into a fresh MetaStock folder,
// beside the MetaStock library writing the same bars into a fresh folder, alone and as the
// pass must (in its blocks, with its flushes and item-list saves):
//   bench-download-pass [items] [bars per item] [rounds] [block size] [sleep ms]
// Defaults: 200 hourly items of 10000 bars, 3 rounds, blocks of 512 and the connection's
// worker sleeping 100 ms between dispatch passes (both the program's). Each block is one
// round trip that waits for the worker's next pass, so the sleep bounds the pass.
// The pass runs as the program runs it: the connection and bar tables of the data modules,
// the bar writer with the items' IMASTER list, one request per block. The connection logs
// in once before the rounds; each round's pass starts from a fresh folder and is timed
// from its start to "Stop download.". The library sides write the bars the pass wrote
// (read back from its folder) into fresh folders: create, open, one write per security,
// close; and the same in the pass's blocks, each followed by the item list's save. Best
// and median rounds are reported, the pass and the library taking turns at going first
// (from the second round on: the library writes what the first pass wrote).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "bench_result.h"
#include "bench_rounds.h"
#include "fw/testing/temp_folder.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/text_forms.h"
#include "outputs/metastock.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/pass_wiring.h"
#include "outputs/dates.h"
#include "shell/sck_pass_connection.h"
#include "zyr/crypto.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
#include "ms_library_reference.h"
// The program's pieces around the pass, as its server test puts them together.
#include "../shell/core/tests/pass_stand_ins.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace bench;  // the rounds' helpers

// CPU seconds of this thread or of the whole process (the test server and the
// connection's threads included).
double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using msreference::utf8;

std::string item_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "PAIR%03d", i);
    return name;
}

// Hourly bars from 2020-01-06 on, every hour of the week (the writer keeps weekends of
// intraday series), prices on the tick.
std::shared_ptr<zyrtest::Market> hourly_market(int items, int bars) {
    auto m = std::make_shared<zyrtest::Market>();
    const int64_t first = zyrtest::market_time(2020, 1, 6);
    for (int i = 0; i < items; ++i) {
        const std::string name = item_name(i);
        m->add_item({std::to_string(i + 1), name, name, 0.0001, true, {}});
        std::uint64_t walk = 0x9E3779B97F4A7C15ull * std::uint64_t(i + 1);
        double price = 1.0 + i * 0.01;
        for (int b = 0; b < bars; ++b) {
            walk = walk * 6364136223846793005ull + 1442695040888963407ull;
            price += (int(walk >> 60) - 8) * 0.0001;
            if (price < 0.01) price = 0.01;
            m->add_bar(name, 60, {first + int64_t(b) * 3600, price, price + 0.0012, price - 0.0009, price + 0.0003,
                                  int64_t(100 + (walk >> 54))});
        }
    }
    return m;
}

// The test server's answers to the requests for blocks of bars, each made once by the
// market's model and then sent again as it was made (under the request's sequence): the
// server's own making of the bars is no part of the pass's time once a pass has asked for
// every block. Other requests go to the model.
class ReplayedBlocks {
public:
    explicit ReplayedBlocks(zyrtest::TableModel& model) : model_(model) {}
    void install(zyrtest::TestServer& server) {
        zyrtest::Rule rule;
        rule.answer = [this](const ZYRPacket& request) { return answer(request); };
        server.set_rule(ZYR_GETITEMS, std::move(rule));
    }
    // CPU seconds the model took to make the blocks it made (on the server's threads).
    double making_seconds() {
        std::lock_guard lock(mutex_);
        return making_;
    }
    std::size_t made() {
        std::lock_guard lock(mutex_);
        return blocks_.size();
    }

private:
    struct PacketFree {
        void operator()(ZYRPacket* p) const { zyr_pkt_free(p); }
    };
    std::vector<ZYRPacket*> answer(const ZYRPacket& request) {
        const std::uint8_t* body = zyr_pkt_body_const(&request);
        const int size = zyr_pkt_body_size(&request);
        std::int16_t table = 0;
        if (ZYRPacketBuffer* reader = zyr_pkt_reader(&request)) {
            table = pktbuf_get_i16(reader);
            pktbuf_free(reader);
        }
        if (table != zyrtest::kBarsTable && table != zyrtest::kFullBarsTable) return model_.answer(request);
        // The block asked for: the request (table, count, range) and the table's keys.
        std::string key(reinterpret_cast<const char*>(body), std::size_t(size));
        for (int k = 1; k <= 3; ++k) key += '\n' + model_.key_value(table, k);
        std::lock_guard lock(mutex_);
        if (const auto found = blocks_.find(key); found != blocks_.end()) {
            ZYRPacket* copy = zyr_pkt_copy(found->second.get());
            if (copy) copy->sequence = request.sequence;
            return {copy};
        }
        const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        std::vector<ZYRPacket*> out = model_.answer(request);
        making_ += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
        if (out.size() == 1 && out[0]) blocks_.emplace(key, std::unique_ptr<ZYRPacket, PacketFree>(zyr_pkt_copy(out[0])));
        return out;
    }

    zyrtest::TableModel& model_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ZYRPacket, PacketFree>> blocks_;
    double making_ = 0;
};

struct Bench {
    fw::MainThreadQueue queue;
    zyrtest::TestServer server;
    zyrtest::TableModel model;
    ReplayedBlocks blocks{model};
    pass_stand_ins::Host host;
    pass_stand_ins::Timer timer;
    shell::TDm dm;
    pass_stand_ins::Pieces pieces;
    int items = 0;
    fw::DateTime first_load_date = 0;
    unsigned received = 0;  // bytes the connection received during the last pass

    ~Bench() {
        pieces.reset();
        server.stop();
        fw::set_main_thread_queue(nullptr);
    }

    bool start(std::shared_ptr<const zyrtest::Market> market, int item_count, std::uint16_t block_size,
               int sleep_ms) {
        items = item_count;
        fw::set_main_thread_queue(&queue);
        const fw::FormatSettings f = pass_stand_ins::PassFormats(fw::user_format_settings());
        fw::set_user_format_settings(f);
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2030, 1, 1));
        // The program's connection binds the quote tables and waits for them.
        zyrtest::add_quote_tables(model, std::move(market));
        std::string error;
        random_seed();
        zyrtest::Options o;
        o.key = zyrtest::generate_key(1024, &error);
        if (!o.key) return fail("key: " + error);
        o.users["dtrader"] = "s3cret";
        o.history_packets = 0;
        o.history_bytes = 0;
        if (server.start(o, &error) != 0) return fail("server: " + error);
        // The server takes the first rule of a kind: the blocks' before the model's.
        blocks.install(server);
        model.install(server);

        pieces.MakeConnection(queue);
        comp::TZYRSck& sck = *pieces.sck;
        sck.RegisterInApplication(pieces.app.get());
        sck.ServerAddress = "127.0.0.1";
        sck.ServerPortNo = server.port();
        sck.UserPrefix = "d";
        sck.UserName = "trader";
        sck.Password = "s3cret";
        sck.SleepTimeout = sleep_ms;
        sck.AutoRequestStructure = true;
        sck.AutoRequestItems = true;
        pieces.MakePass(dm, timer, host);
        shell::DownloadPass& pass = *pieces.pass;
        pass.SetFormatSettings(f);
        pass.SetBlockSize(block_size);
        shell::PassOptions options;
        options.KeepConnection = true;
        host.pass_options = options;
        // LoadDate an hour before the first bar ends: the first request asks from the start.
        first_load_date = fw::EncodeDate(2020, 1, 6);
        // The login's own pass runs over an empty options table.
        const auto login = Clock::now();
        sck.Login(false);
        if (!queue.pump_until([&] { return host.ended; }, 60s)) return fail("no login");
        std::printf("login and tables: %.3f s\n", seconds_since(login));
        return true;
    }

    // A fresh folder with the items' list, the options table pointing at it.
    bool prepare(const fs::path& folder) {
        fs::create_directories(folder);
        const std::string dir = utf8(folder / "");
        host.server_dir = dir;
        std::vector<outputs::FolderItem> list;
        dm.TblOptions.EmptyTable();
        for (int i = 0; i < items; ++i) {
            outputs::FolderItem item;
            item.Name = item.Symbol = item_name(i);
            item.PeriodStr = "H1";
            item.Period = 3600;
            item.LoadDate = first_load_date;
            pass_stand_ins::AddOptionsRow(dm.TblOptions, item, dir);
            list.push_back(item);
        }
        return shell::WriteFolderItems(dir, list) || fail("item list not written");
    }

    // CPU seconds of the last pass: the main thread (the pass, the decode into the data
    // set, the bar writer) and the process.
    double main_cpu = 0, process_cpu = 0;

    // Seconds of one pass, or a negative value.
    double run_pass() {
        host.ended = false;
        host.log.clear();
        const double main_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const unsigned received_before = pieces.sck->BytesReceived;
        const auto start = Clock::now();
        pieces.pass->OnTimer();
        if (!queue.pump_until([&] { return host.ended; }, 600s)) {
            fail("the pass did not end");
            return -1;
        }
        const double seconds = seconds_since(start);
        main_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_start;
        process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
        received = pieces.sck->BytesReceived - received_before;
        return seconds;
    }

    static bool fail(const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
};

// The cipher's share of a pass: the server encrypts and the client decrypts every byte the
// pass received, on one keystream each, so no client of the protocol goes below this.
double cipher_seconds(unsigned bytes) {
    std::vector<std::uint8_t> buffer(1 << 16, 0x5a);
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    RC4State server{}, client{};
    rc4_init(key, sizeof key, &server);
    rc4_init(key, sizeof key, &client);
    const auto start = Clock::now();
    for (unsigned done = 0; done < bytes; done += unsigned(buffer.size())) {
        const int length = int(std::min<unsigned>(bytes - done, unsigned(buffer.size())));
        rc4_crypt(buffer.data(), length, &server);
        rc4_crypt(buffer.data(), length, &client);
    }
    return seconds_since(start);
}

using msreference::Written;
bool read_folder(const fs::path& folder, Written& out) { return msreference::read_folder(folder, 800, out); }
// Seconds for the library alone to write the same bars into a fresh folder.
double library_round(const fs::path& folder, const Written& w) { return msreference::library_write(folder, 800, w); }

// Seconds for the durable work the pass must do, alone: the library writing the same bars
// in the pass's blocks (each write flushed to the disk before the security file counts its
// bars), and the folder's item list saved after each block with the item's load date moved
// to its last bar, by the program's own list writer (the list replaced whole, off the
// writing thread, every list in its file at the end); -1 when it failed.
double durable_round(const fs::path& folder, const Written& w, int block, int period, double& cpu, double& main_cpu) {
    fs::create_directories(folder);
    const std::string dir = utf8(folder / "");
    std::vector<outputs::FolderItem> list;
    for (const MSSecurity& s : w.securities) {
        outputs::FolderItem item;
        item.Name = item.Symbol = s.symbol;
        item.PeriodStr = "H1";
        item.Period = period;
        list.push_back(item);
    }
    shell::FolderItemsWriter items;
    const double cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double main_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    if (!ms_create_directory(dir, 800, int(w.securities.size()), w.securities.data())) return -1;
    MSDirectory* folder_dir = ms_open_directory(dir, 800, "Bench", "user");
    if (!folder_dir) return -1;
    bool ok = true;
    for (std::size_t i = 0; ok && i < w.bars.size(); ++i) {
        MSSecurity* s = ms_find_security(folder_dir, w.securities[i].symbol);
        const int total = int(w.bars[i].size());
        for (int done = 0; ok && s && done < total; done += block) {
            const int n = std::min(block, total - done);
            ok = ms_write_bars(folder_dir, s, w.bars[i].data() + done, n) == n;
            // The bar's time is the minute it ends.
            list[i].LoadDate = outputs::Epoch1970 + double(w.bars[i][std::size_t(done + n - 1)].time) / 86400.0;
            ok = ok && items.Write(dir, list);
        }
        ok = ok && s;
    }
    ok = items.Flush() && ok;
    ms_close_directory(folder_dir);
    const double seconds = seconds_since(start);
    cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    main_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_start;
    return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 200;
    const int bars = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    const int block = argc > 4 ? std::atoi(argv[4]) : 512;
    const int sleep_ms = argc > 5 ? std::atoi(argv[5]) : 100;
    if (items < 1 || items > 255 || bars < 1 || block < 1 || block > 65535 || sleep_ms < 0) {
        std::fprintf(stderr, "items 1 to 255, bars 1 or more, block size 1 to 65535, sleep 0 or more\n");
        return 2;
    }
    const fw::testing::TempFolder scratch("dorv-pass-bench");
    const fs::path& base = scratch.path();

    const auto made = Clock::now();
    auto market = hourly_market(items, bars);
    std::printf("market of %d items x %d hourly bars made in %.2f s\n", items, bars, seconds_since(made));
    Bench bench;
    if (!bench.start(market, items, std::uint16_t(block), sleep_ms)) return 1;

    // A first pass, not timed, has the server make every block the timed ones ask for.
    {
        const fs::path folder = base / "making";
        if (!bench.prepare(folder) || bench.run_pass() < 0) return 1;
        std::error_code ec;
        fs::remove_all(folder, ec);
        std::printf("the test server made %zu blocks in %.3f s of CPU, in a first pass not timed; the timed passes get "
                    "them as they were made\n",
                    bench.blocks.made(), bench.blocks.making_seconds());
    }
    std::vector<double> pass_times, library_times, durable_times, ratios, durable_ratios;
    // CPU seconds of every thread: the pass's, the durable side's (its list writer's thread
    // included). On a machine whose disk others keep busy the flushes' waits swamp the
    // times; these show the work.
    std::vector<double> pass_cpus, durable_cpus;
    // The same of the thread that does the work on either side: the pass's main thread (the
    // decode, the bar writer, the requests) and the durable side's writing thread. Less
    // swayed by the disk than the times, they show the program's own cost.
    std::vector<double> pass_main_cpus, durable_main_cpus;
    // The bars the first pass wrote: the library sides write them in every round.
    Written written;
    for (int round = 0; round < rounds; ++round) {
        const fs::path pass_folder = base / ("pass" + std::to_string(round));
        const fs::path library_folder = base / ("library" + std::to_string(round));
        const fs::path durable_folder = base / ("durable" + std::to_string(round));
        if (!bench.prepare(pass_folder)) return 1;
        double pass_seconds = -1, library_seconds = -1, durable_seconds = -1, durable_cpu = 0, durable_main_cpu = 0;
        const auto reference_sides = [&] {
            library_seconds = library_round(library_folder, written);
            durable_seconds = durable_round(durable_folder, written, block, 3600, durable_cpu, durable_main_cpu);
        };
        const bool library_first = round % 2 == 1;
        if (library_first) reference_sides();
        pass_seconds = bench.run_pass();
        if (pass_seconds < 0) return 1;
        if (round == 0) {
            if (!read_folder(pass_folder, written)) return Bench::fail("the pass's folder does not open");
            if (written.total != (long long)items * bars) {
                std::fprintf(stderr, "the pass wrote %lld bars, not %lld\n", written.total, (long long)items * bars);
                for (const std::string& line : bench.host.log) std::fprintf(stderr, "  %s\n", line.c_str());
                return 1;
            }
        }
        if (!library_first) reference_sides();
        if (library_seconds < 0 || durable_seconds < 0) {
            std::fprintf(stderr, "library write failed: %s\n", ms_last_error().c_str());
            return 1;
        }
        std::error_code ec;
        fs::remove_all(pass_folder, ec);
        fs::remove_all(library_folder, ec);
        fs::remove_all(durable_folder, ec);
        pass_times.push_back(pass_seconds);
        library_times.push_back(library_seconds);
        durable_times.push_back(durable_seconds);
        ratios.push_back(pass_seconds / library_seconds);
        durable_ratios.push_back(pass_seconds / durable_seconds);
        pass_cpus.push_back(bench.process_cpu);
        durable_cpus.push_back(durable_cpu);
        pass_main_cpus.push_back(bench.main_cpu);
        durable_main_cpus.push_back(durable_main_cpu);
        std::printf("round %d: pass %.3f s (CPU: main thread %.3f s, the other threads %.3f s), library alone "
                    "%.3f s (ratio %.2f), library in the pass's blocks with its item-list saves %.3f s (CPU: its thread "
                    "%.3f s, all %.3f s; ratio %.2f)\n",
                    round + 1, pass_seconds, bench.main_cpu, bench.process_cpu - bench.main_cpu, library_seconds,
                    pass_seconds / library_seconds, durable_seconds, durable_main_cpu, durable_cpu,
                    pass_seconds / durable_seconds);
    }
    const double total = double(items) * bars;
    // Every block that brought bars asks for the next; the last request of an item comes back empty.
    const int blocks = items * ((bars + block - 1) / block);
    const int requests = blocks + items;
    std::printf("pass of %d items x %d bars in %d requests of %d, worker sleep %d ms: best %.3f s (%.0f bars/s, "
                "%.2f ms a request), median %.3f s\n",
                items, bars, requests, block, sleep_ms, best(pass_times), total / best(pass_times),
                1000 * best(pass_times) / requests, median(pass_times));
    std::printf("library writing the same bars alone (one write a security): best %.3f s (%.0f bars/s), median %.3f s\n",
                best(library_times), total / best(library_times), median(library_times));
    std::printf("library writing them in the pass's %d blocks, each flushed, with the item list saved after each: "
                "best %.3f s (%.2f ms a block), median %.3f s\n",
                blocks, best(durable_times), 1000 * best(durable_times) / blocks, median(durable_times));
    std::printf("durable work of a block, in the pass as on this side: its data file flushed before the security "
                "file counts its bars, the item list replaced whole (a new file renamed over the old, off the pass's "
                "thread, the rows unchanged since the last save not formatted again, a list in ASCII not converted); "
                "neither is made cheaper without weakening it\n");
    std::printf("CPU of all threads: pass best %.3f s, durable library best %.3f s (ratio %.2f)\n", best(pass_cpus),
                best(durable_cpus), best(pass_cpus) / best(durable_cpus));
    std::printf("CPU of the working thread: pass's main thread best %.3f s, durable library's best %.3f s (ratio %.2f)\n",
                best(pass_main_cpus), best(durable_main_cpus), best(pass_main_cpus) / best(durable_main_cpus));
    std::printf("pass / library: best %.2f, median %.2f; pass / durable library: best %.2f, median %.2f\n",
                best(ratios), median(ratios), best(durable_ratios), median(durable_ratios));
    const double cipher = cipher_seconds(bench.received);
    std::printf("wire: %u bytes received a pass (%.1f a bar); RC4 of them at both ends alone %.3f s = %.1f x the "
                "library's best\n",
                bench.received, bench.received / total, cipher, cipher / best(library_times));
    // No pass goes below enciphering its bytes at both ends and writing its bars; none that
    // keeps the folder as durable as the pass must goes below doing so in its blocks.
    const double floor = cipher + best(library_times);
    const double durable_floor = cipher + best(durable_times);
    std::printf("pass / floor (RC4 at both ends + library write): best %.2f\n", best(pass_times) / floor);
    std::printf("pass / durable floor (RC4 at both ends + library writes in blocks + item-list saves): best %.2f "
                "(goal: at most 2)\n",
                best(pass_times) / durable_floor);
    // The floor without the pass's durable work: shown beside the goal, not a goal itself.
    bench::no_goal("download pass", bench::figure(best(pass_times), "s", 3), bench::figure(floor, "s RC4 + library", 3),
                   best(pass_times) / floor);
    bench::ratio_at_most("download pass, durable", bench::figure(best(pass_times), "s", 3),
                         bench::figure(durable_floor, "s RC4 + library in blocks + lists", 3),
                         best(pass_times) / durable_floor, 2);
    return 0;
}
