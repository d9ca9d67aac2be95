#include "zyr/sock.h"
#include "zyr/logger.h"
#include "zyr/sock_notice.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform.h"
#include "server_log.h"
#include "sock_frames.h"
#include "sock_server.h"
#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/queue.h"

namespace pf = zyr::platform;

namespace {

constexpr int kCycleWaitMs = 100;
constexpr int kReceiveChunk = 64 * 1024;
// Enciphered packets gathered into one send.
constexpr size_t kSendBatch = 256 * 1024;
constexpr int kNoTimeoutSocketMs = 3600000;
// A packet half received, or output the peer does not take, may stall this long.
constexpr int64_t kMaxStallMs = 300000;

// The key change travels through the send queue as an item of its own, so that it
// takes effect after the packets queued before it. Builders never set this flag bit.
constexpr uint8_t kKeyChangeFlag = 0x80;

std::mutex initial_key_lock;
uint8_t initial_key[ZYR_SESSION_KEY_SIZE] = {'Z', 'Y', 'R', ' ', 'i', 'n', 'i', 't',
                                             'i', 'a', 'l', ' ', 'k', 'e', 'y', '1'};

bool is_key_change(const ZYRPacket* item) {
    return item->kind == 0 && (item->flags & kKeyChangeFlag) &&
           item->total_length == ZYR_PKT_HEADER_SIZE + ZYR_SESSION_KEY_SIZE;
}

}  // namespace

struct tagZYRSOCKSTRUCT {
    std::atomic<int> socket{-1};
    std::atomic<int> last_error{0};
    std::atomic<unsigned> flags{0};
    std::atomic<uint32_t> peer_address{0};
    std::atomic<int> timeout{0};
    std::atomic<int64_t> last_receive{0};
    std::atomic<int64_t> last_send{0};
    uint8_t key[ZYR_SESSION_KEY_SIZE] = {};
    RC4State receive_state;
    RC4State send_state;
    char* host = nullptr;
    uint16_t port = 0;
    ZYRQueue* receive_queue = nullptr;
    ZYRQueue* send_queue = nullptr;
    zyr_event receive_event = nullptr;
    // The reader's notice of a queued packet (zyr_sock_set_receive_notice), under lock.
    void (*receive_notice)(void*) = nullptr;
    void* receive_notice_context = nullptr;
    // Wakes the record's own waits (its I/O thread, a blocking read or write, a
    // listener's loop). A socket farm's clients have none: the farm's waker serves them.
    // Made on the first need by a record that has no other thread yet, read by any.
    std::unique_ptr<pf::Waker> own_wake;
    std::atomic<pf::Waker*> send_event{nullptr};
    // A farm's client is woken through the farm's waker, which goes with the farm: the
    // pointer is read and used, and cleared when the client leaves the farm, under
    // farm_wake_lock, so that no thread still sets a waker the farm has freed.
    std::mutex farm_wake_lock;
    pf::Waker* farm_wake = nullptr;
    // A listener's: the handler routine started for every accepted client, the limits
    // its farm's clients get, and the server side's own state, released on closing.
    void (*server_handler)(ZYRSock*) = nullptr;
    ZYRListenerLimits limits = zyr::sockserver::kDefaultLimits;
    void* server_state = nullptr;
    void (*release_server_state)(ZYRSock*) = nullptr;

    // Bytes of the packets in each queue: the farm stops reading a client whose queues
    // are full.
    std::atomic<size_t> receive_queue_bytes{0};
    std::atomic<size_t> send_queue_bytes{0};
    // The farm's: since when the queues have been full (0: not full), when the client
    // was accepted, and whether the session key was set.
    int64_t full_since = 0;
    int64_t joined_at = 0;
    std::atomic<bool> keyed{false};

    // The I/O thread's own: bytes received and not yet taken as packets (the first
    // header of them deciphered once header_ready is set), and enciphered bytes not yet
    // taken by the socket.
    zyr::frames::Inbound inbound;
    int64_t in_since = 0;
    std::vector<uint8_t> out;
    size_t out_done = 0;
    int64_t out_since = 0;
    std::atomic<bool> sending{false};  // out holds bytes, or a key change is being applied
    std::atomic<int> key_changes_queued{0};

    std::atomic<unsigned> packets_received{0};
    std::atomic<unsigned> packets_queued{0};
    std::atomic<unsigned> bytes_received{0};
    std::atomic<unsigned> bytes_sent{0};

    bool thread_started = false;
    std::atomic<int> io_thread{-1};
    // Closed by zyr_sock_fail from another thread while the I/O thread may still wait on
    // it: the I/O thread closes it when it ends.
    std::atomic<int> retired_socket{-1};
    std::mutex lock;
    std::condition_variable changed;  // output drained, record stopped
    // How the thread that serves the record tells that it ended. The closer frees the
    // record as soon as it sees the end, while the ending thread may still be inside the
    // unlock and notify that told it (a Win32 mutex or condition touches its own memory
    // after waking a waiter): the two share this, so it outlives whichever is last.
    struct ThreadEnd {
        std::mutex lock;
        std::condition_variable seen;
    };
    std::shared_ptr<ThreadEnd> thread_end;

