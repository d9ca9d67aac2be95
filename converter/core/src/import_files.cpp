/*
 * Builds the daily, descriptor, data and index files as byte vectors and writes such vectors to
 * disk. Prices become whole counts of a step; a daily row or a symbol's ticks that do not fit are
 * left out and named in the skipped list. For intraday data, write_symbol appends records to the
 * data file and collects an index entry for each, and idx_bytes then stacks these entries into
 * levels of nodes up to a single root. Grouping joins only neighbours, so callers must keep the
 * rows or ticks of a symbol together.
 */
#include "vantor/import_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "fw/code_page.h"
#include "fw/text_forms.h"

namespace vantor {

namespace {

using Bytes = std::vector<uint8_t>;

void put8(Bytes& b, std::size_t at, uint32_t v) { b[at] = uint8_t(v); }
// Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12. Higher bits of v
// are dropped, and the vector must already reach past the position, since nothing here makes it
// grow.
void put16(Bytes& b, std::size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
// High byte first, unlike the other numbers, so that comparing the bytes of two entries orders
// them as numbers: 255 is 00 FF and 256 is 01 00.
void put16be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void fill(Bytes& b, std::size_t at, std::size_t n, uint8_t v) { std::memset(b.data() + at, v, n); }
void put_text(Bytes& b, std::size_t at, const std::string& s, std::size_t width) {
    std::memcpy(b.data() + at, s.data(), std::min(s.size(), width));
}

// 0xFF up to the next multiple of 4096; the header's size fields from there.
void pad_and_stamp(Bytes& b, int64_t now) {
    // The length before padding is stored too: 5000 bytes grow to 8192, and the fields get 8191
    // and 4999. This must come after the last append, or both fields would be wrong.
    const std::size_t used = b.size();
    b.resize((used + 4095) / 4096 * 4096, 0xFF);
    put32(b, 0x000, uint32_t(b.size() - 1));
    put32(b, 0x008, uint32_t(used - 1));
    put32(b, 0x070, uint32_t(now));
}

int32_t day_number(DateTime t) { return int32_t(std::floor(t)); }

std::string date_text(DateTime t) {
    fw::FormatSettings settings;
    return fw::FormatDateTime("dd.mm.yyyy", t, settings);
}

std::string symbol_text(const IntradayRecord& r) {
    // The search ends at the array's size, so a symbol that fills it without a NUL is read
    // correctly.
    return std::string(r.symbol, std::size_t(std::find(r.symbol, r.symbol + sizeof r.symbol, '\0') - r.symbol));
}

// A tick's symbol as the data and index records hold it: at most 12 bytes of the code
// page, in whole characters (a cut through a double-byte character would leave its lead
// byte), as the daily file's names are cut.
std::string record_symbol(const IntradayRecord& r) {
    constexpr std::size_t kWidth = 12;
    std::string symbol = symbol_text(r);
    if (symbol.size() <= kWidth) return symbol;
    const fw::CodePage& page = fw::SystemCodePage();
    return fw::FitToCodePage(page, page.ToUtf8(symbol), kWidth);
}

// ---- .DAT ----

Bytes dat_header(const std::string& base, int64_t now) {
    // The length fields, the time at 0x070 and the record counts at 0x014 and 0x018 are still zero
    // here; they are set when the records are complete.
    Bytes h(kDatHeaderSize, 0);
    const std::string path = "c:\\refresh\\" + base;
    const std::size_t L = path.size();
    put32(h, 0x00C, 0x200);
    put32(h, 0x028, 0x81);
    put32(h, 0x02C, 0x10000200);
    put32(h, 0x030, 2);
    put32(h, 0x038, 0x10000);
    put32(h, 0x03C, 0x04020200);
    put32(h, 0x060, 0xFF);
    put32(h, 0x064, 0x0F);
    put32(h, 0x06C, 4);
    fill(h, 0x080, 384, 0xFF);
    put16(h, 0x200, 0xFEFE);
    put32(h, 0x202, 0x200);
    put8(h, 0x206, 9);
    put8(h, 0x20F, 4);
    put8(h, 0x213, 4);
    put8(h, 0x21F, 0xFF);
    fill(h, 0x220, 480, 0xFF);
    put8(h, 0x400, 0xFE);
    put8(h, 0x401, 0xFE);
    put8(h, 0x403, 8);
    put8(h, 0x406, 0xEA);
    put8(h, 0x407, 7);
    put8(h, 0x40F, 2);
    put8(h, 0x413, 2);
    put8(h, 0x41A, 1);
    std::memcpy(h.data() + 0x41E, "FC!DEF", 6);
    // This number and the places of the two extensions below move with the path's length. For the
    // base "i050103" the path has 18 characters, so the value is 0x217 and ".dat" starts at 0x69D.
    put32(h, 0x426, uint32_t(L + 0x205));
    put32(h, 0x42A, uint32_t(now));
    put32(h, 0x42E, 0x118);
    put16(h, 0x432, 0x100);
    put16(h, 0x434, 0x100);
    put8(h, 0x52E, 0x86);
    put8(h, 0x52F, 0x8E);
    put16(h, 0x530, 0x808F);
    put16(h, 0x532, 0xFFFF);
    put16(h, 0x534, 0x200);
    put16(h, 0x536, 0x1000);
    put16(h, 0x538, 2);
    put16(h, 0x53A, 1);
    put16(h, 0x53C, 0x1000);
    put16(h, 0x53E, 2);
    put16(h, 0x540, 0x3EE);
    put16(h, 0x542, 0x808F);
    put16(h, 0x54C, 2);
    put16(h, 0x552, 0x11);
    put16(h, 0x55C, 4);
    put16(h, 0x55E, 0x3D6);
    put16(h, 0x560, 0x808F);
    put32(h, 0x574, 0x0C);
    put32(h, 0x578, 0x1000D);
    put32(h, 0x57C, 0xE0000);
    put32(h, 0x580, 0x10002);
    put32(h, 0x584, 0x20010);
    put16(h, 0x588, 1);
    put_text(h, 0x58A, path, L);  // its NUL is already there
    std::memcpy(h.data() + 0x68B + L, ".dat", 4);
    std::memcpy(h.data() + 0x693 + L, ".idx", 4);
    return h;
}

using IndexEntry = std::array<uint8_t, 21>;

// Four bytes of file offset, low byte first, then a 17-byte key of symbol, mark, day and block.
// write_level replaces the offset and leaves the key as it is.
IndexEntry index_entry(uint32_t offset, const std::string& symbol, int32_t day, int block) {
    IndexEntry e{};
    e[0] = uint8_t(offset);
    e[1] = uint8_t(offset >> 8);
    e[2] = uint8_t(offset >> 16);
    e[3] = uint8_t(offset >> 24);
    std::memcpy(e.data() + 4, symbol.data(), std::min<std::size_t>(symbol.size(), 12));
    e[16] = 0xDE;
    put16be(e.data() + 17, uint32_t(day));
    put16be(e.data() + 19, uint32_t(block));
    return e;
}

// One symbol's ticks of the day, from the last block to the first; its entries are added
// in ascending block order. False (nothing written) when a value does not fit.
bool write_symbol(Bytes& dat, std::vector<IndexEntry>& entries, const IntradayRecord* run, std::size_t n) {
    const double first_step = run[0].step;
    int32_t base = 0;
    // Prices are stored as 16-bit distances from the first one, so with a step of 0.0001 a day may
    // rise by at most 3.2767 above it. The tick count must fit 16 bits as well. All tests come
    // before dat is touched, which is why a refusal leaves nothing behind.
    if (!PriceInSteps(run[0].price, first_step, base) || n > 0xFFFF) return false;
    std::vector<int16_t> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
        int32_t steps = 0;
        // A record has room for one scale code, so its ticks are all measured with the step of its
        // first tick.
        if (!PriceInSteps(run[i].price, run[i - i % kTicksPerRecord].step, steps)) return false;
        int64_t d = int64_t(steps) - base;
        if (d < std::numeric_limits<int16_t>::min() || d > std::numeric_limits<int16_t>::max()) return false;
        offsets[i] = int16_t(d);
    }
    const std::string symbol = record_symbol(run[0]);
    const int32_t day = day_number(run[0].time);
    const std::size_t blocks = (n + kTicksPerRecord - 1) / kTicksPerRecord;
    std::vector<IndexEntry> mine(blocks);
    // Block 0 ends up last in the file while its entry comes first: with three blocks, the entries
    // 0, 1 and 2 point to falling offsets.
    for (std::size_t b = blocks; b-- > 0;) {
        const std::size_t from = b * kTicksPerRecord, to = std::min(n, from + kTicksPerRecord);
        const std::size_t at = dat.size();
        dat.resize(at + kDatRecordSize, 0);
        Bytes& r = dat;
        put_text(r, at, symbol, 12);
        put8(r, at + 0x0C, 1);
        put8(r, at + 0x0D, 0xDE);
        put16(r, at + 0x0E, uint32_t(day));
        put16(r, at + 0x10, uint32_t(b));
        put8(r, at + 0x12, uint32_t(to - from));
        put8(r, at + 0x13, uint32_t(PriceScaleCode(run[from].step)));
        // The number of the symbol's ticks up to the end of this block, not the number within it.
        put16(r, at + 0x14, uint32_t(to));
        put32(r, at + 0x16, uint32_t(base));
        put16(r, at + 0x1E, uint32_t(uint16_t(offsets[to - 1])));
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t e = at + 0x20 + (i - from) * 8;
            put16(r, e, uint32_t(uint16_t(offsets[i])));
            put32(r, e + 2, uint32_t(run[i].volume));
            // Minutes from midnight of the first tick's day, running on past 1440 on the next day:
            // 18:30 is 1110 and 09:30 the day after is 2010. Rounding is needed because a minute
            // is not an exact fraction of a day in floating point.
            put16(r, e + 6, uint32_t(uint16_t(int16_t(std::lround((run[i].time - day) * 24 * 60)))));
        }
        mine[b] = index_entry(uint32_t(at), symbol, day, int(b));
    }
    entries.insert(entries.end(), mine.begin(), mine.end());
    return true;
}

// ---- .IDX ----

constexpr int kNodeCount = 24;  // entries a node counts, unless it is its level's last
// Slots of 21 bytes after an 18-byte node head. The last node counts at most 46 entries, so its
// last slot stays free for the end mark.
constexpr int kNodeSlots = 47;

// Writes one level's nodes; returns the entries of the level above (each node's last
// counted entry pointing at the node).
std::vector<IndexEntry> write_level(Bytes& idx, const std::vector<IndexEntry>& level, bool leaves) {
    const int E = int(level.size());
    // A remainder below 23 goes into the last node instead of opening a new one: 46 entries make
    // one node, 47 make two with 24 and 23, and 50 make two with 24 and 26. The level must not be
    // empty, as the last counted entry is read below.
    int nodes = E / kNodeCount + (E % kNodeCount == kNodeCount - 1 ? 1 : 0);
    if (nodes < 1) nodes = 1;
    const std::size_t first = idx.size();
    idx.resize(first + std::size_t(nodes) * kIdxNodeSize, 0);
    std::vector<IndexEntry> above;
    for (int j = 0; j < nodes; ++j) {
        const std::size_t at = first + std::size_t(j) * kIdxNodeSize;
        const bool last = j == nodes - 1;
        const int start = j * kNodeCount;
        const int counted = last ? E - start : kNodeCount;
        put32(idx, at, last ? 0 : uint32_t(at + kIdxNodeSize));
        put32(idx, at + 4, j == 0 ? 0 : uint32_t(at - kIdxNodeSize));
        put16(idx, at + 8, uint32_t(counted));
        put16(idx, at + 10, uint32_t(counted * 21));
        put8(idx, at + 17, leaves ? 1 : 0);
        // A node that is not the last also carries entries beyond its count, up to the slots it
        // has: of 50 entries the first node copies 47 and counts 24.
        const int slots = std::min(kNodeSlots, E - start);
        for (int s = 0; s < slots; ++s)
            std::memcpy(idx.data() + at + 18 + std::size_t(s) * 21, level[std::size_t(start + s)].data(), 21);
        if (last) fill(idx, at + 988, 17, 0xFF);
        IndexEntry up = level[std::size_t(start + counted - 1)];
        up[0] = uint8_t(at);
        up[1] = uint8_t(at >> 8);
        up[2] = uint8_t(at >> 16);
        up[3] = uint8_t(at >> 24);
        above.push_back(up);
    }
    return above;
}

Bytes idx_bytes(const std::vector<IndexEntry>& entries, int64_t now) {
    Bytes h(kIdxHeaderSize, 0);
    put32(h, 0x00C, 0x400);
    put32(h, 0x028, 0x04000081);
    put32(h, 0x02C, 0x10000000);
    put32(h, 0x030, 2);
    put8(h, 0x034, 0xCA);
    put8(h, 0x035, 3);
    put8(h, 0x036, 0xEE);
    put8(h, 0x037, 3);
    put8(h, 0x03C, 0x20);
    put8(h, 0x03D, 2);
    put8(h, 0x03E, 2);
    put8(h, 0x03F, 4);
    put8(h, 0x040, 1);
    put8(h, 0x042, 0x11);
    put8(h, 0x05F, 1);
    put8(h, 0x060, 0xFF);
    put8(h, 0x064, 8);
    fill(h, 0x080, 896, 0xFF);
    put16(h, 0x400, 0xFEFE);
    put32(h, 0x402, 0x400);
    put8(h, 0x406, 9);
    put8(h, 0x40F, 4);
    put8(h, 0x413, 4);
    put8(h, 0x41F, 0xFF);
    fill(h, 0x420, 992, 0xFF);

    // With one leaf node the root is that node, right behind the header. 600 entries give 25
    // leaves and then one node above them, so the level code becomes 6 and the root is the offset
    // of that upper node.
    std::vector<IndexEntry> level = write_level(h, entries, true);
    int level_code = 5;
    uint32_t root = uint32_t(kIdxHeaderSize);
    while (level.size() > 1) {
        ++level_code;
        IndexEntry& very_last = level.back();
        // The last key of an upper level becomes all 0xFF, which no other key can exceed; its
        // offset in the first four bytes must stay.
        std::memset(very_last.data() + 4, 0xFF, 17);
        const std::size_t at = h.size();
        level = write_level(h, level, false);
        root = uint32_t(at);
        if (level.size() == 1) break;
    }
    put32(h, 0x018, uint32_t(entries.size()));
    put32(h, 0x01C, root);
    put32(h, 0x048, 0x800);
    put32(h, 0x06C, uint32_t(level_code));
    pad_and_stamp(h, now);
    return h;
}

}  // namespace

