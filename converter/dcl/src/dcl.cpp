// implode and explode of the PKWARE Data Compression Library stream format.
//
// The codes are fixed: canonical Huffman codes built from the code lengths below, sent
// with their bits inverted, first bit first, into a stream filled from the low bit of
// each byte; extra bits and raw literals go low bit first.
#include "vantor/dcl.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kMaxMatch = 518;  // 519 is the end code
constexpr int kEndLength = 519;
constexpr int kLengthSymbols = 16;
constexpr int kDistanceSymbols = 64;

constexpr std::array<uint16_t, kLengthSymbols> kLengthBase = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<uint8_t, kLengthSymbols> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// Code lengths as runs: each byte holds (count - 1) in its high nibble and the length in
// its low nibble, for consecutive symbols from 0.
constexpr uint8_t kLengthRuns[] = {2, 35, 36, 53, 38, 23};
constexpr uint8_t kDistanceRuns[] = {2, 20, 53, 230, 247, 151, 248};
constexpr uint8_t kLiteralRuns[] = {
    11, 124, 8,  7,   28,  7,   188, 13,  76,  4,  10, 8,  12, 10, 12, 10, 8,   23, 8,  9,  7,  6,  7,  8,  7,
    6,  55,  8,  23,  24,  12,  11,  7,   9,   11, 12, 6,  7,  22, 5,  7,  24,  6,  11, 9,  6,  7,  22, 7,  11,
    38, 7,   9,  8,   25,  11,  8,   11,  9,   12, 8,  12, 5,  38, 5,  38, 5,   11, 7,  5,  6,  21, 6,  10, 53,
    8,  7,   24, 10,  27,  44,  253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};

// One code: the bits in stream order (first bit in bit 0) and their number.
struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
};

template <int N>
struct CodeSet {
    std::array<Code, N> codes{};
    int max_length = 0;
};

template <int N, std::size_t R>
constexpr CodeSet<N> build_codes(const uint8_t (&runs)[R]) {
    CodeSet<N> set;
    std::array<uint8_t, N> lengths{};
    int n = 0;
    for (uint8_t run : runs) {
        for (int k = 0; k <= (run >> 4); ++k) lengths[std::size_t(n++)] = uint8_t(run & 15);
    }
    std::array<int, 16> count{};
    for (uint8_t l : lengths) ++count[l];
    // Canonical order: shorter codes first, then by symbol.
    std::array<int, 16> next{};
    int code = 0;
    for (int l = 1; l < 16; ++l) {
        next[std::size_t(l)] = code;
        code = (code + count[std::size_t(l)]) << 1;
    }
    for (int s = 0; s < N; ++s) {
        int l = lengths[std::size_t(s)];
        int c = next[std::size_t(l)]++;
        uint16_t stream = 0;
        for (int i = 0; i < l; ++i) stream |= uint16_t((((c >> (l - 1 - i)) & 1) ^ 1) << i);
        set.codes[std::size_t(s)] = {stream, uint8_t(l)};
        if (l > set.max_length) set.max_length = l;
    }
    return set;
}

// Every code set must be complete (its lengths fill the code space exactly), or some bit
// patterns would decode to nothing.
template <int N>
constexpr bool complete(const CodeSet<N>& set) {
    uint64_t sum = 0;
    for (const Code& c : set.codes) sum += uint64_t(1) << (16 - c.length);
    return sum == (uint64_t(1) << 16);
}

constexpr auto kLengthCodes = build_codes<kLengthSymbols>(kLengthRuns);
constexpr auto kDistanceCodes = build_codes<kDistanceSymbols>(kDistanceRuns);
constexpr auto kLiteralCodes = build_codes<256>(kLiteralRuns);
static_assert(complete(kLengthCodes) && complete(kDistanceCodes) && complete(kLiteralCodes));

// Decoding by table: the next max_length stream bits index the symbol and its length.
struct Entry {
    uint16_t symbol;
    uint8_t length;
};

