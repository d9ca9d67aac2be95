// A data file from outside, read, cut, appended to and compacted under the field mask of
// the input's first byte.
#include <cstring>
#include <vector>

#include "fuzz_folder.h"
#include "outputs/metastock.h"

// The first byte becomes the field mask and the rest the data file, so an input can pair any mask
// with any bytes. An empty input has no mask and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& dir_path = msfuzz::folder("data");
    msfuzz::clear(dir_path);
    MSSecurity s;
    std::strcpy(s.symbol, "AAA");
    s.field_mask = data[0];
    s.period = 'I';
    s.interval = 1;
    if (!ms_create_directory(msfuzz::text(dir_path), 800, 1, &s)) return 0;
    msfuzz::put(dir_path / "F1.DAT", data + 1, size - 1);
    MSDirectory* dir = ms_open_directory(msfuzz::text(dir_path), 800, "Fuzz", "user");
    if (!dir) return 0;
    MSSecurity* sec = ms_find_security(dir, "AAA");
    if (sec) {
        std::vector<MSBar> bars;
        int n = ms_read_bars(dir, sec, bars);
        // Two bars are the least that get cut, at the middle one's time: with five bars that is
        // bars[2].
        if (n > 1) ms_cut_bars(dir, sec, bars[std::size_t(n) / 2].time);
        std::vector<MSBar> more(3);
        for (int i = 0; i < 3; ++i) more[std::size_t(i)].time = 1104710400 + 60 * i;
        ms_write_bars(dir, sec, more.data(), 3);
        // Read once more, so that the file is parsed again after the cut and the append.
        ms_read_bars(dir, sec, bars);
    }
    ms_close_directory(dir);
    return 0;
}
