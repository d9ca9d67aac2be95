// Discovery between real sockets on the loopback interface: the lister, the finder, the
// announcer and dump threads, against each other and against a hand-made peer that
// sends exactly the datagrams a case needs. Port 8342 is shared by every test run on the
// machine, so every service name is unique to this run and answers are told apart by
// name.
#include <gtest/gtest.h>

#include <stdio.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../src/platform.h"
#include "../src/server_platform.h"
#include "zyr/discovery.h"
#include "zyr/errors.h"
#include "zyr/logger.h"
#include "zyr/net.h"
#include "zyr/queue.h"
#include "zyr/sock.h"
#include "zyr/threads.h"
#include "zyr_test_support.h"

namespace pf = zyr::platform;

namespace {

#ifdef _WIN32
int fd_dup(int fd) { return _dup(fd); }
int fd_dup2(int from, int to) { return _dup2(from, to); }
int fd_close(int fd) { return _close(fd); }
int fd_of(FILE* f) { return _fileno(f); }
#else
int fd_dup(int fd) { return dup(fd); }
int fd_dup2(int from, int to) { return dup2(from, to); }
int fd_close(int fd) { return close(fd); }
int fd_of(FILE* f) { return fileno(f); }
#endif

// The lister and the finder collect answers for a whole window, so a case never waits for
// an answer itself: one that expects answers tries growing windows and stops at the first
// that shows them (a wrong result stays wrong up to the longest window and fails there).
// A case that expects silence waits twice the longest window any case needed so far in
// this process, at least kQuietMinMs and at most the longest window: a wrong answer
// would come as fast as the right ones did.
constexpr int kWindowsMs[] = {250, 600, 1200, 2500};
constexpr int kWindowMs = 2500;
constexpr int kQuietMinMs = 600;
constexpr int kWaitMs = 15000;

int slowest_window_needed = 0;

// Calls attempt(window) with growing windows until it returns true; false when even the
// longest window did not do.
template <class Attempt>
bool within_growing_windows(Attempt&& attempt) {
    for (int window : kWindowsMs) {
        if (attempt(window)) {
            slowest_window_needed = std::max(slowest_window_needed, window);
            return true;
        }
    }
    return false;
}

int quiet_window() { return std::min(kWindowMs, std::max(kQuietMinMs, 2 * slowest_window_needed)); }
// A 22-character secret: 16 bytes.
const char kSecret[] = "c2VjcmV0LW9mLXRoZS1ob3N";
const char kOtherSecret[] = "b3RoZXItc2VjcmV0LXRleHQ";

uint16_t net16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    uint16_t n;
    memcpy(&n, b, 2);
    return n;
}

uint32_t loopback() { return pf::parse_dotted("127.0.0.1"); }
uint32_t group() { return pf::parse_dotted(ZYR_SERVICE_GROUP); }

std::string unique_name(const std::string& tail) {
    static const std::string run = [] {
        uint8_t r[4] = {};
        pf::os_random(r, sizeof r);
        char text[32];
        snprintf(text, sizeof text, "%d-%02x%02x%02x%02x", zyr_process_id(), r[0], r[1], r[2], r[3]);
        return std::string(text);
    }();
    return "dorvtest-" + run + "-" + tail;
}

// A socket closed at the end of its scope.
struct Udp {
    int s = -1;
    Udp() = default;
    explicit Udp(int v) : s(v) {}
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    ~Udp() { net_close(s); }
};

using zyr_test::Sock;

struct Entries {
    ZYRQueue* q = queue_create();
    ~Entries() { queue_free_all(q); }
    std::vector<ZYRServiceEntry> all() const {
        std::vector<ZYRServiceEntry> out;
        for (unsigned k = 0; k < queue_count(q); ++k) out.push_back(*static_cast<ZYRServiceEntry*>(queue_peek(q, k)));
        return out;
    }
    std::vector<ZYRServiceEntry> named(const std::string& name) const {
        std::vector<ZYRServiceEntry> out;
        for (const auto& e : all())
            if (name == e.name) out.push_back(e);
        return out;
    }
};

std::vector<uint8_t> answer(uint16_t port, int16_t preference, const std::string& name, const uint8_t* digest) {
    std::vector<uint8_t> d(ZYR_SERVICE_BUFFER);
    d.resize(size_t(zyr_service_answer(d.data(), int(d.size()), port, preference, name.c_str(), digest)));
    return d;
}