template <int N, int Bits>
constexpr std::array<Entry, (1u << Bits)> build_table(const CodeSet<N>& set) {
    std::array<Entry, (1u << Bits)> table{};
    for (int s = 0; s < N; ++s) {
        const Code& c = set.codes[std::size_t(s)];
        for (unsigned fill = c.bits; fill < (1u << Bits); fill += 1u << c.length)
            table[fill] = {uint16_t(s), c.length};
    }
    return table;
}

constexpr int kLengthBits = 7, kDistanceBits = 8, kLiteralBits = 13;
static_assert(kLengthCodes.max_length == kLengthBits && kDistanceCodes.max_length == kDistanceBits &&
              kLiteralCodes.max_length == kLiteralBits);
constexpr auto kLengthTable = build_table<kLengthSymbols, kLengthBits>(kLengthCodes);
constexpr auto kDistanceTable = build_table<kDistanceSymbols, kDistanceBits>(kDistanceCodes);
constexpr auto kLiteralTable = build_table<256, kLiteralBits>(kLiteralCodes);

// Length 2..518 -> its symbol.
constexpr std::array<uint8_t, kMaxMatch + 2> build_length_symbols() {
    std::array<uint8_t, kMaxMatch + 2> out{};
    for (int s = 0; s < kLengthSymbols; ++s) {
        int top = kLengthBase[std::size_t(s)] + (1 << kLengthExtra[std::size_t(s)]);
        for (int len = kLengthBase[std::size_t(s)]; len < top && len <= kMaxMatch + 1; ++len) out[std::size_t(len)] = uint8_t(s);
    }
    return out;
}
constexpr auto kLengthSymbolOf = build_length_symbols();

int dictionary_bits(unsigned int size) {
    switch (size) {
    case 1024: return 4;
    case 2048: return 5;
    case 4096: return 6;
    default: return 0;
    }
}

// ---- implode ----

constexpr int kHistory = 4096;                 // the largest dictionary
constexpr int kWindow = 2 * kHistory + kMaxMatch + 8;
constexpr int kHash3Size = 1 << 13;
constexpr int kHash2Size = 1 << 12;
constexpr uint32_t kRingMask = 2 * kHistory - 1;  // prev[] covers every position the buffer holds
constexpr int kOutSize = 4096;
constexpr int kLongChain = 48;   // steps along the 6-byte chain
constexpr int kShortChain = 16;  // and along the 3-byte one

struct ImplodeState {
    DclReadFn read;
    DclWriteFn write;
    void* param;
    bool ascii;
    int dict_bits;
    uint32_t dict_size;

    uint8_t window[kWindow];
    uint32_t base = 0;    // stream position of window[0]
    int filled = 0;       // bytes of window[] holding data
    bool input_done = false;

    // Stream position + 1 of the latest string of each hash, 0 none, and the chains of
    // earlier ones: of 3-byte strings, and of 6-byte strings, so that the long matches of
    // data with many short repeats (runs of zeros in binary records) stay a few steps
    // away. 2-byte strings keep only the latest.
    uint32_t head3[kHash3Size];
    uint32_t prev3[2 * kHistory];
    uint32_t head6[kHash3Size];
    uint32_t prev6[2 * kHistory];
    uint32_t head2[kHash2Size];

    uint64_t bit_buffer = 0;
    int bit_count = 0;
    uint8_t out[kOutSize];
    int out_used = 0;

    void flush_out() {
        if (out_used == 0) return;
        unsigned int n = unsigned(out_used);
        write(reinterpret_cast<char*>(out), &n, param);
        out_used = 0;
    }
    void put(uint32_t bits, int n) {
        bit_buffer |= uint64_t(bits) << bit_count;
        bit_count += n;
        while (bit_count >= 8) {
            out[out_used++] = uint8_t(bit_buffer);
            bit_buffer >>= 8;
            bit_count -= 8;
            if (out_used == kOutSize) flush_out();
        }
    }
    void put_code(const Code& c) { put(c.bits, c.length); }
    void put_literal(uint8_t byte) {
        if (ascii) {
            const Code& c = kLiteralCodes.codes[byte];
            put(uint32_t(c.bits) << 1, c.length + 1);
        } else {
            put(uint32_t(byte) << 1, 9);
        }
    }
    void put_match(int length, uint32_t distance) {
        int symbol = kLengthSymbolOf[std::size_t(length)];
        const Code& lc = kLengthCodes.codes[std::size_t(symbol)];
        put(1u | (uint32_t(lc.bits) << 1), lc.length + 1);
        put(uint32_t(length - kLengthBase[std::size_t(symbol)]), kLengthExtra[std::size_t(symbol)]);
        if (length == kEndLength) return;
        int low = length == 2 ? 2 : dict_bits;
        uint32_t d = distance - 1;
        put_code(kDistanceCodes.codes[d >> low]);
        put(d & ((1u << low) - 1), low);
    }

