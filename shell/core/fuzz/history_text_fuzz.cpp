// The history text of a downloaded archive: read into a bars table, every kept bar has a
// time at or after the load date and a volume that fits its field.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    shell::ParseHistoryFile(bars, file, load_date, {}, 2003, 10000);
    if (bars.RecordCount() > 10001) std::abort();
    for (bars.First(); !bars.Eof(); bars.Next()) {
        if (bars.FieldByName("StaTS").AsDateTime() < load_date) std::abort();
        if (bars.FieldByName("Vol").AsString().size() > 10) std::abort();
    }
    return 0;
}
