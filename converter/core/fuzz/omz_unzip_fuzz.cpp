// An Omega archive from outside, unpacked into a scratch folder: every member lands in
// that folder and nowhere else, whatever its header says.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_scratch.h"
#include "vantor/omz.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fuzzscratch::Folder folder("vantor-fuzz-omz");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = scratch();
    std::error_code ec;
    fs::remove_all(dir / "out", ec);
    fs::create_directories(dir / "out");
    {
        std::ofstream out(dir / "in.omz", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    vantor::TOMZCompressor omz;
    omz.OMZUnzip(dir / "in.omz", dir / "out");
    // Nothing but the archive and the output folder beside it.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "in.omz" && name != "out") std::abort();
    }
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        if (!entry.is_regular_file()) std::abort();
    return 0;
}