    // Keeps at least kMaxMatch bytes ahead of pos (or all that is left) and up to
    // kHistory bytes behind it in window[]. False when no byte is left.
    bool fill(int& pos) {
        if (filled - pos >= kMaxMatch || input_done) return pos < filled;
        if (pos > kHistory) {
            int shift = pos - kHistory;
            std::memmove(window, window + shift, std::size_t(filled - shift));
            filled -= shift;
            pos -= shift;
            base += uint32_t(shift);
        }
        while (filled < kWindow && !input_done) {
            unsigned int want = unsigned(kWindow - filled);
            unsigned int got = read(reinterpret_cast<char*>(window + filled), &want, param);
            if (got == 0 || got > want) {
                input_done = true;
            } else {
                filled += int(got);
            }
        }
        return pos < filled;
    }

    static uint32_t hash3(const uint8_t* p) { return ((uint32_t(p[0]) << 10) ^ (uint32_t(p[1]) << 5) ^ p[2]) & (kHash3Size - 1); }
    static uint32_t hash6(const uint8_t* p) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 2, 4);
        return ((a * 2654435761u) ^ (b * 40503u)) >> (32 - 13);
    }
    static uint32_t hash2(const uint8_t* p) { return ((uint32_t(p[0]) << 4) ^ p[1]) & (kHash2Size - 1); }

    void insert(int pos) {
        uint32_t at = base + uint32_t(pos);
        if (filled - pos >= 2) head2[hash2(window + pos)] = at + 1;
        if (filled - pos >= 3) {
            uint32_t h = hash3(window + pos);
            prev3[at & kRingMask] = head3[h];
            head3[h] = at + 1;
        }
        if (filled - pos >= 6) {
            uint32_t h = hash6(window + pos);
            prev6[at & kRingMask] = head6[h];
            head6[h] = at + 1;
        }
    }

    // Walks one chain from cand, improving best / distance.
    void walk(const uint32_t* prev, int max_chain, uint32_t cand, uint32_t at, uint32_t lowest, const uint8_t* here, int limit, int min_length,
              int& best, uint32_t& distance) const {
        for (int chain = 0; chain < max_chain && cand != 0 && best < limit; ++chain) {
            uint32_t c = cand - 1;
            if (c < lowest || c >= at) break;
            const uint8_t* there = window + (c - base);
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                int len = 2;
                while (len < limit && there[len] == here[len]) ++len;
                if (len > best && len >= min_length) {
                    best = len;
                    distance = at - c;
                }
            }
            uint32_t next = prev[c & kRingMask];
            if (next == 0 || next - 1 >= c) break;  // a stale entry of an older round
            cand = next;
        }
    }

    // The longest match at pos (nearest first among equals); 0 when none.
    int longest_match(int pos, uint32_t& distance) const {
        int avail = filled - pos;
        if (avail < 2) return 0;
        int limit = avail < kMaxMatch ? avail : kMaxMatch;
        uint32_t at = base + uint32_t(pos);
        uint32_t lowest = at > dict_size ? at - dict_size : 0;
        if (lowest < base) lowest = base;
        const uint8_t* here = window + pos;
        int best = 0;
        if (avail >= 6) walk(prev6, kLongChain, head6[hash6(here)], at, lowest, here, limit, 6, best, distance);
        if (avail >= 3 && best < 6) walk(prev3, kShortChain, head3[hash3(here)], at, lowest, here, limit, 3, best, distance);
        if (best < 3) {
            uint32_t cand = head2[hash2(here)];
            if (cand != 0) {
                uint32_t c = cand - 1;
                if (c >= lowest && c < at && at - c <= 256) {
                    const uint8_t* there = window + (c - base);
                    if (there[0] == here[0] && there[1] == here[1]) {
                        best = 2;
                        distance = at - c;
                    }
                }
            }
        }
        return best;
    }

    // Bits a match costs against the literals it replaces, in ASCII mode where a short
    // literal code can make a match the worse choice.
    bool worth(int pos, int length, uint32_t distance) const {
        if (!ascii) return true;
        int symbol = kLengthSymbolOf[std::size_t(length)];
        int low = length == 2 ? 2 : dict_bits;
        int cost = 1 + kLengthCodes.codes[std::size_t(symbol)].length + kLengthExtra[std::size_t(symbol)] +
                   kDistanceCodes.codes[(distance - 1) >> low].length + low;
        int literals = 0;
        for (int i = 0; i < length && literals <= cost; ++i) literals += 1 + kLiteralCodes.codes[window[pos + i]].length;
        return cost < literals;
    }

    void run() {
        int pos = 0;
        uint32_t distance = 0;
        int length = 0;
        bool have = false;  // length/distance hold the match at pos
        while (fill(pos)) {
            if (!have) {
                length = longest_match(pos, distance);
                if (length >= 2 && !worth(pos, length, distance)) length = 0;
            }
            have = false;
            if (length < 2) {
                insert(pos);
                put_literal(window[pos]);
                ++pos;
                continue;
            }
            // One step of lazy evaluation: a longer match one byte on wins over this one.
            insert(pos);
            if (length < kMaxMatch && filled - pos > length) {
                uint32_t next_distance = 0;
                int next = longest_match(pos + 1, next_distance);
                if (next > length && worth(pos + 1, next, next_distance)) {
                    put_literal(window[pos]);
                    ++pos;
                    length = next;
                    distance = next_distance;
                    have = true;
                    continue;
                }
            }
            put_match(length, distance);
            for (int i = 1; i < length; ++i) insert(pos + i);
            pos += length;
        }
        put_match(kEndLength, 0);
        if (bit_count > 0) put(0, 8 - bit_count);
        flush_out();
    }
};