    bool running() const { return flags.load() & ZYR_SOCK_RUNNING; }
    void set_flag(unsigned f) { flags.fetch_or(f); }
    void clear_flag(unsigned f) { flags.fetch_and(~f); }
    void notify() {
        std::lock_guard<std::mutex> guard(lock);
        changed.notify_all();
    }
    void wake_up() {
        {
            std::lock_guard<std::mutex> guard(farm_wake_lock);
            if (farm_wake) {
                farm_wake->set();
                return;
            }
        }
        if (pf::Waker* w = send_event.load()) w->set();
    }
    void set_farm_wake(pf::Waker* w) {
        std::lock_guard<std::mutex> guard(farm_wake_lock);
        farm_wake = w;
    }
    // The record's own waker, made when it has none yet; null when it cannot be made.
    pf::Waker* waker() {
        if (pf::Waker* w = send_event.load()) return w;
        std::lock_guard<std::mutex> guard(lock);
        if (!own_wake) {
            std::unique_ptr<pf::Waker> made(new (std::nothrow) pf::Waker);
            if (!made || !made->ok()) return nullptr;
            own_wake = std::move(made);
            send_event.store(own_wake.get());
        }
        return own_wake.get();
    }
};

namespace {

int64_t now_ms() { return pf::monotonic_ms(); }

// Marks the serving thread ended and wakes the closer (and the reader, when asked). The
// closer frees the record once it has the end state's lock after the flag: the caller
// touches the record no more once it lets go, and the end state it holds is its own.
void tell_thread_ended(ZYRSock* s, bool wake_reader) {
    std::shared_ptr<ZYRSock::ThreadEnd> end = s->thread_end;
    std::lock_guard<std::mutex> guard(end->lock);
    s->set_flag(ZYR_SOCK_THREAD_ENDED);
    if (wake_reader) event_set(&s->receive_event);
    end->seen.notify_all();
}

int64_t stall_limit(int timeout_ms) {
    if (timeout_ms == 0) return kNoTimeoutSocketMs;
    int64_t t = timeout_ms < 0 ? -int64_t(timeout_ms) : timeout_ms;
    return t < kMaxStallMs ? t : kMaxStallMs;
}

void key_states(ZYRSock* s, const uint8_t key[ZYR_SESSION_KEY_SIZE]) {
    memcpy(s->key, key, ZYR_SESSION_KEY_SIZE);
    rc4_init(s->key, ZYR_SESSION_KEY_SIZE, &s->receive_state);
    rc4_init(s->key, ZYR_SESSION_KEY_SIZE, &s->send_state);
}

void key_with_initial(ZYRSock* s) {
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    key_states(s, key);
}

void reset_buffers(ZYRSock* s) {
    s->inbound = zyr::frames::Inbound();
    s->out.clear();
    s->out_done = 0;
    s->sending.store(false);
}

int error_or_unknown(int code) { return code ? code : ZYR_SOCKET_FAILED_WITHOUT_CODE; }

// Right after a failed socket call: the call's own error, else the socket's.
int failure_code(ZYRSock* s) {
    int e = pf::sock_error();
    return e ? e : error_or_unknown(zyr_sock_error(s));
}

// Key changes waiting at the head of the send queue, applied now that everything
// before them has gone out.
void apply_key_changes(ZYRSock* s) {
    for (;;) {
        auto* head = static_cast<ZYRPacket*>(queue_peek(s->send_queue, 0));
        if (!head || !is_key_change(head)) return;
        queue_get(s->send_queue);
        key_states(s, zyr_pkt_body(head));
        memset(head, 0, head->total_length);
        free(head);
        s->key_changes_queued.fetch_sub(1);
    }
}

// Everything taken for sending is out: the key changes queued behind it apply, and with
// nothing more queued the record stops sending (and says so to its waiters).
void output_done(ZYRSock* s) {
    s->out.clear();
    s->out_done = 0;
    apply_key_changes(s);
    if (queue_count(s->send_queue) == 0) {
        s->sending.store(false);
        s->notify();
    }
}

// A key change with nothing left to send before it takes effect before the next packet
// is deciphered, though the sending side has not come round to it yet: the peer may
// answer under the new key as soon as the last packet under the old one reached it.
void key_change_before_receive(ZYRSock* s) {
    if (s->key_changes_queued.load() <= 0 || s->out_done != s->out.size() || s->inbound.header_ready) return;
    output_done(s);
}

int take_packet(ZYRSock* s, ZYRPacket** packet) {
    key_change_before_receive(s);
    int rc = zyr::frames::take(s->inbound, &s->receive_state, packet);
    if (*packet) s->in_since = now_ms();
    return rc;
}

// One receive of what has arrived: the byte count, 0 when nothing is waiting, or an
// error code as a negative number.
int receive_some(ZYRSock* s, int socket) {
    zyr::frames::Inbound& in = s->inbound;
    if (in.waiting() == 0) s->in_since = now_ms();
    // Read into the thread's own buffer first: the record keeps only what came. A plain
    // array: MinGW frees a thread's thread_local storage before it runs their destructors,
    // so a vector here freed a pointer read from freed memory at every thread's end.
    thread_local uint8_t chunk[kReceiveChunk];
    int got = pf::sock_recv_nowait(socket, chunk, int(sizeof chunk));
    if (got == -2) return 0;
    if (got < 0) return -failure_code(s);
    // The peer closed: its socket may still tell why.
    if (got == 0) return -error_or_unknown(zyr_sock_error(s));
    in.append(chunk, size_t(got));
    s->bytes_received.fetch_add(unsigned(got));
    return got;
}

// A whole received packet: counted; keepalives end here, the others go to the reader.
// A packet the receive queue cannot take (memory is short) stops the record with
// ZYRERR_LOWMEMORY: the reader must not carry on as if nothing had been lost. False then.
bool deliver(ZYRSock* s, ZYRPacket* p) {
    s->packets_received.fetch_add(1);
    s->last_receive.store(now_ms());
    if (p->kind == ZYR_KEEPALIVE) {
        zyr_pkt_free(p);
        return true;
    }
    // Counted before the put: once queued, the reader may take it.
    uint32_t length = p->total_length;
    s->receive_queue_bytes.fetch_add(length);
    if (!queue_put(s->receive_queue, p)) {
        s->receive_queue_bytes.fetch_sub(length);
        zyr_pkt_free(p);
        zyr_sock_fail(s, ZYRERR_LOWMEMORY);
        return false;
    }
    event_set(&s->receive_event);
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->receive_notice) s->receive_notice(s->receive_notice_context);
    return true;
}

