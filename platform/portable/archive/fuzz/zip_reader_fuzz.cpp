// A ZIP archive from outside: whatever it says, each member is unpacked into the scratch
// folder's output folder or nowhere, and never beyond the reader's caps.
#include <cstdlib>
#include <vector>

#include "fuzz_scratch.h"
#include "fw/zip_reader.h"

namespace {

const std::filesystem::path& scratch() {
    static const fuzzscratch::Folder folder("fw-fuzz-zip");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzscratch::UnpackRun run(scratch(), "in.zip", data, size);
    fw::zip::Limits limits;
    limits.max_member = 1u << 20;
    fw::zip::ZipReader zip;
    if (zip.Open(run.input(), limits)) {
        for (const fw::zip::Member& m : zip.Members()) {
            zip.Extract(m, run.out());
            std::vector<uint8_t> bytes;
            if (zip.ExtractToMemory(m, bytes) && bytes.size() != m.size) std::abort();
            // Into the folder with the bytes kept: the same bytes as the file, or none.
            if (zip.Extract(m, run.out(), &bytes) && bytes.size() != m.size) std::abort();
        }
    }
    run.Check(limits.max_member);
    return 0;
}
