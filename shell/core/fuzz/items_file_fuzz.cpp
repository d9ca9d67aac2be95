// The item list file IMASTER comes from a MetaStock folder that other programs and
// users also write: each input is read as a folder's list, merged into the options
// table, written back and read again.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "shell/data_modules.h"
#include "shell/items_file.h"

namespace {

const std::string& folder() {
    static const fuzzscratch::Folder scratch("dorv-fuzz-items");
    static const std::string text = (scratch.path() / "").string();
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
