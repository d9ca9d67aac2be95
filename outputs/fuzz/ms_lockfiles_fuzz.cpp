// ~MSFL.SEC, ~MSFL.LCK and ~MSFL.USR from outside: a later user attaches to them.
#include <cstring>
#include <vector>

#include "fuzz_folder.h"
#include "outputs/metastock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir_path = msfuzz::folder("lockfiles");
    msfuzz::clear(dir_path);
    MSSecurity s;
    std::strcpy(s.symbol, "AAA");
    s.field_mask = MS_MASK_DAILY;
    s.period = 'D';
    // A well-formed directory comes first, so that the input's bytes reach only the lock files
    // written over it below.
    if (!ms_create_directory(msfuzz::text(dir_path), 800, 1, &s)) return 0;
    // Three parts: two 16-bit lengths, then the bytes.
    std::size_t a = size > 4 ? (data[0] | (data[1] << 8)) : 0, b = size > 4 ? (data[2] | (data[3] << 8)) : 0;
    const uint8_t* rest = size > 4 ? data + 4 : data;
    // Four bytes or fewer leave no body after the lengths, so all three files are then written
    // empty.
    std::size_t rest_size = size > 4 ? size - 4 : 0;
    a = std::min(a, rest_size);
    // b is held to what a left over, so the three parts never run past the input: with 10 bytes of
    // body, a = 7 and b = 6, b becomes 3 and ~MSFL.USR gets none.
    b = std::min(b, rest_size - a);
    msfuzz::put(dir_path / "~MSFL.SEC", rest, a);
    msfuzz::put(dir_path / "~MSFL.LCK", rest + a, b);
    msfuzz::put(dir_path / "~MSFL.USR", rest + a + b, rest_size - a - b);
    msfuzz::put(dir_path / "~MSFL.INX", rest, 0);
    MSDirectory* dir = ms_open_directory(msfuzz::text(dir_path), 800, "Fuzz", "user");
    if (dir) {
        std::vector<MSBar> bars;
        // At most eight securities are used, which bounds the work of one input however many the
        // opened directory lists.
        for (std::size_t i = 0; i < dir->securities.size() && i < 8; ++i) {
            MSSecurity* sec = &dir->securities[i];
            ms_security_locked(dir, sec);
            ms_read_bars(dir, sec, bars);
            ms_cut_bars(dir, sec, 1104710400);
        }
        MSSecurity added;
        std::strcpy(added.symbol, "NEWONE");
        added.field_mask = MS_MASK_INTRADAY;
        ms_add_security(dir, &added);
        ms_close_directory(dir);
    }
    return 0;
}