// Receives what has arrived and takes every whole packet out of it; true when
// something moved. A failure stops the record.
bool receive_arrived(ZYRSock* s) {
    bool moved = false;
    for (int reads = 0; reads < 16 && s->running(); ++reads) {
        int socket = s->socket.load();
        if (socket == -1) return moved;
        int got = receive_some(s, socket);
        if (got < 0) {
            zyr_sock_fail(s, -got);
            return true;
        }
        for (;;) {
            ZYRPacket* p = nullptr;
            int rc = take_packet(s, &p);
            if (rc) {
                zyr_sock_fail(s, rc);
                return true;
            }
            if (!p) break;
            moved = true;
            if (!deliver(s, p)) return true;
        }
        if (got == 0) break;
        moved = true;
    }
    return moved;
}

// Appends the packet, header in its own byte order, enciphered with the send state.
void encipher_into(ZYRSock* s, const ZYRPacket* p) {
    uint32_t total = p->total_length;
    size_t at = s->out.size();
    s->out.resize(at + total);
    uint8_t* bytes = s->out.data() + at;
    memcpy(bytes, p, total);
    int order = p->flags & ZYR_PKT_FLAG_ORDER;
    uint16_t sequence = zyr_swap16(uint16_t(p->sequence), order);
    uint32_t length = zyr_swap32(total, order);
    memcpy(bytes + 2, &sequence, 2);
    memcpy(bytes + 4, &length, 4);
    rc4_crypt(bytes, int(total), &s->send_state);
}

// Fills the output with the packets queued (up to a key change) and sends what the
// socket takes; true when something moved. A failure stops the record.
bool send_queued(ZYRSock* s) {
    bool moved = false;
    if (s->out_done == s->out.size()) {
        s->out.clear();
        s->out_done = 0;
        apply_key_changes(s);
        while (s->out.size() < kSendBatch) {
            auto* head = static_cast<ZYRPacket*>(queue_peek(s->send_queue, 0));
            if (!head || is_key_change(head)) break;
            // Marked before it leaves the queue: a close that drains waits for a packet that
            // is in neither the queue nor a batch marked as sending (the previous batch's end
            // may have cleared the mark while this packet was being queued).
            s->sending.store(true);
            queue_get(s->send_queue);
            s->send_queue_bytes.fetch_sub(head->total_length);
            encipher_into(s, head);
            zyr_pkt_free(head);
            s->last_send.store(now_ms());
        }
        if (!s->out.empty()) {
            s->out_since = now_ms();
            s->sending.store(true);
        }
    }
    while (s->out_done < s->out.size() && s->running()) {
        int socket = s->socket.load();
        if (socket == -1) break;
        int sent = pf::sock_send_nowait(socket, s->out.data() + s->out_done, int(s->out.size() - s->out_done));
        if (sent == -2) break;
        if (sent <= 0) {
            zyr_sock_fail(s, failure_code(s));
            return true;
        }
        s->out_done += size_t(sent);
        s->bytes_sent.fetch_add(unsigned(sent));
        s->out_since = now_ms();
        moved = true;
    }
    // Everything before a key change is out: the change applies before the next
    // received packet is deciphered.
    if (s->out_done == s->out.size()) output_done(s);
    return moved;
}

// now: when the socket was last looked at, before its last read.
void watchdog(ZYRSock* s, int64_t now) {
    int t = s->timeout.load();
    int64_t stall = stall_limit(t);
    if ((s->inbound.waiting() > 0 && now - s->in_since > stall) || (s->out_done < s->out.size() && now - s->out_since > stall)) {
        zyr_sock_fail(s, ZYRSOCK_ETIMEDOUT);
        return;
    }
    if (t > 0) {
        if (now - s->last_receive.load() > int64_t(t / 1000) * 1000) {
            zyr_sock_fail(s, ZYRERR_TIMEOUT);
        } else if (now - s->last_send.load() > int64_t(t / 2000) * 1000) {
            zyr_sock_keepalive(s, now);
        }
    } else if (t == 0) {
        s->last_receive.store(now);
        s->last_send.store(now);
    } else if (now - s->last_receive.load() > int64_t(-(t / 1000)) * 1000) {
        zyr_sock_fail(s, ZYRERR_TIMEOUT);
    }
}

