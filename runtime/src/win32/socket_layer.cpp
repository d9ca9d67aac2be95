/*
 * Puts TCP streams, name lookup, readiness polling and a wake-up between threads on Winsock, with
 * sockets carried as int and -1 for none. The plain send and receive retry interrupted calls, and
 * the nowait pair also returns -2 instead of blocking. Socket calls leave their cause in Winsock's
 * last error for the thread, so sock_error must be read before another call there replaces it;
 * lookups return their code directly, with 0 for success. Waker joins a pending flag to a datagram
 * socket, so one select can wait for both a peer and another thread.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "../platform.h"

namespace zyr::platform {
namespace {

// Undoes the narrowing in as_int; the sign extension turns -1 back into INVALID_SOCKET.
SOCKET as_socket(int s) { return static_cast<SOCKET>(static_cast<intptr_t>(s)); }
int as_int(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

// The waker's socket may be made before the program called net_startup; the layer's
// start count keeps the two starts independent.
void ensure_started() {
    // Threads that race here wait until the first has finished the start. No cleanup is paired
    // with it, so a balanced sock_startup and sock_cleanup elsewhere leaves Winsock running for
    // the wakers.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 0), &data);
    });
}

int fail() { return -1; }

int set_timeout(int s, int option, int ms) {
    // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval; 0 means no
    // timeout.
    DWORD value = static_cast<DWORD>(ms);
    return setsockopt(as_socket(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0
               ? 0
               : -1;
}

}  // namespace

int sock_failed() { return -1; }

int sock_startup() {
    WSADATA data;
    // The code is returned directly because WSAGetLastError cannot be relied on when the start
    // itself failed.
    return WSAStartup(MAKEWORD(2, 0), &data);
}

void sock_cleanup() { WSACleanup(); }
int sock_error() { return WSAGetLastError(); }

int sock_tcp() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return fail();
    BOOL one = TRUE;
    // Sends small writes at once instead of holding them to be merged. The result is not checked,
    // since the socket works without the option.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return as_int(s);
}

void sock_close(int s) {
    if (s != -1) closesocket(as_socket(s));
}

int sock_connect(int s, const ZYRSockAddr& address) {
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    // Port and address are copied unswapped, so both must already be in network byte order.
    sa.sin_port = address.port;
    sa.sin_addr.s_addr = address.address;
    return connect(as_socket(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

// May send fewer than n bytes; the caller goes on from the returned count.
int sock_send(int s, const void* data, int n) {
    for (;;) {
        int sent = send(as_socket(s), static_cast<const char*>(data), n, 0);
        if (sent != SOCKET_ERROR) return sent;
        if (WSAGetLastError() != WSAEINTR) return -1;
    }
}

// A result of 0 for a non-zero n means the peer closed its side in order, which differs from the
// -1 of a failure.
int sock_recv(int s, void* buffer, int n) {
    for (;;) {
        int got = recv(as_socket(s), static_cast<char*>(buffer), n, 0);
        if (got != SOCKET_ERROR) return got;
        if (WSAGetLastError() != WSAEINTR) return -1;
    }
}

int sock_set_send_timeout(int s, int ms) { return set_timeout(s, SO_SNDTIMEO, ms); }
int sock_set_recv_timeout(int s, int ms) { return set_timeout(s, SO_RCVTIMEO, ms); }

// The return value tells whether the query worked; the socket's own error goes to *error, where 0
// means none. Reading it also clears it, so a second call does not repeat it.
bool sock_pending_error(int s, int* error) {
    int e = 0;
    int length = sizeof e;
    if (getsockopt(as_socket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &length) != 0) return false;
    *error = e;
    return true;
}

// The result is in network byte order. Text that is no address gives INADDR_NONE, the same value
// as 255.255.255.255.
uint32_t parse_dotted(const char* text) { return inet_addr(text); }

int lookup_ipv4(const char* host, uint32_t* address) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* answer = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &answer);
    // Winsock's own codes lie above 10000 and pass through. A smaller system code, such as 8 for
    // lack of memory, is reported as host not found.
    if (rc != 0) return rc > 10000 ? rc : WSAHOST_NOT_FOUND;
    // Stays the answer if the list holds no IPv4 entry, and *address is then left untouched.
    int result = WSANO_DATA;
    for (addrinfo* a = answer; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            *address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            result = 0;
            break;
        }
    }
    freeaddrinfo(answer);
    return result;
}

namespace {
int copy_name(const char* name, char* buffer, int size) {
    size_t n = name ? strlen(name) : 0;
    // Equality fails too, because the terminator needs a byte: a name of 5 characters needs a size
    // of 6. A missing or empty name counts as not found, and nothing is cut short.
    if (n == 0 || n >= static_cast<size_t>(size)) return WSAHOST_NOT_FOUND;
    memcpy(buffer, name, n + 1);
    return 0;
}
}  // namespace

int official_name_of_host(const char* host, char* buffer, int size) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* answer = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &answer);
    if (rc != 0) return rc > 10000 ? rc : WSAHOST_NOT_FOUND;
    // Only the first entry of the list carries the canonical name, so the others need no look. The
    // copy must come before the list is freed.
    int result = copy_name(answer ? answer->ai_canonname : nullptr, buffer, size);
    freeaddrinfo(answer);
    return result;
}

int official_name_of_address(uint32_t address, char* buffer, int size) {
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were a name.
    int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) return rc > 10000 ? rc : WSAHOST_NOT_FOUND;
    return copy_name(name, buffer, size);
}

int sock_listen(uint32_t address, uint16_t port, int backlog) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
        // closesocket can replace the last error, so the cause from bind or listen is kept across
        // it for sock_error.
        int e = WSAGetLastError();
        closesocket(s);
        WSASetLastError(e);
        return -1;
    }
    return as_int(s);
}

int sock_accept(int s) {
    SOCKET c = accept(as_socket(s), nullptr, nullptr);
    if (c == INVALID_SOCKET) return -1;
    BOOL one = TRUE;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return as_int(c);
}

// Tells which port the system picked when sock_listen was given 0. The result is in host order,
// while sock_listen takes network order.
int sock_local_port(int s) {
    sockaddr_in sa = {};
    int length = sizeof sa;
    if (getsockname(as_socket(s), reinterpret_cast<sockaddr*>(&sa), &length) != 0) return -1;
    return ntohs(sa.sin_port);
}

// Ends traffic both ways but keeps the handle, so sock_close is still needed.
void sock_shutdown(int s) { shutdown(as_socket(s), SD_BOTH); }

int local_host_name(char* buffer, int size) { return gethostname(buffer, size) == 0 ? 0 : -1; }

// Returns how many entries have results, 0 on timeout or -1 on failure, in which case the results
// are not updated. A negative ms waits without limit if there is a socket to watch; entries with
// socket -1 are passed over.
int poll_sockets(ZYRPollEntry* entries, int count, int ms) {
    fd_set readable, writable, exceptional;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&exceptional);
    for (int k = 0; k < count; ++k) {
        const ZYRPollEntry& e = entries[k];
        if (e.socket == -1) continue;
        if ((e.events & ZYR_NET_READABLE) && readable.fd_count < FD_SETSIZE) FD_SET(as_socket(e.socket), &readable);
        if ((e.events & ZYR_NET_WRITABLE) && writable.fd_count < FD_SETSIZE) FD_SET(as_socket(e.socket), &writable);
        if ((e.events & ZYR_NET_EXCEPTION) && exceptional.fd_count < FD_SETSIZE)
            FD_SET(as_socket(e.socket), &exceptional);
    }
    if (readable.fd_count + writable.fd_count + exceptional.fd_count == 0) {
        // select refuses three empty sets; nothing can become ready.
        for (int k = 0; k < count; ++k) entries[k].results = 0;
        // Keeps the caller's pacing when there is nothing to watch. A negative ms returns at once
        // here, as an endless wait could never be ended by a socket.
        if (ms > 0) Sleep(static_cast<DWORD>(ms));
        return 0;
    }
    // 1500 ms becomes 1 second and 500000 microseconds.
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument. On return the sets hold only the sockets that are ready,
    // which the loop below relies on.
    int rc = select(0, &readable, &writable, &exceptional, ms < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR) return -1;
    int ready = 0;
    for (int k = 0; k < count; ++k) {
        ZYRPollEntry& e = entries[k];
        e.results = 0;
        if (rc == 0 || e.socket == -1) continue;
        SOCKET s = as_socket(e.socket);
        // The requested events are tested again because two entries may name the same socket: one
        // asking only to read must not be told about the other's write readiness.
        if ((e.events & ZYR_NET_READABLE) && FD_ISSET(s, &readable)) e.results |= ZYR_NET_READABLE;
        if ((e.events & ZYR_NET_WRITABLE) && FD_ISSET(s, &writable)) e.results |= ZYR_NET_WRITABLE;
        if ((e.events & ZYR_NET_EXCEPTION) && FD_ISSET(s, &exceptional)) e.results |= ZYR_NET_EXCEPTION;
        if (e.results) ++ready;
    }
    return ready;
}

// select waits on sockets only, so the waker is a datagram socket on the loopback
// interface that sends to itself.
Waker::Waker() {
    ensure_started();
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof sa;
    u_long nonblocking = 1;
    // The order matters: bind with port 0 lets the system pick a port, getsockname writes it into
    // sa, and connect then aims the socket at itself. Being connected also keeps out datagrams
    // from other senders. Non-blocking mode lets the drain in wait stop when the queue is empty.
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
        closesocket(s);
        return;
    }
    read_end_ = write_end_ = as_int(s);
    ok_ = true;
}

Waker::~Waker() {
    // Both ends are the same handle, so it is closed once.
    if (read_end_ != -1) closesocket(as_socket(read_end_));
}

void Waker::set() {
    if (!ok_) return;
    // The thread that set it first writes; the wait clears it after taking what was written.
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    char b = 1;
    // A datagram that did not go leaves the next set to try again.
    if (send(as_socket(write_end_), &b, 1, 0) == SOCKET_ERROR) pending_.store(false, std::memory_order_release);
}

// Must come before the nowait calls on this socket; their -2 result depends on non-blocking mode.
void sock_prepare_nowait(int s) {
    u_long nonblocking = 1;
    ioctlsocket(as_socket(s), FIONBIO, &nonblocking);
}

int sock_send_nowait(int s, const void* data, int n) {
    for (;;) {
        int sent = send(as_socket(s), static_cast<const char*>(data), n, 0);
        if (sent != SOCKET_ERROR) return sent;
        int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) return -2;
        if (e != WSAEINTR) return -1;
    }
}

// Nothing to read yet is -2, which keeps 0 free for the peer's orderly close.
int sock_recv_nowait(int s, void* buffer, int n) {
    for (;;) {
        int got = recv(as_socket(s), static_cast<char*>(buffer), n, 0);
        if (got != SOCKET_ERROR) return got;
        int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) return -2;
        if (e != WSAEINTR) return -1;
    }
}

// Waits for a wake-up and, unless socket is -1, for that socket too. Returns a mix of kWoken,
// kReadable and kWritable, 0 on timeout or -1 on failure.
int Waker::wait(int socket, bool want_write, int ms) {
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(as_socket(read_end_), &readable);
    if (socket != -1) FD_SET(as_socket(socket), &readable);
    if (socket != -1 && want_write) FD_SET(as_socket(socket), &writable);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    int rc = select(0, &readable, &writable, nullptr, ms < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR) return -1;
    if (rc == 0) return 0;
    int bits = 0;
    if (FD_ISSET(as_socket(read_end_), &readable)) {
        // One datagram a set. What is taken is bounded: under a stream of sets from other
        // threads a drain until it would block might never end; what is left wakes the
        // next wait at once.
        char drain[64];
        for (int k = 0; k < kMostDrainedWakeUps && recv(as_socket(read_end_), drain, sizeof drain, 0) > 0; ++k) {
        }
        // This follows the drain on purpose. Were the flag cleared first, a set in between could
        // have its datagram drained while its flag stayed up, and later sets would then send
        // nothing.
        taken();
        bits |= kWoken;
    }
    // Checked even after a wake-up, so one return can report both.
    if (socket != -1 && FD_ISSET(as_socket(socket), &readable)) bits |= kReadable;
    if (socket != -1 && want_write && FD_ISSET(as_socket(socket), &writable)) bits |= kWritable;
    return bits;
}

}  // namespace zyr::platform
