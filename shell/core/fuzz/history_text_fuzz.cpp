// The history text of a downloaded archive: read into a bars table, every kept bar has a
// time at or after the load date and a volume that fits its field.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "components/memory_data.h"
#include "fuzz_scratch.h"
#include "shell/data_modules.h"
#include "shell/fast_download.h"

namespace {

const std::filesystem::path& scratch() {
    static const fuzzscratch::Folder folder("dorv-fuzz-history");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = scratch() / "data";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    comp::TQelMemoryData bars;
    bars.SetFieldDefs(shell::BarFields());
    bars.Open();
    const fw::DateTime load_date = 36000;
    const bool read = shell::ParseHistoryFile(bars, file, load_date, {}, 2003, 10000);
    if (bars.RecordCount() > 10001) std::abort();
    for (bars.First(); !bars.Eof(); bars.Next()) {
        if (bars.FieldByName("StaTS").AsDateTime() < load_date) std::abort();
        if (bars.FieldByName("Vol").AsString().size() > 10) std::abort();
    }
    // The run's own table reads the same text to the same bars (its volume has no text
    // size to pass, so it may read on where the text table stopped).
    shell::HistoryBars numbers;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool read_numbers = shell::ParseHistoryText(numbers, text, load_date, {}, 2003, 10000);
    if (read && !read_numbers) std::abort();
    if (read && numbers.RecordCount() != bars.RecordCount()) std::abort();
    int i = 0;
    for (bars.First(); read && !bars.Eof(); bars.Next(), ++i)
        if (bars.FieldByName("StaTS").AsDateTime() != numbers.Bars()[std::size_t(i)].time) std::abort();
    return 0;
}
