/*
 * Puts TCP sockets, IPv4 name lookups, a select-like poll and a pipe-based waker on top of the
 * POSIX calls. When a socket call fails, fail translates errno into the thread's last_error and
 * returns -1, and sock_error reads it back, so callers must ask on the same thread and before the
 * next failure. Lookups return their error code directly instead. Sends, receives, accepts and
 * polls start again after a signal. Waker::set writes a byte to a pipe that Waker::wait polls
 * beside a socket, so one thread can end another's wait.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "../platform.h"

namespace zyr::platform {
namespace {

// errno values in the Windows Sockets numbering, so that a socket error can never be
// mistaken for one of the protocol's result codes.
int to_socket_error(int e) {
    switch (e) {
        case 0: return 0;
        case EINTR: return ZYRSOCK_EINTR;
        case EBADF: return 10009;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return ZYRSOCK_EINVAL;
        case EMFILE: return 10024;
        // On Linux EWOULDBLOCK has the same value, so this covers both. The _nowait operations
        // must therefore test for it before they call fail, or an idle socket would be reported as
        // timed out.
        case EAGAIN: return ZYRSOCK_ETIMEDOUT;  // a blocking socket's time-out ran out
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return ZYRSOCK_ENOTSOCK;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return ZYRSOCK_ECONNABORTED;
        case ECONNRESET: return ZYRSOCK_ECONNRESET;
        // A send to a closed connection looks the same to callers as a reset one.
        case EPIPE: return ZYRSOCK_ECONNRESET;
        case ENOBUFS: return 10055;
        case ENOMEM: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return ZYRSOCK_ENOTCONN;
        case ESHUTDOWN: return 10058;
        case ETIMEDOUT: return ZYRSOCK_ETIMEDOUT;
        case ECONNREFUSED: return ZYRSOCK_ECONNREFUSED;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return ZYRSOCK_EHOSTUNREACH;
        // Codes without a counterpart above still give a socket error, not 0.
        default: return ZYRSOCK_SYSCALLFAILURE;
    }
}

// One per thread, so that threads using different sockets do not overwrite each other's error.
// Success does not reset it: it means something only right after a failure.
thread_local int last_error = 0;

// Must come straight after the failed call, since another library call in between may change
// errno.
int fail() {
    last_error = to_socket_error(errno);
    return -1;
}

// Splits ms into seconds and microseconds: 1500 becomes 1 s and 500000 us. Zero turns the time-out
// off, so the socket then blocks without limit.
int set_timeout(int s, int option, int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : fail();
}

}  // namespace

int sock_failed() { return fail(); }

int sock_startup() { return 0; }
void sock_cleanup() {}
int sock_error() { return last_error; }

int sock_tcp() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return fail();
    // Turns off Nagle's algorithm, so that small writes go out at once instead of waiting for
    // earlier data to be acknowledged.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

void sock_close(int s) {
    if (s >= 0) close(s);
}

// The port and address are copied unchanged, so the caller supplies both in network order.
int sock_connect(int s, const ZYRSockAddr& address) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = address.port;
    sa.sin_addr.s_addr = address.address;
    for (;;) {
        if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
        if (errno != EINTR) return fail();
        // An interrupted connect goes on in the background: wait for its outcome.
        pollfd p = {s, POLLOUT, 0};
        while (poll(&p, 1, -1) < 0)
            if (errno != EINTR) return fail();
        int error = 0;
        socklen_t length = sizeof error;
        // Writability only says that the attempt has ended; SO_ERROR tells how. The outcome is put
        // into errno because fail takes its code from there.
        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) return 0;
        errno = error;
        return fail();
    }
}

// May send fewer than n bytes, so the caller has to send the rest. MSG_NOSIGNAL makes a closed
// connection come back as EPIPE instead of raising SIGPIPE, which would end the process by
// default.
int sock_send(int s, const void* data, int n) {
    for (;;) {
        ssize_t sent = send(s, data, size_t(n), MSG_NOSIGNAL);
        if (sent >= 0) return int(sent);
        if (errno != EINTR) return fail();
    }
}

int sock_recv(int s, void* buffer, int n) {
    for (;;) {
        ssize_t got = recv(s, buffer, size_t(n), 0);
        if (got >= 0) return int(got);
        if (errno != EINTR) return fail();
    }
}

int sock_set_send_timeout(int s, int ms) { return set_timeout(s, SO_SNDTIMEO, ms); }
int sock_set_recv_timeout(int s, int ms) { return set_timeout(s, SO_RCVTIMEO, ms); }

// Reading SO_ERROR also clears it in the kernel, so a second call does not see the same error
// again. A false result leaves the reason in sock_error.
bool sock_pending_error(int s, int* error) {
    int e = 0;
    socklen_t length = sizeof e;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &length) != 0) {
        fail();
        return false;
    }
    *error = to_socket_error(e);
    return true;
}

uint32_t parse_dotted(const char* text) { return inet_addr(text); }

namespace {
// Call it before anything else that may change errno, as EAI_SYSTEM means that the real reason
// stands there.
int lookup_error(int rc) {
    switch (rc) {
        case EAI_AGAIN: return ZYRSOCK_TRY_AGAIN;
        case EAI_FAIL: return ZYRSOCK_NO_RECOVERY;
#ifdef EAI_NODATA
        case EAI_NODATA: return ZYRSOCK_NO_DATA;
#endif
        case EAI_SYSTEM: return to_socket_error(errno);
        default: return ZYRSOCK_HOST_NOT_FOUND;
    }
}

// A name is copied whole or not at all: with size 8, at most 7 characters and the terminator fit.
// A null, empty or too long name counts as not found, and the buffer stays untouched.
int copy_name(const char* name, char* buffer, int size) {
    size_t n = name ? strlen(name) : 0;
    if (n == 0 || n >= static_cast<size_t>(size)) return ZYRSOCK_HOST_NOT_FOUND;
    memcpy(buffer, name, n + 1);
    return 0;
}
}  // namespace

int lookup_ipv4(const char* host, uint32_t* address) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* answer = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &answer);
    if (rc != 0) return lookup_error(rc);
    // Stays the result when the list holds no IPv4 entry; address is then not written.
    int result = ZYRSOCK_NO_DATA;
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

int official_name_of_host(const char* host, char* buffer, int size) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* answer = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &answer);
    if (rc != 0) return lookup_error(rc);
    // getaddrinfo puts the canonical name in the first entry only, so the rest of the list is not
    // searched. The copy has to be made before freeaddrinfo releases it.
    int result = copy_name(answer ? answer->ai_canonname : nullptr, buffer, size);
    freeaddrinfo(answer);
    return result;
}

int official_name_of_address(uint32_t address, char* buffer, int size) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    // NI_NAMEREQD turns an address without a name into an error; otherwise the dotted text itself
    // would come back as the name.
    int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) return lookup_error(rc);
    return copy_name(name, buffer, size);
}

int sock_listen(uint32_t address, uint16_t port, int backlog) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return fail();
    int one = 1;
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
        // Records the error before close, which may change errno.
        fail();
        close(s);
        return -1;
    }
    return s;
}

int sock_accept(int s) {
    for (;;) {
        int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return c;
        }
        if (errno != EINTR) return fail();
    }
}

// Returns the port in host order, unlike the ports passed in. It tells which port the system chose
// after a listen on port 0.
int sock_local_port(int s) {
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return fail();
    return ntohs(sa.sin_port);
}

void sock_shutdown(int s) { shutdown(s, SHUT_RDWR); }

int local_host_name(char* buffer, int size) { return gethostname(buffer, size_t(size)) == 0 ? 0 : fail(); }

int poll_sockets(ZYRPollEntry* entries, int count, int ms) {
    // Each entry that gets a place here uses up at least one of the 3 * 64 places per kind, so the
    // array cannot overflow. map leads from a place back to its index in entries, as skipped
    // entries make the two differ.
    pollfd fds[3 * 64];
    int map[3 * 64];
    int used = 0, per_kind[3] = {0, 0, 0};
    for (int k = 0; k < count && used < 3 * 64; ++k) {
        const ZYRPollEntry& e = entries[k];
        if (e.socket == -1) continue;
        short events = 0;
        // Each kind of event takes at most 64 sockets, as the socket sets of select do.
        if ((e.events & ZYR_NET_READABLE) && per_kind[0] < 64) {
            events |= POLLIN;
            ++per_kind[0];
        }
        if ((e.events & ZYR_NET_EXCEPTION) && per_kind[1] < 64) {
            events |= POLLPRI;
            ++per_kind[1];
        }
        if ((e.events & ZYR_NET_WRITABLE) && per_kind[2] < 64) {
            events |= POLLOUT;
            ++per_kind[2];
        }
        // An entry whose kinds are all used up is left out: a 65th socket that asks only for
        // reading is not polled and gets results 0, while one that also asks for writing is polled
        // for that alone.
        if (!events) continue;
        fds[used] = {e.socket, events, 0};
        map[used++] = k;
    }
    int rc;
    while ((rc = poll(fds, nfds_t(used), ms < 0 ? -1 : ms)) < 0)
        if (errno != EINTR) return fail();
    if (rc == 0) {
        for (int k = 0; k < count; ++k) entries[k].results = 0;
        return 0;
    }
    // Clears the skipped entries too, so that no result of an earlier poll remains.
    for (int k = 0; k < count; ++k) entries[k].results = 0;
    int ready = 0;
    for (int u = 0; u < used; ++u) {
        uint16_t results = 0;
        short got = fds[u].revents, asked = fds[u].events;
        // A closed or failed socket reads as readable, as select reports it.
        if ((asked & POLLIN) && (got & (POLLIN | POLLHUP | POLLERR))) results |= ZYR_NET_READABLE;
        if ((asked & POLLPRI) && (got & POLLPRI)) results |= ZYR_NET_EXCEPTION;
        if ((asked & POLLOUT) && (got & (POLLOUT | POLLERR | POLLHUP))) results |= ZYR_NET_WRITABLE;
        entries[map[u]].results = results;
        // Counts sockets, not events: one that is both readable and writable adds 1.
        if (results) ++ready;
    }
    return ready;
}

Waker::Waker() {
    int fds[2];
    // Both ends are non-blocking: the drain in wait ends when the pipe is empty, and set returns
    // at once when it is full.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_end_ = fds[0];
        write_end_ = fds[1];
        ok_ = true;
    }
}

Waker::~Waker() {
    if (read_end_ >= 0) close(read_end_);
    if (write_end_ >= 0) close(write_end_);
}

void Waker::set() {
    if (!ok_) return;
    // The thread that set it first writes; the wait clears it after taking what was written.
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    char b = 1;
    // A full pipe already wakes the waiter.
    while (write(write_end_, &b, 1) < 0 && errno == EINTR) {
    }
}

// Nothing to prepare, since the _nowait calls pass MSG_DONTWAIT each time.
void sock_prepare_nowait(int) {}

int sock_send_nowait(int s, const void* data, int n) {
    for (;;) {
        ssize_t sent = send(s, data, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return int(sent);
        // Tested before fail, which would translate it into a time-out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        if (errno != EINTR) return fail();
    }
}

int sock_recv_nowait(int s, void* buffer, int n) {
    for (;;) {
        ssize_t got = recv(s, buffer, size_t(n), MSG_DONTWAIT);
        if (got >= 0) return int(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        if (errno != EINTR) return fail();
    }
}

int Waker::wait(int socket, bool want_write, int ms) {
    // The pipe stands first, so that a wait without a socket can pass just that entry. If the pipe
    // could not be made, read_end_ is -1, which poll ignores, and the socket is still waited on.
    pollfd fds[2] = {{read_end_, POLLIN, 0}, {socket, short(POLLIN | (want_write ? POLLOUT : 0)), 0}};
    int n = socket == -1 ? 1 : 2;
    int rc;
    while ((rc = poll(fds, nfds_t(n), ms < 0 ? -1 : ms)) < 0)
        if (errno != EINTR) return fail();
    if (rc == 0) return 0;
    int bits = 0;
    if (fds[0].revents) {
        // Bounded, as a stream of sets from other threads could keep a drain until the
        // pipe is empty going; what is left wakes the next wait at once.
        char drain[64];
        for (int k = 0; k < kMostDrainedWakeUps && read(read_end_, drain, sizeof drain) > 0; ++k) {
        }
        // A set that lands between the drain and this line writes no byte, but it is not lost:
        // kWoken is returned below, so the caller looks at its work after that set.
        taken();
        bits |= kWoken;
    }
    if (n == 2) {
        short got = fds[1].revents;
        // A hang-up or error counts as readable, so that the caller's next receive finds out about
        // it.
        if (got & (POLLIN | POLLHUP | POLLERR)) bits |= kReadable;
        if (want_write && (got & (POLLOUT | POLLERR | POLLHUP))) bits |= kWritable;
    }
    return bits;
}

}  // namespace zyr::platform