void io_thread(void* arg) {
    auto* s = static_cast<ZYRSock*>(arg);
    s->io_thread.store(thread_self());
    int64_t now = now_ms();
    s->last_receive.store(now);
    s->last_send.store(now);
    while (s->running()) {
        zyr_sock_poll(s);
        if (!s->running()) break;
        bool want_write = s->out_done < s->out.size();
        s->send_event.load()->wait(s->socket.load(), want_write, kCycleWaitMs);
    }
    int retired = s->retired_socket.exchange(-1);
    if (retired != -1) pf::sock_close(retired);
    s->sending.store(false);
    tell_thread_ended(s, false);
}

void stop_thread(ZYRSock* s) {
    s->clear_flag(ZYR_SOCK_RUNNING);
    s->wake_up();
    if (!s->thread_started) return;
    // Under the end state's lock even when the flag is already seen: the ending thread
    // may still hold it.
    std::shared_ptr<ZYRSock::ThreadEnd> end = s->thread_end;
    std::unique_lock<std::mutex> guard(end->lock);
    end->seen.wait(guard, [s] { return (s->flags.load() & ZYR_SOCK_THREAD_ENDED) != 0; });
    guard.unlock();
    s->thread_started = false;
}

int start_thread(ZYRSock* s) {
    if (!s->waker()) {
        s->set_flag(ZYR_SOCK_THREAD_ENDED);
        s->last_error.store(ZYRERR_LOWMEMORY);
        return ZYRERR_LOWMEMORY;
    }
    int socket = s->socket.load();
    pf::sock_prepare_nowait(socket);
    reset_buffers(s);
    s->set_flag(ZYR_SOCK_RUNNING);
    key_with_initial(s);
    s->clear_flag(ZYR_SOCK_THREAD_ENDED);
    s->thread_started = true;
    char name[48];
    snprintf(name, sizeof name, "Recv sock handler [%d]", socket);
    if (thread_start(io_thread, s, name) == -1) {
        // No thread: nothing will ever end it, so the record must not look running.
        s->thread_started = false;
        s->clear_flag(ZYR_SOCK_RUNNING);
        s->set_flag(ZYR_SOCK_THREAD_ENDED);
        s->last_error.store(ZYRERR_THREADCREATEFAILED);
        return ZYRERR_THREADCREATEFAILED;
    }
    return 0;
}

bool on_io_thread(const ZYRSock* s) { return s->thread_started && s->io_thread.load() == thread_self(); }

// The RC4 states may be touched from the calling thread.
bool no_thread(const ZYRSock* s) {
    return !s->thread_started || (s->flags.load() & ZYR_SOCK_THREAD_ENDED) || on_io_thread(s);
}

}  // namespace

extern "C" {

void zyr_set_initial_key(const uint8_t key[ZYR_SESSION_KEY_SIZE]) {
    std::lock_guard<std::mutex> guard(initial_key_lock);
    memcpy(initial_key, key, ZYR_SESSION_KEY_SIZE);
}

void zyr_get_initial_key(uint8_t key[ZYR_SESSION_KEY_SIZE]) {
    std::lock_guard<std::mutex> guard(initial_key_lock);
    memcpy(key, initial_key, ZYR_SESSION_KEY_SIZE);
}

int64_t zyr_monotonic_ms(void) { return pf::monotonic_ms(); }

ZYRSock* zyr_sock_new(void) { return zyr::sockserver::new_record(0, -1, 0, true); }

}  // extern "C"

ZYRSock* zyr::sockserver::new_record(unsigned flags, int socket, uint16_t port, bool with_waker) {
    auto* s = new (std::nothrow) tagZYRSOCKSTRUCT;
    if (!s) return nullptr;
    try {
        s->thread_end = std::make_shared<ZYRSock::ThreadEnd>();
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    s->receive_queue = queue_create();
    s->send_queue = queue_create();
    event_new(&s->receive_event);
    if (!s->receive_queue || !s->send_queue || !s->receive_event || (with_waker && !s->waker())) {
        queue_free(s->receive_queue);
        queue_free(s->send_queue);
        event_close(&s->receive_event);
        delete s;
        return nullptr;
    }
    key_with_initial(s);
    s->flags.store(flags);
    s->socket.store(socket);
    s->port = port;
    return s;
}

extern "C" {

ZYRSock* zyr_sock_connect(const char* host, uint16_t port) {
    ZYRSock* s = zyr_sock_new();
    if (!s) return nullptr;
    if (host) {
        size_t n = strlen(host) + 1;
        s->host = static_cast<char*>(malloc(n));
        if (s->host) memcpy(s->host, host, n);
    }
    s->port = port;
    zyr_sock_open(s);
    return s;
}

int zyr_sock_open(ZYRSock* s) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    stop_thread(s);
    int old = s->socket.exchange(-1);
    if (old != -1) pf::sock_close(old);
    s->flags.store(ZYR_SOCK_CLIENT);
    s->last_error.store(0);
    int socket = pf::sock_tcp();
    if (socket == -1) {
        s->last_error.store(pf::sock_error());
    } else {
        s->socket.store(socket);
        ZYRSockAddr address;
        int rc = net_resolve(&address, s->host, s->port);
        if (rc != 0) {
            s->last_error.store(rc);
        } else {
            s->peer_address.store(address.address);
            if (pf::sock_connect(socket, address) != 0) {
                s->last_error.store(failure_code(s));
            } else {
                return start_thread(s);
            }
        }
    }
    s->set_flag(ZYR_SOCK_THREAD_ENDED);
    return s->last_error.load();
}

ZYRSock* zyr_sock_attach(int socket) {
    ZYRSock* s = zyr_sock_new();
    if (!s) {
        pf::sock_close(socket);
        return nullptr;
    }
    s->flags.store(ZYR_SOCK_ACCEPTED);
    s->socket.store(socket);
    if (socket == -1) {
        s->set_flag(ZYR_SOCK_THREAD_ENDED);
        return s;
    }
    start_thread(s);
    return s;
}

int zyr_sock_status(ZYRSock* s) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    if ((s->socket.load() == -1 || !s->running()) && s->last_error.load() == 0) {
        int expected = 0;
        s->last_error.compare_exchange_strong(expected, ZYRERR_INVALIDSOCKET);
    }
    return s->last_error.load();
}