// ---- explode ----

constexpr int kInSize = 2048;
constexpr int kOutKeep = 4096;
constexpr int kOutFlush = 2 * kOutKeep;

struct ExplodeState {
    DclReadFn read;
    DclWriteFn write;
    void* param;
    uint8_t in[kInSize];
    int in_pos = 0, in_end = 0;
    bool input_done = false;
    uint64_t bit_buffer = 0;
    int bit_count = 0;
    int out_pos = 0, out_unwritten = 0;
    uint8_t out[kOutFlush + kMaxMatch + 2];

    // Tops the bit buffer up to at least 32 bits while input is left.
    void refill() {
        while (bit_count <= 56) {
            if (in_pos == in_end) {
                if (input_done) return;
                unsigned int want = kInSize;
                unsigned int got = read(reinterpret_cast<char*>(in), &want, param);
                if (got == 0 || got > want) {
                    input_done = true;
                    return;
                }
                in_pos = 0;
                in_end = int(got);
            }
            bit_buffer |= uint64_t(in[in_pos++]) << bit_count;
            bit_count += 8;
        }
    }
    bool bits(int n, uint32_t& value) {
        if (bit_count < n) refill();
        if (bit_count < n) return false;
        value = uint32_t(bit_buffer & ((uint64_t(1) << n) - 1));
        bit_buffer >>= n;
        bit_count -= n;
        return true;
    }
    template <std::size_t Size>
    bool decode(const std::array<Entry, Size>& table, uint32_t& symbol) {
        if (bit_count < 16) refill();
        const Entry& e = table[bit_buffer & (Size - 1)];
        if (e.length > bit_count) return false;
        symbol = e.symbol;
        bit_buffer >>= e.length;
        bit_count -= e.length;
        return true;
    }
    void flush(bool all) {
        if (out_pos > out_unwritten) {
            unsigned int n = unsigned(out_pos - out_unwritten);
            write(reinterpret_cast<char*>(out + out_unwritten), &n, param);
        }
        out_unwritten = out_pos;
        if (!all && out_pos >= kOutFlush) {
            std::memmove(out, out + out_pos - kOutKeep, kOutKeep);
            out_pos = out_unwritten = kOutKeep;
        }
    }

