// The converter on a MetaStock folder of 200 daily securities (2500 bars each) and one of
// 200 intraday securities (2000 five-minute bars each), in one run:
//  - our implode beside StormLib's (native build only) on the daily import files the
//    converter packs: MB/s and packed bytes, both at binary literals and a 1024-byte
//    dictionary; each side's output is checked by the other side's explode;
//  - a whole conversion (list, collect, write and pack the archives) in bars per second
//    beside reading the same bars with the MetaStock library alone.
//   converter_bench [rounds]   (default 5; best and median round are reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_result.h"
#include "outputs/dates.h"
#include "sample_folder.h"
#include "vantor/bar_collection.h"
#include "vantor/dcl_memory.h"
#include "vantor/time_zones.h"

#ifdef VANTOR_HAVE_STORMLIB
// C linkage carries no parameter types, so the linker would not notice if these two declarations
// differed from the library's own functions.
extern "C" unsigned int implode(DclReadFn, DclWriteFn, char*, void*, unsigned int*, unsigned int*);
extern "C" unsigned int explode(DclReadFn, DclWriteFn, char*, void*);
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The steady clock never runs backwards, so a change of the system time during a round cannot
// distort its figure.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One figure per round, each a rate where higher is better: best() takes the maximum, while the
// helper of that name in bench_rounds.h takes the minimum of seconds. Both figures need at least
// one round, which main ensures.
struct Stats {
    std::vector<double> rounds;
    void add(double v) { rounds.push_back(v); }
    double best() const { return *std::max_element(rounds.begin(), rounds.end()); }
    // Sorts a copy, so the rounds keep their order. With an even count it takes the upper of the
    // two middle values: 10, 20, 30 and 40 give index 2, so 30.
    double median() const {
        auto r = rounds;
        std::sort(r.begin(), r.end());
        return r[r.size() / 2];
    }
};

// Drops status, progress and log text. Errors go to stderr, apart from the result lines on stdout.
class Quiet : public vantor::RunControl {
public:
    void ShowStatus(const std::string&) override {}
    void ShowProgress(const std::string&) override {}
    void ShowError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    void Log(const std::string&) override {}
    bool Stopped() override { return false; }
};

// Bars of every security read with the library alone.
std::size_t read_all(const std::string& folder) {
    // A folder that does not open counts as 0 bars, and so does a security whose read returns a
    // negative value.
    MSDirectory* dir = ms_open_directory(folder, 100, "Bench", "bench");
    if (!dir) return 0;
    std::size_t n = 0;
    std::vector<MSBar> bars;
    for (MSSecurity& s : dir->securities) n += std::size_t(std::max(0, ms_read_bars(dir, &s, bars)));
    ms_close_directory(dir);
    return n;
}

// Runs the three stages in order; && stops at the first that fails, so no stage works on the
// leavings of a failed one. quiet is declared before run because run keeps a pointer to it and
// must be destroyed first.
bool convert(const std::string& folder, const std::filesystem::path& out, fw::DateTime start, fw::DateTime end) {
    Quiet quiet;
    vantor::ConversionRun run;
    run.control = &quiet;
    run.settings.metastock_folder = folder;
    run.settings.output_folder = out;
    run.settings.start = start;
    run.settings.end = end;
    return vantor::AnalyseMetaStockFolder(run) && vantor::CollectBars(run) && vantor::ExportArchives(run);
}

// The daily import files of the folder, one per month, as the converter writes them.
std::vector<Bytes> daily_files(const std::string& folder) {
    Quiet quiet;
    vantor::ConversionRun run;
    run.control = &quiet;
    run.settings.metastock_folder = folder;
    run.settings.start = fw::EncodeDate(2001, 1, 1);
    run.settings.end = fw::EncodeDate(2012, 12, 31);
    vantor::AnalyseMetaStockFolder(run);
    vantor::CollectBars(run);
    std::vector<Bytes> files;
    std::vector<std::string> skipped;
    // Dates count in days, so the day after a month's end starts the next month. The range spans
    // 144 months and each scans the whole daily table, which is slow but happens before any timing
    // starts.
    for (fw::DateTime m = run.settings.start; m <= run.settings.end; m = vantor::MonthEnd(m) + 1) {
        std::vector<vantor::DailyRow> rows;
        const auto d = fw::DecodeDate(m);
        for (const auto& r : run.TblDailyData) {
            const auto rd = fw::DecodeDate(r.date);
            if (rd.year == d.year && rd.month == d.month) rows.push_back(r);
        }
        // A month without bars gives no file, so there may be fewer files than months.
        if (!rows.empty()) files.push_back(vantor::DailyFileBytes(rows, skipped));
    }
    return files;
}