int zyr_sock_set_timeout(ZYRSock* s, int timeout_ms) {
    if (!s) return 0;
    int ms = timeout_ms == 0 ? kNoTimeoutSocketMs : (timeout_ms < 0 ? -timeout_ms : timeout_ms);
    if (net_set_timeouts(s->socket.load(), ms) == 0) s->timeout.store(timeout_ms);
    else log_report(4, nullptr, "Set socket timeout failed: %d", zyr_sock_error(s));
    return 0;
}

int zyr_sock_timeout(const ZYRSock* s) { return s ? s->timeout.load() : 0; }

int zyr_sock_set_receive_limit(ZYRSock* s, unsigned packets) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    queue_set_maximum(s->receive_queue, packets);
    return 0;
}

int zyr_sock_set_key(ZYRSock* s, const uint8_t key[ZYR_SESSION_KEY_SIZE]) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    s->keyed.store(true);
    if (no_thread(s)) {
        key_states(s, key);
        return 0;
    }
    auto* change = static_cast<ZYRPacket*>(calloc(1, ZYR_PKT_HEADER_SIZE + ZYR_SESSION_KEY_SIZE));
    if (!change) return ZYRERR_LOWMEMORY;
    change->flags = kKeyChangeFlag;
    change->total_length = ZYR_PKT_HEADER_SIZE + ZYR_SESSION_KEY_SIZE;
    memcpy(zyr_pkt_body(change), key, ZYR_SESSION_KEY_SIZE);
    s->sending.store(true);
    s->key_changes_queued.fetch_add(1);
    if (!queue_put(s->send_queue, change)) {
        s->key_changes_queued.fetch_sub(1);
        free(change);
        return ZYRERR_QUEUEISFULL;
    }
    s->wake_up();
    return 0;
}

int zyr_sock_send_pkt(ZYRSock* s, ZYRPacket* packet) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    if (s->socket.load() == -1 || !s->running()) {
        // A server's own-handler client takes the packet quietly: 0, so it is the
        // record's, which drops it.
        if (s->flags.load() & ZYR_SOCK_OWN_HANDLER) {
            zyr_pkt_free(packet);
            return 0;
        }
        return ZYRERR_SESSIONLOST;
    }
    if (!packet || packet->total_length < ZYR_PKT_HEADER_SIZE || packet->total_length > ZYR_PKT_MAX_LENGTH ||
        is_key_change(packet))
        return ZYRERR_INVALIDFORMAT;
    int rc = ZYRERR_NOERROR;
    s->sending.store(true);
    uint32_t length = packet->total_length;
    if (zyr::sockserver::send_refused(s)) {
        rc = ZYRERR_QUEUEISFULL;
    } else {
        // Counted before the put: once queued, the I/O thread may take and free it.
        s->send_queue_bytes.fetch_add(length);
        if (queue_put(s->send_queue, packet)) {
            s->packets_queued.fetch_add(1);
        } else {
            s->send_queue_bytes.fetch_sub(length);
            rc = ZYRERR_QUEUEISFULL;
        }
    }
    s->wake_up();
    return rc;
}

ZYRPacket* zyr_sock_recv_pkt(ZYRSock* s) {
    if (!s) return nullptr;
    auto* p = static_cast<ZYRPacket*>(queue_get(s->receive_queue));
    if (!p) return nullptr;
    size_t bytes_before = s->receive_queue_bytes.fetch_sub(p->total_length);
    // A farm that stopped reading this client because its queue was full may go on.
    if ((s->flags.load() & ZYR_SOCK_FARM) &&
        (queue_count(s->receive_queue) + 1 >= s->limits.queue_packets || bytes_before >= s->limits.queue_bytes))
        s->wake_up();
    return p;
}

zyr_event* zyr_sock_recv_event(ZYRSock* s) { return s ? &s->receive_event : nullptr; }

void zyr_sock_set_receive_notice(ZYRSock* s, void (*notice)(void*), void* context) {
    if (!s) return;
    std::lock_guard<std::mutex> guard(s->lock);
    s->receive_notice = notice;
    s->receive_notice_context = context;
}

