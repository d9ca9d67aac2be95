// A ZIP archive from outside: whatever it says, each member is unpacked into the scratch
// folder's output folder or nowhere, and never beyond the reader's caps.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "fuzz_scratch.h"
#include "fw/zip_reader.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fuzzscratch::Folder folder("fw-fuzz-zip");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = scratch();
    std::error_code ec;
    fs::remove_all(dir / "out", ec);
    fs::create_directories(dir / "out");
    {
        std::ofstream out(dir / "in.zip", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    fw::zip::Limits limits;
    limits.max_member = 1u << 20;
    fw::zip::ZipReader zip;
    if (zip.Open(dir / "in.zip", limits)) {
        for (const fw::zip::Member& m : zip.Members()) {
            zip.Extract(m, dir / "out");
            std::vector<uint8_t> bytes;
            if (zip.ExtractToMemory(m, bytes) && bytes.size() != m.size) std::abort();
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "in.zip" && name != "out") std::abort();
    }
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        if (!entry.is_regular_file() || fs::file_size(entry.path()) > limits.max_member) std::abort();
    return 0;
}
