// The WinSock 1.1 calls over BSD sockets.
//
// A SOCKET holds the file descriptor. Every socket is close-on-exec, so a
// child process (a pipe port's peer, say) never keeps our connection or
// listener alive; send never raises SIGPIPE; failures leave a WinSock code
// for WSAGetLastError in storage of the calling thread.
//
// The system headers come first: api.h defines the WinSock constants only
// where the system has not, so both spell the same values here; FIONBIO,
// whose numbers differ, is always WinSock's.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/api.h"

namespace platform {
namespace {

thread_local int lastError = 0;

// WinSock's codes are the BSD errno values plus 10000; Linux numbers the
// same conditions differently, so each is named.
int WinSockCode(int error) {
    switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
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
    case ECONNABORTED: return 10053;
    // A send on a connection the peer has torn down: WinSock reports the reset.
    case EPIPE:
    case ECONNRESET: return 10054;
    case ENOMEM:
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10107; // WSASYSCALLFAILURE: no closer code exists
    }
}

int Fail(int code) {
    lastError = code;
    return SOCKET_ERROR;
}

int FailWithErrno() { return Fail(WinSockCode(errno)); }

int Fd(SOCKET s) { return static_cast<int>(s); }

// 0 is "no socket" in the ports' fields, so a socket must never be descriptor
// 0 (free when the application closed its standard input): move it up.
SOCKET Keep(int fd) {
    if (fd == 0) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        int error = errno;
        ::close(fd);
        if (moved < 0) {
            Fail(WinSockCode(error));
            return INVALID_SOCKET;
        }
        fd = moved;
    }
    return static_cast<SOCKET>(fd);
}

bool ToSystem(const sockaddr *address, int length, ::sockaddr_in &out) {
    if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) {
        Fail(10014); // WSAEFAULT
        return false;
    }
    sockaddr_in given;
    std::memcpy(&given, address, sizeof given);
    if (given.sin_family != AF_INET) {
        Fail(10047); // WSAEAFNOSUPPORT
        return false;
    }
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = given.sin_port;
    out.sin_addr.s_addr = given.sin_addr.s_addr;
    return true;
}

// A connect that a signal interrupted goes on in the background: wait for it
// to finish and take its outcome, rather than starting a second attempt.
int FinishInterruptedConnect(int fd) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return FailWithErrno();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        return FailWithErrno();
    return error == 0 ? 0 : Fail(WinSockCode(error));
}

// A lookup result lives here, one per thread, until the thread's next lookup.
struct HostStorage {
    static constexpr int kMaxAddresses = 16;
    hostent host;
    char name[256];
    char *aliases[1];
    char *addressList[kMaxAddresses + 1];
    in_addr addresses[kMaxAddresses];
    int count;
};
thread_local HostStorage hostStorage;

HostStorage &StartAnswer(const char *name) {
    HostStorage &s = hostStorage;
    std::strncpy(s.name, name, sizeof s.name - 1);
    s.name[sizeof s.name - 1] = '\0';
    s.count = 0;
    return s;
}

// Adds the address of `ipv4`, an AF_INET one, copied out of it: the lists
// the system hands back need not hold it aligned for a sockaddr_in.
void AddAddress(HostStorage &s, const ::sockaddr *ipv4) {
    if (s.count == HostStorage::kMaxAddresses)
        return;
    ::sockaddr_in address;
    std::memcpy(&address, ipv4, sizeof address);
    s.addresses[s.count].s_addr = address.sin_addr.s_addr;
    s.addressList[s.count] = reinterpret_cast<char *>(&s.addresses[s.count]);
    ++s.count;
}

hostent *FinishAnswer(HostStorage &s) {
    s.addressList[s.count] = nullptr;
    s.aliases[0] = nullptr;
    s.host.h_name = s.name;
    s.host.h_aliases = s.aliases;
    s.host.h_addrtype = AF_INET;
    s.host.h_length = 4;
    s.host.h_addr_list = s.addressList;
    if (s.count == 0) {
        Fail(11004); // WSANO_DATA: the name exists but has no IPv4 address
        return nullptr;
    }
    return &s.host;
}

// This machine's own name is answered from its interfaces, as Windows answers
// it, and never asked of a resolver: where no hosts entry names the machine,
// a name server that does not answer would hold every caller for its
// time-out (TTcpip::Initialize looks the name up on each call, adoption
// included).
bool IsOwnName(const char *name) {
    char own[256];
    if (::gethostname(own, sizeof own) != 0)
        return false;
    own[sizeof own - 1] = '\0';
    return strcasecmp(name, own) == 0;
}

