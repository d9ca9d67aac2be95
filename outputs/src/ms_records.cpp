#include "ms_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ms_number.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MS_WIDE_LOOPS 1
// The wide loops and their helpers only: the rest of the library stays within SSE2.
#define MS_WIDE [[gnu::target("avx2")]]
#else
#define MS_WIDE_LOOPS 0
#endif

namespace {

static_assert(std::is_trivially_copyable_v<MSBar>);

// The fields of one record layout and the word each stands at, as constants, in the order
// of ms_record_layout: date, time, open, high, low, close, volume, open interest (date,
// close and volume come together). Key: bit 0 dated, 1 time, 2 open, 3 high, 4 low, 5 open interest.
template <unsigned Key>
struct Fields {
    static constexpr bool dated = Key & 1, time = Key & 2, open = Key & 4, high = Key & 8, low = Key & 16,
                          interest = Key & 32;
    static constexpr int date_at = 0;
    static constexpr int time_at = date_at + dated;
    static constexpr int open_at = time_at + time;
    static constexpr int high_at = open_at + open;
    static constexpr int low_at = high_at + high;
    static constexpr int close_at = low_at + low;
    static constexpr int volume_at = close_at + dated;
    static constexpr int interest_at = volume_at + dated;
    static constexpr int words = interest_at + interest;
    // Open, high, low and close in a row: one load or store takes the four prices.
    static constexpr bool all_prices = dated && open && high && low;
};

constexpr unsigned kLayoutKeys = 64;

// The loop of each layout key, as pick gives it: pick.operator()<Key>() for every key.
template <typename Loop, typename Pick, std::size_t... Keys>
constexpr std::array<Loop, kLayoutKeys> loop_table(Pick pick, std::index_sequence<Keys...>) {
    return {pick.template operator()<unsigned(Keys)>()...};
}
template <typename Loop, typename Pick>
constexpr std::array<Loop, kLayoutKeys> loop_table(Pick pick) {
    return loop_table<Loop>(pick, std::make_index_sequence<kLayoutKeys>());
}

unsigned layout_key(const MSRecordLayout& layout) {
    return (layout.offset[MS_DATE] >= 0 ? 1u : 0u) | (layout.offset[MS_TIME] >= 0 ? 2u : 0u) |
           (layout.offset[MS_OPEN] >= 0 ? 4u : 0u) | (layout.offset[MS_HIGH] >= 0 ? 8u : 0u) |
           (layout.offset[MS_LOW] >= 0 ? 16u : 0u) | (layout.offset[MS_OPEN_INTEREST] >= 0 ? 32u : 0u);
}

// A record's word; an absent field reads as the word 0, which is the value 0.
[[gnu::always_inline]] inline uint32_t word_of(const uint8_t* record, bool present, int at) {
    return present ? msnumber::load32(record + 4 * at) : 0u;
}

// A bar's time from its date field alone, as ms_mbf_to_time gives it for records without
// a time field. Bars of one day share their date, so its seconds are worked out once per day.
class DayTimes {
public:
    DayTimes() { enter(0); }

    [[gnu::always_inline]] int32_t of(uint32_t date) {
        if (date != date_) [[unlikely]]
            enter(date);
        return seconds_;
    }

private:
    [[gnu::noinline]] void enter(uint32_t date) {
        date_ = date;
        seconds_ = ms_mbf_to_time(date, 0);
    }

    uint32_t date_ = 0;
    int32_t seconds_ = 0;
};

// A bar's time from its date and time fields, as ms_mbf_to_time gives it. Bars of one day
// share their date, so the date's seconds are worked out once per day; the times of a day
// come again day after day, so each time field's seconds are kept in a table.
class BarTimes {
public:
    BarTimes() { enter(0); }

