// A protocol server for tests and demonstrations, on the runtime's server side: it
// listens on a port (127.0.0.1 unless told otherwise), answers the handshake with its
// own RSA key, takes the session key and re-keys both directions right after its
// answer, checks logins against its user list and answers every other request as its
// rules say (a result code, packets of the test's own, a delay, a dropped connection).
// Runs in-process (tests) or as the zyr-test-server program.
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zyr/crypto.h"
#include "zyr/packet.h"
#include "zyr/server.h"
#include "zyr/sock.h"

namespace zyrtest {

// What the server does with a request of one kind. Without a rule: the handshake, key
// exchange, login and logout get their answers with code 0 (a login only when the user
// list takes it), every other request after login an acknowledgement (kind 26) with 0.
// Refused with an error code: a handshake after login (ZYRERR_UNEXPECTEDPACKET, the
// session stays as it is), a handshake of another client version than
// Options::client_version (ZYRERR_INVALIDZYRVERSION), a kind outside ZYR_HANDSHAKE..ZYR_PROFILE
// (ZYRERR_UNKNOWNCOMMAND); the third failed key exchange of a connection is answered
// and the connection closed.
struct Rule {
    int result = -1;    // 0..255: the answer's result code instead of the usual one
    int delay_ms = 0;   // waits this long before doing anything else of the rule
    bool drop = false;  // closes the connection instead of answering
    bool ignore = false;  // no answer at all
    // Packets sent instead of the usual answer (each the server's from then on).
    std::function<std::vector<ZYRPacket*>(const ZYRPacket& request)> answer;
    // The same, told which connection the request came on (ids from 1, one per accepted
    // connection); used when answer is not set.
    std::function<std::vector<ZYRPacket*>(int connection, const ZYRPacket& request)> answer_on;
    int times = -1;     // applies to this many requests of the kind, then is gone (-1: all)
};

// A version text "MAJOR.MINOR.RELEASE" (each 0..255) as Options::client_version takes
// it; false for another text.
bool parse_client_version(const std::string& text, std::array<uint8_t, 3>* version);

// One rule in text form, as the program's --rule option and script lines take it:
// "KIND[:item,item...]" with items result=N, delay=MS, drop, ignore, times=N; KIND a
// number or a kind name such as ZYR_LOGIN. False (with the reason) for a bad text.
bool parse_rule(const std::string& text, uint8_t* kind, Rule* rule, std::string* error);

struct Options {
    std::string host = "127.0.0.1";  // the address listened on ("0.0.0.0": every one)
    uint16_t port = 0;               // 0: any free port (see TestServer::port)
    unsigned key_bits = 1024;
    // Read when the file exists; otherwise the generated pair is written there.
    std::string key_file;
    // A key pair to use instead of generating one (tests share one to save time).
    std::shared_ptr<const RSAPrivateKey> key;
    // Login text (user-name prefix and user name) -> password.
    std::map<std::string, std::string> users;
    uint8_t version[3] = {0, 1, 3};  // sent as they stand: the last number first
    // The client version a handshake must carry (major, minor, release): another one is
    // refused with ZYRERR_INVALIDZYRVERSION. Unset: every version is taken.
    std::optional<std::array<uint8_t, 3>> client_version;
    int client_timeout_ms = 0;       // each client's keepalive watchdog (0: none)
    // The answers to ZYR_GETKEYS go out this long after their request, the connection's
    // other answers meanwhile as usual: the order of a server that answers its requests
    // by kind, one kind slower (0: at once, in order).
    int keys_delay_ms = 0;
    // Packets and body bytes kept of each logged-in client (received), the oldest
    // forgotten first. A client that has not logged in keeps at most 16 packets and
    // 64 KiB, and nothing once it has gone.
    size_t history_packets = 4096;
    size_t history_bytes = 4u << 20;
    // The listener's limits for its clients instead of the runtime's defaults.
    std::optional<ZYRListenerLimits> limits;
};

// Reads "login:password" lines (blank lines and lines starting with '#' skipped).
bool read_users(const std::string& path, std::map<std::string, std::string>* users, std::string* error);
// Key files: one "name hex" line per field of the private key.
bool save_key_file(const std::string& path, const RSAPrivateKey& key, std::string* error);
bool load_key_file(const std::string& path, RSAPrivateKey* key, std::string* error);
// A new key pair from the runtime's random pool.
std::shared_ptr<const RSAPrivateKey> generate_key(unsigned bits, std::string* error);

struct Received {
    int client;  // 1, 2, ... in the order of acceptance
    uint8_t kind;
    uint8_t flags;
    int16_t sequence;
    std::vector<uint8_t> body;  // as sent, deciphered
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // 0, or the reason in *error and a result code (a socket error, a key problem).
    int start(const Options& options, std::string* error);
    // Drops every client, stops the listener and waits for every handler.
    void stop();
    uint16_t port() const;
    const RSAPrivateKey& key() const;

    void set_rule(uint8_t kind, Rule rule);
    void clear_rules();

    // The packets kept (Options::history_packets), in the order they arrived.
    std::vector<Received> received() const;
    // Waits until a request of the kind has arrived count times in all; false on time-out.
    bool wait_received(uint8_t kind, size_t count, int ms) const;
    int clients_connected() const;
    int clients_logged_in() const;
    int clients_served() const;  // accepted since start
    bool wait_clients(int connected, int ms) const;
    // The session keys of the key exchanges the server accepted, in their order.
    std::vector<std::array<uint8_t, 16>> session_keys() const;
    // Last errors of the clients that have gone, in the order they went.
    std::vector<int> ended_codes() const;
    // Sends a packet made by make to every logged-in client; how many took one.
    int push(const std::function<ZYRPacket*()>& make);
    // True while a request of some client is being handled and its answers queued: a push
    // made then may go out before those answers.
    bool answering() const;
    // Closes every connection at once.
    void drop_all();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zyrtest
