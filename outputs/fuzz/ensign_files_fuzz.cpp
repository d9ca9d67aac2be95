// Files from outside the program: the input becomes an Ensign data file that a block is
// appended to (under a record limit from its first byte), Ensign's two symbol files that a
// symbol is registered in, and GlobalServer's symbol filter file that the exchange's record
// is added to.
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "outputs/ensign.h"
#include "outputs/omega.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& dir = msfuzz::folder("ensign");
    msfuzz::clear(dir);
    const int limit = data[0] * 4;
    ++data;
    --size;

    const auto file = dir / "tick.5";
    msfuzz::put(file, data, size);
    if (auto ensign = outputs::EnsignFile::Open(msfuzz::text(file))) {
        std::vector<outputs::EnsignRecord> block;
        for (int i = 0; i < 3; ++i) {
            outputs::EnsignRecord r;
            r.date = 1050304;
            r.time = 1000 + i;
            r.close = float(i);
            block.push_back(r);
        }
        outputs::AppendEnsignRecords(*ensign, block, limit);
    }

    msfuzz::put(dir / "future.qot", data, size);
    msfuzz::put(dir / "symbols.dat", data, size);
    outputs::RegisterEnsignSymbol(msfuzz::text(dir), "EURUSD", 1, 4);
    outputs::RegisterEnsignSymbol(msfuzz::text(dir), "eurusd", 1, 2);

    const auto filter = dir / "symfilt.dat";
    msfuzz::put(filter, data, size);
    outputs::AddExchangeToSymbolFilter(msfuzz::text(filter));
    outputs::AddExchangeToSymbolFilter(msfuzz::text(filter));
    return 0;
}