    // On a quick day the time is the day's seconds plus the field's offset, which the
    // table keeps or quick_offset works out; other days and fields take the slow way.
    [[gnu::always_inline]] int32_t of(uint32_t date, uint32_t time) {
        if (uint64_t(date) == quick_date_) [[likely]] {
            TimeEntry& entry = times_[slot(time)];
            if (entry.field == time) [[likely]]
                return seconds_ + entry.offset;
            if (quick_field(time)) {
                entry = {time, quick_offset(time)};
                return seconds_ + entry.offset;
            }
        }
        return of_slowly(date, time);
    }

private:
    // 4096 entries: with this index the whole minutes of a day mostly get one each.
    static constexpr int kTimeBits = 12;
    // A quick day's seconds plus any offset the table keeps (0 to this) stay within an
    // int32, clear of the limits ms_mbf_to_time holds its sum to.
    static constexpr int32_t kKeptOffset = 1 << 24;
    // Above every date word: no day is quick.
    static constexpr uint64_t kNoQuickDate = uint64_t(1) << 32;
    // Fields of positive numbers below 2^24 have MBF exponents up to this.
    static constexpr uint32_t kLastQuickExponent = 152;

    // A time field and what it adds; the zeroed entry is right for the field 0.
    struct TimeEntry {
        uint32_t field = 0;
        int32_t offset = 0;
    };

    static std::size_t slot(uint32_t time) { return (std::rotl(time, 8) * 0x9E3779B1u) >> (32 - kTimeBits); }

    // A positive number below 2^24 (every time a day has): exponent and sign within bounds.
    static bool quick_field(uint32_t time) {
        const uint32_t head = time >> 23;
        return head <= 2 * kLastQuickExponent && (head & 1) == 0;
    }

    // What msnumber::mbf_time_offset gives for a quick field, in integers: the field's
    // integer part is its fraction with the leading one, shifted by what its exponent lacks
    // of 23 (MBF exponent 129 is 2^0, and below it the part is 0); HHMM is that part / 100,
    // and the seconds are 3600 * (HHMM / 100) + 60 * (HHMM % 100). At most 1677 hours and
    // 99 minutes, well within kKeptOffset.
    static int32_t quick_offset(uint32_t time) {
        const uint32_t shift = std::min(kLastQuickExponent - (time >> 24), 31u);
        const uint32_t whole = ((time & 0x7FFFFFu) | 0x800000u) >> shift;
        const uint32_t hhmm = uint32_t((uint64_t(whole) * 0x51EB851Fu) >> 37);   // whole / 100
        const uint32_t hours = uint32_t((uint64_t(whole) * 0xD1B71759u) >> 45);  // whole / 10000
        return int32_t(60 * hhmm - 2400 * hours);
    }

    [[gnu::noinline]] void enter(uint32_t date) {
        date_ = date;
        seconds_ = ms_mbf_to_time(date, 0);
        const bool quick = seconds_ != INT32_MIN && seconds_ <= INT32_MAX - kKeptOffset;
        quick_date_ = quick ? date : kNoQuickDate;
    }

    [[gnu::noinline]] int32_t of_slowly(uint32_t date, uint32_t time) {
        if (date != date_) enter(date);
        // A day already at a limit of the calendar's range goes through the calendar.
        if (seconds_ == INT32_MAX || seconds_ == INT32_MIN) return ms_mbf_to_time(date, time);
        // The same sum as ms_mbf_to_time, with the date's part reused.
        const int64_t offset = msnumber::mbf_time_offset(time);
        if (offset >= 0 && offset <= kKeptOffset) times_[slot(time)] = {time, int32_t(offset)};
        const int64_t whole = int64_t(seconds_) + offset;
        return whole > INT32_MAX ? INT32_MAX : whole < INT32_MIN ? INT32_MIN : int32_t(whole);
    }

