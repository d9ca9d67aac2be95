// An Omega archive from outside, unpacked into a scratch folder: every member lands in
// that folder and nowhere else, whatever its header says.
#include "fuzz_scratch.h"
#include "vantor/omz.h"

namespace {

const std::filesystem::path& scratch() {
    static const fuzzscratch::Folder folder("vantor-fuzz-omz");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzscratch::UnpackRun run(scratch(), "in.omz", data, size);
    vantor::TOMZCompressor omz;
    omz.OMZUnzip(run.input(), run.out());
    run.Check();
    return 0;
}
