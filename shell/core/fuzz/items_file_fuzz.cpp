// The item list file IMASTER comes from a MetaStock folder that other programs and
// users also write: each input is read as a folder's list, merged into the options
// table, written back and read again.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "shell/data_modules.h"
#include "shell/items_file.h"

namespace {

const std::string& folder() {
    static const std::string text = [] {
        auto p = std::filesystem::temp_directory_path() / ("dorv-fuzz-items-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(p);
        return (p / "").string();
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(shell::ItemsFilePath(folder()), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    shell::TDm dm;
    if (shell::ReadItemsFile(folder(), dm.TblOptionsDir) != shell::ItemsFileRead::Read) return 0;
    dm.TblOptionsDir.SortOnFields("Name", false, false);
    shell::WriteItemsFile(folder(), dm.TblOptionsDir);
    shell::TDm again;
    shell::ReadItemsFile(folder(), again.TblOptionsDir);
    if (again.TblOptionsDir.RecordCount() != dm.TblOptionsDir.RecordCount()) __builtin_trap();
    return 0;
}
