// Assembling one packet in a packet buffer; internal to the runtime's builders.
#pragma once

#include "zyr/packet.h"

namespace zyr::packet {

class Builder {
public:
    explicit Builder(int16_t sequence);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void u8(uint8_t v) {
        if (buffer_) pktbuf_put_u8(buffer_, v);
    }
    void i16(int16_t v) {
        if (buffer_) pktbuf_put_i16(buffer_, v);
    }
    void i32(int32_t v) {
        if (buffer_) pktbuf_put_i32(buffer_, v);
    }
    void i64(int64_t v) {
        if (buffer_) pktbuf_put_i64(buffer_, v);
    }
    void text(const char* t) {
        if (buffer_) pktbuf_put_text(buffer_, t);
    }
    // Counts outside 0..32767 fail the packet.
    void counted(const void* bytes, int n) {
        if (buffer_) pktbuf_put_counted(buffer_, bytes, n);
    }
    ZYRPacketBuffer* buffer() { return buffer_; }

    // The packet with its kind and total length; null when memory was short, a field
    // did not fit, or the packet is longer than ZYR_PKT_MAX_LENGTH.
    ZYRPacket* finish(uint8_t kind);

private:
    ZYRPacketBuffer* buffer_;
};

}  // namespace zyr::packet