// The IPv4 addresses of the interfaces that are up, loopback last, so that
// the first is the one other machines reach this one by.
hostent *AnswerOwnName(const char *name) {
    ::ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        FailWithErrno();
        return nullptr;
    }
    HostStorage &s = StartAnswer(name);
    for (int pass = 0; pass < 2; ++pass) {
        const bool loopback = pass == 1;
        for (const ::ifaddrs *i = interfaces; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0 ||
                ((i->ifa_flags & IFF_LOOPBACK) != 0) != loopback)
                continue;
            AddAddress(s, i->ifa_addr);
        }
    }
    ::freeifaddrs(interfaces);
    return FinishAnswer(s);
}

// Names no resolver can answer are refused here, without asking one: too
// long, an empty or overlong label, or the reserved "invalid" domain, which
// never resolves. Asking would only send a query off this machine.
bool NameCanResolve(const char *name) {
    std::size_t length = strnlen(name, 255);
    if (length > 0 && name[length - 1] == '.')
        --length; // an absolute name: the dot ends it
    if (length == 0 || length > 253)
        return false;
    std::size_t start = 0; // of the label being read
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] != '.')
            continue;
        if (i == start || i - start > 63)
            return false;
        start = i + 1;
    }
    std::size_t top = length - start;
    if (top == 0 || top > 63)
        return false;
    return !(top == 7 && strncasecmp(name + start, "invalid", 7) == 0);
}

int LookupCode(int error) {
    switch (error) {
    case EAI_AGAIN: return 11002;  // WSATRY_AGAIN
    case EAI_FAIL: return 11003;   // WSANO_RECOVERY
    case EAI_MEMORY: return 10055; // WSAENOBUFS
    case EAI_SYSTEM: return WinSockCode(errno);
    default: return 11001; // WSAHOST_NOT_FOUND
    }
}

} // namespace

int WSAStartup(WORD version, WSADATA *data) {
    if (data != nullptr) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = version;
        data->wHighVersion = MAKEWORD(1, 1);
    }
    return 0;
}

int WSAGetLastError() { return lastError; }

SOCKET socket(int family, int type, int protocol) {
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        FailWithErrno();
        return INVALID_SOCKET;
    }
    return Keep(fd);
}