    uint32_t date_ = 0;
    int32_t seconds_ = 0;
    uint64_t quick_date_ = kNoQuickDate;
    std::array<TimeEntry, std::size_t(1) << kTimeBits> times_{};
};

// The times of a layout's records: only records with a time field need the table.
template <unsigned Key>
using TimesOf = std::conditional_t<Fields<Key>::time, BarTimes, DayTimes>;

template <unsigned Key>
[[gnu::always_inline]] inline int32_t time_of(const uint8_t* record, TimesOf<Key>& times) {
    using F = Fields<Key>;
    if constexpr (F::time)
        return times.of(word_of(record, F::dated, F::date_at), word_of(record, true, F::time_at));
    else
        return times.of(word_of(record, F::dated, F::date_at));
}

unsigned char* prices_of(MSBar& bar) { return reinterpret_cast<unsigned char*>(&bar) + offsetof(MSBar, open); }
unsigned char* others_of(MSBar& bar) { return reinterpret_cast<unsigned char*>(&bar) + offsetof(MSBar, volume); }

// The four prices of a bar, open to close, lie side by side, as do volume and open interest.
static_assert(offsetof(MSBar, high) == offsetof(MSBar, open) + 8 &&
              offsetof(MSBar, low) == offsetof(MSBar, open) + 16 && offsetof(MSBar, close) == offsetof(MSBar, open) + 24 &&
              offsetof(MSBar, open_interest) == offsetof(MSBar, volume) + 8);

// ---- Baseline decode (SSE2) ----

// MBF words as the doubles they stand for, converted in registers.
[[gnu::always_inline]] inline msnumber::DoublePair doubles_of(msnumber::Words4 words) {
    return msnumber::to_doubles(std::bit_cast<msnumber::Floats4>(msnumber::mbf_to_ieee_bits(words)));
}

[[gnu::always_inline]] inline void store_prices(MSBar& bar, msnumber::Words4 prices) {
    const msnumber::DoublePair values = doubles_of(prices);
    std::memcpy(prices_of(bar), &values.low, 16);
    std::memcpy(prices_of(bar) + 16, &values.high, 16);
}

// Volume and open interest of two bars: the first's in the low lanes.
[[gnu::always_inline]] inline void store_others(MSBar& first, MSBar& second, msnumber::Words4 others) {
    const msnumber::DoublePair values = doubles_of(others);
    std::memcpy(others_of(first), &values.low, 16);
    std::memcpy(others_of(second), &values.high, 16);
}

// Records go in pairs, so that both records' volume and open interest convert in one
// step. Each pair's words are all loaded before its bars are stored.
template <unsigned Key>
void decode_records(const uint8_t* records, std::size_t n, MSBar* out, TimesOf<Key>& times) {
    using F = Fields<Key>;
    constexpr std::size_t kRecord = 4 * F::words;
    auto prices_words = [](const uint8_t* record) -> msnumber::Words4 {
        if constexpr (F::all_prices) {
            msnumber::Words4 words;
            std::memcpy(&words, record + 4 * F::open_at, sizeof words);
            return words;
        } else {
            return msnumber::Words4{word_of(record, F::open, F::open_at), word_of(record, F::high, F::high_at),
                                    word_of(record, F::low, F::low_at), word_of(record, F::dated, F::close_at)};
        }
    };
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2, records += 2 * kRecord) {
        const uint8_t* second = records + kRecord;
        const int32_t time0 = time_of<Key>(records, times), time1 = time_of<Key>(second, times);
        const msnumber::Words4 prices0 = prices_words(records), prices1 = prices_words(second);
        const msnumber::Words4 others = {
            word_of(records, F::dated, F::volume_at), word_of(records, F::interest, F::interest_at),
            word_of(second, F::dated, F::volume_at), word_of(second, F::interest, F::interest_at)};
        out[i].time = time0;
        out[i + 1].time = time1;
        store_prices(out[i], prices0);
        store_prices(out[i + 1], prices1);
        store_others(out[i], out[i + 1], others);
    }
    if (i < n) {
        const int32_t time = time_of<Key>(records, times);
        const msnumber::Words4 prices = prices_words(records);
        const msnumber::Words4 others = {word_of(records, F::dated, F::volume_at),
                                         word_of(records, F::interest, F::interest_at), 0, 0};
        MSBar unused;
        out[i].time = time;
        store_prices(out[i], prices);
        store_others(out[i], unused, others);
    }
}

template <unsigned Key>
void decode_baseline(const uint8_t* records, std::size_t n, MSBar* out) {
    TimesOf<Key> times;
    decode_records<Key>(records, n, out, times);
}

using DecodeLoop = void (*)(const uint8_t*, std::size_t, MSBar*);

constexpr auto kBaselineLoops = loop_table<DecodeLoop>([]<unsigned Key>() { return &decode_baseline<Key>; });

// ---- Wide decode (AVX2) ----

#if MS_WIDE_LOOPS

