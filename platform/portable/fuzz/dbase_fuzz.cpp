// dBase tables and their memo files come from disk, where other programs, crashes and
// full disks leave what they leave. Each input is a table file and a memo file (the
// first two bytes give the table file's length, little-endian); the pair is checked,
// every record and memo read, and a sound table gets a record and a memo appended (and
// some are packed), after which it must still read back.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "fw/dbase.h"

namespace {

const fuzzscratch::Folder& scratch() {
    static const fuzzscratch::Folder folder("dorv-fuzz-dbase");
    return folder;
}

void spill(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t table_size = std::min<std::size_t>(size - 2, std::size_t(data[0] | data[1] << 8));
    const std::string path = (scratch().path() / "t.dbf").string();
    spill(path, data + 2, table_size);
    spill(fw::dbase::Table::MemoPath(path), data + 2 + table_size, size - 2 - table_size);
    if (!fw::dbase::CheckTable(path).empty()) return 0;
    try {
        auto table = fw::dbase::Table::Open(path, fw::dbase::OpenMode::Exclusive);
        const std::uint32_t before = table->RecordCount();
        std::vector<std::string> values(table->Fields().size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = table->Fields()[i].type == 'M' ? "memo" : table->Fields()[i].type == 'C' ? "t" : "";
        const std::uint32_t added = table->Append(values);
        if (before > 0) table->SetDeleted(1, true);
        // Packing writes to the disk for real (its flush is slow): one input in eight.
        if (size % 8 == 0) {
            table->Pack();
            if (table->RecordCount() > added) __builtin_trap();
        }
    } catch (const fw::dbase::DbaseError&) {
        // A full table or a value a strange field refuses; nothing to check.
    }
    if (!fw::dbase::CheckTable(path).empty()) __builtin_trap();
    return 0;
}
