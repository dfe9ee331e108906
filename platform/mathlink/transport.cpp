/*
 * Opens the byte streams a link runs over: TCP or Unix-domain sockets, either connected to a peer
 * within a timeout or listening for a single peer, plus helpers that time, poll and write on those
 * descriptors. tcpConnect and localConnect build the address and connect without waiting past the
 * timeout. tcpListen and localListen bind and listen with a backlog of one, and acceptPeer then
 * waits for the peer and accepts it. Failures return MLE* codes with a readable reason in *why,
 * built from errno where the system supplied one. Sockets are opened close-on-exec, and writes
 * keep SIGPIPE from reaching the process.
 */
#include "transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "mathlink.h"

#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#endif

namespace cvx_link {

namespace {

// Must run before any other call can change errno, since it turns errno into the text.
std::string sys(const std::string& what) { return what + ": " + std::strerror(errno); }

// Digits only, at most five, so strtol cannot overflow and signs or spaces are refused. Port 0
// passes only when listening, where it lets the system pick a free port.
bool parsePort(const std::string& s, bool allowZero) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long p = std::strtol(s.c_str(), nullptr, 10);
    return p <= 65535 && (p > 0 || allowZero);
}

// A stream socket kept from child processes, that never raises SIGPIPE where the system
// offers that per socket (elsewhere sends use MSG_NOSIGNAL).
int openSocket(int domain) {
    int s = socket(domain, SOCK_STREAM, 0);
    if (s < 0) return s;
    fcntl(s, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return s;
}

// Turns off Nagle's delay so that small messages go out at once. Its failure is ignored, as
// happens on the Unix-domain sockets acceptPeer also passes here.
void tuneTcp(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Connects fd to addr, waiting at most `timeout` seconds; returns 0 or an errno value.
int connectWithin(int fd, const sockaddr* addr, socklen_t len, double timeout) {
    // The socket stays nonblocking afterwards, whether or not the connect succeeds.
    makeNonblocking(fd);
    if (connect(fd, addr, len) == 0) return 0;
    // EINPROGRESS means the connection is under way: poll waits for writability, then SO_ERROR
    // says whether it completed (0) or why it failed.
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = poll(&p, 1, timeoutMs(timeout));
    while (r < 0 && errno == EINTR);
    if (r == 0) return ETIMEDOUT;
    int soerr = 0;
    socklen_t sl = sizeof soerr;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl);
    return soerr;
}

bool fillUnixAddress(const std::string& path, sockaddr_un* a, std::string* why) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating zero, hence >=: a path exactly sizeof
    // sun_path bytes long is refused.
    if (path.size() >= sizeof a->sun_path) {
        *why = "link socket path too long: " + path;
        return false;
    }
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class Listening { yes, no, unknown };

// Whether a listening socket is bound to the file `st`, asked of the kernel's socket table so
// that the listener sees nothing: a test connection would be accepted as its one peer and end
// its link. Unknown where the table cannot be read.
Listening listenerOn(const struct stat& st) {
#ifdef __linux__
    // A netlink sock_diag dump of Unix sockets in the listening state, asking for each one's file
    // inode and device.
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return Listening::unknown;
    struct {
        nlmsghdr nlh;
        unix_diag_req req;
    } q{};
    q.nlh.nlmsg_len = sizeof q;
    q.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    q.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    q.req.sdiag_family = AF_UNIX;
    q.req.udiag_states = 1u << 10;  // TCP_LISTEN
    q.req.udiag_show = UDIAG_SHOW_VFS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl, &q, sizeof q, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        close(nl);
        return Listening::unknown;
    }
    // The kernel reports a socket's file device in its own encoding (major << 20 | minor).
    uint32_t dev = (major(st.st_dev) << 20) | minor(st.st_dev);
    Listening found = Listening::no;
    alignas(nlmsghdr) char buf[16384];
    for (bool done = false; !done;) {
        // The dump may span several reads and ends at NLMSG_DONE. A failed read or a closed socket
        // makes the answer unknown.
        ssize_t n = recv(nl, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            found = Listening::unknown;
            break;
        }
        int left = static_cast<int>(n);
        // The system's NLMSG_OK compares the header's unsigned length with the signed count
        // (signed, so that NLMSG_NEXT's subtraction cannot wrap); clang warns about it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
#endif
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                // An error reply keeps a match already found but otherwise turns no into unknown,
                // so a partial dump never claims there is no listener.
                found = found == Listening::yes ? found : Listening::unknown;
                done = true;
                break;
            }
            auto* m = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
            // The attributes follow the fixed unix_diag_msg; len is what remains of this message
            // for RTA_OK to walk.
            int len = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
            for (auto* a = reinterpret_cast<rtattr*>(m + 1); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                if (a->rta_type != UNIX_DIAG_VFS) continue;
                auto* v = static_cast<unix_diag_vfs*>(RTA_DATA(a));
                // A listener matches when its socket file has the same inode and device as the
                // lstat result for the path.
                if (v->udiag_vfs_ino == static_cast<uint32_t>(st.st_ino) && v->udiag_vfs_dev == dev)
                    found = Listening::yes;
            }
        }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    }
    close(nl);
    return found;
