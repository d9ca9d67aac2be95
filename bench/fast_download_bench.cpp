// The fast history download of five-minute items from the history test server on
// 127.0.0.1 into a fresh MetaStock folder, beside its reference: zlib inflating the same
// months' history texts plus the MetaStock library writing the same bars alone.
//   bench-fast-download [items] [months] [rounds]
// Defaults: 20 items, 12 months of weekday five-minute bars (08:00 to 20:00: a MetaStock
// data file holds at most 65535 bars), 5 rounds.
// A five-minute row asks for at most 11 months back from the current one (the download's
// month limit), so with 12 months served it fetches the newest 11; the reference handles
// exactly those. The run is the program's: one TCP fetch per month and item, the ZIP
// reader, the history text into the bars table, one bar-writer call per item with the
// items' IMASTER list; only the windows are stand-ins and the worker's hand-over to the
// main thread is a plain call. The program's objects (the folders, the writer, the run)
// live through every round as they live through the program's runs, so the first round
// is a first run after the program's start (its memory taken fresh) and the later ones
// are later runs; the first is reported on its own. Best and median rounds are reported,
// the sides taking turns at going first, each round into a fresh MetaStock folder.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dorvpeers/peers.h"
#include "fw/testing/zip_builder.h"
#include "outputs/metastock.h"
#include "outputs/metastock_folders.h"
#include "shell/fast_download.h"
#include "shell/pass_wiring.h"
#include "bench_result.h"
#include "bench_rounds.h"
#include "fw/testing/temp_folder.h"
#include "ms_library_reference.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;  // the rounds' helpers

using msreference::utf8;

std::string item_name(int i) { return "IT" + std::to_string(100 + i); }

// Weekday five-minute bars of the months before May 2003.
std::shared_ptr<zyrtest::Market> five_minute_market(int items, int months) {
    auto m = std::make_shared<zyrtest::Market>();
    std::mt19937 rng(7);
    for (int i = 0; i < items; ++i) {
        m->add_item({std::to_string(i + 1), item_name(i), "Item", 0.0001, true, {}});
        double p = 1.0 + i / 10.0;
        const int first = 2003 * 12 + 4 - months;  // May 2003 less the months
        const std::int64_t from = zyrtest::market_time(first / 12, first % 12 + 1, 1);
        const std::int64_t to = zyrtest::market_time(2003, 5, 1);
        for (std::int64_t t = from; t < to; t += 300) {
            if ((t / 86400 + 3) % 7 >= 5 || t % 86400 < 8 * 3600 || t % 86400 >= 20 * 3600) continue;
            p += (double(rng() % 21) - 10) * 0.0001;
            if (p < 0.1) p = 0.1;
            m->add_bar(item_name(i), 5, {t, p, p + 0.0005, p - 0.0005, p + 0.0001, 1 + std::int64_t(rng() % 500)});
        }
    }
    return m;
}

class Files final : public outputs::FolderHost {
public:
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override { return shell::ReadFolderItems(folder); }
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override {
        return shell::WriteFolderItems(folder, items);
    }
    void WriteToLog(const std::string& line) override { std::fprintf(stderr, "log: %s\n", line.c_str()); }
    void BringToFront() override {}
    double ItemTickSize(const std::string&) override { return 0.0001; }
};

class Windows final : public shell::FastDownloadHost {
public:
    std::vector<std::string> boxes;
    void SetCurrentItem(const std::string&, bool) override {}
    void SetHourglass(bool) override {}
    void ShowInfo(const std::string& text) override { boxes.push_back(text); }
    void ShowError(const std::string& text) override { boxes.push_back(text); }
    void WriteToLog(const std::string& line) override { boxes.push_back(line); }
    void LoadDateMoved(const shell::FastDownloadRow&, fw::DateTime) override {}
};

class Worker final : public shell::FastDownloadWorker {
public:
    bool Terminated() const override { return false; }
    bool Synchronize(const std::function<void()>& work) override {
        work();
        return true;
    }
};

using msreference::Written;

