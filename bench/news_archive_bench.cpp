// News rows with bodies appended to the news archive's dBase table with its memo file and read back
// through the dBase layer, beside writing and reading the same bytes plainly: once with
// the layer's pattern (one positioned write or read per record and per memo) and once
// streamed in 64 KiB pieces.
//   news_archive_bench [folder] [rows] [rounds]
// Defaults: a new folder under the temporary folder, 100000 rows, 3 rounds; the best
// round of each is reported, since the machine may be busy with other work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_result.h"
#include "fw/dbase.h"
#include "shell/news_archive.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The generator's seed is fixed, so repeated runs of one build write the same rows. Each body is a
// short numbered prefix followed by 100 to 999 copies of one random letter, which makes the memos
// differ in length and so in the blocks they take.
std::vector<std::vector<std::string>> make_rows(int count) {
    std::mt19937 random(7);
    const char* keys[] = {"EUR", "USD", "GBP", "JPY", "CHF"};
    std::vector<std::vector<std::string>> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string body = "Market note " + std::to_string(i) + ": ";
        body.append(100 + random() % 900, char('a' + random() % 26));
        // Seven values, in the order of the table's fields. Index 4 is the body, which main relies
        // on both to check the reads and to work out memo sizes; the value after it is the body's
        // length as text.
        rows.push_back({std::to_string(i + 1), "2026-12-16 09:30:00", keys[i % 5],
                        "Headline number " + std::to_string(i) + " about " + keys[i % 5], body,
                        std::to_string(body.size()), ""});
    }
    return rows;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<char> slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every time starts at 1e9 seconds so that the first round's std::min replaces it.
struct Times {
    double write = 1e9, read = 1e9, pattern_write = 1e9, pattern_read = 1e9, stream_write = 1e9, stream_read = 1e9;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("dorv-news-bench-" + std::to_string(std::random_device{}()));
    const int rows_count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    fs::create_directories(folder);
    const std::vector<std::vector<std::string>> rows = make_rows(rows_count);
    Times best;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string path = (folder / "news.dbf").string();
        // Both files go before Create, so each round appends to an empty table and its record
        // numbers start at 1 again. Removing a file that isn't there is no error, which the first
        // round in a new folder needs.
        fs::remove(folder / "news.dbf");
        fs::remove(folder / "news.dbt");
        fw::dbase::Table::Create(path, shell::news::ArchiveFields());
        {
            // The block ends the table's life before the two files are read back as plain bytes
            // below.
            auto table = fw::dbase::Table::Open(path, fw::dbase::OpenMode::Shared);
            auto start = Clock::now();
            for (const auto& row : rows) table->Append(row);
            // Inside the timed stretch, so the flush counts towards the layer's write time.
            table->Flush();
            best.write = std::min(best.write, seconds_since(start));
            start = Clock::now();
            std::size_t read_bytes = 0;
            // Record numbers run from 1 to rows_count inclusive, unlike the zero-based rows.
            // Adding up the body lengths uses each record's memo, and a sum of zero ends the run
            // as failed.
            for (std::uint32_t recno = 1; recno <= std::uint32_t(rows_count); ++recno)
                read_bytes += table->Read(recno).values[4].size();
            best.read = std::min(best.read, seconds_since(start));
            if (read_bytes == 0) return 1;
        }
        const std::vector<char> dbf = slurp(folder / "news.dbf"), dbt = slurp(folder / "news.dbt");
        bytes = dbf.size() + dbt.size();
        // The dBase header is 32 bytes, 32 more for each of the 7 fields and a terminator: 257.
        // The further 1 taken off is the end-of-file byte after the last record. A change in the
        // number of fields must change the 7 too.
        const std::size_t header = 32 + 32 * 7 + 1, record = (dbf.size() - header - 1) / std::size_t(rows_count);