// 0.0001 gives 111, 0.01 gives 109 and 0.1 gives 105. The logarithm is rounded because it need not
// come out whole. The step must be above 0, which PriceInSteps has tested before the calls here.
int PriceScaleCode(double step) {
    const int n = std::abs(int(std::lround(std::log10(step))));
    return n == 1 ? 105 : 107 + n;
}

bool PriceInSteps(double price, double step, int32_t& steps) {
    if (!(step > 0)) return false;
    const double v = std::round(price / step);
    // Written as a negated range test so that a NaN is refused too. The cast below is defined only
    // for values inside the range.
    if (!(v >= double(std::numeric_limits<int32_t>::min()) && v <= double(std::numeric_limits<int32_t>::max())))
        return false;
    steps = int32_t(v);
    return true;
}

// Cuts off the fraction and holds the result within 32 bits: 12.9 gives 12, 3000000000 gives
// 2147483647 and a NaN gives 0.
int32_t SaturatedVolume(double volume) {
    const double v = std::trunc(volume);
    if (!(v > double(std::numeric_limits<int32_t>::min()))) return v != v ? 0 : std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

Bytes DescriptorBytes() {
    Bytes b(kDescriptorSize, 0);
    b[2] = 4;
    return b;
}

// For each symbol a 32-byte head and 26 bytes a row, so 20 and 21 rows make 1130 bytes. One price
// that does not fit drops its whole row. The head takes its scale code from the first row, so a
// symbol's rows need the same step.
Bytes DailyFileBytes(const std::vector<DailyRow>& rows, std::vector<std::string>& skipped) {
    struct Bar {
        const DailyRow* row;
        int32_t o, h, l, c;
    };
    std::vector<Bar> bars;
    bars.reserve(rows.size());
    for (const DailyRow& r : rows) {
        Bar b{&r, 0, 0, 0, 0};
        if (PriceInSteps(r.open, r.size, b.o) && PriceInSteps(r.high, r.size, b.h) && PriceInSteps(r.low, r.size, b.l) &&
            PriceInSteps(r.close, r.size, b.c)) {
            bars.push_back(b);
        } else {
            skipped.push_back(r.name + " " + date_text(r.date));
        }
    }
    Bytes out;
    for (std::size_t i = 0; i < bars.size();) {
        const std::string& name = bars[i].row->name;
        std::size_t n = 0;
        while (i + n < bars.size() && bars[i + n].row->name == name) ++n;
        std::size_t at = out.size();
        out.resize(at + 32 + 26 * n, 0);
        put16(out, at, 1);
        put8(out, at + 2, 0xDE);
        put_text(out, at + 3, fw::FitToCodePage(fw::SystemCodePage(), name, 12), 12);
        put8(out, at + 15, uint32_t(PriceScaleCode(bars[i].row->size)));
        put32(out, at + 16, uint32_t(n));
        at += 32;
        for (std::size_t k = 0; k < n; ++k, at += 26) {
            const Bar& b = bars[i + k];
            put16(out, at, uint32_t(day_number(b.row->date)) & 0xFFFF);
            put32(out, at + 2, uint32_t(b.o));
            put32(out, at + 6, uint32_t(b.h));
            put32(out, at + 10, uint32_t(b.l));
            put32(out, at + 14, uint32_t(b.c));
            put32(out, at + 18, uint32_t(b.row->volume));
        }
        i += n;
    }
    return out;
}

// A symbol that does not fit is left out as a whole and the others go on. If none is left, both
// files are empty and the caller makes no archive.
IntradayFiles IntradayFileBytes(const std::string& base, const IntradayRecord* ticks, std::size_t count, int64_t now,
                                std::vector<std::string>& skipped) {
    IntradayFiles files;
    if (count == 0) return files;
    files.dat = dat_header(base, now);
    std::vector<IndexEntry> entries;
    for (std::size_t i = 0; i < count;) {
        std::size_t n = 1;
        while (i + n < count && std::strncmp(ticks[i + n].symbol, ticks[i].symbol, sizeof ticks[i].symbol) == 0) ++n;
        if (!write_symbol(files.dat, entries, ticks + i, n))
            skipped.push_back(fw::SystemCodePage().ToUtf8(symbol_text(ticks[i])) + " " + date_text(ticks[i].time));
        i += n;
    }
    if (entries.empty()) return IntradayFiles{};
    // Taken from the size before padding, since pad_and_stamp adds bytes that are not records.
    files.records = int((files.dat.size() - kDatHeaderSize) / kDatRecordSize);
    put32(files.dat, 0x014, uint32_t(files.records));
    put32(files.dat, 0x018, uint32_t(files.records));
    pad_and_stamp(files.dat, now);
    files.idx = idx_bytes(entries, now);
    return files;
}

bool WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    bool ok = false;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Buffered bytes may reach the disk only at the close, so the test for failure comes
            // after it. The stream is gone before the file is removed below.
            out.close();
            ok = !out.fail();
        }
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok;
}

}  // namespace vantor