// MBF words to IEEE bits, eight at a time, as msnumber::mbf_to_ieee_bits does four. The
// byte that holds the sign is copied over the exponent's byte, which puts the sign at
// bit 31 and the fraction in place in one step; the exponent, moved down a bit and
// less 2, goes over the rest of that byte.
MS_WIDE [[gnu::always_inline]] inline __m256i ieee_bits_of(__m256i mbf) {
    const __m256i sign_byte_up = _mm256_setr_epi8(0, 1, 2, 2, 4, 5, 6, 6, 8, 9, 10, 10, 12, 13, 14, 14,  //
                                                  0, 1, 2, 2, 4, 5, 6, 6, 8, 9, 10, 10, 12, 13, 14, 14);
    const __m256i sign_up = _mm256_shuffle_epi8(mbf, sign_byte_up);
    const __m256i exponent = _mm256_and_si256(_mm256_srli_epi32(mbf, 1), _mm256_set1_epi32(0x7F800000));
    const __m256i bits = _mm256_or_si256(_mm256_and_si256(sign_up, _mm256_set1_epi32(int(0x807FFFFFu))),
                                         _mm256_sub_epi32(exponent, _mm256_set1_epi32(0x01000000)));
    // MBF exponents 0 and 1 read as zero.
    return _mm256_and_si256(bits, _mm256_cmpgt_epi32(exponent, _mm256_set1_epi32(0x00800000)));
}

MS_WIDE [[gnu::always_inline]] inline __m128i load_words4(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A record's volume in the low word, its open interest in the next.
template <unsigned Key>
MS_WIDE [[gnu::always_inline]] inline __m128i other_words_of(const uint8_t* record) {
    using F = Fields<Key>;
    static_assert(!F::interest || F::interest_at == F::volume_at + 1);
    if constexpr (F::interest)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + 4 * F::volume_at));
    else
        return _mm_cvtsi32_si128(int(msnumber::load32(record + 4 * F::volume_at)));
}

// A bar's four prices from four singles.
MS_WIDE [[gnu::always_inline]] inline void put_prices(MSBar& bar, __m128 singles) {
    _mm256_storeu_pd(reinterpret_cast<double*>(prices_of(bar)), _mm256_cvtps_pd(singles));
}

// Volume and open interest of two bars from four singles: the first's in the low lanes.
MS_WIDE [[gnu::always_inline]] inline void put_others(MSBar& first, MSBar& second, __m128 singles) {
    const __m256d values = _mm256_cvtps_pd(singles);
    _mm_storeu_pd(reinterpret_cast<double*>(others_of(first)), _mm256_castpd256_pd128(values));
    _mm_storeu_pd(reinterpret_cast<double*>(others_of(second)), _mm256_extractf128_pd(values, 1));
}

// Four records at a time: the prices of two records fill one register, the volumes and
// open interests of four another. All four records are read before their bars are written.
// The records past the last whole group go through the baseline loop.
template <unsigned Key>
MS_WIDE void decode_wide(const uint8_t* records, std::size_t n, MSBar* out) {
    using F = Fields<Key>;
    static_assert(F::all_prices);
    constexpr std::size_t kRecord = 4 * F::words;
    constexpr std::size_t kPrices = 4 * F::open_at;
    TimesOf<Key> times;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, records += 4 * kRecord) {
        const uint8_t* r1 = records + kRecord;
        const uint8_t* r2 = r1 + kRecord;
        const uint8_t* r3 = r2 + kRecord;
        const int32_t time0 = time_of<Key>(records, times), time1 = time_of<Key>(r1, times),
                      time2 = time_of<Key>(r2, times), time3 = time_of<Key>(r3, times);
        const __m256i prices01 = _mm256_inserti128_si256(_mm256_castsi128_si256(load_words4(records + kPrices)),
                                                         load_words4(r1 + kPrices), 1);
        const __m256i prices23 =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load_words4(r2 + kPrices)), load_words4(r3 + kPrices), 1);
        const __m256i others = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(other_words_of<Key>(records), other_words_of<Key>(r1))),
            _mm_unpacklo_epi64(other_words_of<Key>(r2), other_words_of<Key>(r3)), 1);

        const __m256 prices = _mm256_castsi256_ps(ieee_bits_of(prices01));
        const __m256 more_prices = _mm256_castsi256_ps(ieee_bits_of(prices23));
        const __m256 other_singles = _mm256_castsi256_ps(ieee_bits_of(others));
        out[i].time = time0;
        out[i + 1].time = time1;
        out[i + 2].time = time2;
        out[i + 3].time = time3;
        put_prices(out[i], _mm256_castps256_ps128(prices));
        put_prices(out[i + 1], _mm256_extractf128_ps(prices, 1));
        put_prices(out[i + 2], _mm256_castps256_ps128(more_prices));
        put_prices(out[i + 3], _mm256_extractf128_ps(more_prices, 1));
        put_others(out[i], out[i + 1], _mm256_castps256_ps128(other_singles));
        put_others(out[i + 2], out[i + 3], _mm256_extractf128_ps(other_singles, 1));
    }
    decode_records<Key>(records, n - i, out + i, times);
}

