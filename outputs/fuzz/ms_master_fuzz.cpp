// MASTER and EMASTER from outside: the first user's open builds the lock files from them.
#include <vector>

#include "fuzz_folder.h"
#include "outputs/metastock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir_path = msfuzz::folder("master");
    msfuzz::clear(dir_path);
    // The remainder by size - 1 runs from 0 to size - 2, the whole body, so either file can come
    // out empty. With 12 bytes and a leading value of 25, 25 % 11 = 3: MASTER gets 3 bytes and
    // EMASTER the other 7.
    const std::size_t split = size > 2 ? (data[0] | (data[1] << 8)) % (size - 1) : 0;
    const uint8_t* rest = size > 2 ? data + 2 : data;
    const std::size_t rest_size = size > 2 ? size - 2 : 0;
    const std::size_t master_size = std::min(split, rest_size);
    msfuzz::put(dir_path / "MASTER", rest, master_size);
    msfuzz::put(dir_path / "EMASTER", rest + master_size, rest_size - master_size);
    MSDirectory* dir = ms_open_directory(msfuzz::text(dir_path), 800, "Fuzz", "user");
    if (dir) {
        std::vector<MSBar> bars;
        for (std::size_t i = 0; i < dir->securities.size() && i < 8; ++i) {
            MSSecurity* s = &dir->securities[i];
            ms_read_bars(dir, s, bars);
            MSBar bar;
            bar.time = 1104710400;
            // Written after the read, with only the bar's time set here; its other fields stay as
            // MSBar starts them.
            ms_write_bars(dir, s, &bar, 1);
        }
        ms_close_directory(dir);
    }
    return 0;
}