// SO_REUSEADDR lets a server that just stopped listen again at once on its
// port, while the old connections linger in TIME_WAIT; a port that another
// socket listens on still refuses.
int bind(SOCKET s, const sockaddr *address, int length) {
    ::sockaddr_in target;
    if (!ToSystem(address, length, target))
        return SOCKET_ERROR;
    int on = 1;
    if (::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        return FailWithErrno();
    if (::bind(Fd(s), reinterpret_cast<const ::sockaddr *>(&target), sizeof target) < 0)
        return FailWithErrno();
    return 0;
}

int listen(SOCKET s, int backlog) { return ::listen(Fd(s), backlog) < 0 ? FailWithErrno() : 0; }

SOCKET accept(SOCKET s, sockaddr *address, int *length) {
    ::sockaddr_in peer;
    socklen_t size = sizeof peer;
    int fd;
    do {
        fd = ::accept4(Fd(s), reinterpret_cast<::sockaddr *>(&peer), &size, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailWithErrno();
        return INVALID_SOCKET;
    }
    if (address != nullptr && length != nullptr && *length >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in given;
        std::memset(&given, 0, sizeof given);
        given.sin_family = AF_INET;
        given.sin_port = peer.sin_port;
        given.sin_addr.s_addr = peer.sin_addr.s_addr;
        std::memcpy(address, &given, sizeof given);
        *length = sizeof given;
    }
    return Keep(fd);
}

// A non-blocking socket's connect goes on in the background, which WinSock
// reports as WSAEWOULDBLOCK; select then tells how it ended.
int connect(SOCKET s, const sockaddr *address, int length) {
    ::sockaddr_in target;
    if (!ToSystem(address, length, target))
        return SOCKET_ERROR;
    if (::connect(Fd(s), reinterpret_cast<const ::sockaddr *>(&target), sizeof target) == 0)
        return 0;
    if (errno == EINPROGRESS)
        return Fail(WSAEWOULDBLOCK);
    return errno == EINTR ? FinishInterruptedConnect(Fd(s)) : FailWithErrno();
}

int recv(SOCKET s, char *buffer, int length, int flags) {
    if (length < 0)
        return Fail(10022); // WSAEINVAL
    ssize_t got;
    do {
        got = ::recv(Fd(s), buffer, static_cast<std::size_t>(length), flags);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? FailWithErrno() : static_cast<int>(got);
}

int send(SOCKET s, const char *buffer, int length, int flags) {
    if (length < 0)
        return Fail(10022); // WSAEINVAL
    ssize_t put;
    do {
        put = ::send(Fd(s), buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    return put < 0 ? FailWithErrno() : static_cast<int>(put);
}

int closesocket(SOCKET s) {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(Fd(s)) < 0 ? FailWithErrno() : 0;
}

int ioctlsocket(SOCKET s, SocketCommand command, u_long *argument) {
    if (command != SocketCommand::NonBlocking || argument == nullptr)
        return Fail(10022); // WSAEINVAL
    int flags = ::fcntl(Fd(s), F_GETFL);
    if (flags < 0)
        return FailWithErrno();
    flags = *argument != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return ::fcntl(Fd(s), F_SETFL, flags) < 0 ? FailWithErrno() : 0;
}

namespace {

constexpr u_int kSetSize = sizeof(fd_set::fd_array) / sizeof(fd_set::fd_array[0]);

// The entry for `s` among the first `count` of `watched`, added if missing.
pollfd &Watch(pollfd *watched, int &count, SOCKET s) {
    for (int i = 0; i < count; ++i)
        if (watched[i].fd == Fd(s))
            return watched[i];
    watched[count] = pollfd{Fd(s), 0, 0};
    return watched[count++];
}

// Keeps in `set` the sockets whose events `ready` accepts.
template <class Ready>
int KeepReady(fd_set *set, const pollfd *watched, int count, Ready ready) {
    if (set == nullptr)
        return 0;
    u_int kept = 0;
    for (u_int i = 0; i < set->fd_count && i < kSetSize; ++i) {
        for (int w = 0; w < count; ++w) {
            if (watched[w].fd == Fd(set->fd_array[i]) && ready(watched[w].revents)) {
                set->fd_array[kept++] = set->fd_array[i];
                break;
            }
        }
    }
    set->fd_count = kept;
    return static_cast<int>(kept);
}

int Milliseconds(const timeval *timeout) {
    if (timeout == nullptr)
        return -1;
    long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    return ms < 0 ? 0 : ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

} // namespace

// One poll over every socket named. A socket in error is reported in
// `failed` when it is asked for there (a connect that failed), and otherwise
// as readable or writable: the recv or send that follows fails at once and
// says why. A signal ends the wait early, as a wait whose time ran out.
int select(int, fd_set *readable, fd_set *writable, fd_set *failed, const timeval *timeout) {
    pollfd watched[3 * kSetSize];
    int count = 0;
    const std::pair<fd_set *, short> asked[] = {{readable, POLLIN}, {writable, POLLOUT}, {failed, 0}};
    for (auto [set, events] : asked) {
        if (set == nullptr)
            continue;
        if (set->fd_count > kSetSize)
            return Fail(10022); // WSAEINVAL
        for (u_int i = 0; i < set->fd_count; ++i) {
            pollfd &entry = Watch(watched, count, set->fd_array[i]);
            entry.events = static_cast<short>(entry.events | events);
        }
    }
    int ready = ::poll(watched, static_cast<nfds_t>(count), Milliseconds(timeout));
    if (ready < 0 && errno != EINTR)
        return FailWithErrno();
    if (ready <= 0) {
        for (auto [set, events] : asked)
            if (set != nullptr)
                set->fd_count = 0;
        return 0;
    }
    // Asked for failures, a connect that failed is only that; asked for none,
    // it shows as readable and writable.
    const bool failures = failed != nullptr && failed->fd_count != 0;
    auto broken = [](short revents) { return (revents & (POLLERR | POLLNVAL)) != 0; };
    auto canRead = [&](short revents) { return (revents & (POLLIN | POLLHUP)) != 0 || (!failures && broken(revents)); };
    auto canWrite = [&](short revents) {
        return failures ? (revents & POLLOUT) != 0 && !broken(revents) : (revents & POLLOUT) != 0 || broken(revents);
    };
    return KeepReady(readable, watched, count, canRead) + KeepReady(writable, watched, count, canWrite) +
           KeepReady(failed, watched, count, broken);
}

int gethostname(char *name, int length) {
    if (name == nullptr || length <= 0)
        return Fail(10014); // WSAEFAULT
    return ::gethostname(name, static_cast<std::size_t>(length)) < 0 ? Fail(10014) : 0;
}

hostent *gethostbyname(const char *name) {
    if (name == nullptr || !NameCanResolve(name)) {
        Fail(11001); // WSAHOST_NOT_FOUND
        return nullptr;
    }
    if (IsOwnName(name))
        return AnswerOwnName(name);
    ::addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo *found = nullptr;
    int error = ::getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0) {
        Fail(LookupCode(error));
        return nullptr;
    }

    HostStorage &s = StartAnswer(found->ai_canonname != nullptr ? found->ai_canonname : name);
    for (const ::addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(::sockaddr_in))
            continue;
        AddAddress(s, entry->ai_addr);
    }
    ::freeaddrinfo(found);
    return FinishAnswer(s);
}

unsigned long inet_addr(const char *text) {
    if (text == nullptr)
        return INADDR_NONE;
    return ::inet_addr(text);
}

} // namespace platform
