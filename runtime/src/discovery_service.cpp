// Service discovery on the network: the lister, the finder, the announcer and dump
// threads over the datagrams of discovery.cpp.
#include "zyr/discovery.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "platform.h"
#include "server_log.h"
#include "server_platform.h"
#include "sock_server.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/logger.h"
#include "zyr/net.h"
#include "zyr/threads.h"

namespace pf = zyr::platform;
namespace ss = zyr::sockserver;

namespace {

// In network byte order as it lies in memory; 0 means that none was chosen.
std::atomic<uint32_t> chosen_interface{0};

std::mutex mcast_lock_guard;  // guards the handle, not the query
// 0 while no semaphore exists; the next query then creates one.
zyr_sem mcast_lock = 0;

uint32_t group_address() { return pf::parse_dotted(ZYR_SERVICE_GROUP); }

// Places the high byte first in memory whatever this host's order is: 0x1234 is stored as 0x12,
// 0x34.
uint16_t to_network(uint16_t v) {
    const uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
    uint16_t n;
    memcpy(&n, bytes, 2);
    return n;
}

uint16_t from_network(uint16_t n) {
    uint8_t bytes[2];
    memcpy(bytes, &n, 2);
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

// Where queries go out and announcers answer from.
uint32_t local_interface() {
    // Loaded once, so that the value tested is also the value returned even if another thread
    // changes the choice in between.
    uint32_t chosen = chosen_interface.load();
    return chosen ? chosen : net_local_address();
}

// Where announcers listen: every interface unless one was chosen.
uint32_t listening_interface() { return chosen_interface.load(); }

// Gives a failure its own code when the platform reports none, so that it is not stored as 0, the
// value records start with.
int socket_error() {
    int e = pf::sock_error();
    return e ? e : ZYR_SOCKET_FAILED_WITHOUT_CODE;
}

// The address lies in memory in network order, so its bytes print from first to last. The longest
// text, 15 characters, and its zero byte just fill out.
void dotted(uint32_t address, char out[16]) {
    uint8_t b[4];
    memcpy(b, &address, 4);
    snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// The length check is needed because the parser cuts long names but keeps their full length: a cut
// name must not pass for a shorter service.
bool same_name(const ZYRServiceMessage& m, const char* name) {
    return m.name_length == int(strlen(name)) && strcmp(m.name, name) == 0;
}

// Holds "mcast_lock" for one query. A lock deleted while we waited for it
// (zyr_service_cleanup) is made afresh.
class QueryLock {
public:
    // Tries three times to create or find the semaphore and lock it. If all fail, held_ stays
    // false and the query goes on without it.
    QueryLock() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            {
                std::lock_guard<std::mutex> guard(mcast_lock_guard);
                if (mcast_lock == 0) sem_create(&mcast_lock, "mcast_lock");
                // A copy, so that the wait below runs outside the guard, where it would otherwise
                // block zyr_service_cleanup for a whole query, and so that the destructor unlocks
                // the semaphore that was really locked.
                handle_ = mcast_lock;
            }
            if (sem_lock(&handle_) == 1) {
                held_ = true;
                return;
            }
            std::lock_guard<std::mutex> guard(mcast_lock_guard);
            // Forgets the failed handle only if it is still the current one, since another thread
            // may already have put a new one in its place.
            if (mcast_lock == handle_) mcast_lock = 0;
        }
    }
    ~QueryLock() {
        if (held_) sem_unlock(&handle_);
    }
    QueryLock(const QueryLock&) = delete;
    QueryLock& operator=(const QueryLock&) = delete;

private:
    zyr_sem handle_ = 0;
    bool held_ = false;
};

// One datagram within ms: its length, 0 when none came, -1 when the socket failed.
int receive(int socket, uint8_t* buffer, int ms, uint32_t* from, uint16_t* from_port) {
    *from = 0;
    *from_port = 0;
    return pf::udp_recv_from(socket, buffer, ZYR_SERVICE_BUFFER, ms, from, from_port);
}

// Hands every well-formed answer that arrives within time_ms to take(message, source
// address, source port); stops early when the socket fails.
template <class Take>
void collect_answers(int socket, int time_ms, Take take) {
    uint8_t buffer[ZYR_SERVICE_BUFFER];
    int64_t start = zyr_monotonic_ms();
    for (;;) {
        // time_ms limits the whole collection, not each datagram. With 250 ms allowed and 200
        // gone, the next wait lasts at most 50.
        int64_t left = time_ms - zyr_elapsed_ms(start);
        if (left <= 0) return;
        uint32_t from;
        uint16_t from_port;
        int got = receive(socket, buffer, int(left < ZYR_SERVICE_WAIT_MS ? left : ZYR_SERVICE_WAIT_MS), &from,
                          &from_port);
        if (got < 0) return;
        ZYRServiceMessage m;
        // A wait that brought nothing, a malformed datagram or another asker's query only leads to
        // the next round.
        if (got > 0 && zyr_service_parse(buffer, got, &m) && m.form == 0) take(m, from, from_port);
    }
}

void draw_challenge(uint8_t* challenge, int n) {
    // The pool gives nothing until it is seeded; a challenge must never be predictable.
    if (random_bytes(challenge, unsigned(n)) != 0) pf::os_random(challenge, size_t(n));
}

// ---- Announcer and dump threads ---------------------------------------------------

struct ThreadStart {
    ZYRSock* record;
    int16_t preference;
    bool dump;
};

// The socket that receives the group's datagrams (shared by every announcer of this
// host); -1 with the error stored in the record.
int open_receiver(ZYRSock* r) {
    int s = pf::udp_socket();
    if (s == -1) {
        // The error is read before the socket is closed below, because closing may replace it.
        ss::set_last_error(r, socket_error());
        return -1;
    }
    if (pf::udp_bind(s, 0, to_network(ZYR_SERVICE_PORT), true) != 0 ||
        pf::udp_membership(s, group_address(), listening_interface(), true) != 0) {
        ss::set_last_error(r, socket_error());
        pf::sock_close(s);
        return -1;
    }
    return s;
}

int open_sender(ZYRSock* r) {
    int s = pf::udp_socket();
    // Bound to the same local address that the announcer puts into its digests, since the asker
    // computes its digest from the source address it sees. Port 0 lets the system pick a free
    // port.
    if (s == -1 || pf::udp_bind(s, local_interface(), 0, false) != 0) {
        ss::set_last_error(r, socket_error());
        if (s != -1) pf::sock_close(s);
        return -1;
    }
    return s;
}

void dump_datagram(const ZYRServiceMessage& m, uint32_t from, uint16_t from_port) {
    char address[16];
    dotted(from, address);
    printf("I %s \"%s\" from %s:%d\n", m.form == 1 ? "WANT" : "HAVE", m.name, address, int(from_network(from_port)));
    fflush(stdout);
}

// Builds the unsigned answer once, then for each matching query sends a copy, signed if there is a
// challenge and a secret. One thread uses it, so it needs no lock.
class Announcer {
public:
    Announcer(ZYRSock* r, int16_t preference) {
        char name[ZYR_SERVICE_NAME_SIZE];
        const char* secret_text = zyr_service_split(ss::host(r), name, sizeof name);
        name_ = name;
        secret_length_ = zyr_service_secret(secret_, secret_text);
        // A name cut to fit would announce another service.
        const char* service = ss::host(r) ? ss::host(r) : "";
        // The part before the semicolon must leave room for the zero byte. Otherwise
        // answer_length_ stays 0, ok() is false and serve gives up with an error.
        if (strcspn(service, ";") < sizeof name)
            answer_length_ = zyr_service_answer(answer_, sizeof answer_, ss::port(r), preference, name, nullptr);
        this_host_ = local_interface();
    }
    ~Announcer() { memset(secret_, 0, sizeof secret_); }
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    bool ok() const { return answer_length_ > 0; }