// The layouts with every price have wide loops; the others take the baseline's.
constexpr auto kWideLoops = loop_table<DecodeLoop>([]<unsigned Key>() -> DecodeLoop {
    if constexpr (Fields<Key>::all_prices)
        return &decode_wide<Key>;
    else
        return &decode_baseline<Key>;
});

#endif

// ---- Encode ----

// The MBF time field of each whole minute of a day, as ms_time_mbf_time gives it.
constexpr std::array<uint32_t, 1440> minute_times() {
    std::array<uint32_t, 1440> words{};
    for (int minute = 0; minute < 1440; ++minute)
        words[std::size_t(minute)] = msnumber::ieee_to_mbf(msnumber::float_time(minute / 60, minute % 60, 0));
    return words;
}
constexpr std::array<uint32_t, 1440> kMinuteTimes = minute_times();

using DayDate = msrecords::Encoder::DayDate;

[[gnu::always_inline]] inline uint32_t date_of(int32_t day, DayDate& days) {
    if (day != days.day) {
        days.day = day;
        days.date = ms_time_mbf_date(day * 86400);
    }
    return days.date;
}

// A bar's prices as MBF words, converted in registers (a single's bits never pass
// through memory, which would stall the vector loads behind the scalar stores).
[[gnu::always_inline]] inline msnumber::Words4 price_words(const MSBar& bar) {
    msnumber::Doubles4 prices;
    std::memcpy(&prices, reinterpret_cast<const unsigned char*>(&bar) + offsetof(MSBar, open), sizeof prices);
    return msnumber::ieee_to_mbf(std::bit_cast<msnumber::Words4>(__builtin_convertvector(prices, msnumber::Floats4)));
}

// Volume and open interest of two bars as MBF words: first's, then second's.
[[gnu::always_inline]] inline msnumber::Words4 other_words(const MSBar& first, const MSBar& second) {
    const msnumber::Doubles2 volumes = msnumber::trunc_pair(msnumber::Doubles2{first.volume, second.volume});
    const msnumber::Doubles4 others = {volumes[0], first.open_interest, volumes[1], second.open_interest};
    return msnumber::ieee_to_mbf(std::bit_cast<msnumber::Words4>(__builtin_convertvector(others, msnumber::Floats4)));
}

// The date and time fields of a bar's record.
template <unsigned Key>
[[gnu::always_inline]] inline void put_date_and_time(const MSBar& bar, uint8_t* record, DayDate& days) {
    using F = Fields<Key>;
    // As ms_time_to_tm: a time before 1970 is stored as 1970's first second.
    const int32_t time = bar.time < 0 ? 0 : bar.time;
    const int32_t day = time / 86400;
    const int32_t second_of_day = time - day * 86400;
    if constexpr (F::dated) msnumber::store32(record + 4 * F::date_at, date_of(day, days));
    if constexpr (F::time) {
        const int32_t minute_of_day = second_of_day / 60;
        const int32_t second = second_of_day - minute_of_day * 60;
        msnumber::store32(record + 4 * F::time_at,
                          second == 0 ? kMinuteTimes[std::size_t(minute_of_day)]
                                      : msnumber::ieee_to_mbf(
                                            msnumber::float_time(minute_of_day / 60, minute_of_day % 60, second)));
    }
}