// zlib inflating every packed history text, then the library writing the bars alone.
double reference_round(const fs::path& folder, const std::vector<std::vector<std::uint8_t>>& packed,
                       const std::vector<std::size_t>& sizes, const Written& w) {
    const auto start = Clock::now();
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < packed.size(); ++k) {
        out.resize(sizes[k]);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return -1;
        z.next_in = const_cast<Bytef*>(packed[k].data());
        z.avail_in = uInt(packed[k].size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (r != Z_STREAM_END || z.total_out != sizes[k]) return -1;
    }
    const double write = msreference::library_write(folder, 651, w);
    if (write < 0) return -1;
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 20;
    const int months = argc > 2 ? std::atoi(argv[2]) : 12;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    if (items < 1 || items > 200 || months < 1 || months > 60) {
        std::fprintf(stderr, "items 1 to 200, months 1 to 60\n");
        return 2;
    }
    const fw::testing::TempFolder scratch("dorv-fast-bench");
    const fs::path& base = scratch.path();

    auto market = five_minute_market(items, months);
    dorvpeers::HistoryServer server(market);
    server.PackAll();
    if (!server.Start("127.0.0.1", 0)) {
        std::fprintf(stderr, "the history server does not start\n");
        return 1;
    }
    const fw::DateTime today = fw::EncodeDate(2003, 5, 20);
    const int fetched_months = std::min(months, *shell::MonthLimit(300));
    // The reference's inputs: the texts of the months the run fetches, packed as the
    // server packs them.
    std::vector<std::vector<std::uint8_t>> packed;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < items; ++i)
        for (int k = 1; k <= fetched_months; ++k) {
            const int index = 2003 * 12 + 4 - k;  // May 2003 less k months
            std::string text;
            for (const auto& bar : dorvpeers::MonthBars(*market, item_name(i), 5, index / 12, index % 12 + 1))
                text += dorvpeers::HistoryLine(bar);
            packed.push_back(fw::testing::ZipBuilder::deflate_raw(text, 6));
            sizes.push_back(text.size());
        }

    std::vector<double> run_times, reference_times, ratios;
    Written written;
    const fs::path home = base / "home";
    fs::create_directories(home);
    Files files;
    outputs::MetaStockFolders folders(files);
    shell::FoldersPassWriter writer(folders);
    Windows windows;
    Worker worker;
    shell::FastDownload download(writer, windows);
    for (int round = 0; round < rounds; ++round) {
        const fs::path ms = base / ("fast" + std::to_string(round)) / "";
        const fs::path library = base / ("library" + std::to_string(round));
        fs::create_directories(ms);
        std::vector<outputs::FolderItem> list;
        std::vector<shell::FastDownloadRow> rows;
        for (int i = 0; i < items; ++i) {
            outputs::FolderItem item;
            item.Name = item_name(i);
            item.Symbol = item.Name + "_M5";
            item.PeriodStr = "M5";
            item.Period = 300;
            item.LoadDate = fw::EncodeDate(2001, 1, 1);
            list.push_back(item);
            shell::FastDownloadRow row;
            row.Name = item.Name;
            row.Symbol = item.Symbol;
            row.PeriodStr = item.PeriodStr;
            row.Period = item.Period;
            row.LoadDate = item.LoadDate;
            row.Directory = utf8(ms);
            row.Active = true;
            rows.push_back(row);
        }
        if (!shell::WriteFolderItems(utf8(ms), list)) return 1;

        double run_seconds = -1, reference_seconds = -1;
        const bool reference_first = round % 2 == 1;
        if (reference_first) reference_seconds = reference_round(library, packed, sizes, written);
        {
            shell::FastDownloadOptions options;
            options.host = "127.0.0.1";
            options.port = server.Port();
            options.home = home;
            options.today = today;
            const auto start = Clock::now();
            download.Run(rows, options, worker);
            run_seconds = seconds_since(start);
            if (!windows.boxes.empty()) {
                std::fprintf(stderr, "the run said: %s\n", windows.boxes[0].c_str());
                return 1;
            }
        }
        if (round == 0) {
            if (!msreference::read_folder(ms, 651, written)) return 1;
            long long expected = 0;
            for (const std::size_t s : sizes) expected += (long long)s;  // bytes; bars counted below
            long long served = 0;
            for (int i = 0; i < items; ++i)
                for (int k = 1; k <= fetched_months; ++k) {
                    const int index = 2003 * 12 + 4 - k;
                    served += (long long)dorvpeers::MonthBars(*market, item_name(i), 5, index / 12, index % 12 + 1).size();
                }
            if (written.total != served) {
                std::fprintf(stderr, "the run wrote %lld bars, not %lld\n", written.total, served);
                return 1;
            }
            std::printf("%d items x %d months of five-minute bars: %lld bars, %.1f MB of history text\n", items,
                        fetched_months, served, double(expected) / 1e6);
        }
        if (!reference_first) reference_seconds = reference_round(library, packed, sizes, written);
        if (reference_seconds < 0) {
            std::fprintf(stderr, "the reference failed: %s\n", ms_last_error().c_str());
            return 1;
        }
        std::error_code ec;
        fs::remove_all(base / ("fast" + std::to_string(round)), ec);
        fs::remove_all(library, ec);
        run_times.push_back(run_seconds);
        reference_times.push_back(reference_seconds);
        ratios.push_back(run_seconds / reference_seconds);
        std::printf("round %d: fast download %.3f s, zlib inflate + library write %.3f s, ratio %.2f\n", round + 1,
                    run_seconds, reference_seconds, run_seconds / reference_seconds);
    }
    std::printf("fast download: best %.3f s, median %.3f s; reference: best %.3f s, median %.3f s; "
                "ratio best %.2f, median %.2f (goal: 4 or less); the first run %.3f s, ratio %.2f\n",
                best(run_times), median(run_times), best(reference_times), median(reference_times), best(ratios),
                median(ratios), run_times[0], ratios[0]);
    bench::ratio_at_most("fast download", bench::figure(best(run_times), "s", 3),
                         bench::figure(best(reference_times), "s inflate + library", 3),
                         best(run_times) / best(reference_times), 4);
    return 0;
}