#else
    (void)st;
    return Listening::unknown;
#endif
}

// The stream addresses of host:port (numeric port), for connecting or, with
// `passive`, for binding; false with the reason in *why when the host is unknown.
bool resolve(const std::string& host, const std::string& port, bool passive, addrinfo** list,
             std::string* why) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    const int g = getaddrinfo(host.c_str(), port.c_str(), &hints, list);
    if (g == 0) return true;
    *why = "link host '" + host + "' not found: " + gai_strerror(g);
    return false;
}

}  // namespace

// Rounds up, so 0.0001 s becomes 1 ms rather than 0, which poll would treat as not waiting at all.
// Caps at two billion to fit an int.
int timeoutMs(double seconds) {
    double ms = std::ceil(seconds * 1000.0);
    return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}

// Monotonic milliseconds, unaffected by changes to the wall clock, for measuring deadlines.
long long nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// A negative deadline means none and gives -1, which makes poll wait forever. A deadline already
// passed gives 0, and long waits are capped at 2^30 ms.
int msUntil(long long deadline) {
    if (deadline < 0) return -1;
    long long left = deadline - nowMs();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool makeNonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool isSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Sockets use send with MSG_NOSIGNAL and MSG_DONTWAIT where the system has them. Every other
// descriptor takes the plain write below, with SIGPIPE blocked around it.
ssize_t writeSome(int fd, bool socket, const uint8_t* p, size_t n) {
#ifdef MSG_NOSIGNAL
    if (socket) return send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
#endif
    // A pipe whose reader is gone raises SIGPIPE; hold it back and swallow it instead.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the write is left in place; only one raised by this write
    // is consumed.
    bool wasPending = sigismember(&pending, SIGPIPE);
    ssize_t r = write(fd, p, n);
    int saved = errno;
    if (r < 0 && saved == EPIPE && !wasPending) {
        timespec zero{0, 0};
        // A zero timeout takes the pending SIGPIPE without waiting, so restoring the mask below
        // cannot deliver it.
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls after write may change errno, so the write's errno is restored for the caller.
    errno = saved;
    return r;
}

int tcpConnect(const std::string& host, const std::string& port, double timeout, int* fd,
               std::string* why) {
    if (!parsePort(port, false)) {
        *why = "bad port '" + port + "' in the link name (1..65535)";
        return MLEBADPORT;
    }
    addrinfo* list = nullptr;
    if (!resolve(host, port, false, &list, why)) return MLEBADHOST;
    // The last address tried decides the error reported. ECONNREFUSED stands only when no address
    // was tried.
    int last = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        int s = openSocket(a->ai_family);
        if (s < 0) {
            last = errno;
            continue;
        }
        last = connectWithin(s, a->ai_addr, a->ai_addrlen, timeout);
        if (last == 0) {
            tuneTcp(s);
            *fd = s;
            freeaddrinfo(list);
            return MLEOK;
        }
        close(s);
    }
    freeaddrinfo(list);
    std::string where = port + "@" + host;
    if (last == ECONNREFUSED) {
        *why = "connection refused at " + where + ": nobody listens there";
        return MLEREFUSED;
    }
    if (last == ETIMEDOUT) {
        *why = "timed out connecting to " + where;
        return MLETIMEOUT;
    }
    errno = last;
    *why = sys("cannot connect to " + where);
    return MLEIO;
}

int tcpListen(const std::string& host, const std::string& port, int* fd, std::string* name,
              std::string* why) {
    if (!parsePort(port, true)) {
        *why = "bad port '" + port + "' in the link name (0..65535)";
        return MLEBADPORT;
    }
    addrinfo* list = nullptr;
    if (!resolve(host, port, true, &list, why)) return MLEBADHOST;
    int code = MLEIO;
    for (addrinfo* a = list; a; a = a->ai_next) {
        int s = openSocket(a->ai_family);
        if (s < 0) continue;
        int one = 1;
        // SO_REUSEADDR lets a listener rebind a port still held in TIME_WAIT by an earlier
        // connection.
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The first address that binds and listens wins, with a backlog of one for the link's
        // single peer.
        if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, 1) == 0) {
            sockaddr_storage ss{};
            socklen_t sl = sizeof ss;
            // The bound address is read back so that a request for port 0 reports the port the
            // system actually chose.
            getsockname(s, reinterpret_cast<sockaddr*>(&ss), &sl);
            char hostbuf[NI_MAXHOST], portbuf[NI_MAXSERV];
            getnameinfo(reinterpret_cast<sockaddr*>(&ss), sl, hostbuf, sizeof hostbuf, portbuf,
                        sizeof portbuf, NI_NUMERICHOST | NI_NUMERICSERV);
            *name = std::string(portbuf) + "@" + hostbuf;
            *fd = s;
            freeaddrinfo(list);
            return MLEOK;
        }
        // MLEADDRINUSE sticks once any address was found taken, while *why keeps the reason from
        // the last address tried.
        if (errno == EADDRINUSE) {
            code = MLEADDRINUSE;
            *why = "link address " + port + "@" + host + " already in use";
        } else {
            *why = sys("cannot listen on " + port + "@" + host);
        }
        close(s);
    }
    freeaddrinfo(list);
    return code;
}