// One record from the bar's MBF words: prices and, from lane at of others, its volume and
// open interest. Every byte of the record is written: it holds exactly the layout's fields.
template <unsigned Key>
[[gnu::always_inline]] inline void encode_record(const MSBar& bar, msnumber::Words4 prices, msnumber::Words4 others,
                                                 int at, uint8_t* record, DayDate& days) {
    using F = Fields<Key>;
    auto put = [&](bool present, int word, uint32_t mbf) {
        if (present) msnumber::store32(record + 4 * word, mbf);
    };
    put_date_and_time<Key>(bar, record, days);
    if constexpr (F::all_prices) {
        std::memcpy(record + 4 * F::open_at, &prices, sizeof prices);
    } else {
        put(F::open, F::open_at, prices[0]);
        put(F::high, F::high_at, prices[1]);
        put(F::low, F::low_at, prices[2]);
        put(F::dated, F::close_at, prices[3]);
    }
    put(F::dated, F::volume_at, others[at]);
    put(F::interest, F::interest_at, others[at + 1]);
}

// Bars go in pairs, so that both bars' volume and open interest convert in one step.
template <unsigned Key>
void encode_records(const MSBar* bars, std::size_t n, uint8_t* records, DayDate& days) {
    constexpr std::size_t kRecord = 4 * Fields<Key>::words;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2, records += 2 * kRecord) {
        const msnumber::Words4 others = other_words(bars[i], bars[i + 1]);
        encode_record<Key>(bars[i], price_words(bars[i]), others, 0, records, days);
        encode_record<Key>(bars[i + 1], price_words(bars[i + 1]), others, 2, records + kRecord, days);
    }
    if (i < n) encode_record<Key>(bars[i], price_words(bars[i]), other_words(bars[i], bars[i]), 0, records, days);
}

constexpr auto kEncodeLoops = loop_table<msrecords::Encoder::Loop>([]<unsigned Key>() { return &encode_records<Key>; });

#if MS_WIDE_LOOPS

// IEEE bits to MBF words, eight at a time, as msnumber::ieee_to_mbf does four.
MS_WIDE [[gnu::always_inline]] inline __m256i mbf_words_of(__m256i bits) {
    const __m256i exponent = _mm256_and_si256(_mm256_slli_epi32(bits, 1), _mm256_set1_epi32(int(0xFF000000u)));
    const __m256i mbf = _mm256_or_si256(
        _mm256_or_si256(_mm256_add_epi32(exponent, _mm256_set1_epi32(0x02000000)),
                        _mm256_and_si256(_mm256_srli_epi32(bits, 8), _mm256_set1_epi32(0x800000))),
        _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)));
    // IEEE's top two exponents give the largest MBF magnitude: every bit but the sign's.
    const __m256i top = _mm256_cmpgt_epi32(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF)),
                                           _mm256_set1_epi32(0x7EFFFFFF));
    const __m256i zero = _mm256_cmpeq_epi32(bits, _mm256_setzero_si256());
    return _mm256_andnot_si256(zero, _mm256_or_si256(mbf, _mm256_and_si256(top, _mm256_set1_epi32(int(0xFF7FFFFFu)))));
}

// Singles of a bar's four prices.
MS_WIDE [[gnu::always_inline]] inline __m128 price_singles(const MSBar& bar) {
    return _mm256_cvtpd_ps(_mm256_loadu_pd(reinterpret_cast<const double*>(
        reinterpret_cast<const unsigned char*>(&bar) + offsetof(MSBar, open))));
}

// Volumes cut to their integer parts and open interests of two bars, as singles: the
// first's in the low lanes. Rounding towards zero is std::trunc for every double.
MS_WIDE [[gnu::always_inline]] inline __m128 other_singles(const MSBar& first, const MSBar& second) {
    const __m256d both = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&first.volume)),
                                              _mm_loadu_pd(&second.volume), 1);
    const __m256d cut = _mm256_round_pd(both, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm256_cvtpd_ps(_mm256_blend_pd(both, cut, 0b0101));
}

