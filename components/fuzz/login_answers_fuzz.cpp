// A TZYRSck logging in to a scripted peer on loopback that answers with the input: the
// handshake answer (with a usable public key when asked), the key exchange answer, the
// login answer, or any other packet or raw bytes, in any order. The component must
// refuse what it cannot use without crashing or reading past a body, and the password
// (the login request) must never leave under the initial key.
//
// Input: chunks of [selector][16-bit body length][body]. Selector bits 0-2 pick the kind
// (handshake, key exchange, login, logout, keepalive, a table, service, or the body's
// first byte), bit 5 the other byte order, bit 6 a handshake answer whose body after its
// first four bytes is replaced by this peer's modulus, bit 7 the body as raw bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"

#include "../tests/scripted_prompts.h"

namespace {

constexpr int kMaxAnswers = 8;
// How long the client may take to react to one answer before the next one goes.
constexpr int kReactMs = 15;

struct Peer {
    RSAPublicKey* pub = nullptr;
    RSAPrivateKey* priv = nullptr;
    std::vector<uint8_t> modulus;
    int listening = -1;
    uint16_t port = 0;

    Peer() {
        if (net_startup() != 0) std::abort();
        if (random_seed_and_generate_keys(512, &pub, &priv) != 0) std::abort();
        modulus.resize(ZYR_RSA_MAX_LEN);
        unsigned n = unsigned(modulus.size());
        if (rsa_public_key_modulus(pub, modulus.data(), &n) != 0) std::abort();
        modulus.resize(n);
        listening = net_listen("127.0.0.1", 0, 8);
        if (listening == -1) std::abort();
        net_prepare_nowait(listening);
        port = uint16_t(net_local_port(listening));
    }
};

Peer& peer() {
    static Peer* p = new Peer;  // lives as long as the process
    return *p;
}

// One accepted connection: its cipher states and what the client sent so far.
struct Connection {
    int s = -1;
    RC4State out{}, in{};
    RC4State initial_in{};
    std::vector<uint8_t> initial_text;  // the last bytes read under the initial key
    std::vector<uint8_t> pending;  // received and deciphered, not yet a whole packet
    size_t packets = 0;            // whole packets received
    bool keyed = false;         // this peer switched to the session key
    bool have_session = false;  // the client's key exchange was read
    uint8_t session[ZYR_SESSION_KEY_SIZE] = {};

    explicit Connection(int socket) : s(socket) {
        net_prepare_nowait(s);
        key(nullptr);
        initial_in = in;
    }
    ~Connection() { net_close(s); }
    void key(const uint8_t* k) {
        uint8_t initial[ZYR_SESSION_KEY_SIZE];
        if (!k) {
            zyr_get_initial_key(initial);
            k = initial;
        }
        rc4_init(k, ZYR_SESSION_KEY_SIZE, &out);
        rc4_init(k, ZYR_SESSION_KEY_SIZE, &in);
    }
    void send(std::vector<uint8_t> bytes) {
        rc4_crypt(bytes.data(), int(bytes.size()), &out);
        net_send(s, 1000, bytes.data(), int(bytes.size()));
    }
    // Reads what has arrived and looks at each whole packet; false when the client has
    // closed the connection or sent what this peer cannot frame.
    bool read() {
        for (;;) {
            uint8_t b[4096];
            int got = net_recv_nowait(s, b, sizeof b);
            if (got == -2) break;
            if (got <= 0) return false;
            check_not_under_initial_key(b, got);
            rc4_crypt(b, got, &in);
            pending.insert(pending.end(), b, b + got);
        }
        while (pending.size() >= ZYR_PKT_HEADER_SIZE) {
            uint32_t length;
            std::memcpy(&length, pending.data() + 4, 4);
            length = zyr_swap32(length, pending[0] & ZYR_PKT_FLAG_ORDER);
            // The client frames everything it sends: a bad length means this peer
            // deciphers under another key than the client enciphers with.
            if (length < ZYR_PKT_HEADER_SIZE || length > ZYR_PKT_MAX_LENGTH) return false;
            if (pending.size() < length) break;
            look_at(pending[1], pending.data() + ZYR_PKT_HEADER_SIZE, length - ZYR_PKT_HEADER_SIZE);
            pending.erase(pending.begin(), pending.begin() + length);
            ++packets;
        }
        return true;
    }
    // Everything the client sent, read under the initial key from the start: the password
    // never shows in it, whichever key this peer thinks the client uses.
    void check_not_under_initial_key(const uint8_t* raw, int n) {
        static const char kPassword[] = "s3cret";
        const size_t keep = sizeof kPassword - 2;
        size_t tail = initial_text.size() < keep ? initial_text.size() : keep;
        initial_text.erase(initial_text.begin(), initial_text.end() - long(tail));
        size_t at = initial_text.size();
        initial_text.insert(initial_text.end(), raw, raw + n);
        rc4_crypt(initial_text.data() + at, n, &initial_in);
        if (std::search(initial_text.begin(), initial_text.end(), kPassword, kPassword + keep + 1) !=
            initial_text.end()) {
            std::fprintf(stderr, "the password left under the initial key\n");
            std::abort();
        }
    }
    void look_at(uint8_t kind, const uint8_t* body, uint32_t size) {
        // [method][16-bit length][the session key sealed with this peer's public key]
        if (kind != ZYR_SETENCRYPTION || keyed || size < 3) return;
        uint16_t sealed;
        std::memcpy(&sealed, body + 1, 2);
        sealed = zyr_swap16(sealed, 1);
        uint8_t plain[ZYR_RSA_MAX_LEN];
        unsigned n = sizeof plain;
        if (3u + sealed <= size && rsa_private_decrypt(plain, &n, body + 3, sealed, peer().priv) == 0 &&
            n == ZYR_SESSION_KEY_SIZE) {
            std::memcpy(session, plain, sizeof session);
            have_session = true;
        }
    }
};

const uint8_t kKinds[] = {ZYR_HANDSHAKE, ZYR_SETENCRYPTION, ZYR_LOGIN,   ZYR_LOGOUT,
                          ZYR_KEEPALIVE, ZYR_ADDTABLE,      ZYR_SERVICE, 0};

std::vector<uint8_t> packet_bytes(uint8_t selector, const uint8_t* body, size_t size) {
    std::vector<uint8_t> b(body, body + size);
    uint8_t kind = kKinds[selector & 7];
    if (kind == 0) kind = size > 0 ? body[0] : 0;
    if (kind == ZYR_HANDSHAKE && (selector & 0x40)) {
        const std::vector<uint8_t>& m = peer().modulus;
        b.resize(4, 0);
        uint16_t n = uint16_t(m.size());
        b.push_back(uint8_t(n));
        b.push_back(uint8_t(n >> 8));
        b.insert(b.end(), m.begin(), m.end());
        selector &= ~0x20;  // the modulus length above is little-endian
    }
    int order = (selector & 0x20) ? 0 : 1;
    std::vector<uint8_t> p(ZYR_PKT_HEADER_SIZE + b.size());
    p[0] = uint8_t(order ? ZYR_PKT_FLAG_ORDER : 0);
    p[1] = kind;
    uint16_t sequence = zyr_swap16(1, order);
    uint32_t length = zyr_swap32(uint32_t(p.size()), order);
    std::memcpy(p.data() + 2, &sequence, 2);
    std::memcpy(p.data() + 4, &length, 4);
    if (!b.empty()) std::memcpy(p.data() + ZYR_PKT_HEADER_SIZE, b.data(), b.size());
    return p;
}

// One component for every input, as a program logs in again and again (its destructor
// waits for its worker).
struct Client {
    fw::MainThreadQueue queue;
    comp::ScriptedPrompts prompts;
    comp::TZYRApplication app{queue};
    comp::TZYRSck sck{queue};

