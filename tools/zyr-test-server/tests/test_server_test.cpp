/*
 * Drives an in-process test server over loopback sockets and checks how it answers good, bad,
 * early and missing packets. The fixture makes one RSA key for the suite and a server object for
 * each test; a test starts that server, connects, usually logs in through the key exchange, then
 * sends requests and reads the answers by kind, sequence and result byte. What the server
 * recorded, such as received packets, end codes and client counts, is checked next to what the
 * client saw. The plain tests at the side cover version texts and key files and need no server.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "zyrtest/client_login.h"
#include "zyrtest/test_server.h"
#include "../../../runtime/tests/zyr_test_support.h"

namespace {

using zyr_test::kWaitMs;
using zyr_test::next_packet_while_running;
using zyr_test::Packet;
using zyr_test::Sock;

// Points into the packet just past its header, so the packet must outlive the pointer.
const uint8_t* body(const ZYRPacket* p) { return reinterpret_cast<const uint8_t*>(p) + ZYR_PKT_HEADER_SIZE; }

// The random pool is process-wide and unlocked: the test's client threads share it here.
std::mutex pool_lock;

// Filled once by SetUpTestSuite before the first fixture test. The servers started here get it
// through their options, and the login test compares the modulus it received with it.
std::shared_ptr<const RSAPrivateKey> shared_key;

// Passes pool_lock along, so that logins from several threads take the same mutex. With
// corrupt_key the key exchange is expected to fail with ZYRERR_ENCRYPTIONINVALID.
zyrtest::LoginResult log_in(ZYRSock* s, const std::string& text, bool corrupt_key = false) {
    return zyrtest::log_in(s, text, corrupt_key, &pool_lock);
}

class TestServerTest : public ::testing::Test {
protected:
    // Runs once for the suite; net_startup comes before any socket is opened.
    static void SetUpTestSuite() {
        ASSERT_EQ(net_startup(), 0);
        std::string error;
        shared_key = zyrtest::generate_key(1024, &error);
        ASSERT_TRUE(shared_key) << error;
    }
    // The server's port is asked for in connect(), so a test calls this first. The user bob has an
    // empty password, which makes "bob\n" his complete login text.
    void start(int client_timeout_ms = 0, std::optional<std::array<uint8_t, 3>> client_version = std::nullopt) {
        zyrtest::Options o;
        o.key = shared_key;
        o.users = {{"aaalice", "s3cret pass"}, {"bob", ""}};
        o.client_timeout_ms = client_timeout_ms;
        o.client_version = client_version;
        std::string error;
        ASSERT_EQ(server.start(o, &error), 0) << error;
    }
    Sock connect() { return Sock(zyr_sock_connect("127.0.0.1", server.port())); }
    zyrtest::TestServer server;
};

TEST_F(TestServerTest, LoginRunsThroughKeyExchange) {
    start();
    // The login text is the name, a newline and the password, compared exactly: a missing word, a
    // trailing space or a space in place of the newline all give ZYRERR_INVALIDLOGIN. The
    // handshake and the key exchange still succeed in those cases.
    struct Case {
        std::string text;
        int login;
    } cases[] = {
        {"aaalice\ns3cret pass", 0},
        {"bob\n", 0},
        {"aaalice\ns3cret", ZYRERR_INVALIDLOGIN},
        {"aaalice\ns3cret pass ", ZYRERR_INVALIDLOGIN},
        {"nobody\n", ZYRERR_INVALIDLOGIN},
        {"aaalice s3cret pass", ZYRERR_INVALIDLOGIN},
    };
    for (const Case& c : cases) {
        Sock s = connect();
        zyrtest::LoginResult r = log_in(s.get(), c.text);
        EXPECT_EQ(r.handshake, 0) << c.text;
        EXPECT_EQ(r.key_exchange, 0) << c.text;
        EXPECT_EQ(r.login, c.login) << c.text;
        // The modulus travels as exactly as many bytes as the key has.
        EXPECT_EQ(r.modulus_length, (shared_key->bits + 7) / 8);
        // For the 1024-bit key the length is (1024 + 7) / 8 = 128 bytes, and a first byte other
        // than zero shows that none of them is padding.
        EXPECT_NE(r.modulus_first, 0);
        // The key keeps its modulus at the end of a buffer of ZYR_RSA_MAX_LEN bytes, so the
        // comparison starts 128 bytes before that end.
        EXPECT_EQ(0, memcmp(r.modulus.data(), shared_key->modulus + ZYR_RSA_MAX_LEN - r.modulus.size(),
                            r.modulus.size()));
        if (c.login == 0) {
            // Under the session key both ways: a request is acknowledged.
            ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(4)), 0);
            Packet ack = next_packet_while_running(s.get());
            ASSERT_TRUE(ack);
            EXPECT_EQ(ack->kind, ZYR_SETENCRYPTION);
            EXPECT_EQ(ack->sequence, 4);
            EXPECT_EQ(body(ack.get())[0], 0);
        }
    }
    // Packets are listed oldest first, so entry 0 is the handshake of the first client in the
    // loop.
    auto got = server.received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, ZYR_HANDSHAKE);
    EXPECT_EQ(got[0].body, (std::vector<uint8_t>{5, 2, 3, 7}));
}

// The client's handshake carries 5, 2, 3: version 3.2.5, its last number first.
TEST_F(TestServerTest, AServerThatChecksTheClientVersionRefusesAnotherOne) {
    // The option is written in reading order, 3, 2, 5. The last case gives the order used in the
    // packet and must be refused.
    const struct {
        std::array<uint8_t, 3> wanted;
        int handshake;
    } cases[] = {{{3, 2, 5}, 0}, {{3, 2, 6}, ZYRERR_INVALIDZYRVERSION}, {{5, 2, 3}, ZYRERR_INVALIDZYRVERSION}};
    for (const auto& c : cases) {
        start(0, c.wanted);
        Sock s = connect();
        zyrtest::LoginResult r = log_in(s.get(), "bob\n");
        EXPECT_EQ(r.handshake, c.handshake) << int(c.wanted[2]);
        // A refused handshake ends the attempt, and the login result stays at -1.
        EXPECT_EQ(r.login, c.handshake == 0 ? 0 : -1);
        // The same server object is started again in the next round with another version.
        server.stop();
    }
}

// Exactly three numbers are taken and each has to fit in a byte: 215 passes and 256 does not.
TEST(TestServerClientVersion, TextsTakenAndRefused) {
    std::array<uint8_t, 3> v{};
    ASSERT_TRUE(zyrtest::parse_client_version("4.1.215", &v));
    EXPECT_EQ(v, (std::array<uint8_t, 3>{4, 1, 215}));
    for (const char* bad : {"", "4.1", "4.1.256", "4..1", "4.1.2.3", "a.1.2", "4.1.-2"})
        EXPECT_FALSE(zyrtest::parse_client_version(bad, &v)) << bad;
}

TEST_F(TestServerTest, OutOfOrderAndBrokenStepsAreRefused) {
    start();
    {
        Sock s = connect();
        zyrtest::LoginResult r = log_in(s.get(), "bob\n", true);
        EXPECT_EQ(r.key_exchange, ZYRERR_ENCRYPTIONINVALID);
    }
    {
        // Login and requests before the key exchange.
        Sock s = connect();
        // All three refusals below arrive on one connection, so a step out of order is answered
        // without closing it. A refused login comes back as ZYR_LOGIN, a refused table request as
        // ZYR_SETENCRYPTION, both with the result in the first body byte.
        ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_login(1, 8, "bob\n")), 0);
        Packet p = next_packet_while_running(s.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, ZYR_LOGIN);
        EXPECT_EQ(body(p.get())[0], ZYRERR_UNEXPECTEDPACKET);
        ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(2)), 0);
        p = next_packet_while_running(s.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, ZYR_SETENCRYPTION);
        EXPECT_EQ(body(p.get())[0], ZYRERR_UNEXPECTEDPACKET);
        // A key exchange packet too short to hold its count.
        const uint8_t one = 1;
        ZYRPacket* bad = zyr_new_setencryption(3, 1, &one, 0);
        ASSERT_EQ(zyr_sock_send_pkt(s.get(), bad), 0);
        p = next_packet_while_running(s.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(body(p.get())[0], ZYRERR_UNEXPECTEDPACKET);
    }
}

// After login a handshake and unknown kinds are refused; the session goes on.
TEST_F(TestServerTest, HandshakeAfterLoginAndUnknownKindsAreRefused) {
    start();
    Sock s = connect();
    ASSERT_EQ(log_in(s.get(), "bob\n").login, 0);
    struct Case {
        uint8_t kind;
        uint8_t answer_kind;
        int result;
    } cases[] = {
        {ZYR_HANDSHAKE, ZYR_HANDSHAKE, ZYRERR_UNEXPECTEDPACKET},
        {0, ZYR_SETENCRYPTION, ZYRERR_UNKNOWNCOMMAND},
        {29, ZYR_SETENCRYPTION, ZYRERR_UNKNOWNCOMMAND},
        {255, ZYR_SETENCRYPTION, ZYRERR_UNKNOWNCOMMAND},
    };
    int16_t seq = 10;
    for (const Case& c : cases) {
        // Built by hand, because the helpers that make requests set a kind of their own.
        ZYRPacket* request = zyr_pkt_new(seq, 4);
        request->kind = c.kind;
        ASSERT_EQ(zyr_sock_send_pkt(s.get(), request), 0);
        Packet answer = next_packet_while_running(s.get());
        ASSERT_TRUE(answer) << int(c.kind);
        EXPECT_EQ(answer->kind, c.answer_kind) << int(c.kind);
        EXPECT_EQ(answer->sequence, seq);
        // A handshake answer carries its result in the fourth body byte, other answers in the
        // first. The size is checked before that byte is read.
        size_t at = c.answer_kind == ZYR_HANDSHAKE ? 3 : 0;
        ASSERT_GT(zyr_pkt_body_size(answer.get()), int(at));
        EXPECT_EQ(body(answer.get())[at], c.result) << int(c.kind);
        // Still logged in, under the same session key.
        ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(int16_t(seq + 1))), 0);
        Packet ack = next_packet_while_running(s.get());
        ASSERT_TRUE(ack) << int(c.kind);
        EXPECT_EQ(ack->sequence, seq + 1);
        EXPECT_EQ(body(ack.get())[0], 0) << int(c.kind);
        // Each round uses two sequence numbers, one for the odd request and one for the check
        // after it: 10 and 11, then 12 and 13. A late answer could not pass for the next one.
        seq = int16_t(seq + 2);
    }
    EXPECT_EQ(server.clients_logged_in(), 1);
}

// Each failed key exchange costs the server an RSA decryption: the third one closes
// the connection.
TEST_F(TestServerTest, ConnectionGetsAFewKeyExchangeAttempts) {
    start();
    Sock s = connect();
    // The attempts share one socket, since the limit counts per connection. The third still gets
    // its error answer before the connection closes.
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(log_in(s.get(), "bob\n", true).key_exchange, ZYRERR_ENCRYPTIONINVALID) << attempt;
    // The close reaches the client some time after the answer, so the flag is polled up to a
    // deadline.
    int64_t end = zyr_monotonic_ms() + kWaitMs;
    while ((zyr_sock_flags(s.get()) & ZYR_SOCK_RUNNING) && zyr_monotonic_ms() < end) zyr_sleep(10);
    EXPECT_FALSE(zyr_sock_flags(s.get()) & ZYR_SOCK_RUNNING);
    ASSERT_TRUE(server.wait_clients(0, kWaitMs));
    EXPECT_EQ(server.ended_codes(), std::vector<int>{ZYRERR_ENCRYPTIONINVALID});
}

// The server keeps the latest packets of each logged-in client, and nothing of a
// client that went without logging in.
TEST_F(TestServerTest, HistoryIsBoundedAndKeepsNothingOfClientsThatNeverLoggedIn) {
    // Fills the options itself, because start() has no parameter for the history length.
    zyrtest::Options o;
    o.key = shared_key;
    o.users = {{"bob", ""}};
    o.history_packets = 20;
    std::string error;
    ASSERT_EQ(server.start(o, &error), 0) << error;
    {
        Sock stranger = connect();
        // Forty bodies of about 60000 bytes make some 2.4 million bytes. Before login at most 16
        // packets and 65536 bytes may be kept, so the byte limit leaves room for just one of
        // these.
        std::string big(60000, 'b');
        for (int n = 0; n < 40; ++n) {
            ASSERT_EQ(zyr_sock_send_pkt(stranger.get(), zyr_new_debug(int16_t(n), big.c_str())), 0);
            // Waiting for each answer means the server has handled the packet before its history
            // is looked at.
            ASSERT_TRUE(next_packet_while_running(stranger.get())) << n;
        }
        size_t kept = 0, bytes = 0;
        for (const auto& r : server.received()) {
            // The stranger is the first to connect and has client number 1.
            kept += r.client == 1;
            bytes += r.client == 1 ? r.body.size() : 0;
        }
        EXPECT_LE(kept, 16u);
        EXPECT_LE(bytes, 64u * 1024);
    }
    // The socket closed at the end of the block, but the server notices that in its own time; the
    // history is checked only once no client is left.
    ASSERT_TRUE(server.wait_clients(0, kWaitMs));
    EXPECT_TRUE(server.received().empty());

    Sock s = connect();
    ASSERT_EQ(log_in(s.get(), "bob\n").login, 0);
    // Sequences 100 to 149 are sent and the latest 20 stay, which are 130 to 149. The packets of
    // the login itself have been pushed out by then.
    for (int n = 0; n < 50; ++n) {
        ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(int16_t(100 + n))), 0);
        ASSERT_TRUE(next_packet_while_running(s.get())) << n;
    }
    auto got = server.received();
    ASSERT_EQ(got.size(), 20u);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].sequence, int16_t(130 + k));
    s.reset();
    ASSERT_TRUE(server.wait_clients(0, kWaitMs));
    EXPECT_EQ(server.received().size(), 20u);  // a logged-in client's are kept after it went
}

// Rules for one kind are used in the order they were set, and one with times=1 gives way to the
// next after a single request. Request 10 thus gets result 23, request 11 the delayed answer,
// request 12 the two packets of the callback, and request 13 meets the drop rule, which has no
// count and stays.
TEST_F(TestServerTest, RulesScriptAnswers) {
    start();
    uint8_t kind = 0;
    zyrtest::Rule rule;
    std::string error;
    ASSERT_TRUE(zyrtest::parse_rule("ZYR_GETTABLES:result=23,times=1", &kind, &rule, &error)) << error;
    server.set_rule(kind, rule);
    ASSERT_TRUE(zyrtest::parse_rule("6:delay=300,times=1", &kind, &rule, &error)) << error;
    server.set_rule(kind, rule);
    zyrtest::Rule own;
    own.times = 1;
    // Gives the answers the sequence of the request, and their order in the vector is the order in
    // which the client reads them.
    own.answer = [](const ZYRPacket& request) {
        return std::vector<ZYRPacket*>{zyr_srv_addtable(request.sequence, 3, "Quotes", "Q", "Quotes table"),
                                       zyr_srv_setencryption(request.sequence, 0)};
    };
    server.set_rule(ZYR_GETTABLES, own);
    ASSERT_TRUE(zyrtest::parse_rule("ZYR_GETTABLES:drop", &kind, &rule, &error));
    server.set_rule(kind, rule);

    Sock s = connect();
    ASSERT_EQ(log_in(s.get(), "bob\n").login, 0);
    ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(10)), 0);
    Packet p = next_packet_while_running(s.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(body(p.get())[0], ZYRERR_ACCESSDENIED);
    int64_t sent = zyr_monotonic_ms();
    ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(11)), 0);
    p = next_packet_while_running(s.get());
    ASSERT_TRUE(p);
    // Allows 10 ms less than the delay of 300, as the two clocks and timers need not agree to the
    // millisecond.
    EXPECT_GE(zyr_monotonic_ms() - sent, 290);
    EXPECT_EQ(body(p.get())[0], 0);
    ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(12)), 0);
    p = next_packet_while_running(s.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, ZYR_ADDTABLE);
    p = next_packet_while_running(s.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, ZYR_SETENCRYPTION);
    // Dropped from then on.
    ASSERT_EQ(zyr_sock_send_pkt(s.get(), zyr_new_gettables(13)), 0);
    // Dropping ends the connection as well: no packet comes and the socket is no longer running.
    EXPECT_FALSE(next_packet_while_running(s.get()));
    EXPECT_FALSE(zyr_sock_flags(s.get()) & ZYR_SOCK_RUNNING);

    // The limits show here: a result has to fit in a byte, so 256 is refused, a count of 0 is
    // refused, and a delay needs a value.
    struct Bad {
        const char* text;
    } bad[] = {{"ZYR_NOTHING"}, {"0"}, {"6:result=256"}, {"6:delay"}, {"6:times=0"}, {"6:frobnicate"}, {""}};
    for (const Bad& b : bad) EXPECT_FALSE(zyrtest::parse_rule(b.text, &kind, &rule, &error)) << b.text;
}

// Many clients log in at once; one silent connection is dropped by its watchdog
// meanwhile, and the others go on being served.
TEST_F(TestServerTest, ManyClientsAndASilentOne) {
    // A client is silent while it waits for the server's answers, the key exchange's
    // above all: on a slow build the time-out leaves room for them.
    start(-2000 * zyr_test::kSlowBuildFactor);
    // A bare connection that sends nothing, not even a handshake.
    int silent = net_connect("127.0.0.1", server.port());
    ASSERT_NE(silent, -1);
    constexpr int kClients = 24;
    std::atomic<bool> silent_dropped{false};
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // only its own entry, and the entries are read after the joins. A login error is kept as it
    // is; -2 means a failed send, -3 a missing answer and -4 a wrong one.
    std::vector<int> results(kClients, -1);
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; ++k)
        threads.emplace_back([&, k] {
            int& result = results[size_t(k)];
            Sock s = connect();
            result = log_in(s.get(), "aaalice\ns3cret pass").login;
            if (result != 0) return;
            // Talks at its own pace until the silent one has gone, not waiting on each
            // answer: however slow the server, this client is never the silent one.
            int sent = 0, acked = 0;
            // Returns whether a packet came, not whether it was right: a wrong one marks the
            // result and is still counted. Answers are expected in the order of the requests, so
            // after two of them the next must carry sequence 102.
            auto take_ack = [&](int ms) {
                Packet ack = next_packet_while_running(s.get(), ms);
                if (!ack) return false;
                if (ack->kind != ZYR_SETENCRYPTION || ack->sequence != int16_t(100 + acked) || body(ack.get())[0] != 0)
                    result = -4;
                ++acked;
                return true;
            };
            int64_t end = zyr_monotonic_ms() + kWaitMs;
            while (!silent_dropped.load() && zyr_monotonic_ms() < end) {
                if (zyr_sock_send_pkt(s.get(), zyr_new_gettables(int16_t(100 + sent))) != 0) {
                    result = -2;
                    return;
                }
                ++sent;
                // Takes only the answers that are already there, with no waiting, so a slow server
                // does not hold up the next request.
                while (acked < sent && take_ack(0)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // pacing
            }
            // Collects the answers still owed, so that each request sent is accounted for.
            while (acked < sent)
                if (!take_ack(kWaitMs)) {
                    result = -3;
                    return;
                }
        });
    auto timed_out = [&] {
        auto codes = server.ended_codes();
        return std::count(codes.begin(), codes.end(), ZYRERR_TIMEOUT);
    };
    int64_t end = zyr_monotonic_ms() + kWaitMs;
    while (timed_out() == 0 && zyr_monotonic_ms() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set even if the deadline passed without a time-out, so the client threads leave their loops
    // and can be joined.
    silent_dropped = true;
    for (auto& t : threads) t.join();
    for (int k = 0; k < kClients; ++k) EXPECT_EQ(results[size_t(k)], 0) << k;
    ASSERT_TRUE(server.wait_clients(0, kWaitMs));
    // Exactly one: the silent connection timed out and none of the 24 talking clients did.
    EXPECT_EQ(timed_out(), 1);
    EXPECT_EQ(server.clients_served(), kClients + 1);
    // Closed only after the checks, so the end counted above came from the server's side.
    net_close(silent);
}

TEST(TestServerFiles, KeyFileRoundTripAndRejects) {
    std::string error;
    auto key = zyrtest::generate_key(512, &error);
    ASSERT_TRUE(key) << error;
    std::string path = ::testing::TempDir() + "zyr_test_server_key.txt";
    ASSERT_TRUE(zyrtest::save_key_file(path, *key, &error)) << error;
    RSAPrivateKey back;
    ASSERT_TRUE(zyrtest::load_key_file(path, &back, &error)) << error;
    // Compares the whole structure as raw bytes, so the file has to carry every part of the key.
    EXPECT_EQ(0, memcmp(&back, key.get(), sizeof back));
    // A damaged CRT exponent makes a key that does not work; a cut file is no key file.
    std::string text;
    {
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        char buffer[4096];
        size_t n = fread(buffer, 1, sizeof buffer, f);
        fclose(f);
        text.assign(buffer, n);
    }
    // The label with its newline and space is 18 characters long, so this lands 100 characters
    // past the start of the value.
    size_t at = text.find("\nprime_exponent_p ") + 18 + 100;
    std::string damaged = text;
    // The new digit always differs from the old one and is still a digit, so the line keeps its
    // form and only the value is wrong.
    damaged[at] = damaged[at] == '0' ? '1' : '0';
    std::string cut = text.substr(0, text.size() / 2);
    // Each text replaces the file at the same path, and loading must fail for all three; the last
    // has nothing but a bits line.
    for (const std::string& t : {damaged, cut, std::string("bits 1024\n")}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(t.data(), 1, t.size(), f);
        fclose(f);
        EXPECT_FALSE(zyrtest::load_key_file(path, &back, &error));
    }
    remove(path.c_str());
}

}  // namespace
