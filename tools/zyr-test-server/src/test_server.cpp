/*
 * Runs a scriptable server for tests: clients go through handshake, key exchange and login, and
 * their packets are recorded and answered by rules or by built-in replies. The runtime calls
 * client_handler for a connection, which finds the server by port and stays in serve until the
 * connection ends. Each packet is recorded, matched against the rules and then handled according
 * to the client's stage. Impl::lock guards the state shared by handlers and test code, and the
 * condition variable changed wakes the waiting methods. start must succeed before port and key are
 * useful, and stop waits until every handler has left. Further functions parse rules, versions and
 * user lists, and load, save or generate RSA keys.
 */
#include "zyrtest/test_server.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>

#include "zyr/byteorder.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/server.h"

namespace zyrtest {

namespace {

// The longest a handler sleeps without a receive event before it looks at the socket's flags
// again.
constexpr int kHandlerWaitMs = 200;
// How often a connection with key answers held back looks whether one is due.
constexpr int kKeysWaitMs = 10;
// How long start waits for the listener to become ready before it reports failure.
constexpr int kStartWaitMs = 20000;
// What is kept of a client before it logs in.
constexpr size_t kPreLoginPackets = 16;
// Counts packet bodies without headers. It applies together with kPreLoginPackets: whichever limit
// is passed first makes the oldest packets go.
constexpr size_t kPreLoginBytes = 64 * 1024;
// Logged-in clients that have gone whose packets are kept, the latest ones.
constexpr size_t kGoneClientsKept = 64;
// Failed key exchanges a connection may make; the last one closes it.
constexpr int kKeyExchangeAttempts = 3;

// How far a client has come; handle_one moves it on when a step succeeds. Requests other than the
// connection steps and logout get the built-in success answer only in LoggedIn.
enum class Stage { Handshake, KeyExchange, Login, LoggedIn };

// Lives on the stack of serve, while Impl::clients holds a pointer to it. serve must therefore
// take it out of that list, under the lock, before it returns.
struct Client {
    int id = 0;
    ZYRSock* sock = nullptr;
    Stage stage = Stage::Handshake;
    int key_failures = 0;
    // keys_delay_ms: while key answers are made, when they are due; the answers held back,
    // each with when it is due.
    std::optional<std::chrono::steady_clock::time_point> keys_due;
    // Owns its packets: they are either handed to send when due or freed when the connection ends.
    std::deque<std::pair<std::chrono::steady_clock::time_point, ZYRPacket*>> keys_held;
};

// One client's packets, oldest first, each with its place in the order of arrival.
struct History {
    std::deque<std::pair<uint64_t, Received>> packets;
    size_t bytes = 0;
    // Once set it stays set. It selects the larger limits from the options and keeps the history
    // after the client has gone.
    bool logged_in = false;
};

// Reads a 16-bit number at an offset in the body, swapped as the packet's order flag says. memcpy
// is used because the offset may be odd. The caller must have checked that at + 2 bytes are there.
uint16_t body16(const ZYRPacket& p, size_t at) {
    uint16_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&p) + ZYR_PKT_HEADER_SIZE + at, 2);
    return zyr_swap16(v, p.flags & ZYR_PKT_FLAG_ORDER);
}

// total_length includes the header, so it must be at least ZYR_PKT_HEADER_SIZE; the subtraction is
// unsigned.
size_t body_size(const ZYRPacket& p) { return p.total_length - ZYR_PKT_HEADER_SIZE; }
const uint8_t* body(const ZYRPacket& p) { return reinterpret_cast<const uint8_t*>(&p) + ZYR_PKT_HEADER_SIZE; }

std::string hex(const uint8_t* b, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += digits[b[k] >> 4];
        s += digits[b[k] & 15];
    }
    return s;
}

// Accepts exactly 2 * n digits in either case; "1f" gives 1 * 16 + 15 = 31. On a bad digit the
// bytes before it have already been written to out, so the caller must discard them.
bool unhex(const std::string& s, uint8_t* out, size_t n) {
    if (s.size() != 2 * n) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t k = 0; k < n; ++k) {
        int hi = value(s[2 * k]), lo = value(s[2 * k + 1]);
        if (hi < 0 || lo < 0) return false;
        out[k] = uint8_t(hi * 16 + lo);
    }
    return true;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

struct TestServer::Impl {
    Options options;
    std::shared_ptr<const RSAPrivateKey> key;
    ZYRSock* listener = nullptr;
    uint16_t port = 0;

