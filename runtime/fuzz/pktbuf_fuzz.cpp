// Drives the packet buffer's readers over arbitrary bytes: the first byte picks the
// order, each following byte picks the next read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zyr/pktbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    size_t ops = data[0] & 0x0F;
    int order = data[0] >> 7;
    if (ops + 1 > size) ops = size - 1;
    const uint8_t* body = data + 1 + ops;
    int body_size = static_cast<int>(size - 1 - ops);
    ZYRPacketBuffer* r = pktbuf_new_reader(body, body_size, order);
    uint8_t scratch[16];
    for (size_t i = 0; i < ops; ++i) {
        int length = -1;
        void* block = nullptr;
        switch (data[1 + i] % 10) {
            case 0: pktbuf_get_u8(r); break;
            case 1: pktbuf_get_i16(r); break;
            case 2: pktbuf_get_i32(r); break;
            case 3: pktbuf_get_i64(r); break;
            case 4: pktbuf_get_double(r); break;
            case 5: pktbuf_get_bytes(r, scratch, data[1 + i] % 17); break;
            case 6: block = pktbuf_get_text(r, &length); if (block) (void)std::strlen(static_cast<char*>(block)); break;
            case 7: block = pktbuf_get_wtext(r, &length); if (block) (void)zyr_wstr_len(static_cast<zyr_wchar*>(block)); break;
            case 8: block = pktbuf_get_blob(r, &length); break;
            case 9: pktbuf_seek_read(r, data[1 + i] - 128, data[1 + i] % 3); break;
        }
        if (block != nullptr && (length < 0 || length > body_size + 2)) std::abort();
        std::free(block);
    }
    pktbuf_free(r);

    // And the writer with the same bytes as wide text of a chosen field width.
    ZYRPacketBuffer* w = pktbuf_new(order);
    zyr_wchar units[64] = {};
    std::memcpy(units, body, body_size < 126 ? static_cast<size_t>(body_size) : 126);
    int n = data[0] & 0x7F;
    pktbuf_put_wtext(w, units, n);
    if (pktbuf_size(w) != n + 2) std::abort();
    pktbuf_free(w);
    return 0;
}
