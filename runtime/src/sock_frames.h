// Cutting the received byte stream of a connection into packets; internal to the
// runtime. Each direction is one RC4 keystream: a header is deciphered as soon as its 12
// bytes are there, the body once all of it is there, never anything beyond.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "zyr/crypto.h"
#include "zyr/packet.h"

namespace zyr::frames {

// Holds only the bytes that have arrived: a header's declared length reserves nothing,
// so a peer pays with its own bytes for the memory it holds.
struct Inbound {
    std::vector<uint8_t> bytes;  // bytes[start, end): received, not yet taken; the
    size_t start = 0;            // first header deciphered once header_ready is set
    bool header_ready = false;
    uint32_t expected = 0;       // total length of the packet under way

    size_t waiting() const { return bytes.size() - start; }
    // Appends received bytes; what was taken already is dropped first.
    void append(const uint8_t* data, size_t n);
};

// Takes the next whole packet: 0 with *packet (null while the bytes do not make a whole
// packet yet; the caller owns it: header in host order, body deciphered, 4 spare zero
// bytes after it), ZYRERR_INVALIDFORMAT for a total length outside 12..524288, or
// ZYRERR_LOWMEMORY.
int take(Inbound& in, RC4State* state, ZYRPacket** packet);

}  // namespace zyr::frames