void bench_implode(const std::vector<Bytes>& files, int rounds) {
    std::size_t in = 0;
    for (const Bytes& f : files) in += f.size();
    std::printf("implode of %zu daily import files, %.1f MB, binary, 1024-byte dictionary\n", files.size(), in / 1e6);
    // An implode function together with the size of the work memory it is given; the two must be
    // changed as a pair.
    struct Side {
        const char* name;
        vantor::dcl::ImplodeFn fn;
        std::size_t work;
        Stats speed;
        std::size_t packed = 0;
    };
    // Ours stays first and StormLib second: the goals below pick the sides by index.
    std::vector<Side> sides = {{"ours", dcl_implode, DCL_IMPLODE_WORK_SIZE, {}, 0}};
#ifdef VANTOR_HAVE_STORMLIB
    sides.push_back({"StormLib", implode, vantor::dcl::kForeignWorkSize, {}, 0});
#endif
    Bytes packed, back;
    for (int r = 0; r < rounds; ++r) {
        // The sides take turns within each round, so a slow spell of the machine is less likely to
        // fall on one side alone.
        for (Side& side : sides) {
            // Restarted each round, so the total is the packed size of one pass over the files and
            // not the sum of all rounds.
            side.packed = 0;
            const auto t0 = Clock::now();
            for (const Bytes& f : files) {
                vantor::dcl::pack(f, packed, DCL_BINARY, 1024, side.fn, side.work);
                side.packed += packed.size();
            }
            // Rated on the unpacked bytes: 50,000,000 bytes in 0.5 s is 100 MB/s.
            side.speed.add(in / seconds_since(t0) / 1e6);
        }
    }
    for (const Side& side : sides)
        std::printf("  %-9s best %7.1f MB/s  median %7.1f MB/s  packed %zu bytes (%.1f%%)\n", side.name,
                    side.speed.best(), side.speed.median(), side.packed, 100.0 * double(side.packed) / double(in));
#ifdef VANTOR_HAVE_STORMLIB
    // Counts a failed unpack or differing bytes in either direction, so one file can add two. The
    // count is only printed; it changes neither the result lines nor the exit code.
    std::size_t bad = 0;
    for (const Bytes& f : files) {
        vantor::dcl::pack(f, packed);
        if (vantor::dcl::unpack(packed, back, explode, vantor::dcl::kForeignWorkSize) != 0 || back != f) ++bad;
        vantor::dcl::pack(f, packed, DCL_BINARY, 1024, implode, vantor::dcl::kForeignWorkSize);
        if (vantor::dcl::unpack(packed, back) != 0 || back != f) ++bad;
    }
    std::printf("  cross-checked by the other side's explode: %zu mismatches\n", bad);
    // Goal: at least as fast as StormLib, at an equal or smaller packed size.
    const Side& ours = sides[0];
    const Side& theirs = sides[1];
    std::printf("  goal: at least as fast as StormLib, packed no larger\n");
    // Higher is better for speeds, so the ratio is StormLib's over ours: 80 against our 100 MB/s
    // gives 0.80 and meets the limit of 1.
    bench::ratio_at_most("implode speed", bench::figure(ours.speed.best(), "MB/s"),
                         bench::figure(theirs.speed.best(), "MB/s StormLib"), theirs.speed.best() / ours.speed.best(), 1);
    // Smaller is better for sizes, so ours is on top here: 900 bytes against 1000 gives 0.90, and
    // equal sizes still pass.
    bench::ratio_at_most("implode packed size", bench::figure(double(ours.packed), "bytes", 0),
                         bench::figure(double(theirs.packed), "bytes StormLib", 0),
                         double(ours.packed) / double(theirs.packed), 1);
#endif
}

// Each round times a library read and then a conversion of the same folder. Both rates use the bar
// count the read returned, so their quotient is purely one of times.
void bench_conversion(const char* what, const char* row, const std::string& folder, fw::DateTime start, fw::DateTime end, int rounds) {
    Stats convert_rate, read_rate;
    std::size_t bars = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        bars = read_all(folder);
        read_rate.add(double(bars) / seconds_since(t0));
        vantor::testing::TempFolder out("bench-out");
        // The clock restarts after the output folder is made, which keeps that step out of the
        // conversion's time.
        t0 = Clock::now();
        if (!convert(folder, out.path(), start, end)) std::fprintf(stderr, "conversion failed\n");
        convert_rate.add(double(bars) / seconds_since(t0));
    }
    // The multiple printed here compares medians (1,000,000 against 250,000 bars/s is 4.0x), while
    // the result line below compares best rounds, so the two can differ.
    std::printf("%s: %zu bars\n  conversion   best %10.0f bars/s  median %10.0f bars/s\n"
                "  library read best %10.0f bars/s  median %10.0f bars/s  (conversion takes %.1fx the read)\n",
                what, bars, convert_rate.best(), convert_rate.median(), read_rate.best(), read_rate.median(),
                read_rate.median() / convert_rate.median());
    bench::no_goal(row, bench::figure(convert_rate.best(), "bars/s", 0),
                   bench::figure(read_rate.best(), "bars/s library read", 0), read_rate.best() / convert_rate.best());
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, since the best and median need a
    // round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    vantor::testing::TempFolder daily("bench-daily"), intraday("bench-intraday");
    vantor::testing::SampleSpec d;
    d.daily = 200;
    d.daily_bars = 2500;
    vantor::testing::SampleSpec i;
    i.intraday = 200;
    i.intraday_bars = 2000;
    if (!vantor::testing::make_sample_folder(daily.text(), d) || !vantor::testing::make_sample_folder(intraday.text(), i)) {
        std::fprintf(stderr, "could not make the folders: %s\n", ms_last_error().c_str());
        return 1;
    }
    bench_implode(daily_files(daily.text()), rounds);
    bench_conversion("daily folder, 200 x 2500 bars, 2001-2010", "conversion, daily", daily.text(), fw::EncodeDate(2001, 1, 1),
                     fw::EncodeDate(2012, 12, 31), rounds);
    // A bare date means its midnight, which would cut off the bars of June 30; 0.99999 of a day
    // extends the range to 23:59:59.
    bench_conversion("intraday folder, 200 x 2000 five-minute bars", "conversion, intraday", intraday.text(), fw::EncodeDate(2001, 4, 1),
                     fw::EncodeDate(2001, 6, 30) + 0.99999, rounds);
    return 0;
}