    mutable std::mutex lock;
    // Notified when a packet is recorded, when a handler ends and when the server stops. It and
    // the lock are mutable so that the const waiting methods can use them.
    mutable std::condition_variable changed;
    std::map<uint8_t, std::vector<Rule>> rules;
    std::map<int, History> histories;  // by client id
    std::deque<int> gone;              // logged-in clients that have gone, oldest first
    // Numbers packets across all clients, which lets received merge the separate histories into
    // one order.
    uint64_t arrivals = 0;
    std::vector<Client*> clients;
    std::vector<int> ended;
    std::vector<std::array<uint8_t, 16>> session_keys;
    int next_id = 1;
    // Counted up in client_handler before serve begins and down as the last thing serve does. stop
    // waits for it to reach 0.
    int handlers = 0;
    // Atomic because TestServer::answering reads it without taking the lock.
    std::atomic<int> answering{0};  // requests being handled now
    bool stopping = false;

    void serve(ZYRSock* sock);
    void record(const Client& c, const ZYRPacket& p);
    void forget(const Client& c);
    template <typename F>
    void each_received(F f) const {
        for (const auto& [id, h] : histories)
            for (const auto& entry : h.packets) f(entry);
    }
    void handle(Client& c, const ZYRPacket& p);
    void handle_one(Client& c, const ZYRPacket& p);
    void send_due_keys(Client& c);
    bool take_rule(uint8_t kind, Rule* rule);
    // Takes over the packet: it is held back while a delayed key request is being handled,
    // otherwise sent, and freed if sending fails. A null packet is ignored, so results of the
    // packet builders can be passed in directly.
    void send(Client& c, ZYRPacket* p) {
        if (p && c.keys_due) c.keys_held.emplace_back(*c.keys_due, p);
        else if (p && zyr_sock_send_pkt(c.sock, p) != 0) zyr_pkt_free(p);
    }
    // A rule's delay ends early when the server stops, so a long delay does not hold up stop.
    void wait_ms(int ms) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
};

namespace {

// Listener port -> its server: the runtime starts a handler with the client record alone.
std::mutex registry_lock;
std::map<uint16_t, TestServer::Impl*> registry;

void client_handler(ZYRSock* sock) {
    TestServer::Impl* server = nullptr;
    {
        // The handler is counted while registry_lock is still held. stop first removes the server
        // from the registry under the same lock and then waits for the count, so a handler is
        // either turned away here or waited for.
        std::lock_guard<std::mutex> g(registry_lock);
        auto it = registry.find(zyr_sock_port(sock));
        if (it != registry.end()) {
            server = it->second;
            std::lock_guard<std::mutex> s(server->lock);
            ++server->handlers;
        }
    }
    if (!server) {
        zyr_sock_close(sock, 0);
        return;
    }
    server->serve(sock);
}

}  // namespace

// Copies the packet's body into the client's history, since the packet itself is freed after
// handling, and then drops the oldest entries until both limits hold.
void TestServer::Impl::record(const Client& c, const ZYRPacket& p) {
    std::lock_guard<std::mutex> g(lock);
    History& h = histories[c.id];
    h.logged_in = h.logged_in || c.stage == Stage::LoggedIn;
    h.packets.emplace_back(arrivals++, Received{c.id, p.kind, p.flags, p.sequence,
                                                std::vector<uint8_t>(body(p), body(p) + body_size(p))});
    h.bytes += body_size(p);
    size_t most = h.logged_in ? options.history_packets : kPreLoginPackets;
    size_t most_bytes = h.logged_in ? options.history_bytes : kPreLoginBytes;
    // For a client not yet logged in, the 17th packet pushes out the first. A body larger than the
    // byte limit on its own empties the history, the new packet included.
    while (!h.packets.empty() && (h.packets.size() > most || h.bytes > most_bytes)) {
        h.bytes -= h.packets.front().second.body.size();
        h.packets.pop_front();
    }
    changed.notify_all();
}

// The caller holds the lock. The history of a client that never logged in is dropped at once;
// others stay until more than kGoneClientsKept logged-in clients have gone after them.
void TestServer::Impl::forget(const Client& c) {
    auto it = histories.find(c.id);
    if (it == histories.end()) return;
    // Both marks are needed: the login packet is recorded before the stage changes, so a client
    // that logs in and leaves without another packet has the stage but not the flag.
    if (!it->second.logged_in && c.stage != Stage::LoggedIn) {
        histories.erase(it);
        return;
    }
    it->second.logged_in = true;
    gone.push_back(c.id);
    while (gone.size() > kGoneClientsKept) {
        histories.erase(gone.front());
        gone.pop_front();
    }
}

