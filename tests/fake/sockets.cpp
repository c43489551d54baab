// Sockets of the scripted platform: WinSock calls answered from the scripts in
// fake/sockets.h, with the last error kept as WinSock keeps it.
#include "fake/sockets.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstring>

namespace fake {
namespace {

Network network;
std::map<platform::SOCKET, Socket> sockets;
int nextSocket = 0;
int lastError = 0;

// Storage behind the hostent that gethostbyname returns. There is one for the whole process, so
// each successful lookup overwrites the previous result, and callers must copy what they want to
// keep.
struct HostResult {
    platform::hostent host;
    char name[64];
    char *aliases[1];
    std::vector<platform::u_long> addresses;
    std::vector<char *> list;
} hostResult;

void ResetSockets() {
    network = Network{};
    sockets.clear();
    nextSocket = 0;
    lastError = 0;
}

const ResetWith registered{ResetSockets};

// Returns SOCKET_ERROR so that a caller can set the error and return in one expression. Successful
// calls leave lastError alone, so an old code stays readable.
int Fail(int code) {
    lastError = code;
    return SOCKET_ERROR;
}

platform::sockaddr_in Inet(const platform::sockaddr *address) {
    platform::sockaddr_in in;
    // Copied rather than cast, so the caller's buffer needs no particular alignment, but it must
    // hold a whole sockaddr_in.
    std::memcpy(&in, address, sizeof in);
    return in;
}

} // namespace

Network &Net() { return network; }

Socket &SocketAt(platform::SOCKET handle) { return sockets[handle]; }

platform::SOCKET SocketHandle(int n) { return static_cast<platform::SOCKET>(300 + n); }

platform::u_long Address(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    platform::u_long address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

} // namespace fake

namespace platform {

int WSAStartup(WORD version, WSADATA *data) {
    fake::Record({"WSAStartup", {version}, {}});
    // The code is returned directly and lastError stays untouched, since WinSock reports startup
    // failures through the return value.
    if (fake::network.startupFails)
        return 10091; // WSASYSNOTREADY
    std::memset(data, 0, sizeof *data);
    data->wVersion = version;
    return 0;
}

int WSAGetLastError() {
    fake::Record({"WSAGetLastError", {}, {}});
    return fake::lastError;
}

SOCKET socket(int family, int type, int protocol) {
    fake::Record({"socket",
                  {static_cast<std::uintptr_t>(family), static_cast<std::uintptr_t>(type),
                   static_cast<std::uintptr_t>(protocol)},
                  {}});
    SOCKET made;
    // Scripted handles go first and do not advance nextSocket, so the first fresh handle is still
    // 300. Scripting INVALID_SOCKET makes this call fail.
    if (!fake::network.newSockets.empty()) {
        made = fake::network.newSockets.front();
        fake::network.newSockets.pop_front();
    } else {
        made = fake::SocketHandle(fake::nextSocket++);
    }
    if (made == INVALID_SOCKET)
        fake::Fail(10024); // WSAEMFILE
    else
        fake::SocketAt(made).closed = false;
    return made;
}

int bind(SOCKET s, const sockaddr *address, int length) {
    sockaddr_in in = fake::Inet(address);
    fake::Record({"bind",
                  {s, static_cast<std::uintptr_t>(in.sin_family), in.sin_port, in.sin_addr.s_addr,
                   static_cast<std::uintptr_t>(length)},
                  {}});
    // The error is not used up: every bind fails until the script clears it. The port above is
    // recorded as the caller stored it, in network byte order.
    return fake::network.bindError != 0 ? fake::Fail(fake::network.bindError) : 0;
}

int listen(SOCKET s, int backlog) {
    fake::Record({"listen", {s, static_cast<std::uintptr_t>(backlog)}, {}});
    return fake::network.listenError != 0 ? fake::Fail(fake::network.listenError) : 0;
}

SOCKET accept(SOCKET s, sockaddr *address, int *length) {
    fake::Record({"accept", {s, static_cast<std::uintptr_t>(*length)}, {}});
    // Reports would-block at once even on a blocking socket, so a test never hangs here.
    if (fake::network.clients.empty()) {
        fake::Fail(WSAEWOULDBLOCK);
        return INVALID_SOCKET;
    }
    fake::Client client = fake::network.clients.front();
    fake::network.clients.pop_front();
    sockaddr_in in;
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = client.address;
    std::memcpy(address, &in, sizeof in);
    *length = sizeof in;
    fake::SocketAt(client.handle).closed = false;
    return client.handle;
}

int connect(SOCKET s, const sockaddr *address, int length) {
    sockaddr_in in = fake::Inet(address);
    fake::Record({"connect",
                  {s, static_cast<std::uintptr_t>(in.sin_family), in.sin_port, in.sin_addr.s_addr,
                   static_cast<std::uintptr_t>(length)},
                  {}});
    // The outcome is left to select, which reads connectError only when it ends the connect, so a
    // test can still change it in between.
    if (fake::SocketAt(s).nonBlocking) {
        fake::SocketAt(s).connecting = true;
        return fake::Fail(WSAEWOULDBLOCK);
    }
    return fake::network.connectError != 0 ? fake::Fail(fake::network.connectError) : 0;
}

int recv(SOCKET s, char *buffer, int length, int flags) {
    fake::Socket &state = fake::SocketAt(s);
    fake::Call call{"recv", {s, static_cast<std::uintptr_t>(length), static_cast<std::uintptr_t>(flags)}, {}};
    int result;
    // An empty script means would-block even for a blocking socket. Error steps are used up one
    // per call, and a step with both an error and data fails without delivering the data.
    if (state.recvs.empty()) {
        result = fake::Fail(WSAEWOULDBLOCK);
    } else if (state.recvs.front().error != 0) {
        result = fake::Fail(state.recvs.front().error);
        state.recvs.pop_front();
    } else if (state.recvs.front().data.empty()) {
        result = 0; // the peer has closed, for good: the step stays
    } else {
        fake::Bytes &next = state.recvs.front().data;
        // A step of 5 bytes read with a length of 2 gives 2, and the remaining 3 wait for the next
        // recv. Two steps are never joined in one call.
        std::size_t n = std::min(static_cast<std::size_t>(length), next.size());
        std::memcpy(buffer, next.data(), n);
        call.data.assign(next.begin(), next.begin() + static_cast<long>(n));
        next.erase(next.begin(), next.begin() + static_cast<long>(n));
        if (next.empty())
            state.recvs.pop_front();
        result = static_cast<int>(n);
    }
    fake::Record(std::move(call));
    return result;
}

int send(SOCKET s, const char *buffer, int length, int flags) {
    fake::Socket &state = fake::SocketAt(s);
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer);
    // Holds all the bytes offered, whatever the step then takes; `sent` has the ones accepted.
    fake::Call call{"send",
                    {s, static_cast<std::uintptr_t>(length), static_cast<std::uintptr_t>(flags)},
                    fake::Bytes(bytes, bytes + length)};
    int result = length;
    if (!state.sends.empty()) {
        fake::Step step = state.sends.front();
        state.sends.pop_front();
        if (step.error != 0)
            result = fake::Fail(step.error);
        else if (step.most >= 0)
            result = static_cast<int>(std::min<long>(length, step.most));
    }
    // The test also keeps out SOCKET_ERROR, which is negative and would put the end of the range
    // before its start.
    if (result > 0)
        state.sent.insert(state.sent.end(), bytes, bytes + result);
    fake::Record(std::move(call));
    return result;
}

namespace {

std::uintptr_t First(const fd_set *set) { return set != nullptr && set->fd_count != 0 ? set->fd_array[0] : 0; }

// A would-block step at the front is one wait's worth of nothing: the wait
// times out and uses it up.
bool WouldBlockFirst(std::deque<fake::Step> &steps) {
    if (steps.empty() || steps.front().error != WSAEWOULDBLOCK)
        return false;
    steps.pop_front();
    return true;
}

// The would-block test must come first because it uses up the step. Data queued behind it is then
// seen by the next select, not this one. An error or a close at the front counts as readable.
bool Readable(fake::Socket &state) { return !WouldBlockFirst(state.recvs) && !state.recvs.empty(); }

// An empty script is writable, matching send, which then takes everything.
bool Writable(fake::Socket &state) { return !WouldBlockFirst(state.sends); }

// Keeps the sockets of `set` for which `ready` holds; their count.
template <class Ready>
int KeepReady(fd_set *set, Ready ready) {
    if (set == nullptr)
        return 0;
    u_int kept = 0;
    // Packs the set in place. `kept` never passes `i`, so no entry is overwritten before it is
    // read: with A, B, C and B not ready, A and C remain. `ready` runs once per entry, as it may
    // use up a step.
    for (u_int i = 0; i < set->fd_count; ++i)
        if (ready(fake::SocketAt(set->fd_array[i])))
            set->fd_array[kept++] = set->fd_array[i];
    set->fd_count = kept;
    return static_cast<int>(kept);
}

} // namespace

int select(int, fd_set *readable, fd_set *writable, fd_set *failed, const timeval *timeout) {
    // Recorded in microseconds, so 1 s and 500000 µs give 1500000. A null timeout, which waits
    // forever, is recorded as all ones.
    const std::uintptr_t micros = timeout == nullptr ? ~std::uintptr_t{0}
                                                     : static_cast<std::uintptr_t>(timeout->tv_sec) * 1000000u +
                                                           static_cast<std::uintptr_t>(timeout->tv_usec);
    // An empty or null set gives 0, so the OR yields the watched socket as long as the sets that
    // are not empty start with the same one. Different sockets would blend into another number.
    const SOCKET watched = static_cast<SOCKET>(First(readable) | First(writable) | First(failed));
    fake::Record({"select", {First(readable), First(writable), First(failed), micros}, {}});
    // Checked after the call is recorded, so a hook can set it for this wait. It stays set, and
    // the scripted steps and a pending connect are left as they were.
    if (int error = fake::SocketAt(watched).waitError; error != 0) {
        for (fd_set *set : {readable, writable, failed})
            if (set != nullptr)
                set->fd_count = 0;
        return fake::Fail(error);
    }
    fake::Socket &state = fake::SocketAt(watched);
    if (state.connecting) {
        // With connectWaits at 2, two selects return 0 and the third ends the connect. The count
        // is shared by all sockets.
        if (fake::network.connectWaits > 0) {
            --fake::network.connectWaits;
            for (fd_set *set : {readable, writable, failed})
                if (set != nullptr)
                    set->fd_count = 0;
            return 0;
        }
        state.connecting = false;
        // WinSock reports a finished non-blocking connect as writable and a refused one in the
        // exception set, so exactly one of those two can keep the socket.
        const bool refused = fake::network.connectError != 0;
        return KeepReady(writable, [refused](fake::Socket &) { return !refused; }) +
               KeepReady(failed, [refused](fake::Socket &) { return refused; }) +
               KeepReady(readable, [](fake::Socket &) { return false; });
    }
    // A socket ready in both sets counts twice, as in WinSock. The two checks use separate queues,
    // so their order does not matter.
    return KeepReady(readable, Readable) + KeepReady(writable, Writable) +
           KeepReady(failed, [](fake::Socket &) { return false; });
}

int closesocket(SOCKET s) {
    // The entry is kept, so a test can still inspect `sent` and `closed` afterwards.
    fake::SocketAt(s).closed = true;
    fake::Record({"closesocket", {s}, {}});
    return 0;
}

int ioctlsocket(SOCKET s, SocketCommand command, u_long *argument) {
    fake::Record({"ioctlsocket", {s, static_cast<std::uintptr_t>(command), *argument}, {}});
    // The mode only changes how connect behaves here; recv, send and accept return at once either
    // way.
    if (command == FIONBIO)
        fake::SocketAt(s).nonBlocking = *argument != 0;
    return 0;
}

int gethostname(char *name, int length) {
    fake::Record({"gethostname", {static_cast<std::uintptr_t>(length)}, {}});
    const std::string &host = fake::network.hostName;
    // The terminating NUL needs room too: "fakehost" has 8 characters, so a length of 9 works and
    // 8 fails.
    if (host.size() + 1 > static_cast<std::size_t>(length)) {
        // Cut short and unterminated, as a too-small buffer leaves it.
        std::memcpy(name, host.data(), static_cast<std::size_t>(length));
        return fake::Fail(10014); // WSAEFAULT
    }
    std::memcpy(name, host.c_str(), host.size() + 1);
    return 0;
}

hostent *gethostbyname(const char *name) {
    fake::Call call{"gethostbyname", {}, {}};
    call.data.assign(name, name + std::strlen(name));
    fake::Record(std::move(call));
    auto found = fake::network.hosts.find(name);
    if (found == fake::network.hosts.end()) {
        fake::Fail(11001); // WSAHOST_NOT_FOUND
        return nullptr;
    }
    fake::HostResult &r = fake::hostResult;
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.name[sizeof r.name - 1] = '\0';
    r.aliases[0] = nullptr;
    // Copied first, since the list built below points into this vector. Changing the vector
    // afterwards would leave those pointers dangling.
    r.addresses = found->second;
    r.list.clear();
    for (u_long &address : r.addresses)
        r.list.push_back(reinterpret_cast<char *>(&address));
    // The null ends the list, as callers expect. A host scripted without addresses gives a list
    // holding just this null.
    r.list.push_back(nullptr);
    r.host = {r.name, r.aliases, AF_INET, 4, r.list.data()};
    return &r.host;
}

unsigned long inet_addr(const char *text) {
    fake::Call call{"inet_addr", {}, {}};
    call.data.assign(text, text + std::strlen(text));
    fake::Record(std::move(call));
    unsigned a, b, c, d;
    char rest;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return INADDR_NONE;
    return fake::Address(static_cast<unsigned char>(a), static_cast<unsigned char>(b), static_cast<unsigned char>(c),
                         static_cast<unsigned char>(d));
}

} // namespace platform