int zyr_sock_flush(ZYRSock* s) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    std::unique_lock<std::mutex> guard(s->lock);
    while (s->running() && (queue_count(s->send_queue) > 0 || s->sending.load()))
        s->changed.wait_for(guard, std::chrono::milliseconds(20));
    return s->last_error.load();
}

int zyr_sock_close(ZYRSock* s, int drain) {
    if (!s) return 0;
    if (s->running()) {
        event_set(&s->receive_event);
        s->wake_up();
        if (drain) {
            int t = s->timeout.load();
            auto done = [s] { return !s->running() || (queue_count(s->send_queue) == 0 && !s->sending.load()); };
            std::unique_lock<std::mutex> guard(s->lock);
            if (t != 0) {
                int64_t bound = (t < 0 ? -int64_t(t) : t) + kCycleWaitMs;
                s->changed.wait_for(guard, std::chrono::milliseconds(bound), done);
            } else {
                s->changed.wait(guard, done);
            }
        }
    }
    stop_thread(s);
    if (s->release_server_state) s->release_server_state(s);
    if (s->flags.load() & ZYR_SOCK_FOREIGN_ITEMS) {
        queue_free(s->receive_queue);
        queue_free(s->send_queue);
    } else {
        queue_free_all(s->receive_queue);
        queue_free_all(s->send_queue);
    }
    event_close(&s->receive_event);
    free(s->host);
    pf::sock_close(s->socket.exchange(-1));
    pf::sock_close(s->retired_socket.exchange(-1));
    memset(s->key, 0, sizeof s->key);
    memset(&s->receive_state, 0, sizeof s->receive_state);
    memset(&s->send_state, 0, sizeof s->send_state);
    delete s;
    return 0;
}

int zyr_sock_error(ZYRSock* s) {
    int socket = s ? s->socket.load() : -1;
    int error = 0;
    if (socket != -1 && pf::sock_pending_error(socket, &error)) return error;
    error = pf::sock_error();
    return error ? error : ZYR_SOCKET_FAILED_WITHOUT_CODE;
}

void zyr_sock_fail(ZYRSock* s, int code) {
    if (!s) return;
    // The code first: whoever sees the record stopped reads it, not the 131 of a record
    // without a socket.
    s->last_error.store(code);
    s->clear_flag(ZYR_SOCK_RUNNING);
    int socket = s->socket.exchange(-1);
    if (socket != -1) {
        if (no_thread(s)) {
            pf::sock_close(socket);
        } else {
            // The I/O thread may be waiting on it: wake it and let it close the socket.
            pf::sock_shutdown(socket);
            int earlier = s->retired_socket.exchange(socket);
            if (earlier != -1) pf::sock_close(earlier);
            s->wake_up();
        }
    }
    s->notify();
}

void zyr_sock_keepalive(ZYRSock* s, int64_t now) {
    if (!s) return;
    ZYRPacket* p = zyr_new_keepalive();
    if (p) {
        s->send_queue_bytes.fetch_add(ZYR_PKT_HEADER_SIZE);
        if (!queue_put(s->send_queue, p)) {
            s->send_queue_bytes.fetch_sub(ZYR_PKT_HEADER_SIZE);
            zyr_pkt_free(p);
        }
    }
    s->last_send.store(now);
}

int zyr_sock_read_pkt(ZYRSock* s, ZYRPacket** packet) {
    *packet = nullptr;
    if (!s) return ZYRERR_INVALIDSOCKET;
    for (;;) {
        int rc = take_packet(s, packet);
        if (rc) {
            zyr_sock_fail(s, rc);
            return rc;
        }
        if (*packet) {
            s->packets_received.fetch_add(1);
            s->last_receive.store(now_ms());
            return 0;
        }
        int socket = s->socket.load();
        if (socket == -1) return zyr_sock_status(s);
        int64_t stall = stall_limit(s->timeout.load());
        pf::Waker* w = s->waker();
        if (!w) return ZYRERR_LOWMEMORY;
        int bits = w->wait(socket, false, int(stall));
        if (bits == 0) {
            zyr_sock_fail(s, ZYRSOCK_ETIMEDOUT);
            return ZYRSOCK_ETIMEDOUT;
        }
        if (!(bits & pf::Waker::kReadable)) continue;
        int got = receive_some(s, socket);
        if (got < 0) {
            zyr_sock_fail(s, -got);
            return -got;
        }
    }
}

int zyr_sock_write_pkt(ZYRSock* s, ZYRPacket* packet) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    if (packet->total_length < ZYR_PKT_HEADER_SIZE || packet->total_length > ZYR_PKT_MAX_LENGTH)
        return ZYRERR_INVALIDFORMAT;
    std::vector<uint8_t> saved;
    saved.swap(s->out);
    size_t saved_done = s->out_done;
    s->out_done = 0;
    encipher_into(s, packet);
    memcpy(packet, s->out.data(), packet->total_length);
    int rc = 0;
    while (s->out_done < s->out.size()) {
        int socket = s->socket.load();
        if (socket == -1) {
            rc = zyr_sock_status(s);
            break;
        }
        int sent = pf::sock_send_nowait(socket, s->out.data() + s->out_done, int(s->out.size() - s->out_done));
        if (sent == -2) {
            pf::Waker* w = s->waker();
            if (!w) {
                rc = ZYRERR_LOWMEMORY;
                break;
            }
            if (w->wait(socket, true, int(stall_limit(s->timeout.load()))) == 0) {
                rc = ZYRSOCK_ETIMEDOUT;
                zyr_sock_fail(s, rc);
                break;
            }
            continue;
        }
        if (sent <= 0) {
            rc = failure_code(s);
            zyr_sock_fail(s, rc);
            break;
        }
        s->out_done += size_t(sent);
        s->bytes_sent.fetch_add(unsigned(sent));
    }
    s->last_send.store(now_ms());
    s->out.swap(saved);
    s->out_done = saved_done;
    return rc;
}