// Copies out the first rule for the kind, so the caller can use it without the lock. A rule with
// times 2 serves two packets and is then removed, which lets the next one in the queue take over.
// A rule whose times is 0 or less stays in front.
bool TestServer::Impl::take_rule(uint8_t kind, Rule* rule) {
    std::lock_guard<std::mutex> g(lock);
    auto it = rules.find(kind);
    if (it == rules.end() || it->second.empty()) return false;
    Rule& r = it->second.front();
    *rule = r;
    if (r.times > 0 && --r.times == 0) it->second.erase(it->second.begin());
    return true;
}

void TestServer::Impl::serve(ZYRSock* sock) {
    Client c;
    c.sock = sock;
    {
        std::lock_guard<std::mutex> g(lock);
        c.id = next_id++;
        clients.push_back(&c);
        // A client that registers after stop has gone through the list would be missed there, so
        // it fails its own socket. Both sides work under the lock, so one of them always catches
        // it.
        if (stopping) zyr_sock_fail(sock, 0);
    }
    for (;;) {
        // Waiting packets are worked off before the flags are looked at, so requests that came in
        // before the connection ended are still recorded and handled.
        while (ZYRPacket* p = zyr_sock_recv_pkt(sock)) {
            ++answering;
            handle(c, *p);
            --answering;
            zyr_pkt_free(p);
            send_due_keys(c);
        }
        send_due_keys(c);
        if (zyr_sock_flags(sock) & ZYR_SOCK_THREAD_ENDED) break;
        // With key answers held back the wait is short, as no receive event announces that one is
        // due.
        event_wait_ms(zyr_sock_recv_event(sock), c.keys_held.empty() ? kHandlerWaitMs : kKeysWaitMs);
    }
    int code = zyr_sock_status(sock);
    {
        std::lock_guard<std::mutex> g(lock);
        // The client leaves the list before its socket is closed, because push, stop and drop_all
        // use the sockets of listed clients under this lock.
        clients.erase(std::find(clients.begin(), clients.end(), &c));
        ended.push_back(code);
        forget(c);
    }
    for (auto& held : c.keys_held) zyr_pkt_free(held.second);
    zyr_sock_close(sock, 0);
    std::lock_guard<std::mutex> g(lock);
    // Must stay the last use of the server here: once handlers is 0 and the lock is free, stop can
    // return and the Impl may be destroyed.
    --handlers;
    changed.notify_all();
}

// Delays the answers to ZYR_GETKEYS without blocking the connection. While keys_due is set, send
// puts packets into keys_held, so the handling itself needs no special case. With a delay of 50
// ms, a request handled at time 100 has its answers due at 150, and other requests are answered
// meanwhile.
void TestServer::Impl::handle(Client& c, const ZYRPacket& p) {
    if (options.keys_delay_ms <= 0 || p.kind != ZYR_GETKEYS) {
        handle_one(c, p);
        return;
    }
    c.keys_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.keys_delay_ms);
    handle_one(c, p);
    c.keys_due.reset();
}

void TestServer::Impl::send_due_keys(Client& c) {
    const auto now = std::chrono::steady_clock::now();
    // Looking at the front is enough, since every entry gets the same delay and due times rise
    // along the queue. keys_due is empty at this point, so send really sends.
    while (!c.keys_held.empty() && c.keys_held.front().first <= now) {
        send(c, c.keys_held.front().second);
        c.keys_held.pop_front();
    }
}

