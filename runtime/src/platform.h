// The thin layer under the portable runtime: what each operating system supplies
// (runtime/src/posix and runtime/src/win32 implement it). Internal to the runtime.
// Socket errors come back in the Windows Sockets numbering on every platform.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "zyr/net.h"

namespace zyr::platform {

// Fills buffer from the operating system's generator; false when it cannot.
bool os_random(void* buffer, size_t length);

// Milliseconds of a clock that setting the wall-clock time does not move.
int64_t monotonic_ms();

int sock_startup();
void sock_cleanup();
int sock_error();
// Records the error of the socket call that just failed as the layer's last error
// (sock_error); -1.
int sock_failed();
int sock_tcp();
void sock_close(int s);
// 0, or -1 with sock_error set.
int sock_connect(int s, const ZYRSockAddr& address);
// One send or receive, retried when interrupted by a signal; the socket layer's result.
int sock_send(int s, const void* data, int n);
int sock_recv(int s, void* buffer, int n);
int sock_set_send_timeout(int s, int ms);
int sock_set_recv_timeout(int s, int ms);
// The socket's pending error (which may be 0); false when it cannot be read.
bool sock_pending_error(int s, int* error);
// A listening TCP socket on address and port (network order); -1 on failure.
int sock_listen(uint32_t address, uint16_t port, int backlog);
int sock_accept(int s);
int sock_local_port(int s);
// Ends both directions, waking a thread blocked on the socket.
void sock_shutdown(int s);
// For a socket served by one thread that waits on readiness itself: the _nowait
// operations answer at once, the byte count, -2 when the socket would block, or -1
// with sock_error set (a receive of 0 means the peer closed).
void sock_prepare_nowait(int s);
int sock_send_nowait(int s, const void* data, int n);
int sock_recv_nowait(int s, void* buffer, int n);
// The address converter: network order, all ones for a rejected text.
uint32_t parse_dotted(const char* text);
// First IPv4 address of a name (network order); 0 or the lookup's error code.
int lookup_ipv4(const char* host, uint32_t* address);
// The official (canonical) name of a host: a name looked up by name, a dotted address
// (network order) by address. 0 with the name in buffer (size bytes, terminated), or
// the lookup's error code.
int official_name_of_host(const char* host, char* buffer, int size);
int official_name_of_address(uint32_t address, char* buffer, int size);
int local_host_name(char* buffer, int size);
// net_poll's readiness test.
int poll_sockets(ZYRPollEntry* entries, int count, int ms);

// Wakes a thread that waits on a socket: set from any thread, waited on together with
// the socket's readiness.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    bool ok() const { return ok_; }
    // What a wait over many sockets polls (readable once set); wait(-1, false, 0) clears.
    int handle() const { return read_end_; }
    // Sets that come while the waker is set already add nothing: one wakes the wait.
    void set();
    // The reads a wait takes its wake-ups with, at most: sets that keep coming while it
    // drains leave it readable for the next wait instead of holding this one.
    static constexpr int kMostDrainedWakeUps = 64;
    // Waits at most ms (negative: without limit) until the socket (when not -1) is
    // readable, or writable when asked, or the waker is set; clears the waker. Bits:
    // kReadable, kWoken, kWritable; 0 when the time ran out, -1 on a wait error.
    static constexpr int kReadable = 1, kWoken = 2, kWritable = 4;
    int wait(int socket, bool want_write, int ms);

private:
    // True from a set until a wait has taken the wake-up: the sets between write nothing.
    // Cleared after the drain, so that a set after it always writes again.
    void taken() { pending_.exchange(false, std::memory_order_acq_rel); }
    int read_end_ = -1;
    int write_end_ = -1;
    bool ok_ = false;
    std::atomic<bool> pending_{false};
};

}  // namespace zyr::platform