    // The answer to a query for this service or "ANY", sent back to the asker.
    void answer(int sender, const ZYRServiceMessage& query, uint32_t to, uint16_t to_port) {
        // A query for "ANY" gets the same answer, which carries this service's real name.
        if (!same_name(query, name_.c_str()) && !same_name(query, "ANY")) return;
        // Nowhere to send it.
        if (to == 0 || to_port == 0) return;
        uint8_t out[ZYR_SERVICE_BUFFER];
        // Works on a copy, so that the digest made for one asker's challenge does not stay in the
        // answer to the next.
        memcpy(out, answer_, size_t(answer_length_));
        // Without a challenge or a secret the answer goes out with digest length 0, as it was
        // built.
        if (query.challenge_length > 0 && secret_length_ > 0) {
            // The digest covers the port and preference bytes as they stand in the
            // answer, in this host's order like every other field of it: askers of
            // either byte order read them as they stand.
            const uint8_t* fields = out + ZYR_PKT_HEADER_SIZE + 1;
            uint8_t address[4];
            memcpy(address, &this_host_, 4);
            // Steps back from the end over the digest and its 16-bit length, the room that
            // zyr_service_answer reserved. The total length therefore stays as the header states
            // it.
            uint8_t* tail = out + answer_length_ - 2 - ZYR_SERVICE_DIGEST_SIZE;
            uint16_t length = ZYR_SERVICE_DIGEST_SIZE;
            memcpy(tail, &length, 2);
            zyr_service_digest(tail + 2, ZYR_SERVICE_DIGEST_SIZE, secret_, secret_length_, query.challenge,
                               query.challenge_length, address, fields, fields + 2);
        }
        if (pf::udp_send_to(sender, out, answer_length_, to, to_port, false) != answer_length_) {
            // One asker we cannot reach must not silence the service for the others.
            char text[16];
            dotted(to, text);
            zyr::server_log(4, "Announcer \"%s\" - cannot answer %s:%d: %d", name_.c_str(), text,
                            int(from_network(to_port)), socket_error());
        }
    }

private:
    std::string name_;
    uint8_t secret_[ZYR_SERVICE_SECRET_MAX] = {};
    // 0 when the service has no secret; answers are then unsigned.
    int secret_length_ = 0;
    uint8_t answer_[ZYR_SERVICE_BUFFER] = {};
    // 0 when no answer could be built.
    int answer_length_ = 0;
    uint32_t this_host_ = 0;
};

// The body of both threads: opens the sockets, then handles one datagram at a time until the
// record stops running or a socket fails. A dump thread only prints, so it needs neither a valid
// name nor a sender.
void serve(ZYRSock* r, int16_t preference, bool dump) {
    int receiver = -1, sender = -1;
    Announcer announcer(r, preference);
    if (!dump && !announcer.ok()) {
        ss::set_last_error(r, ZYRERR_INVALIDFORMAT);
    } else if ((receiver = open_receiver(r)) != -1 && (dump || (sender = open_sender(r)) != -1)) {
        // Set only once every needed socket is open, because zyr_announcer_wait_ready takes a
        // socket in the record as ready. The event then wakes a caller waiting there. From here on
        // this function no longer closes the receiver itself.
        ss::set_socket(r, receiver);
        event_set(zyr_sock_recv_event(r));
        uint8_t buffer[ZYR_SERVICE_BUFFER];
        while (zyr_sock_flags(r) & ZYR_SOCK_RUNNING) {
            // Waits in slices, so that the running flag is looked at again even when no datagram
            // comes.
            int bits = ss::wait(r, receiver, ZYR_SERVICE_WAIT_MS);
            if (bits < 0) {
                ss::set_last_error(r, socket_error());
                break;
            }
            if (!(bits & pf::Waker::kReadable)) continue;
            uint32_t from;
            uint16_t from_port;
            // The socket is already readable, so there is no need to wait; 0 ms also keeps the
            // loop from blocking if the datagram is gone.
            int got = receive(receiver, buffer, 0, &from, &from_port);
            if (got < 0) {
                ss::set_last_error(r, socket_error());
                break;
            }
            // Anything short, cut, empty or foreign is ignored; the service goes on.
            ZYRServiceMessage m;
            if (got == 0 || !zyr_service_parse(buffer, got, &m)) continue;
            if (dump) {
                dump_datagram(m, from, from_port);
            } else if (m.form == 1) {
                announcer.answer(sender, m, from, from_port);
            }
        }
        pf::udp_membership(receiver, group_address(), listening_interface(), false);
    } else if (receiver != -1) {
        // Reached when the receiver opened but the sender did not: the record never got the
        // receiver, so it is closed here.
        pf::sock_close(receiver);
    }
    if (sender != -1) pf::sock_close(sender);
    // Every path ends here, failed starts included, and the record is not touched afterwards.
    ss::thread_ended(r);
}

void run_thread(void* arg) {
    // Copies the arguments and frees them at once, so that serve has nothing to release however it
    // ends.
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    serve(start.record, start.preference, start.dump);
}

// Returns null only when no record could be made. If the thread fails to start, the caller still
// gets a record, with the error stored in it.
ZYRSock* start_thread(unsigned flags, const char* service, uint16_t port, int16_t preference, bool dump,
                      const char* thread_name) {
    ZYRSock* r = ss::new_record(flags | ZYR_SOCK_FOREIGN_ITEMS, -1, port);
    if (!r) return nullptr;
    // The host text must be in place before the thread starts, because the announcer reads its
    // name and secret from it.
    ss::set_host(r, service);
    ss::set_last_error(r, 0);
    // Running from here on, so that a zyr_sock_close right after the start stops it.
    ss::claim_thread(r);
    auto* start = new (std::nothrow) ThreadStart{r, preference, dump};
    if (!start || thread_start(run_thread, start, thread_name) == -1) {
        // No thread took over the arguments, so they are freed here; deleting null after a failed
        // allocation does nothing.
        delete start;
        ss::set_last_error(r, ZYRERR_THREADCREATEFAILED);
        // Takes back the claim made above, since no thread will run to do it.
        ss::thread_ended(r);
    }
    return r;
}

}  // namespace