        // The same bytes with the layer's pattern: a positioned write per memo and record.
        {
            std::FILE* table = std::fopen((folder / "plain.dbf").string().c_str(), "wb+");
            std::FILE* memo = std::fopen((folder / "plain.dbt").string().c_str(), "wb+");
            // Unbuffered, so that each fwrite reaches the system as its own write instead of being
            // gathered with its neighbours. It has to be set before the first transfer on the
            // stream.
            std::setvbuf(table, nullptr, _IONBF, 0);
            std::setvbuf(memo, nullptr, _IONBF, 0);
            auto start = Clock::now();
            std::fwrite(dbf.data(), 1, header, table);
            std::fwrite(dbt.data(), 1, 512, memo);
            std::size_t memo_at = 512;
            for (int i = 0; i < rows_count; ++i) {
                // A memo takes its text and two end bytes, rounded up to whole 512-byte blocks: a
                // body of 510 takes 512 bytes, one of 511 takes 1024. The read loop below repeats
                // the sum and must stay in step.
                const std::size_t memo_size = (rows[std::size_t(i)][4].size() + 2 + 511) / 512 * 512;
                std::fseek(memo, long(memo_at), SEEK_SET);
                // The last memo's block may be cut short in the file, so the length is capped at
                // the bytes left.
                std::fwrite(dbt.data() + memo_at, 1, std::min(memo_size, dbt.size() - memo_at), memo);
                memo_at += memo_size;
                std::fseek(table, long(header + std::size_t(i) * record), SEEK_SET);
                std::fwrite(dbf.data() + header + std::size_t(i) * record, 1, record, table);
            }
            best.pattern_write = std::min(best.pattern_write, seconds_since(start));
            start = Clock::now();
            // Large enough for any memo made here: a body stays under 1100 bytes, so at most three
            // blocks, 1536 bytes. Records and memos overwrite each other in it, as only the byte
            // counts are kept.
            std::vector<char> buffer(4096);
            memo_at = 512;
            std::size_t got = 0;
            for (int i = 0; i < rows_count; ++i) {
                std::fseek(table, long(header + std::size_t(i) * record), SEEK_SET);
                got += std::fread(buffer.data(), 1, record, table);
                const std::size_t memo_size = (rows[std::size_t(i)][4].size() + 2 + 511) / 512 * 512;
                std::fseek(memo, long(memo_at), SEEK_SET);
                got += std::fread(buffer.data(), 1, std::min(memo_size, buffer.size()), memo);
                memo_at += memo_size;
            }
            best.pattern_read = std::min(best.pattern_read, seconds_since(start));
            std::fclose(table);
            std::fclose(memo);
            if (got == 0) return 1;
        }
        // The same bytes streamed in 64 KiB pieces.
        {
            auto start = Clock::now();
            for (const auto* file : {&dbf, &dbt}) {
                std::FILE* out = std::fopen((folder / (file == &dbf ? "stream.dbf" : "stream.dbt")).string().c_str(), "wb");
                for (std::size_t at = 0; at < file->size(); at += 65536)
                    std::fwrite(file->data() + at, 1, std::min<std::size_t>(65536, file->size() - at), out);
                // Closed before the clock is read, since this stream is buffered and its last
                // bytes may leave only now.
                std::fclose(out);
            }
            best.stream_write = std::min(best.stream_write, seconds_since(start));
            start = Clock::now();
            std::vector<char> buffer(65536);
            std::size_t got = 0;
            for (const char* name : {"stream.dbf", "stream.dbt"}) {
                std::FILE* in = std::fopen((folder / name).string().c_str(), "rb");
                while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in)) got += n;
                std::fclose(in);
            }
            best.stream_read = std::min(best.stream_read, seconds_since(start));
            // A short write or read of either file shows up here as a different total.
            if (got != bytes) return 1;
        }
    }
    std::printf("news archive: %d rows with bodies, %.1f MB (best of %d rounds)\n", rows_count, double(bytes) / 1e6, rounds);
    std::printf("  dBase layer:          write %7.3f s  read %7.3f s\n", best.write, best.read);
    // The ratios divide the layer's best time by the plain one, possibly from different rounds: 3
    // s against 1.5 s prints 2.0x.
    std::printf("  plain, same pattern:  write %7.3f s  read %7.3f s  (layer %.1fx / %.1fx)\n", best.pattern_write,
                best.pattern_read, best.write / best.pattern_write, best.read / best.pattern_read);
    std::printf("  plain, streamed:      write %7.3f s  read %7.3f s  (layer %.1fx / %.1fx)\n", best.stream_write,
                best.stream_read, best.write / best.stream_write, best.read / best.stream_read);
    // No goal of their own: the layer beside the plain I/O of the same pattern.
    bench::no_goal("news archive write", bench::figure(best.write, "s", 3),
                   bench::figure(best.pattern_write, "s plain I/O", 3), best.write / best.pattern_write);
    bench::no_goal("news archive read", bench::figure(best.read, "s", 3),
                   bench::figure(best.pattern_read, "s plain I/O", 3), best.read / best.pattern_read);
    // A folder named on the command line is kept, with the last round's files in it.
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