std::vector<uint8_t> query(const std::string& name, const uint8_t* challenge, int n) {
    std::vector<uint8_t> d(ZYR_SERVICE_BUFFER);
    d.resize(size_t(zyr_service_query(d.data(), int(d.size()), name.c_str(), challenge, n)));
    return d;
}

struct Received {
    ZYRServiceMessage message;
    uint32_t from = 0;
    uint16_t port = 0;  // network order
};

// The next datagram on s that parses as a service message accepted by want.
std::optional<Received> next_message(int s, int ms, const std::function<bool(const ZYRServiceMessage&)>& want) {
    int64_t end = zyr_monotonic_ms() + ms;
    uint8_t buffer[ZYR_SERVICE_BUFFER];
    for (;;) {
        int64_t left = end - zyr_monotonic_ms();
        if (left <= 0) return std::nullopt;
        Received r;
        int got = pf::udp_recv_from(s, buffer, sizeof buffer, int(left), &r.from, &r.port);
        if (got < 0) return std::nullopt;
        if (got > 0 && zyr_service_parse(buffer, got, &r.message) && want(r.message)) return r;
    }
}

// A peer on the loopback interface: a receiver on the group (as an announcer has) and
// a socket of its own that asks and answers.
class Peer {
public:
    Peer() : rx_(pf::udp_socket()), tx_(pf::udp_socket()) {
        ok_ = rx_.s != -1 && tx_.s != -1 && pf::udp_bind(rx_.s, 0, net16(ZYR_SERVICE_PORT), true) == 0 &&
              pf::udp_membership(rx_.s, group(), loopback(), true) == 0 && pf::udp_bind(tx_.s, loopback(), 0, false) == 0 &&
              pf::udp_multicast_options(tx_.s, 1, loopback()) == 0;
    }
    bool ok() const { return ok_; }
    uint16_t port() const { return uint16_t(pf::sock_local_port(tx_.s)); }
    // A query for name seen on the group.
    std::optional<Received> query_for(const std::string& name, int ms = kWaitMs) {
        return next_message(rx_.s, ms, [&](const ZYRServiceMessage& m) { return m.form == 1 && name == m.name; });
    }
    // An answer for name that came back to this peer's own socket.
    std::optional<Received> answer_for(const std::string& name, int ms = kWaitMs) {
        return next_message(tx_.s, ms, [&](const ZYRServiceMessage& m) { return m.form == 0 && name == m.name; });
    }
    bool send(const std::vector<uint8_t>& d, uint32_t to, uint16_t to_port) {
        return pf::udp_send_to(tx_.s, d.data(), int(d.size()), to, to_port, false) == int(d.size());
    }
    bool send_group(const std::vector<uint8_t>& d) { return send(d, group(), net16(ZYR_SERVICE_PORT)); }
    int receiver() const { return rx_.s; }

private:
    Udp rx_, tx_;
    bool ok_ = false;
};

// Why multicast between sockets of this host on the loopback interface does not work
// here; empty when it does.
std::string multicast_problem() {
    Peer peer;
    if (!peer.ok()) return "cannot join " ZYR_SERVICE_GROUP " on the loopback interface (socket error " +
                           std::to_string(pf::sock_error()) + ")";
    std::string token = unique_name("probe");
    auto probe = query(token, nullptr, 0);
    if (!peer.send_group(probe)) return "cannot send to " ZYR_SERVICE_GROUP " through the loopback interface";
    if (!peer.query_for(token, 5000)) return "a datagram sent to " ZYR_SERVICE_GROUP " on the loopback interface never arrived";
    return "";
}

// A listening TCP socket on the loopback interface, for the finder to connect to.
struct Listening {
    Udp socket;
    uint16_t port = 0;
    Listening() : socket(net_listen("127.0.0.1", 0, 8)) { port = uint16_t(net_local_port(socket.s)); }
};

class Discovery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(net_startup(), 0);
        zyr_service_set_interface(loopback());
        problem_ = new std::string(multicast_problem());
    }
    static void TearDownTestSuite() {
        zyr_service_cleanup();
        delete problem_;
        problem_ = nullptr;
    }
    void SetUp() override {
        if (!problem_->empty()) GTEST_SKIP() << "multicast on the loopback interface is not available: " << *problem_;
    }

    static Sock announce(const std::string& name, const char* secret, int16_t preference, uint16_t port) {
        Sock a(zyr_announcer_start(name.c_str(), secret, preference, port));
        EXPECT_EQ(zyr_announcer_wait_ready(a.get(), kWaitMs), 0);
        return a;
    }

    static std::string* problem_;
};