void TestServer::Impl::handle_one(Client& c, const ZYRPacket& p) {
    // Recording comes before any rule, so received also shows requests that a rule drops, ignores
    // or delays.
    record(c, p);
    Rule rule;
    bool ruled = take_rule(p.kind, &rule);
    // The parts of a rule apply in a fixed order: the delay first, then drop, ignore, answer and
    // answer_on, and last a forced result for the built-in handling. A dropped connection can thus
    // be delayed as well.
    if (ruled && rule.delay_ms > 0) wait_ms(rule.delay_ms);
    if (ruled && rule.drop) {
        zyr_sock_fail(c.sock, ZYRERR_SESSIONLOST);
        return;
    }
    if (ruled && rule.ignore) return;
    if (ruled && rule.answer) {
        for (ZYRPacket* a : rule.answer(p)) send(c, a);
        return;
    }
    if (ruled && rule.answer_on) {
        for (ZYRPacket* a : rule.answer_on(c.id, p)) send(c, a);
        return;
    }
    int forced = ruled ? rule.result : -1;
    // A forced result of 0 or more replaces the usual code; -1 leaves it. Forcing 0 changes what
    // the client is told, but key exchange and login also look at the usual code before they move
    // on.
    auto code = [forced](int usual) { return uint8_t(forced >= 0 ? forced : usual); };
    const int16_t seq = p.sequence;
    if (p.kind < ZYR_HANDSHAKE || p.kind > ZYR_PROFILE) {
        // The set-encryption answer also serves as the bare result code for requests without a
        // reply of their own, here and at the end of this method.
        send(c, zyr_srv_setencryption(seq, code(ZYRERR_UNKNOWNCOMMAND)));
        return;
    }
    switch (p.kind) {
        case ZYR_HANDSHAKE: {
            if (c.stage == Stage::LoggedIn) {
                // The session stays: a new key exchange would need a new connection.
                send(c, zyr_srv_handshake(seq, options.version, code(ZYRERR_UNEXPECTEDPACKET), nullptr, 0));
                return;
            }
            // The modulus as exactly as many bytes as the key has.
            unsigned n = (key->bits + 7) / 8;
            const uint8_t* modulus = key->modulus + (ZYR_RSA_MAX_LEN - n);
            int usual = body_size(p) >= 4 ? 0 : ZYRERR_INVALIDPACKET;
            // The handshake's version travels with its last number first.
            if (usual == 0 && options.client_version &&
                (body(p)[2] != (*options.client_version)[0] || body(p)[1] != (*options.client_version)[1] ||
                 body(p)[0] != (*options.client_version)[2]))
                usual = ZYRERR_INVALIDZYRVERSION;
            uint8_t result = code(usual);
            send(c, zyr_srv_handshake(seq, options.version, result, modulus, int(n)));
            // Here the code actually sent decides, so a rule with result 0 lets a client with a
            // refused version go on to the key exchange, and a forced error keeps it back.
            if (result == 0) c.stage = Stage::KeyExchange;
            return;
        }
        case ZYR_SETENCRYPTION: {
            // After login the request falls through to the general answer at the end and no new
            // key is installed.
            if (c.stage == Stage::LoggedIn) break;
            uint8_t session[ZYR_RSA_MAX_LEN];
            unsigned session_length = 0;
            int usual = ZYRERR_UNEXPECTEDPACKET;
            if (c.stage == Stage::KeyExchange) {
                usual = ZYRERR_ENCRYPTIONINVALID;
                size_t n = body_size(p);
                if (n >= 3) {
                    // The body is one byte that must not be 0, a 16-bit length and then the
                    // encrypted key. With a length of 128 at least 3 + 128 = 131 bytes are needed.
                    // The decrypted key must have exactly ZYR_SESSION_KEY_SIZE bytes.
                    size_t count = body16(p, 1);
                    if (body(p)[0] != 0 && 3 + count <= n &&
                        rsa_private_decrypt(session, &session_length, body(p) + 3, unsigned(count), key.get()) == 0 &&
                        session_length == ZYR_SESSION_KEY_SIZE)
                        usual = 0;
                }
            }
            uint8_t result = code(usual);
            ZYRPacket* answer = zyr_srv_setencryption(seq, result);
            // Both codes must be 0: if a rule forces success after a failed decryption there is no
            // key to install, and if it forces an error the client will not change its key either.
            if (result == 0 && usual == 0) {
                // Both directions change to the session key right after the answer.
                if (answer && zyr_sock_send_then_set_key(c.sock, answer, session) != 0) zyr_pkt_free(answer);
                c.stage = Stage::Login;
                std::array<uint8_t, 16> installed;
                memcpy(installed.data(), session, installed.size());
                std::lock_guard<std::mutex> g(lock);
                session_keys.push_back(installed);
            } else {
                send(c, answer);
                // Each attempt costs an RSA decryption: a connection gets a few.
                if (c.stage == Stage::KeyExchange && usual != 0 && ++c.key_failures >= kKeyExchangeAttempts) {
                    zyr_sock_flush(c.sock);
                    zyr_sock_fail(c.sock, ZYRERR_ENCRYPTIONINVALID);
                }
            }
            memset(session, 0, sizeof session);
            return;
        }
        case ZYR_LOGIN: {
            int usual = ZYRERR_UNEXPECTEDPACKET;
            if (c.stage == Stage::Login) {
                usual = ZYRERR_INVALIDLOGIN;
                size_t n = body_size(p);
                const uint8_t* b = body(p);
                // Looks for the terminating zero within the body, so a text without one is refused
                // instead of being read past the packet's end.
                const uint8_t* end = n > 2 ? static_cast<const uint8_t*>(memchr(b + 2, 0, n - 2)) : nullptr;
                if (end) {
                    std::string text(reinterpret_cast<const char*>(b + 2), size_t(end - (b + 2)));
                    // Name and password are separated by the first line feed. In "user\npass" it
                    // is at 4, so the name is characters 0 to 3 and the password starts at 5. Text
                    // without a line feed is an invalid login.
                    size_t lf = text.find('\n');
                    if (lf != std::string::npos) {
                        std::lock_guard<std::mutex> g(lock);
                        auto it = options.users.find(text.substr(0, lf));
                        if (it != options.users.end() && it->second == text.substr(lf + 1)) usual = 0;
                    }
                }
            }
            uint8_t result = code(usual);
            send(c, zyr_srv_login(seq, result));
            // A result of 0 forced by a rule reaches the client but does not log it in; wrong
            // credentials leave it in the Login stage.
            if (result == 0 && usual == 0) c.stage = Stage::LoggedIn;
            return;
        }
        case ZYR_LOGOUT:
            send(c, zyr_srv_logout(seq, code(0)));
            // Flushing before the socket is failed gives the logout answer time to leave. Logout
            // is answered in every stage.
            zyr_sock_flush(c.sock);
            zyr_sock_fail(c.sock, 0);
            return;
        default:
            break;
    }
    if (c.stage != Stage::LoggedIn) {
        send(c, zyr_srv_setencryption(seq, code(ZYRERR_UNEXPECTEDPACKET)));
        return;
    }
    send(c, zyr_srv_setencryption(seq, code(0)));
}

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {}

