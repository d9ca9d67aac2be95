// Packed bytes from outside: explode must end with a result code, never read or write
// out of bounds, and what it unpacks must pack and unpack back to the same bytes.
#include <cstdlib>

#include "vantor/dcl_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    if (vantor::dcl::unpack(data, size, out) != DCL_NO_ERROR) return 0;
    std::vector<uint8_t> packed, again;
    for (unsigned type : {DCL_BINARY, DCL_ASCII}) {
        if (vantor::dcl::pack(out, packed, type, 1024) != DCL_NO_ERROR) std::abort();
        if (vantor::dcl::unpack(packed, again) != DCL_NO_ERROR || again != out) std::abort();
    }
    return 0;
}
