// implode and explode between byte vectors, for any pair of functions with the library's
// interface (ours, or a reference one in tests and benches).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vantor/dcl.h"

namespace vantor::dcl {

// Work area for other implementations, whose state can be larger on 64-bit builds than
// the sizes the interface names.
inline constexpr std::size_t kForeignWorkSize = 1 << 17;

using ImplodeFn = unsigned int (*)(DclReadFn, DclWriteFn, char*, void*, unsigned int*, unsigned int*);
using ExplodeFn = unsigned int (*)(DclReadFn, DclWriteFn, char*, void*);

struct MemoryStreams {
    const uint8_t* in = nullptr;
    std::size_t in_size = 0, in_pos = 0;
    std::vector<uint8_t>* out = nullptr;

    static unsigned int read(char* buf, unsigned int* size, void* param) {
        auto* self = static_cast<MemoryStreams*>(param);
        std::size_t n = std::min<std::size_t>(*size, self->in_size - self->in_pos);
        if (n) std::memcpy(buf, self->in + self->in_pos, n);
        self->in_pos += n;
        return unsigned(n);
    }
    static void write(char* buf, unsigned int* size, void* param) {
        auto* self = static_cast<MemoryStreams*>(param);
        self->out->insert(self->out->end(), buf, buf + *size);
    }
};

inline unsigned int pack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, unsigned int type = DCL_BINARY,
                         unsigned int dict_size = 1024, ImplodeFn fn = dcl_implode,
                         std::size_t work_size = DCL_IMPLODE_WORK_SIZE) {
    out.clear();
    MemoryStreams s{in.data(), in.size(), 0, &out};
    std::vector<char> work(work_size);
    return fn(MemoryStreams::read, MemoryStreams::write, work.data(), &s, &type, &dict_size);
}

inline unsigned int unpack(const uint8_t* in, std::size_t size, std::vector<uint8_t>& out, ExplodeFn fn = dcl_explode,
                           std::size_t work_size = DCL_EXPLODE_WORK_SIZE) {
    out.clear();
    MemoryStreams s{in, size, 0, &out};
    std::vector<char> work(work_size);
    return fn(MemoryStreams::read, MemoryStreams::write, work.data(), &s);
}

inline unsigned int unpack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, ExplodeFn fn = dcl_explode,
                           std::size_t work_size = DCL_EXPLODE_WORK_SIZE) {
    return unpack(in.data(), in.size(), out, fn, work_size);
}

}  // namespace vantor::dcl