TestServer::~TestServer() { stop(); }

// Prepares the network and the key before it opens the listener, and sets impl_->listener last, so
// after a failure start can be tried again. It can also be called after stop; recorded packets,
// rules and client numbers from before are kept.
int TestServer::start(const Options& options, std::string* error) {
    std::string ignored;
    // The helpers below write through error without testing it, so a null pointer is replaced by a
    // local string.
    if (!error) error = &ignored;
    if (impl_->listener) {
        *error = "already started";
        return ZYRERR_INTERNAL;
    }
    impl_->options = options;
    impl_->stopping = false;
    int rc = net_started() ? 0 : net_startup();
    if (rc != 0) {
        *error = "network start-up failed";
        return rc;
    }
    // The key comes from the options if given, else from the key file, else it is generated for
    // this run. A missing key file is created with a new key, but one that can be opened and does
    // not load is an error and is not overwritten.
    if (options.key) {
        impl_->key = options.key;
    } else if (!options.key_file.empty()) {
        auto key = std::make_shared<RSAPrivateKey>();
        std::ifstream probe(options.key_file);
        if (probe) {
            if (!load_key_file(options.key_file, key.get(), error)) return ZYRCRYPT_DATA;
            impl_->key = key;
        } else {
            impl_->key = generate_key(options.key_bits, error);
            if (!impl_->key) return ZYRCRYPT_KEYSIZE;
            if (!save_key_file(options.key_file, *impl_->key, error)) return ZYRERR_INTERNAL;
        }
    } else {
        impl_->key = generate_key(options.key_bits, error);
        if (!impl_->key) return ZYRCRYPT_KEYSIZE;
    }
    ZYRSock* l = zyr_listener_start_on(options.host.c_str(), options.port, client_handler, 0);
    if (!l) {
        *error = "out of memory";
        return ZYRERR_LOWMEMORY;
    }
    // The port can be busy, and that shows only here: the listener starts on its own and reports
    // the outcome through this wait.
    rc = zyr_listener_wait_ready(l, kStartWaitMs);
    if (rc != 0) {
        *error = "cannot listen on " + options.host + ":" + std::to_string(options.port) + " (" +
                 zyr_error_name(rc) + " " + std::to_string(rc) + ")";
        zyr_sock_close(l, 0);
        return rc;
    }
    if (options.client_timeout_ms != 0) zyr_sock_set_timeout(l, options.client_timeout_ms);
    if (options.limits && zyr_listener_set_limits(l, &*options.limits) != 0) {
        *error = "bad listener limits";
        zyr_sock_close(l, 0);
        return ZYRERR_INVALIDFORMAT;
    }
    // The port is asked from the listener and not taken from the options, because it is also the
    // key under which client_handler finds this server.
    impl_->port = zyr_listener_port(l);
    {
        // Registered before any client can be accepted by this listener's handler lookup:
        // a client accepted earlier finds no server and is closed.
        std::lock_guard<std::mutex> g(registry_lock);
        registry[impl_->port] = impl_.get();
    }
    impl_->listener = l;
    return 0;
}

