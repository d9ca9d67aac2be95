// The client's side of the login, written from the protocol's description: handshake,
// session key under the server's RSA key, switch to it on the answer, login. For the
// test server's tests and benches, over a connection record (zyr_sock_connect).
#pragma once

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "../../../../runtime/tests/zyr_test_support.h"

namespace zyrtest {

// The result code of each step reached (-1: not reached or no answer).
struct LoginResult {
    int handshake = -1, key_exchange = -1, login = -1;
    unsigned modulus_length = 0;
    uint8_t modulus_first = 0;
    std::vector<uint8_t> modulus;
};

// pool_lock guards the runtime's random pool, which is process-wide and unlocked, when
// several threads log in at once. corrupt_key spoils the sealed session key.
inline LoginResult log_in(ZYRSock* s, const std::string& text, bool corrupt_key, std::mutex* pool_lock) {
    using zyr_test::next_packet_while_running;
    using zyr_test::Packet;
    auto body = [](const Packet& p) { return reinterpret_cast<const uint8_t*>(p.get()) + ZYR_PKT_HEADER_SIZE; };
    LoginResult r;
    const uint8_t version[3] = {5, 2, 3};
    if (zyr_sock_send_pkt(s, zyr_new_handshake(1, version, 7)) != 0) return r;
    Packet hs = next_packet_while_running(s);
    if (!hs || hs->kind != ZYR_HANDSHAKE || zyr_pkt_body_size(hs.get()) < 6) return r;
    r.handshake = body(hs)[3];
    if (r.handshake != 0) return r;
    uint16_t n;
    memcpy(&n, body(hs) + 4, 2);
    n = zyr_swap16(n, hs->flags & ZYR_PKT_FLAG_ORDER);
    if (zyr_pkt_body_size(hs.get()) < 6 + int(n)) return r;
    r.modulus_length = n;
    r.modulus.assign(body(hs) + 6, body(hs) + 6 + n);
    r.modulus_first = r.modulus.empty() ? 0 : r.modulus[0];
    RSAPublicKey* key = rsa_public_key_from_modulus(r.modulus.data(), n);
    if (!key) return r;
    uint8_t session[ZYR_SESSION_KEY_SIZE], sealed[ZYR_RSA_MAX_LEN];
    unsigned sealed_length = n;
    {
        std::lock_guard<std::mutex> g(*pool_lock);
        random_bytes(session, sizeof session);
        rsa_public_encrypt(sealed, &sealed_length, session, sizeof session, key);
    }
    rsa_keys_free(key, nullptr);
    if (corrupt_key) sealed[sealed_length / 2] ^= 0x55;
    if (zyr_sock_send_pkt(s, zyr_new_setencryption(2, 1, sealed, int(sealed_length))) != 0) return r;
    zyr_sock_flush(s);
    Packet ke = next_packet_while_running(s);
    if (!ke || ke->kind != ZYR_SETENCRYPTION || zyr_pkt_body_size(ke.get()) < 1) return r;
    r.key_exchange = body(ke)[0];
    if (r.key_exchange != 0) return r;
    zyr_sock_set_key(s, session);
    if (zyr_sock_send_pkt(s, zyr_new_login(3, 8, text.c_str())) != 0) return r;
    Packet li = next_packet_while_running(s);
    if (!li || li->kind != ZYR_LOGIN || zyr_pkt_body_size(li.get()) < 1) return r;
    r.login = body(li)[0];
    return r;
}

}  // namespace zyrtest
