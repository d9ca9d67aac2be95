// The loops that turn a data file's records into bars and bars into records: one loop per
// record layout, the fields' places as constants, several fields and bars converted at a
// time in vector registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outputs/metastock.h"

namespace msrecords {

// The instruction sets the decode loops are built for: SSE2, which every x86-64 processor
// has, and AVX2, taken where the processor has it. Both give the same bars, bit for bit.
enum class Width { Baseline, Wide };

// True when this processor runs the wide loops.
bool wide_supported();

// Decodes n records of the layout into n bars, with the widest loops this processor runs.
// The bars may lie over the records, as long as no bar ends past the start of the next
// record: a record is read whole before its bar is written.
void decode(const MSRecordLayout& layout, const uint8_t* records, std::size_t n, MSBar* out);
// The same with the loops of one width; Wide where the processor lacks it is Baseline.
void decode(const MSRecordLayout& layout, const uint8_t* records, std::size_t n, MSBar* out, Width width);

// Encodes bars into records of the layout, one buffer after another: each bar's date is
// worked out once per day, across the buffers of one write. The loops are the widest this
// processor runs, or those of the width given.
class Encoder {
public:
    explicit Encoder(const MSRecordLayout& layout, Width width = Width::Wide);
    // Every byte of the n records is written: they hold exactly the layout's fields.
    void encode(const MSBar* bars, std::size_t n, uint8_t* records);

    // The MBF date of a day, kept from the bar before.
    struct DayDate {
        int32_t day = -1;
        uint32_t date = 0;
    };
    using Loop = void (*)(const MSBar*, std::size_t, uint8_t*, DayDate&);

private:
    Loop loop_;
    DayDate days_;
};

}  // namespace msrecords