// The order matters: the listener closes first, then the registry entry goes, so no new handler is
// counted; then the remaining clients are failed and waited for. The wait releases the lock, which
// the handlers need to finish. Calling this from a rule's callback would wait for the calling
// handler itself. A second call does nothing.
void TestServer::stop() {
    if (!impl_->listener) return;
    zyr_sock_close(impl_->listener, 0);
    impl_->listener = nullptr;
    {
        std::lock_guard<std::mutex> g(registry_lock);
        registry.erase(impl_->port);
    }
    std::unique_lock<std::mutex> g(impl_->lock);
    impl_->stopping = true;
    impl_->changed.notify_all();
    for (Client* c : impl_->clients) zyr_sock_fail(c->sock, 0);
    impl_->changed.wait(g, [this] { return impl_->handlers == 0; });
}

uint16_t TestServer::port() const { return impl_->port; }
// Needs a start that got as far as obtaining a key, since the pointer is followed without a test.
const RSAPrivateKey& TestServer::key() const { return *impl_->key; }

// Rules of one kind queue up; a later one comes into use when those before it have been used up.
void TestServer::set_rule(uint8_t kind, Rule rule) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->rules[kind].push_back(std::move(rule));
}

void TestServer::clear_rules() {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->rules.clear();
}

std::vector<Received> TestServer::received() const {
    std::vector<std::pair<uint64_t, Received>> all;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->each_received([&all](const auto& entry) { all.push_back(entry); });
    }
    // Histories are stored by client id, so their packets come out grouped by client. If client 1
    // has arrivals 0 and 3 and client 2 has 1 and 2, sorting gives 0, 1, 2, 3. This is done on
    // copies after the lock is released.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Received> out;
    out.reserve(all.size());
    for (auto& entry : all) out.push_back(std::move(entry.second));
    return out;
}

// Counts the packets still kept, including those from before the call. Ones trimmed from a history
// no longer count, so count must fit within the history limits. Returns false when the time runs
// out.
bool TestServer::wait_received(uint8_t kind, size_t count, int ms) const {
    std::unique_lock<std::mutex> g(impl_->lock);
    return impl_->changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
        size_t n = 0;
        impl_->each_received([&n, kind](const auto& entry) { n += entry.second.kind == kind; });
        return n >= count;
    });
}

int TestServer::clients_connected() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return int(impl_->clients.size());
}

int TestServer::clients_logged_in() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return int(std::count_if(impl_->clients.begin(), impl_->clients.end(),
                             [](const Client* c) { return c->stage == Stage::LoggedIn; }));
}

int TestServer::clients_served() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    // Ids start at 1 and are given out one by one, so this is the number of clients since
    // construction, across restarts.
    return impl_->next_id - 1;
}

// Waits for exactly this number of connections, not for at least as many.
bool TestServer::wait_clients(int connected, int ms) const {
    std::unique_lock<std::mutex> g(impl_->lock);
    return impl_->changed.wait_for(g, std::chrono::milliseconds(ms),
                                   [&] { return int(impl_->clients.size()) == connected; });
}

std::vector<std::array<uint8_t, 16>> TestServer::session_keys() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->session_keys;
}

std::vector<int> TestServer::ended_codes() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->ended;
}

bool TestServer::answering() const { return impl_->answering.load() != 0; }

// Sends one packet to each logged-in client and returns how many sends were accepted. make is
// called once per client because a sent packet is handed over, and it may return null to skip one.
// It runs with the lock held, so it must not call methods of this server that lock.
int TestServer::push(const std::function<ZYRPacket*()>& make) {
    std::lock_guard<std::mutex> g(impl_->lock);
    int sent = 0;
    for (Client* c : impl_->clients) {
        if (c->stage != Stage::LoggedIn) continue;
        ZYRPacket* p = make();
        if (!p) continue;
        if (zyr_sock_send_pkt(c->sock, p) == 0) {
            ++sent;
        } else {
            zyr_pkt_free(p);
        }
    }
    return sent;
}