// A record's volume and open interest from the low two words of four.
template <unsigned Key>
MS_WIDE [[gnu::always_inline]] inline void put_other_words(uint8_t* record, __m128i words) {
    using F = Fields<Key>;
    static_assert(!F::interest || F::interest_at == F::volume_at + 1);
    if constexpr (F::interest)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(record + 4 * F::volume_at), words);
    else
        msnumber::store32(record + 4 * F::volume_at, uint32_t(_mm_cvtsi128_si32(words)));
}

// Four bars at a time: the prices of two bars fill one register, the volumes and open
// interests of four another; dates and times go as in the baseline loop. The bars past the
// last whole group go through the baseline loop.
template <unsigned Key>
MS_WIDE void encode_wide(const MSBar* bars, std::size_t n, uint8_t* records, DayDate& days) {
    using F = Fields<Key>;
    static_assert(F::all_prices);
    constexpr std::size_t kRecord = 4 * F::words;
    constexpr std::size_t kPrices = 4 * F::open_at;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, records += 4 * kRecord) {
        const MSBar* four = bars + i;
        const __m256i prices01 = mbf_words_of(
            _mm256_castps_si256(_mm256_set_m128(price_singles(four[1]), price_singles(four[0]))));
        const __m256i prices23 = mbf_words_of(
            _mm256_castps_si256(_mm256_set_m128(price_singles(four[3]), price_singles(four[2]))));
        const __m256i others = mbf_words_of(_mm256_castps_si256(
            _mm256_set_m128(other_singles(four[2], four[3]), other_singles(four[0], four[1]))));
        uint8_t* r1 = records + kRecord;
        uint8_t* r2 = r1 + kRecord;
        uint8_t* r3 = r2 + kRecord;
        put_date_and_time<Key>(four[0], records, days);
        put_date_and_time<Key>(four[1], r1, days);
        put_date_and_time<Key>(four[2], r2, days);
        put_date_and_time<Key>(four[3], r3, days);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(records + kPrices), _mm256_castsi256_si128(prices01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r1 + kPrices), _mm256_extracti128_si256(prices01, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r2 + kPrices), _mm256_castsi256_si128(prices23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r3 + kPrices), _mm256_extracti128_si256(prices23, 1));
        const __m128i others01 = _mm256_castsi256_si128(others);
        const __m128i others23 = _mm256_extracti128_si256(others, 1);
        put_other_words<Key>(records, others01);
        put_other_words<Key>(r1, _mm_unpackhi_epi64(others01, others01));
        put_other_words<Key>(r2, others23);
        put_other_words<Key>(r3, _mm_unpackhi_epi64(others23, others23));
    }
    encode_records<Key>(bars + i, n - i, records, days);
}

constexpr auto kWideEncodeLoops = loop_table<msrecords::Encoder::Loop>([]<unsigned Key>() -> msrecords::Encoder::Loop {
    if constexpr (Fields<Key>::all_prices)
        return &encode_wide<Key>;
    else
        return &encode_records<Key>;
});

#endif

}  // namespace

namespace msrecords {

bool wide_supported() {
#if MS_WIDE_LOOPS
    // Also false where the system does not keep the wide registers across switches.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

void decode(const MSRecordLayout& layout, const uint8_t* records, std::size_t n, MSBar* out, Width width) {
#if MS_WIDE_LOOPS
    if (width == Width::Wide && wide_supported()) {
        kWideLoops[layout_key(layout)](records, n, out);
        return;
    }
#else
    (void)width;
#endif
    kBaselineLoops[layout_key(layout)](records, n, out);
}

void decode(const MSRecordLayout& layout, const uint8_t* records, std::size_t n, MSBar* out) {
    decode(layout, records, n, out, Width::Wide);
}

Encoder::Encoder(const MSRecordLayout& layout, Width width) : loop_(kEncodeLoops[layout_key(layout)]) {
#if MS_WIDE_LOOPS
    if (width == Width::Wide && wide_supported()) loop_ = kWideEncodeLoops[layout_key(layout)];
#else
    (void)width;
#endif
}

void Encoder::encode(const MSBar* bars, std::size_t n, uint8_t* records) { loop_(bars, n, records, days_); }

}  // namespace msrecords