void zyr_sock_poll(ZYRSock* s) {
    if (!s) return;
    int64_t looked = now_ms();
    bool moved = true;
    while (moved && s->running()) {
        moved = receive_arrived(s);
        if (!s->running()) break;
        moved = send_queued(s) || moved;
    }
    if (s->running()) watchdog(s, looked);
}

unsigned zyr_sock_flags(const ZYRSock* s) { return s ? s->flags.load() : 0; }
int zyr_sock_socket(const ZYRSock* s) { return s ? s->socket.load() : -1; }
uint32_t zyr_sock_peer_address(const ZYRSock* s) { return s ? s->peer_address.load() : 0; }
uint16_t zyr_sock_port(const ZYRSock* s) { return s ? s->port : 0; }

int zyr_sock_send_then_set_key(ZYRSock* s, ZYRPacket* packet, const uint8_t key[ZYR_SESSION_KEY_SIZE]) {
    if (!s) return ZYRERR_INVALIDSOCKET;
    if (no_thread(s)) {
        int rc = zyr_sock_write_pkt(s, packet);
        if (rc == 0) {
            zyr_pkt_free(packet);
            s->keyed.store(true);
            key_states(s, key);
        }
        return rc;
    }
    // The I/O thread takes from the send queue under its lock: holding it across both
    // puts keeps the answer and the key change together.
    if (queue_lock(s->send_queue) != 1) return ZYRERR_INVALIDSOCKET;
    int rc = zyr_sock_send_pkt(s, packet);
    if (rc == 0) {
        rc = zyr_sock_set_key(s, key);
        if (rc != 0) {
            // The answer is queued but cannot be followed by its key change: take it back.
            queue_remove(s->send_queue, packet);
            s->send_queue_bytes.fetch_sub(packet->total_length);
            s->packets_queued.fetch_sub(1);
        }
    }
    queue_unlock(s->send_queue);
    return rc;
}

