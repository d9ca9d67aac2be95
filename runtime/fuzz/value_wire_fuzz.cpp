// Reads typed values of every type from arbitrary received bytes: the first byte picks
// the type and the sender's order, the rest are the bytes. A value read must write back
// to the same wire form, and every conversion of it must stay within its data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zyr/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    int type = (data[0] & 0x7F) % 18;
    int order = (data[0] >> 7) & 1;
    // The body in a block of its exact size, so a read past it is caught.
    size_t n = size - 1;
    auto* body = static_cast<uint8_t*>(std::malloc(n > 0 ? n : 1));
    if (n > 0) std::memcpy(body, data + 1, n);
    ZYRValue v;
    zyr_val_init(&v, type);
    int available = static_cast<int>(n);
    int wire_size = zyr_val_wire_size(type, body, available, order);
    if (wire_size < 0) std::abort();
    int read = zyr_val_from_wire(&v, body, available, order);
    if (read != (wire_size > 0 && wire_size <= available ? 1 : 0)) std::abort();
    if (read == 1) {
        if (v.length < 0) std::abort();
        std::vector<uint8_t> out(static_cast<size_t>(zyr_val_wire_room(&v)));
        int written = zyr_val_to_wire(out.data(), &v, order);
        if (written != wire_size || std::memcmp(out.data(), body, static_cast<size_t>(written)) != 0) std::abort();
        (void)zyr_val_get_int64(&v);
        (void)zyr_val_get_double(&v);
        (void)zyr_val_get_decimal(&v);
        (void)zyr_val_hash(&v, 1);
        std::free(zyr_val_wtext_dup(&v));
        ZYRValue copy;
        zyr_val_copy(&copy, &v);
        if (!zyr_val_equal(&copy, &v) && type != ZYRTYPE_DOUBLE) std::abort();
        zyr_val_clear(&copy);
    }
    zyr_val_clear(&v);
    std::free(body);
    return 0;
}
