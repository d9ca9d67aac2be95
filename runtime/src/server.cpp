#include "zyr/server.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <algorithm>
#include <thread>
#include <vector>

#include "platform.h"
#include "server_log.h"
#include "server_platform.h"
#include "sock_server.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/threads.h"

namespace pf = zyr::platform;
namespace ss = zyr::sockserver;

namespace {

// Starts the listener's handler for every client it accepts, on a thread of its own:
// making a thread is the dearest part of taking a client in, and a storm of connections
// would otherwise hold the accepts (and a good client among them) behind it. A client
// that has sent a whole packet gets its handler before those that have sent none yet.
class HandlerStarter {
public:
    explicit HandlerStarter(ZYRClientHandler handler) : handler_(handler) {}
    HandlerStarter(const HandlerStarter&) = delete;
    HandlerStarter& operator=(const HandlerStarter&) = delete;
    ~HandlerStarter() { stop(); }

    // False when its thread cannot be started.
    bool start();
    // The client's handler is started soon; the handler owns the record from then on.
    void add(ZYRSock* client);
    // Starts the handlers of the clients still waiting and ends the thread: called once
    // the farm has let go of its clients.
    void stop();

private:
    void run();
    ZYRSock* take_next();

    ZYRClientHandler handler_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<ZYRSock*> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

struct ZYRSockFarm {
    ZYRQueue* clients = nullptr;
    pf::Waker wake;
    // A listener's farm: its thread, ended by stop and joined by the listener's close.
    std::thread thread;
    std::atomic<bool> stop{false};
    bool owned = false;  // freed by the listener's close, not by its own thread
    std::atomic<unsigned> unkeyed_limit{zyr::sockserver::kDefaultLimits.unkeyed_clients};
    // A listener's farm: starts its clients' handlers, stopped after the farm's thread.
    std::unique_ptr<HandlerStarter> starter;
};

namespace {

std::atomic<int> server_run_flag{1};
std::atomic<int> server_value{0};

constexpr int kListenerWaitMs = 1000;
constexpr int kBatch = 63;  // plus the farm's wake-up: 64 poll entries
// A farm whose clients fit one poll waits on them and its wake-up together; larger
// farms poll each batch at once and then wait this long on the wake-up alone.
constexpr int kOneBatchWaitMs = 100;
constexpr int kIdleWaitMs = 20;
constexpr int kNoteSeconds = 2;

struct HandlerStart {
    ZYRClientHandler handler;
    ZYRSock* client;
};

void run_handler(void* arg) {
    HandlerStart start = *static_cast<HandlerStart*>(arg);
    delete static_cast<HandlerStart*>(arg);
    start.handler(start.client);
}

// A thread for the client's handler; without one the client is dropped and freed here.
void start_handler(ZYRClientHandler handler, ZYRSock* client) {
    char name[48];
    snprintf(name, sizeof name, "App sock handler [%d]", zyr_sock_socket(client));
    auto* start = new (std::nothrow) HandlerStart{handler, client};
    if (!handler || !start || thread_start(run_handler, start, name) == -1) {
        delete start;
        zyr::server_log(3, "Start custom thread handler failed in 'zyr_listener'");
        // Nobody would ever release a client without a handler.
        zyr_sock_fail(client, ZYRERR_THREADCREATEFAILED);
        zyr_sock_close(client, 0);
    }
}

bool HandlerStarter::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HandlerStarter::add(ZYRSock* client) {
    std::lock_guard<std::mutex> g(lock_);
    waiting_.push_back(client);
    changed_.notify_one();
}

void HandlerStarter::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
        changed_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

ZYRSock* HandlerStarter::take_next() {
    // A scan per start: cheap beside making the thread.
    auto spoken = std::find_if(waiting_.begin(), waiting_.end(), [](ZYRSock* c) {
        ZYRSockCounters n{};
        zyr_sock_counters(c, &n);
        return n.packets_received > 0;
    });
    if (spoken == waiting_.end()) spoken = waiting_.begin();
    ZYRSock* client = *spoken;
    waiting_.erase(spoken);
    return client;
}

void HandlerStarter::run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        changed_.wait(g, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        ZYRSock* client = take_next();
        g.unlock();
        start_handler(handler_, client);
        g.lock();
    }
}

// A listener's threads, joined when the listener is closed so that nothing of it
// outlives zyr_sock_close.
struct ListenerThreads {
    std::thread listener;
    std::atomic<ZYRSockFarm*> farm{nullptr};
};

void release_listener(ZYRSock* l) {
    auto* threads = static_cast<ListenerThreads*>(ss::server_state(l));
    if (!threads) return;
    ss::set_server_state(l, nullptr, nullptr);
    if (threads->listener.joinable()) threads->listener.join();
    if (ZYRSockFarm* farm = threads->farm.load()) {
        farm->stop.store(true);
        farm->wake.set();
        farm->thread.join();
        // The farm let go of every client: their handlers see them ended.
        if (farm->starter) farm->starter->stop();
        delete farm;
    }
    delete threads;
}

// Starts a listener's farm thread; false when it cannot be started.
bool start_farm(ZYRSockFarm* farm) {
    farm->owned = true;
    try {
        farm->thread = std::thread([farm] { sockfarm_handler(farm); });
    } catch (const std::system_error&) {
        farm->owned = false;
        return false;
    }
    return true;
}

// Drops the oldest clients without key exchange beyond the farm's limit.
void evict_unkeyed(ZYRSockFarm* farm) {
    unsigned limit = farm->unkeyed_limit.load();
    std::vector<ZYRSock*> unkeyed;
    if (queue_lock(farm->clients) != 1) return;
    unsigned n = queue_count(farm->clients);
    for (unsigned k = 0; k < n; ++k) {
        auto* c = static_cast<ZYRSock*>(queue_peek(farm->clients, k));
        if (!ss::keyed(c) && (zyr_sock_flags(c) & ZYR_SOCK_RUNNING)) unkeyed.push_back(c);
    }
    queue_unlock(farm->clients);
    // Oldest first: the queue keeps the order of acceptance.
    for (size_t k = 0; k + limit < unkeyed.size(); ++k) ss::evict_unkeyed(unkeyed[k]);
}

uint32_t now_seconds() { return uint32_t(zyr_monotonic_ms() / 1000); }

// Drops expired entries of the recently-seen list, oldest first.
void expire_notes(ZYRSock* l, uint32_t now) {
    ZYRQueue* keys = ss::receive_queue(l);
    ZYRQueue* expiries = ss::send_queue(l);
    while (queue_count(expiries) > 0) {
        auto expiry = uint32_t(reinterpret_cast<uintptr_t>(queue_peek(expiries, 0)));
        if (expiry > now) break;
        queue_get(expiries);
        queue_get(keys);
    }
}

int sockfarm_add_limited(ZYRSockFarm* farm, ZYRSock* client, const ZYRListenerLimits& limits) {
    if (!farm || !client) return 0;
    ss::join_farm(client, &farm->wake, limits);
    if (!queue_put(farm->clients, client)) {
        ss::leave_farm(client, ZYRERR_QUEUEISFULL);
        return 0;
    }
    farm->wake.set();
    return 1;
}

void accept_client(ZYRSock* l, int listening, unsigned flags, ZYRSockFarm* farm, ZYRClientHandler handler,
                   bool* stop_accepting) {
    uint32_t peer = 0;
    int c = pf::sock_accept_peer(listening, &peer);
    if (c == -2) {
        *stop_accepting = true;
        return;
    }
    if (c == -1) {
        zyr::server_log(3, "zyr_listener: accept() failed");
        *stop_accepting = true;
        return;
    }
    pf::sock_prepare_nowait(c);
    // A farm's client is woken through the farm: it needs no wake-up of its own.
    ZYRSock* client = ss::new_record((flags & ZYR_SOCK_OWN_HANDLER) | ZYR_SOCK_RUNNING | ZYR_SOCK_ACCEPTED, c,
                                     ss::port(l), farm == nullptr);
    if (!client) {
        pf::sock_close(c);
        return;
    }
    ss::set_peer_address(client, peer);
    int t = zyr_sock_timeout(l);
    if (t != 0) zyr_sock_set_timeout(client, t);
    if (farm) farm->unkeyed_limit.store(ss::limits(l).unkeyed_clients);
    if (farm && !sockfarm_add_limited(farm, client, ss::limits(l))) {
        zyr_sock_close(client, 0);
        return;
    }
    if (handler && farm && farm->starter) farm->starter->add(client);
    else start_handler(handler, client);
}

}  // namespace

extern "C" {

ZYRSock* zyr_listener_start(uint16_t port, ZYRClientHandler handler, unsigned extra_flags) {
    return zyr_listener_start_on(nullptr, port, handler, extra_flags);
}

ZYRSock* zyr_listener_start_on(const char* host, uint16_t port, ZYRClientHandler handler, unsigned extra_flags) {
    ZYRSock* l = ss::new_record(extra_flags | ZYR_SOCK_LISTENER | ZYR_SOCK_FOREIGN_ITEMS, -1, port);
    if (!l) return nullptr;
    ss::set_host(l, host && *host ? host : nullptr);
    ss::set_handler(l, handler);
    ss::set_last_error(l, 0);
    // Running means "keep serving" from here on; the listening socket tells readiness.
    ss::claim_thread(l);
    auto* threads = new (std::nothrow) ListenerThreads;
    if (threads) ss::set_server_state(l, threads, release_listener);
    try {
        if (!threads) throw std::system_error(std::make_error_code(std::errc::not_enough_memory));
        threads->listener = std::thread([l] { zyr_listener(l); });
    } catch (const std::system_error&) {
        ss::set_last_error(l, ZYRERR_THREADCREATEFAILED);
        ss::thread_ended(l);
    }
    return l;
}

int zyr_listener_wait_ready(ZYRSock* l, int ms) {
    if (!l) return ZYRERR_INVALIDSOCKET;
    int64_t end = zyr_monotonic_ms() + ms;
    for (;;) {
        unsigned f = zyr_sock_flags(l);
        if (f & ZYR_SOCK_THREAD_ENDED) return zyr_sock_status(l);
        if (zyr_sock_socket(l) != -1) return 0;
        int64_t left = end - zyr_monotonic_ms();
        if (left <= 0) return ZYRERR_TIMEOUT;
        event_wait_ms(zyr_sock_recv_event(l), int(left));
    }
}

uint16_t zyr_listener_port(ZYRSock* l) {
    if (!l) return 0;
    int s = zyr_sock_socket(l);
    if (s == -1) return ss::port(l);
    int p = pf::sock_local_port(s);
    return p < 0 ? ss::port(l) : uint16_t(p);
}

void zyr_listener_limits(ZYRSock* l, ZYRListenerLimits* limits) {
    if (!limits) return;
    *limits = l ? ss::limits(l) : ss::kDefaultLimits;
}

int zyr_listener_set_limits(ZYRSock* l, const ZYRListenerLimits* limits) {
    if (!l || !limits) return ZYRERR_INVALIDSOCKET;
    if (limits->queue_packets == 0 || limits->queue_bytes == 0 || limits->backlog_ms <= 0 ||
        limits->unkeyed_clients == 0 || limits->key_exchange_ms < 0)
        return ZYRERR_INVALIDFORMAT;
    ss::set_limits(l, *limits);
    return 0;
}

void zyr_listener(ZYRSock* l) {
    ZYRClientHandler handler = ss::handler(l);
    unsigned flags = zyr_sock_flags(l);
    int old = zyr_sock_socket(l);
    if (old != -1) {
        ss::set_socket(l, -1);
        pf::sock_close(old);
    }
    int listening = net_listen(ss::host(l), ss::port(l), pf::sock_max_backlog());
    if (listening == -1) {
        int code = net_last_error();
        zyr::server_log(3, "zyr_listener: bind() failed");
        ss::set_last_error(l, code ? code : ZYR_SOCKET_FAILED_WITHOUT_CODE);
    } else {
        // Clients carry the port actually bound (the caller may have asked for any).
        int bound = net_local_port(listening);
        if (bound > 0) ss::set_port(l, uint16_t(bound));
        ss::set_socket(l, listening);
        pf::sock_set_nonblocking(listening);
        ZYRSockFarm* farm = nullptr;
        if (!(flags & ZYR_SOCK_OWN_HANDLER)) {
            farm = sockfarm_new();
            auto* threads = static_cast<ListenerThreads*>(ss::server_state(l));
            if (farm && handler) {
                // Without a starter of their own the handlers start on this thread.
                farm->starter.reset(new (std::nothrow) HandlerStarter(handler));
                if (farm->starter && !farm->starter->start()) farm->starter.reset();
            }
            if (farm && threads && start_farm(farm)) {
                threads->farm.store(farm);
            } else {
                zyr::server_log(3, "Start thread _sockfarm_handler failed in 'zyr_listener'");
                // Clients of a farm that does not run would never be served: they get
                // their own handler's I/O instead.
                if (farm) {
                    queue_free(farm->clients);
                    delete farm;  // its starter has nothing to start yet
                }
                farm = nullptr;
                flags |= ZYR_SOCK_OWN_HANDLER;
            }
        }
        event_set(zyr_sock_recv_event(l));
        while (zyr_server_running() && (zyr_sock_flags(l) & ZYR_SOCK_RUNNING)) {
            int bits = ss::wait(l, listening, kListenerWaitMs);
            if (bits < 0) {
                zyr::server_log(3, "zyr_listener: select() failed");
                ss::set_last_error(l, pf::sock_error());
                break;
            }
            if (!(bits & pf::Waker::kReadable)) continue;
            bool stop_accepting = false;
            while (!stop_accepting && (zyr_sock_flags(l) & ZYR_SOCK_RUNNING))
                accept_client(l, listening, flags, farm, handler, &stop_accepting);
        }
    }
    ss::thread_ended(l);
}

int zyr_listener_note(ZYRSock* l, intptr_t key) {
    if (!l || !(zyr_sock_flags(l) & ZYR_SOCK_LISTENER)) return 0;
    ZYRQueue* keys = ss::receive_queue(l);
    ZYRQueue* expiries = ss::send_queue(l);
    if (queue_lock(keys) != 1) return 0;
    uint32_t now = now_seconds();
    expire_notes(l, now);
    int at = queue_find(keys, reinterpret_cast<void*>(key));
    if (at >= 0) {
        queue_remove_at(keys, unsigned(at));
        queue_remove_at(expiries, unsigned(at));
    }
    queue_put(keys, reinterpret_cast<void*>(key));
    queue_put(expiries, reinterpret_cast<void*>(uintptr_t(now + kNoteSeconds)));
    queue_unlock(keys);
    return 0;
}

int zyr_listener_noted(ZYRSock* l, intptr_t key) {
    if (!l || !(zyr_sock_flags(l) & ZYR_SOCK_LISTENER)) return 0;
    ZYRQueue* keys = ss::receive_queue(l);
    if (queue_lock(keys) != 1) return 0;
    expire_notes(l, now_seconds());
    int found = queue_find(keys, reinterpret_cast<void*>(key)) >= 0;
    queue_unlock(keys);
    return found;
}

ZYRSockFarm* sockfarm_new(void) {
    auto* farm = new (std::nothrow) ZYRSockFarm;
    if (!farm) return nullptr;
    farm->clients = queue_create();
    if (!farm->clients || !farm->wake.ok()) {
        queue_free(farm->clients);
        delete farm;
        return nullptr;
    }
    return farm;
}

int sockfarm_add(ZYRSockFarm* farm, ZYRSock* client) {
    return sockfarm_add_limited(farm, client, ss::kDefaultLimits);
}



void sockfarm_drop(ZYRSockFarm* farm, int position, int code) {
    if (!farm || position < 0) return;
    auto* client = static_cast<ZYRSock*>(queue_remove_at(farm->clients, unsigned(position)));
    if (client) ss::leave_farm(client, code);
}

int sockfarm_recv(ZYRSock* client) { return client ? ss::farm_receive(client) : -1; }
int sockfarm_send(ZYRSock* client) { return client ? ss::farm_send(client) : -1; }
int sockfarm_count(ZYRSockFarm* farm) { return farm ? int(queue_count(farm->clients)) : 0; }

void sockfarm_handler(ZYRSockFarm* farm) {
    ZYRPollEntry entries[kBatch + 1];
    ZYRSock* batch[kBatch + 1];
    while (net_started() && !farm->stop.load()) {
        evict_unkeyed(farm);
        bool active = false;
        unsigned position = 0;
        bool full = true;
        bool first = true;
        while (full) {
            int n = 0;
            entries[n] = {farm->wake.handle(), ZYR_NET_READABLE, 0};
            batch[n++] = nullptr;
            while (n <= kBatch) {
                auto* client = static_cast<ZYRSock*>(queue_peek(farm->clients, position));
                if (!client) break;
                int socket = zyr_sock_socket(client);
                if (!(zyr_sock_flags(client) & ZYR_SOCK_RUNNING) || socket == -1) {
                    // The one behind it moves up to this position.
                    sockfarm_drop(farm, int(position), 0);
                    continue;
                }
                // Packets held back while the queues were full go first.
                int taken = ss::take_waiting(client);
                if (taken < 0) continue;  // stopped: dropped at this position next
                if (taken > 0) active = true;
                uint16_t events = uint16_t((ss::wants_read(client) ? ZYR_NET_READABLE : 0) |
                                           (ss::wants_write(client) ? ZYR_NET_WRITABLE : 0));
                entries[n] = {socket, events, 0};
                batch[n++] = client;
                ++position;
            }
            full = n > kBatch;
            bool only_batch = first && !full;
            first = false;
            int ready = net_poll(entries, n, only_batch ? kOneBatchWaitMs : 0);
            int64_t looked = zyr_monotonic_ms();
            // One batch waited in the poll itself.
            if (only_batch) active = true;
            if (ready < 0) continue;
            if (entries[0].results) farm->wake.wait(-1, false, 0);
            for (int k = 1; k < n; ++k) {
                uint16_t r = entries[k].results;
                ZYRSock* client = batch[k];
                if (r & (ZYR_NET_READABLE | ZYR_NET_EXCEPTION)) {
                    active = true;
                    if (ss::farm_receive(client) < 0) continue;
                }
                if (r & ZYR_NET_WRITABLE) {
                    active = true;
                    ss::farm_send(client);
                }
                // Judged after this pass has read the client, as of its poll: a pass held
                // up past the time-out takes nothing the client sent meanwhile for silence.
                ss::farm_watchdog(client, looked);
            }
            // The wake-up alone (a packet queued, a client stopped) is activity too.
            if (entries[0].results) active = true;
        }
        if (!active) farm->wake.wait(-1, false, kIdleWaitMs);
    }
    while (auto* client = static_cast<ZYRSock*>(queue_get(farm->clients))) ss::leave_farm(client, 0);
    queue_free(farm->clients);
    farm->clients = nullptr;
    if (!farm->owned) delete farm;
}

int zyr_server_running(void) { return server_run_flag.load(); }
void zyr_server_stop(void) { server_run_flag.store(0); }
void zyr_server_value_set1(void) { server_value.store(1); }
void zyr_server_value_set(int value) { server_value.store(value); }
int zyr_server_value(void) { return server_value.load(); }

}  // extern "C"