void zyr_sock_counters(const ZYRSock* s, ZYRSockCounters* c) {
    if (!s || !c) return;
    c->packets_received = s->packets_received.load();
    c->packets_queued = s->packets_queued.load();
    c->bytes_received = s->bytes_received.load();
    c->bytes_sent = s->bytes_sent.load();
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Server side: the listener's and the socket farm's access to the record.

namespace zyr::sockserver {

void set_socket(ZYRSock* s, int socket) { s->socket.store(socket); }
void set_peer_address(ZYRSock* s, uint32_t address) { s->peer_address.store(address); }
void set_last_error(ZYRSock* s, int code) { s->last_error.store(code); }
void set_flags(ZYRSock* s, unsigned bits) { s->set_flag(bits); }
void clear_flags(ZYRSock* s, unsigned bits) { s->clear_flag(bits); }
uint16_t port(const ZYRSock* s) { return s->port; }
void set_port(ZYRSock* s, uint16_t port) { s->port = port; }
const char* host(const ZYRSock* s) { return s->host; }

void set_host(ZYRSock* s, const char* host) {
    free(s->host);
    s->host = nullptr;
    if (!host) return;
    size_t n = strlen(host) + 1;
    s->host = static_cast<char*>(malloc(n));
    if (s->host) memcpy(s->host, host, n);
}

void set_handler(ZYRSock* s, void (*handler)(ZYRSock*)) { s->server_handler = handler; }
void (*handler(const ZYRSock* s))(ZYRSock*) { return s->server_handler; }
ZYRQueue* receive_queue(ZYRSock* s) { return s->receive_queue; }
ZYRQueue* send_queue(ZYRSock* s) { return s->send_queue; }

void claim_thread(ZYRSock* s) {
    s->clear_flag(ZYR_SOCK_THREAD_ENDED);
    s->set_flag(ZYR_SOCK_RUNNING);
    s->thread_started = true;
}

void thread_ended(ZYRSock* s) {
    s->clear_flag(ZYR_SOCK_RUNNING);
    tell_thread_ended(s, true);
}

int wait(ZYRSock* s, int socket, int ms) {
    pf::Waker* w = s->waker();
    return w ? w->wait(socket, false, ms) : -1;
}

void join_farm(ZYRSock* s, pf::Waker* wake, const ZYRListenerLimits& limits) {
    pf::sock_prepare_nowait(s->socket.load());
    reset_buffers(s);
    key_with_initial(s);
    int64_t now = now_ms();
    s->last_receive.store(now);
    s->last_send.store(now);
    s->in_since = now;
    s->joined_at = now;
    s->full_since = 0;
    s->limits = limits;
    s->set_farm_wake(wake);
    // The farm's thread is the record's I/O thread from now on.
    s->thread_started = true;
    s->clear_flag(ZYR_SOCK_THREAD_ENDED);
    s->set_flag(ZYR_SOCK_RUNNING | ZYR_SOCK_FARM);
}

ZYRListenerLimits limits(ZYRSock* s) {
    std::lock_guard<std::mutex> guard(s->lock);
    return s->limits;
}

void set_limits(ZYRSock* s, const ZYRListenerLimits& limits) {
    std::lock_guard<std::mutex> guard(s->lock);
    s->limits = limits;
}

void set_server_state(ZYRSock* s, void* state, void (*release)(ZYRSock*)) {
    s->server_state = state;
    s->release_server_state = release;
}

void* server_state(ZYRSock* s) { return s->server_state; }

bool wants_write(ZYRSock* s) {
    return s->out_done < s->out.size() || queue_count(s->send_queue) > 0;
}

bool queues_full(ZYRSock* s) {
    const ZYRListenerLimits& l = s->limits;
    return queue_count(s->receive_queue) >= l.queue_packets || s->receive_queue_bytes.load() >= l.queue_bytes ||
           queue_count(s->send_queue) >= l.queue_packets || s->send_queue_bytes.load() >= l.queue_bytes;
}

bool send_refused(ZYRSock* s) {
    if (!(s->flags.load() & ZYR_SOCK_FARM)) return false;
    const ZYRListenerLimits& l = s->limits;
    // Twice the reading limit: the answers to what was read still fit.
    return queue_count(s->send_queue) >= 2 * size_t(l.queue_packets) || s->send_queue_bytes.load() >= 2 * l.queue_bytes;
}

bool keyed(const ZYRSock* s) { return s->keyed.load(); }

namespace {

// Takes the whole packets received while the queues have room; -1 when the record
// stopped, else whether one was taken.
int take_received(ZYRSock* s) {
    int taken = 0;
    while (!queues_full(s)) {
        ZYRPacket* p = nullptr;
        int rc = take_packet(s, &p);
        if (rc) {
            zyr_sock_fail(s, rc == ZYRERR_INVALIDFORMAT ? ZYRERR_INVALIDPACKET : rc);
            return -1;
        }
        if (!p) break;
        if (!deliver(s, p)) return -1;
        taken = 1;
    }
    return taken;
}

void log_drop(ZYRSock* s, const char* why) {
    uint32_t a = s->peer_address.load();
    const auto* b = reinterpret_cast<const uint8_t*>(&a);
    zyr::server_log(3, "Client %u.%u.%u.%u dropped: %s", b[0], b[1], b[2], b[3], why);
}

}  // namespace

bool wants_read(ZYRSock* s) { return !queues_full(s); }

int take_waiting(ZYRSock* s) {
    const zyr::frames::Inbound& in = s->inbound;
    if (!s->running() || in.waiting() < ZYR_PKT_HEADER_SIZE || (in.header_ready && in.waiting() < in.expected))
        return 0;
    return take_received(s);
}

int farm_receive(ZYRSock* s) {
    int socket = s->socket.load();
    if (!s->running() || socket == -1) return -1;
    // TCP holds back what a client with full queues sends.
    if (queues_full(s)) return 0;
    int got = receive_some(s, socket);
    if (got < 0) {
        zyr_sock_fail(s, -got);
        return -1;
    }
    if (take_received(s) < 0) return -1;
    return got > 0 ? 1 : 0;
}

int farm_send(ZYRSock* s) {
    if (!s->running()) return -1;
    bool moved = send_queued(s);
    return s->running() ? (moved ? 1 : 0) : -1;
}

void farm_watchdog(ZYRSock* s, int64_t looked) {
    if (!s->running()) return;
    int64_t now = looked;
    bool held_back = queues_full(s);
    if (held_back) {
        // The farm reads nothing of a client whose queues are full: what it sends waits
        // in TCP, so it is neither silent nor stalled. The backlog limit ends it instead.
        s->last_receive.store(now);
        s->in_since = now;
    }
    watchdog(s, now);
    if (!s->running()) return;
    const ZYRListenerLimits& l = s->limits;
    if (!held_back) {
        s->full_since = 0;
    } else if (s->full_since == 0) {
        s->full_since = now;
    } else if (now - s->full_since > l.backlog_ms) {
        log_drop(s, "its queues stayed full");
        zyr_sock_fail(s, ZYRERR_QUEUEISFULL);
        return;
    }
    if (!s->keyed.load() && l.key_exchange_ms > 0 && now - s->joined_at > l.key_exchange_ms) {
        log_drop(s, "no key exchange in time");
        zyr_sock_fail(s, ZYRERR_TIMEOUT);
    }
}

void evict_unkeyed(ZYRSock* s) {
    if (!s->running()) return;
    log_drop(s, "too many clients without key exchange");
    zyr_sock_fail(s, ZYRERR_CONNLIMITEXCEEDED);
}

void leave_farm(ZYRSock* s, int code) {
    if (s->running()) zyr_sock_fail(s, code);
    int retired = s->retired_socket.exchange(-1);
    if (retired != -1) pf::sock_close(retired);
    s->set_farm_wake(nullptr);
    s->sending.store(false);
    tell_thread_ended(s, true);
}

}  // namespace zyr::sockserver