// Only marks the sockets as failed; each client's own handler then notices, records the end code
// and removes the client.
void TestServer::drop_all() {
    std::lock_guard<std::mutex> g(impl_->lock);
    for (Client* c : impl_->clients) zyr_sock_fail(c->sock, ZYRERR_SESSIONLOST);
}

bool parse_client_version(const std::string& text, std::array<uint8_t, 3>* version) {
    std::array<uint8_t, 3> numbers{};
    size_t at = 0;
    for (size_t k = 0; k < 3; ++k) {
        const size_t end = k < 2 ? text.find('.', at) : text.size();
        if (end == std::string::npos || end == at || end - at > 3) return false;
        unsigned value = 0;
        for (size_t i = at; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + unsigned(text[i] - '0');
        }
        if (value > 255) return false;
        numbers[k] = uint8_t(value);
        at = end + 1;
    }
    *version = numbers;
    return true;
}

// Reads a kind, by name or number, and after a colon its comma-separated items:
// "5:result=7,times=2" forces result 7 for the next two packets of kind 5. Without items the rule
// keeps its defaults. On failure *rule and *kind may already have been changed, so they should not
// be used.
bool parse_rule(const std::string& text, uint8_t* kind, Rule* rule, std::string* error) {
    *rule = Rule();
    std::string head = text, items;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        head = text.substr(0, colon);
        items = text.substr(colon + 1);
    }
    head = trim(head);
    int k = 0;
    for (int n = 1; n <= 28; ++n)
        if (head == zyr_pkt_kind_name(n)) k = n;
    if (k == 0) {
        char* end = nullptr;
        long v = strtol(head.c_str(), &end, 10);
        // Testing *end refuses trailing characters, so "12x" is not taken as 12. The upper limit
        // is what fits the one-byte kind.
        if (head.empty() || *end || v < 1 || v > 255) {
            *error = "bad packet kind \"" + head + "\"";
            return false;
        }
        k = int(v);
    }
    *kind = uint8_t(k);
    std::stringstream list(items);
    std::string item;
    while (std::getline(list, item, ',')) {
        item = trim(item);
        if (item.empty()) continue;
        std::string name = item, value;
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            name = item.substr(0, eq);
            value = item.substr(eq + 1);
        }
        char* end = nullptr;
        long v = strtol(value.c_str(), &end, 10);
        // A number must fill the whole value. The value is not trimmed, so "delay= 5" passes
        // because strtol skips leading blanks, while "delay=5 ms" is refused.
        bool number = !value.empty() && *end == 0;
        if (name == "drop" && value.empty()) {
            rule->drop = true;
        } else if (name == "ignore" && value.empty()) {
            rule->ignore = true;
        } else if (name == "result" && number && v >= 0 && v <= 255) {
            rule->result = int(v);
        } else if (name == "delay" && number && v >= 0 && v <= 3600000) {
            rule->delay_ms = int(v);
        } else if (name == "times" && number && v >= 1) {
            rule->times = int(v);
        } else {
            *error = "bad rule item \"" + item + "\"";
            return false;
        }
    }
    return true;
}

// Adds the entries to *users; a later line for the same login replaces an earlier one. When a bad
// line stops the reading, the entries before it stay in the map.
bool read_users(const std::string& path, std::map<std::string, std::string>* users, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Files with Windows line ends would otherwise leave a carriage return at the end of each
        // password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (trim(line).empty() || line[0] == '#') continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            *error = path + ":" + std::to_string(number) + ": expected login:password";
            return false;
        }
        (*users)[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return true;
}

namespace {

// Describes a member of RSAPrivateKey by name and position, so saving and loading share one table
// and agree on names and sizes.
struct KeyField {
    const char* name;
    size_t offset;
    size_t size;
};

// load_key_file requires as many fields as there are entries here, so adding one makes existing
// key files unreadable.
const KeyField key_fields[] = {
    {"modulus", offsetof(RSAPrivateKey, modulus), ZYR_RSA_MAX_LEN},
    {"public_exponent", offsetof(RSAPrivateKey, public_exponent), ZYR_RSA_MAX_LEN},
    {"exponent", offsetof(RSAPrivateKey, exponent), ZYR_RSA_MAX_LEN},
    {"prime_p", offsetof(RSAPrivateKey, prime[0]), ZYR_RSA_PRIME_LEN},
    {"prime_q", offsetof(RSAPrivateKey, prime[1]), ZYR_RSA_PRIME_LEN},
    {"prime_exponent_p", offsetof(RSAPrivateKey, prime_exponent[0]), ZYR_RSA_PRIME_LEN},
    {"prime_exponent_q", offsetof(RSAPrivateKey, prime_exponent[1]), ZYR_RSA_PRIME_LEN},
    {"coefficient", offsetof(RSAPrivateKey, coefficient), ZYR_RSA_PRIME_LEN},
};

}  // namespace