int localConnect(const std::string& path, double timeout, int* fd, std::string* why) {
    sockaddr_un a;
    if (!fillUnixAddress(path, &a, why)) return MLEARGS;
    int s = openSocket(AF_UNIX);
    if (s < 0) return *why = sys("cannot create a socket"), MLEIO;
    int e = connectWithin(s, reinterpret_cast<sockaddr*>(&a), sizeof a, timeout);
    if (e == 0) return *fd = s, MLEOK;
    close(s);
    // ENOENT, meaning no socket file at the path, is reported as refused, the same as a file
    // nobody listens on.
    if (e == ECONNREFUSED || e == ENOENT) {
        *why = "connection refused at " + path + ": nobody listens there";
        return MLEREFUSED;
    }
    if (e == ETIMEDOUT) return *why = "timed out connecting to " + path, MLETIMEOUT;
    errno = e;
    *why = sys("cannot connect to " + path);
    return MLEIO;
}

int localListen(const std::string& path, int* fd, std::string* why) {
    sockaddr_un a;
    if (!fillUnixAddress(path, &a, why)) return MLEARGS;
    struct stat st;
    // lstat judges a symbolic link at the path as itself, which is not a socket, so it is refused
    // rather than followed.
    if (lstat(path.c_str(), &st) == 0) {
        // Take over a stale socket; never remove anything else, or a socket in use.
        if (!S_ISSOCK(st.st_mode)) {
            *why = "link path " + path + " exists and is not a socket";
            return MLEADDRINUSE;
        }
        Listening l = listenerOn(st);
        bool live = l == Listening::yes;
        // Where the socket table cannot be read, a test connect decides: success means a live
        // listener, failure means a stale file.
        if (l == Listening::unknown) {
            int probe = openSocket(AF_UNIX);
            live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            if (probe >= 0) close(probe);
        }
        if (live) {
            *why = "link socket " + path + " is in use by another listener";
            return MLEADDRINUSE;
        }
        // Only a socket file found without a listener is removed, so that bind below can create it
        // afresh.
        unlink(path.c_str());
    }
    int s = openSocket(AF_UNIX);
    if (s < 0) return *why = sys("cannot create a socket"), MLEIO;
    // The socket file is created 0600 whatever the umask, so no other user can connect.
    mode_t old = umask(0177);
    int b = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // bind's errno is saved at once, because umask and listen run before it is reported.
    int bindErrno = errno;
    umask(old);
    if (b != 0 || listen(s, 1) != 0) {
        // Reports bind's error if bind failed, otherwise listen's.
        errno = b != 0 ? bindErrno : errno;
        int code = errno == EADDRINUSE ? MLEADDRINUSE : MLEIO;
        *why = sys("cannot listen on " + path);
        close(s);
        return code;
    }
    chmod(path.c_str(), 0600);
    *fd = s;
    return MLEOK;
}

// timeout is in milliseconds and goes straight to poll, so a negative value waits forever. The
// accepted socket is made close-on-exec, like those from openSocket.
int acceptPeer(int listenFd, int timeout, int* fd, std::string* why) {
    pollfd p{listenFd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, timeout);
    while (r < 0 && errno == EINTR);
    if (r == 0) return *why = "no peer connected within the link timeout", MLETIMEOUT;
    int s = accept(listenFd, nullptr, nullptr);
    if (s < 0) return *why = sys("cannot accept the link peer"), MLEIO;
    fcntl(s, F_SETFD, FD_CLOEXEC);
    tuneTcp(s);
    *fd = s;
    return MLEOK;
}

}  // namespace cvx_link