extern "C" {

// An address of 0 withdraws the choice. A running announcer keeps the address it read at its start
// for its digests.
void zyr_service_set_interface(uint32_t address) { chosen_interface.store(address); }
uint32_t zyr_service_interface(void) { return chosen_interface.load(); }

int64_t zyr_elapsed_ms(int64_t start_ms) { return zyr_monotonic_ms() - start_ms; }

// Opens the socket for one query and returns null only without a record. On a socket error the
// record comes back failed, so callers must check it before sending.
ZYRSock* zyr_mcast_query_open(void) {
    ZYRSock* r = ss::new_record(ZYR_SOCK_ACCEPTED | ZYR_SOCK_FOREIGN_ITEMS, -1, ZYR_SERVICE_PORT);
    if (!r) return nullptr;
    ss::set_last_error(r, 0);
    int s = pf::udp_socket();
    if (s == -1) {
        zyr_sock_fail(r, socket_error());
        return r;
    }
    ss::set_socket(r, s);
    uint32_t here = local_interface();
    // Port 0 gives the query a port of its own, to which the answers come back. The steps stop at
    // the first failure, whose error is then stored.
    if (pf::udp_bind(s, here, 0, false) != 0 || pf::udp_membership(s, group_address(), here, true) != 0 ||
        pf::udp_multicast_options(s, ZYR_SERVICE_TTL, here) != 0) {
        zyr_sock_fail(r, socket_error());
        return r;
    }
    // Marked as running only after every step has succeeded.
    ss::set_flags(r, ZYR_SOCK_RUNNING);
    return r;
}

int zyr_mcast_leave(ZYRSock* r) {
    int s = zyr_sock_socket(r);
    if (s == -1) return ZYRERR_INVALIDSOCKET;
    return pf::udp_membership(s, group_address(), local_interface(), false) == 0 ? 0 : socket_error();
}

// Returns how many answers were queued, 0 if none came, or -1 if the query could not be sent.
// Answers are not compared with each other, so a service that answers twice is listed twice.
int zyr_service_list(const char* name, ZYRQueue* queue, int time_ms) {
    // Held until the function returns, so that queries from several threads run one after another,
    // each for up to its full time.
    QueryLock lock;
    ZYRSock* r = zyr_mcast_query_open();
    if (!r) return -1;
    int result = -1;
    int s = zyr_sock_socket(r);
    char asked[ZYR_SERVICE_NAME_SIZE];
    // Only the part before a semicolon is asked for, so a secret in the name is not sent.
    zyr_service_split(name ? name : "", asked, sizeof asked);
    uint8_t buffer[ZYR_SERVICE_BUFFER];
    int n = s == -1 ? 0 : zyr_service_query(buffer, sizeof buffer, asked, nullptr, 0);
    if (n > 0 && pf::udp_send_to(s, buffer, n, group_address(), to_network(ZYR_SERVICE_PORT), true) == n) {
        // Answers come by unicast.
        zyr_mcast_leave(r);
        result = 0;
        collect_answers(s, time_ms, [&](const ZYRServiceMessage& m, uint32_t from, uint16_t) {
            auto* entry = static_cast<ZYRServiceEntry*>(calloc(1, sizeof(ZYRServiceEntry)));
            if (!entry) return;
            memcpy(entry->address, &from, 4);
            entry->port = m.port;
            entry->preference = m.preference;
            memcpy(entry->name, m.name, sizeof entry->name);
            // An accepted entry belongs to the queue. A refused one, or one with no queue to go
            // to, is freed here and not counted.
            if (!queue || !queue_put(queue, entry)) {
                free(entry);
                return;
            }
            ++result;
        });
    }
    zyr_sock_close(r, 0);
    return result;
}

// Asks for the service, collects answers for the whole of time_ms and connects to the one with the
// lowest preference. Failures before that come back as a failed record, or as null if no record
// could be made.
ZYRSock* zyr_service_get(const char* name, const char* secret_text, int time_ms) {
    if (!name) name = "";
    if (strncmp(name, "tcp://", 6) == 0 || strncmp(name, "TCP://", 6) == 0) {
        const char* host = name + 6;
        const char* colon = strchr(host, ':');
        std::string h(host, colon ? size_t(colon - host) : strlen(host));
        long port = 0;
        if (colon) {
            char* end = nullptr;
            port = strtol(colon + 1, &end, 10);
            // A port that does not fit would name another one: none at all.
            if (end == colon + 1 || port < 0 || port > 65535) port = 0;
        }
        return zyr_sock_connect(h.c_str(), uint16_t(port));
    }
    QueryLock lock;
    ZYRSock* r = zyr_mcast_query_open();
    if (!r) return nullptr;
    int s = zyr_sock_socket(r);
    // The record already carries the error from opening.
    if (s == -1) return r;
    uint8_t secret[ZYR_SERVICE_SECRET_MAX];
    // With no secret the length is 0, and answers are then taken without looking at their digest.
    int secret_length = zyr_service_secret(secret, secret_text);
    uint8_t challenge[ZYR_SERVICE_DIGEST_SIZE];
    // Drawn anew for each query, so that a digest made for an earlier query does not match this
    // one.
    draw_challenge(challenge, sizeof challenge);
    uint8_t buffer[ZYR_SERVICE_BUFFER];
    int n = zyr_service_query(buffer, sizeof buffer, name, challenge, sizeof challenge);
    // The query did not fit the buffer, which happens when the name is too long.
    if (n == 0) {
        zyr_sock_fail(r, ZYRERR_INVALIDFORMAT);
        return r;
    }
    if (pf::udp_send_to(s, buffer, n, group_address(), to_network(ZYR_SERVICE_PORT), false) != n) {
        zyr_sock_fail(r, socket_error());
        return r;
    }
    zyr_mcast_leave(r);
    bool taken = false;
    int16_t best_preference = 0;
    uint32_t best_address = 0;
    uint16_t best_port = 0;
    collect_answers(s, time_ms, [&](const ZYRServiceMessage& m, uint32_t from, uint16_t from_port) {
        if (!same_name(m, name)) return;
        // Both sides signed: the smaller wins, the first of equal ones stays.
        if (taken && m.preference >= best_preference) return;
        if (secret_length > 0) {
            // With a secret, an unsigned answer does not count.
            if (m.digest_length != ZYR_SERVICE_DIGEST_SIZE) return;
            uint8_t address[4], expected[ZYR_SERVICE_DIGEST_SIZE];
            memcpy(address, &from, 4);
            // Uses the source address of the datagram and the port and preference bytes as
            // received, because the announcer digested the same bytes unswapped.
            zyr_service_digest(expected, sizeof expected, secret, secret_length, challenge, sizeof challenge,
                               address, m.port_bytes, m.preference_bytes);
            if (memcmp(expected, m.digest, sizeof expected) != 0) {
                char text[16];
                dotted(from, text);
                log_report(4, nullptr, "Get service \"%s\" - invalid reply from %s:%d", name, text,
                           int(from_network(from_port)));
                return;
            }
        }
        // Recorded only after all checks, so a rejected answer cannot displace a good one. Of
        // preferences 5, -1, -1 in this order, the first -1 is kept.
        taken = true;
        best_preference = m.preference;
        best_address = from;
        best_port = m.port;
    });
    memset(secret, 0, sizeof secret);
    // Also the result when answers did arrive but none had the right name and digest.
    if (!taken) {
        zyr_sock_fail(r, ZYRERR_TIMEOUT);
        return r;
    }
    // The query's socket is closed before connecting; the caller gets only the new connection.
    zyr_sock_close(r, 0);
    char host[16];
    dotted(best_address, host);
    return zyr_sock_connect(host, best_port);
}

ZYRSock* zyr_announcer_start(const char* name, const char* secret, int16_t preference, uint16_t port) {
    std::string service = name ? name : "";
    // Joined to one text that the announcer thread splits again at the first semicolon, so a name
    // that already holds ";" and a secret works with a null secret.
    if (secret && *secret) service += std::string(";") + secret;
    return start_thread(ZYR_SOCK_MULTICAST, service.c_str(), port, preference, false, "Announcer");
}

ZYRSock* zyr_dump_services_start(void) {
    return start_thread(ZYR_SOCK_MULTICAST, nullptr, ZYR_SERVICE_PORT, 0, true, "DumpServices");
}

// Returns 0 once the receiving socket is open, the record's status if the thread has ended, or a
// timeout error after ms.
int zyr_announcer_wait_ready(ZYRSock* r, int ms) {
    if (!r) return ZYRERR_INVALIDSOCKET;
    int64_t end = zyr_monotonic_ms() + ms;
    for (;;) {
        // Checked before the socket, so that a thread that opened its socket and then ended is not
        // reported as ready.
        if (zyr_sock_flags(r) & ZYR_SOCK_THREAD_ENDED) return zyr_sock_status(r);
        if (zyr_sock_socket(r) != -1) return 0;
        int64_t left = end - zyr_monotonic_ms();
        if (left <= 0) return ZYRERR_TIMEOUT;
        // The event may be set for another reason, so the loop checks the state again and waits
        // only for the time that is left.
        event_wait_ms(zyr_sock_recv_event(r), int(left));
    }
}

void zyr_announcer_stop(ZYRSock* r) { zyr_sock_close(r, 0); }

void zyr_service_cleanup(void) {
    std::lock_guard<std::mutex> guard(mcast_lock_guard);
    // Deleted under the guard, so that no query copies the handle between its deletion and its
    // reset to 0.
    if (mcast_lock != 0) sem_delete(&mcast_lock);
    mcast_lock = 0;
}

}  // extern "C"