// Writes the size as a decimal number and every other field as hex on a line of its own. The file
// holds the private key in readable form and replaces what was at the path.
bool save_key_file(const std::string& path, const RSAPrivateKey& key, std::string* error) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    out << "bits " << key.bits << "\n";
    const auto* base = reinterpret_cast<const uint8_t*>(&key);
    for (const KeyField& f : key_fields) out << f.name << " " << hex(base + f.offset, f.size) << "\n";
    // Output is buffered, so a full disk may show only at the flush; the state is tested after it.
    out.flush();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// The lines may come in any order. Everything is read into a local key, and *key is written only
// after the key has passed the trial below, so a failure leaves the caller's key as it was.
bool load_key_file(const std::string& path, RSAPrivateKey* key, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    RSAPrivateKey k;
    memset(&k, 0, sizeof k);
    auto* base = reinterpret_cast<uint8_t*>(&k);
    std::string name, value;
    size_t seen = 0;
    bool bits = false;
    while (in >> name >> value) {
        if (name == "bits") {
            char* end = nullptr;
            unsigned long b = strtoul(value.c_str(), &end, 10);
            if (*end || b < ZYR_RSA_MIN_BITS || b > ZYR_RSA_MAX_BITS) break;
            k.bits = uint32_t(b);
            bits = true;
            continue;
        }
        bool known = false;
        for (const KeyField& f : key_fields)
            if (name == f.name) {
                // The text must have exactly the digits of the whole field, with leading zeros, as
                // save_key_file writes them.
                if (!unhex(value, base + f.offset, f.size)) {
                    *error = path + ": bad value of " + name;
                    return false;
                }
                known = true;
                ++seen;
            }
        if (!known) break;
    }
    // The loop also ends early on an unknown name or a bad size, so what was read is checked
    // afterwards: the size, the number of fields, and that reading reached the end of the file.
    if (!bits || seen != sizeof key_fields / sizeof key_fields[0] || !in.eof()) {
        *error = path + ": not a key file";
        return false;
    }
    // The key must work: a round trip through both halves.
    RSAPublicKey pub;
    memset(&pub, 0, sizeof pub);
    pub.bits = k.bits;
    memcpy(pub.modulus, k.modulus, ZYR_RSA_MAX_LEN);
    memcpy(pub.exponent, k.public_exponent, ZYR_RSA_MAX_LEN);
    const uint8_t probe[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t sealed[ZYR_RSA_MAX_LEN], opened[ZYR_RSA_MAX_LEN];
    unsigned sealed_length = 0, opened_length = 0;
    // Encrypts 16 known bytes with the private half and decrypts them with the public half taken
    // from the same file. Fields that are well formed but do not belong together fail here and not
    // later in a client's key exchange.
    if (rsa_private_encrypt(sealed, &sealed_length, probe, sizeof probe, &k) != 0 ||
        rsa_public_decrypt(opened, &opened_length, sealed, sealed_length, &pub) != 0 ||
        opened_length != sizeof probe || memcmp(opened, probe, sizeof probe) != 0) {
        *error = path + ": the key does not work";
        return false;
    }
    *key = k;
    memset(&k, 0, sizeof k);
    return true;
}

std::shared_ptr<const RSAPrivateKey> generate_key(unsigned bits, std::string* error) {
    static std::mutex pool_lock;  // the runtime's random pool is not locked
    // The mutex is static, so it covers all servers in the process, but only calls made through
    // this function.
    std::lock_guard<std::mutex> g(pool_lock);
    RSAPublicKey* pub = nullptr;
    RSAPrivateKey* priv = nullptr;
    int rc = random_seed_and_generate_keys(bits, &pub, &priv);
    if (rc != 0) {
        *error = "key generation failed (" + std::to_string(rc) + ")";
        return nullptr;
    }
    // The key is copied into shared ownership, after which the pair allocated by the runtime can
    // be freed.
    auto key = std::make_shared<RSAPrivateKey>(*priv);
    rsa_keys_free(pub, priv);
    return key;
}

}  // namespace zyrtest