    unsigned int run() {
        uint32_t mode = 0, dict = 0;
        if (!bits(8, mode) || !bits(8, dict)) return DCL_BAD_DATA;
        if (mode > 1) return DCL_INVALID_MODE;
        if (dict < 4 || dict > 6) return DCL_INVALID_DICTSIZE;
        bool ascii = mode == 1;
        for (;;) {
            uint32_t flag = 0;
            if (!bits(1, flag)) return DCL_BAD_DATA;
            if (flag) {
                uint32_t symbol = 0, extra = 0;
                if (!decode(kLengthTable, symbol) || !bits(kLengthExtra[symbol], extra)) return DCL_BAD_DATA;
                int length = int(kLengthBase[symbol] + extra);
                if (length == kEndLength) break;
                int low = length == 2 ? 2 : int(dict);
                uint32_t high = 0, rest = 0;
                if (!decode(kDistanceTable, high) || !bits(low, rest)) return DCL_BAD_DATA;
                int distance = int((high << low) + rest + 1);
                if (distance > out_pos) return DCL_BAD_DATA;
                uint8_t* to = out + out_pos;
                const uint8_t* from = to - distance;
                if (distance >= length) {
                    std::memcpy(to, from, std::size_t(length));
                } else {
                    for (int i = 0; i < length; ++i) to[i] = from[i];
                }
                out_pos += length;
            } else {
                uint32_t byte = 0;
                if (ascii ? !decode(kLiteralTable, byte) : !bits(8, byte)) return DCL_BAD_DATA;
                out[out_pos++] = uint8_t(byte);
            }
            if (out_pos >= kOutFlush) flush(false);
        }
        flush(true);
        return DCL_NO_ERROR;
    }
};

// The explode state lives in the caller's work area, aligned within it.
static_assert(sizeof(ExplodeState) + alignof(ExplodeState) <= DCL_EXPLODE_WORK_SIZE);

}  // namespace

extern "C" unsigned int dcl_implode(DclReadFn read, DclWriteFn write, char* work_buf, void* param, unsigned int* type,
                                    unsigned int* dict_size) {
    if (!read || !write || !work_buf || !type || !dict_size) return DCL_ABORT;
    if (*type != DCL_BINARY && *type != DCL_ASCII) return DCL_INVALID_MODE;
    int bits = dictionary_bits(*dict_size);
    if (bits == 0) return DCL_INVALID_DICTSIZE;
    // The matcher's tables are larger than the work area the interface fixes.
    auto state = std::unique_ptr<ImplodeState>(new (std::nothrow) ImplodeState{});
    if (!state) return DCL_ABORT;
    state->read = read;
    state->write = write;
    state->param = param;
    state->ascii = *type == DCL_ASCII;
    state->dict_bits = bits;
    state->dict_size = *dict_size;
    state->put(*type, 8);
    state->put(unsigned(bits), 8);
    state->run();
    return DCL_NO_ERROR;
}

extern "C" unsigned int dcl_explode(DclReadFn read, DclWriteFn write, char* work_buf, void* param) {
    if (!read || !write || !work_buf) return DCL_ABORT;
    void* place = work_buf;
    std::size_t room = DCL_EXPLODE_WORK_SIZE;
    if (!std::align(alignof(ExplodeState), sizeof(ExplodeState), place, room)) return DCL_ABORT;
    auto* state = new (place) ExplodeState{};
    state->read = read;
    state->write = write;
    state->param = param;
    unsigned int result = state->run();
    state->~ExplodeState();
    return result;
}