std::string* Discovery::problem_ = nullptr;

TEST_F(Discovery, ListerCollectsTheAnnouncersAsked) {
    std::string a = unique_name("quotes"), b = unique_name("news");
    Sock first = announce(a, nullptr, 3, 2101);
    Sock second = announce(b, kSecret, -2, 2102);

    struct Case {
        std::string asked;
        std::vector<std::string> found;  // of this run's names
    };
    const Case cases[] = {
        {"ANY", {a, b}},
        {a, {a}},
        {b + ";ignored after the semicolon", {b}},
        {unique_name("nobody"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        int n = 0;
        int queued = 0;
        std::map<std::string, ZYRServiceEntry> ours;
        auto list = [&](int window) {
            Entries entries;
            n = zyr_service_list(c.asked.c_str(), entries.q, window);
            queued = int(queue_count(entries.q));
            ours.clear();
            for (const auto& e : entries.all())
                if (e.name == a || e.name == b) ours[e.name] = e;
            return ours.size() == c.found.size();
        };
        if (c.found.empty()) {
            list(quiet_window());
        } else {
            within_growing_windows(list);
        }
        EXPECT_EQ(n, queued);
        ASSERT_EQ(ours.size(), c.found.size());
        if (c.asked != "ANY") {
            EXPECT_EQ(n, int(c.found.size()));
        }
        for (const auto& name : c.found) {
            const ZYRServiceEntry& e = ours[name];
            uint32_t address;
            memcpy(&address, e.address, 4);
            EXPECT_EQ(address, loopback());
            EXPECT_EQ(e.port, name == a ? 2101 : 2102);
            EXPECT_EQ(e.preference, name == a ? 3 : -2);
        }
    }

    // A stopped announcer answers nothing more.
    zyr_announcer_stop(first.release());
    Entries after;
    EXPECT_EQ(zyr_service_list(a.c_str(), after.q, quiet_window()), 0);
}

TEST_F(Discovery, ListerIgnoresShortAndMalformedAnswers) {
    std::string name = unique_name("malformed");
    Peer peer;
    ASSERT_TRUE(peer.ok());
    std::string long_name(400, 'L');
    // Answers every query for name (one per window tried) until the lister is done.
    std::atomic<bool> done{false};
    std::thread replies([&] {
        while (!done) {
            auto q = peer.query_for(name, 100);
            if (!q) continue;
            uint8_t digest[16];
            memset(digest, 0x5A, sizeof digest);
            auto full = answer(2200, 7, "cut", digest);
            auto wrong_kind = answer(2201, 0, "kind", nullptr);
            wrong_kind[1] = ZYR_KEEPALIVE;
            auto unterminated = answer(2202, 0, "unterminated", nullptr);
            unterminated.resize(12 + 5 + 4);
            std::vector<std::vector<uint8_t>> datagrams = {
                {full.begin(), full.begin() + 4},
                {full.begin(), full.begin() + 12},
                {full.begin(), full.begin() + 15},
                {full.begin(), full.end() - 3},  // digest cut
                unterminated,
                wrong_kind,
                query(name, nullptr, 0),
                answer(2300, -1, "kept", nullptr),
                answer(2301, 1, long_name, nullptr),
            };
            for (const auto& d : datagrams) peer.send(d, q->from, q->port);
        }
    });
    int n = 0;
    std::vector<ZYRServiceEntry> all;
    within_growing_windows([&](int window) {
        Entries entries;
        n = zyr_service_list(name.c_str(), entries.q, window);
        all = entries.all();
        return n == 2;
    });
    done = true;
    replies.join();
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(all[0].name, "kept");
    EXPECT_EQ(all[0].port, 2300);
    EXPECT_EQ(all[0].preference, -1);
    // The long name is kept cut to the entry, terminated.
    EXPECT_EQ(all[1].port, 2301);
    EXPECT_EQ(std::string(all[1].name), long_name.substr(0, ZYR_SERVICE_NAME_SIZE - 1));
}

// The finder against a peer that answers with the given (port index, preference,
// name, digest kind) list; the index of the listening port it connected to, or -1.
enum class Digest { none, good, bad };
struct Reply {
    int listener;
    int16_t preference;
    bool other_name;
    Digest digest;
};

int find_among_once(int window, const std::string& name, const char* secret, const std::vector<Reply>& replies,
               int* status, uint16_t* peer_port = nullptr) {
    Peer peer;
    EXPECT_TRUE(peer.ok());
    if (peer_port) *peer_port = peer.port();
    std::vector<Listening> listening(5);
    std::thread answering([&] {
        auto q = peer.query_for(name);
        if (!q) return;
        uint8_t key[ZYR_SERVICE_SECRET_MAX];
        int key_length = zyr_service_secret(key, secret ? secret : kOtherSecret);
        for (const Reply& r : replies) {
            uint16_t port = listening[size_t(r.listener)].port;
            std::string answered = r.other_name ? name + "-other" : name;
            uint8_t digest[16] = {};
            if (r.digest != Digest::none) {
                uint8_t address[4], port_bytes[2], preference_bytes[2];
                uint32_t here = loopback();
                memcpy(address, &here, 4);
                memcpy(port_bytes, &port, 2);
                memcpy(preference_bytes, &r.preference, 2);
                zyr_service_digest(digest, 16, key, key_length, q->message.challenge, q->message.challenge_length,
                                   address, port_bytes, preference_bytes);
                if (r.digest == Digest::bad) digest[5] ^= 0x40;
            }
            peer.send(answer(port, r.preference, answered, r.digest == Digest::none ? nullptr : digest), q->from,
                      q->port);
        }
    });
    Sock found(zyr_service_get(name.c_str(), secret, window));
    answering.join();
    *status = zyr_sock_status(found.get());
    if (*status != 0) return -1;
    for (size_t k = 0; k < listening.size(); ++k)
        if (zyr_sock_port(found.get()) == listening[k].port) return int(k);
    return -2;
}

// find_among_once with growing windows until the finder connects to the listener
// expected (or, when expected is -1, with one quiet window).
int find_among(int expected, const std::string& name, const char* secret, const std::vector<Reply>& replies,
               int* status, uint16_t* peer_port = nullptr) {
    if (expected == -1) return find_among_once(quiet_window(), name, secret, replies, status, peer_port);
    int chosen = -1;
    within_growing_windows([&](int window) {
        chosen = find_among_once(window, name, secret, replies, status, peer_port);
        return chosen == expected;
    });
    return chosen;
}

TEST_F(Discovery, FinderTakesTheSmallestPreferenceOfItsName) {
    int status = 0;
    // Signed on both sides: -5 beats 3 and 100; an equal one later does not replace
    // it; another name's better preference does not count.
    int chosen = find_among(1, unique_name("best"), nullptr,
                            {{0, 100, false, Digest::none},
                             {1, -5, false, Digest::none},
                             {2, 3, false, Digest::none},
                             {3, -5, false, Digest::none},
                             {4, -100, true, Digest::none}},
                            &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(chosen, 1);
}

TEST_F(Discovery, FinderWithSecretTakesOnlyAProvenAnswer) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / unique_name("log");
    fs::create_directories(dir / "log");
    fs::path before = fs::current_path();
    fs::current_path(dir);
    log_init("discovery", 0, 7, 1);

    std::string name = unique_name("secret");
    int status = 0;
    uint16_t liar = 0;
    int chosen = find_among(2, name, kSecret,
                            {{0, 1, false, Digest::bad}, {1, 2, false, Digest::none}, {2, 5, false, Digest::good}},
                            &status, &liar);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(chosen, 2);
    // Only wrong or missing proofs: nothing is taken.
    chosen = find_among(-1, unique_name("secret-none"), kSecret, {{0, 1, false, Digest::bad}, {1, 2, false, Digest::none}},
                        &status);
    EXPECT_EQ(status, ZYRERR_TIMEOUT);
    EXPECT_EQ(chosen, -1);

    log_close();
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir / "log")) {
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    fs::current_path(before);
    fs::remove_all(dir);
    EXPECT_NE(all.find("Get service \"" + name + "\" - invalid reply from 127.0.0.1:" + std::to_string(liar)),
              std::string::npos)
        << all;
}

TEST_F(Discovery, FinderAndAnnouncerShareTheSecret) {
    std::string name = unique_name("shared");
    Listening service;
    Sock announcer = announce(name, kSecret, 4, service.port);
    struct Case {
        const char* secret;
        int status;
    };
    const Case cases[] = {{kSecret, 0}, {nullptr, 0}, {kOtherSecret, ZYRERR_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secret ? c.secret : "no secret");
        Sock found;
        auto get = [&](int window) {
            found = Sock(zyr_service_get(name.c_str(), c.secret, window));
            return zyr_sock_status(found.get()) == 0;
        };
        if (c.status == 0) {
            within_growing_windows(get);
        } else {
            get(quiet_window());
        }
        EXPECT_EQ(zyr_sock_status(found.get()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(zyr_sock_port(found.get()), service.port);
        }
    }
    Sock nobody(zyr_service_get(unique_name("absent").c_str(), nullptr, 300));
    EXPECT_EQ(zyr_sock_status(nobody.get()), ZYRERR_TIMEOUT);
}

TEST_F(Discovery, AnnouncerAnswersOnlyWellFormedQueriesForItsName) {
    std::string name = unique_name("announcer");
    Sock announcer = announce(name, kSecret, -9, 2400);
    Peer asker;
    ASSERT_TRUE(asker.ok());
    uint8_t c1[16], c2[16];
    for (int k = 0; k < 16; ++k) {
        c1[k] = uint8_t(k + 1);
        c2[k] = uint8_t(0xF0 - k);
    }
    uint8_t key[ZYR_SERVICE_SECRET_MAX];
    int key_length = zyr_service_secret(key, kSecret);
    auto expect_answer = [&](const uint8_t* challenge) {
        auto a = asker.answer_for(name);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->from, loopback());
        EXPECT_EQ(a->message.port, 2400);
        EXPECT_EQ(a->message.preference, -9);
        uint8_t expected[16] = {};
        if (challenge) {
            uint8_t address[4];
            uint32_t here = loopback();
            memcpy(address, &here, 4);
            zyr_service_digest(expected, 16, key, key_length, challenge, 16, address, a->message.port_bytes,
                               a->message.preference_bytes);
        }
        EXPECT_EQ(a->message.digest_length, challenge ? 16 : 0);
        EXPECT_EQ(0, memcmp(a->message.digest, expected, 16));
    };

    // Nothing short, cut or foreign is answered: the first answer is the one to the
    // well-formed query behind them (an "ANY" query whose challenge follows its own
    // name).
    auto full = query(name, c2, 16);
    auto wrong_kind = full;
    wrong_kind[1] = ZYR_LOGIN;
    std::vector<std::vector<uint8_t>> junk = {
        {},
        {full.begin(), full.begin() + 4},
        {full.begin(), full.begin() + 12},
        {full.begin(), full.begin() + 16},  // name cut
        {full.begin(), full.end() - 5},     // challenge cut
        wrong_kind,
        answer(2400, 0, name, nullptr),
        query(unique_name("someone-else"), c2, 16),
    };
    for (const auto& d : junk) ASSERT_TRUE(asker.send_group(d));
    ASSERT_TRUE(asker.send_group(query("ANY", c1, 16)));
    expect_answer(c1);
    // Without a challenge the answer has no digest, secret or not.
    ASSERT_TRUE(asker.send_group(query(name, nullptr, 0)));
    expect_answer(nullptr);
    ASSERT_TRUE(asker.send_group(full));
    expect_answer(c2);
    // Still serving after all of it.
    EXPECT_EQ(zyr_sock_status(announcer.get()), 0);
}

TEST_F(Discovery, AnnouncerThatCannotBuildItsAnswerReportsIt) {
    Sock a(zyr_announcer_start(std::string(600, 'n').c_str(), nullptr, 0, 1));
    EXPECT_EQ(zyr_announcer_wait_ready(a.get(), kWaitMs), ZYRERR_INVALIDFORMAT);
}

TEST_F(Discovery, QuerySocketJoinsAndLeaves) {
    Sock q(zyr_mcast_query_open());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(zyr_sock_status(q.get()), 0);
    EXPECT_NE(zyr_sock_socket(q.get()), -1);
    EXPECT_EQ(zyr_sock_flags(q.get()) & (ZYR_SOCK_ACCEPTED | ZYR_SOCK_FOREIGN_ITEMS),
              unsigned(ZYR_SOCK_ACCEPTED | ZYR_SOCK_FOREIGN_ITEMS));
    EXPECT_EQ(zyr_sock_port(q.get()), ZYR_SERVICE_PORT);
    EXPECT_EQ(zyr_mcast_leave(q.get()), 0);
    // No longer a member.
    EXPECT_NE(zyr_mcast_leave(q.get()), 0);
}

TEST_F(Discovery, CleanupDropsTheLockAndTheNextQueryMakesItAgain) {
    Entries entries;
    EXPECT_EQ(zyr_service_list(unique_name("before-cleanup").c_str(), entries.q, 100), 0);
    zyr_service_cleanup();
    zyr_service_cleanup();
    std::string name = unique_name("after-cleanup");
    Sock announcer = announce(name, nullptr, 0, 2500);
    int n = 0;
    within_growing_windows([&](int window) {
        Entries found;
        n = zyr_service_list(name.c_str(), found.q, window);
        return n == 1;
    });
    EXPECT_EQ(n, 1);
}

// Standard output into a file for a while.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::filesystem::path& path) : path_(path) {
        fflush(stdout);
        saved_ = fd_dup(fd_of(stdout));
        FILE* f = freopen(path.string().c_str(), "w", stdout);
        ok_ = f != nullptr;
    }
    ~StdoutToFile() { restore(); }
    void restore() {
        if (saved_ == -1) return;
        fflush(stdout);
        fd_dup2(saved_, fd_of(stdout));
        fd_close(saved_);
        saved_ = -1;
        clearerr(stdout);
    }
    bool ok() const { return ok_; }
    // Waits until the file holds text.
    bool wait_for(const std::string& text, int ms) {
        int64_t end = zyr_monotonic_ms() + ms;
        while (zyr_monotonic_ms() < end) {
            if (contents().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string contents() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
    bool ok_ = false;
};

TEST_F(Discovery, DumpPrintsQueriesAndAnswersOnTheGroup) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / (unique_name("dump") + ".txt");
    std::string wanted = unique_name("wanted"), offered = unique_name("offered");
    Peer peer;
    ASSERT_TRUE(peer.ok());
    bool seen_want = false, seen_have = false;
    std::string text;
    {
        StdoutToFile out(file);
        ASSERT_TRUE(out.ok());
        Sock dump(zyr_dump_services_start());
        EXPECT_EQ(zyr_announcer_wait_ready(dump.get(), kWaitMs), 0);
        std::string from = " from 127.0.0.1:" + std::to_string(peer.port()) + "\n";
        std::vector<uint8_t> cut = query(wanted + "-cut", nullptr, 0);
        cut.pop_back();
        peer.send_group(cut);
        peer.send_group(query(wanted, nullptr, 0));
        peer.send_group(answer(2600, 1, offered, nullptr));
        seen_want = out.wait_for("I WANT \"" + wanted + "\"" + from, kWaitMs);
        seen_have = out.wait_for("I HAVE \"" + offered + "\"" + from, kWaitMs);
        zyr_announcer_stop(dump.release());
        out.restore();
        text = out.contents();
    }
    fs::remove(file);
    EXPECT_TRUE(seen_want) << text;
    EXPECT_TRUE(seen_have) << text;
    EXPECT_EQ(text.find(wanted + "-cut"), std::string::npos) << text;
}

// Direct addresses need no multicast.
TEST(DiscoveryDirect, TcpNamesConnectWithoutAQuery) {
    ASSERT_EQ(net_startup(), 0);
    Listening service;
    struct Case {
        std::string name;
        bool connects;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(service.port), true},
        {"TCP://127.0.0.1:" + std::to_string(service.port), true},
        {"tcp://127.0.0.1:" + std::to_string(service.port + 65536), false},
        {"tcp://127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t start = zyr_monotonic_ms();
        Sock s(zyr_service_get(c.name.c_str(), nullptr, 60000));
        ASSERT_NE(s, nullptr);
        EXPECT_LT(zyr_elapsed_ms(start), 30000);
        EXPECT_EQ(zyr_sock_status(s.get()) == 0, c.connects);
        if (c.connects) {
            EXPECT_EQ(zyr_sock_port(s.get()), service.port);
        }
    }
}

}  // namespace