    Client() {
        fw::set_main_thread_queue(&queue);
        prompts.offerLoginForm = false;
        app.SetPrompts(&prompts);
        app.SetAppVersion("4.2.7");
        sck.RegisterInApplication(&app);
        sck.ServerAddress = "127.0.0.1";
        sck.ServerPortNo = peer().port;
        sck.UserName = "trader";
        sck.Password = "s3cret";
        sck.SleepTimeout = 1;
        sck.ActionOCL = comp::aclSilent;
        sck.PacketLogFile = "";
    }
};

Client& client() {
    static Client* c = new Client;  // lives as long as the process
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Peer& server = peer();
    Client& client_side = client();
    fw::MainThreadQueue& queue = client_side.queue;
    comp::TZYRSck& sck = client_side.sck;
    client_side.prompts.messages.clear();
    client_side.prompts.disconnects.clear();
    {
        // A connection left over from an earlier input is not this one.
        for (int stale; (stale = net_accept_nowait(server.listening)) >= 0;) net_close(stale);
        sck.Login(false);
        ZYRPollEntry waiting = {server.listening, ZYR_NET_READABLE, 0};
        int accepted = sck.State == 2 && net_poll(&waiting, 1, 1000) == 1 ? net_accept_nowait(server.listening) : -1;
        if (accepted >= 0) {
            Connection c(accepted);
            size_t pos = 0;
            // The handshake first: an answer then goes out only after the client's last
            // request has been read.
            bool open = true;
            queue.pump_until(
                [&] {
                    open = open && c.read();
                    return !open || c.packets > 0;
                },
                std::chrono::milliseconds(kReactMs * 10));
            for (int answers = 0; open && answers < kMaxAnswers && pos + 3 <= size; ++answers) {
                uint8_t selector = data[pos];
                size_t length = data[pos + 1] | (size_t(data[pos + 2]) << 8);
                pos += 3;
                if (length > size - pos) length = size - pos;
                const uint8_t* body = data + pos;
                pos += length;
                std::vector<uint8_t> bytes = (selector & 0x80) ? std::vector<uint8_t>(body, body + length)
                                                               : packet_bytes(selector, body, length);
                c.send(std::move(bytes));
                // A good key exchange answer: the client installs the session key on it.
                if (!(selector & 0x80) && kKinds[selector & 7] == ZYR_SETENCRYPTION && length > 0 && body[0] == 0 &&
                    c.have_session && !c.keyed) {
                    c.key(c.session);
                    c.keyed = true;
                }
                size_t before = c.packets;
                queue.pump_until(
                    [&] {
                        open = open && c.read();
                        return !open || c.packets != before;
                    },
                    std::chrono::milliseconds(kReactMs));
            }
            queue.run_pending();
            if (open) c.read();
        }
        sck.Logout(false, false, true, true);
    }
    queue.run_pending();
    return 0;
}
