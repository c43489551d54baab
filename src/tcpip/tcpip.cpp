// TTcpip: one non-blocking stream socket.
//
// Waits are loops of calls that return at once, with a select between them
// that sleeps until the socket can act or port::kWaitMilliseconds pass: the
// read refill repeats recv, the write-outs repeat send, ConnectServer waits
// for its connection, each testing Abort after every wait. Closed is set by
// whichever call finds the connection gone and is never cleared, so a port
// that lost its peer stays visibly dead (Carrier 0) even after it is opened
// again.
#include "tcom/tcpip.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "port/rules.h"
#include "port/waits.h"

using namespace platform;

namespace {

// Dotted-quad text of an address held in network order, first octet first;
// snprintf into the field's size, so even a 16-character field never overflows.
void WriteDottedQuad(char (&field)[16], std::uint32_t networkOrder) {
    unsigned char octets[4];
    std::memcpy(octets, &networkOrder, sizeof octets);
    std::snprintf(field, sizeof field, "%ld.%ld.%ld.%ld", static_cast<long>(octets[0]), static_cast<long>(octets[1]),
                  static_cast<long>(octets[2]), static_cast<long>(octets[3]));
}

bool Started() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

// The first IPv4 address a lookup yields, or false when it yields none: a
// failed lookup, an empty address list or an address that is not 4 bytes.
bool FirstAddress(const char *name, std::uint32_t &address) {
    hostent *host = gethostbyname(name);
    if (host == nullptr || host->h_length != 4 || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return false;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    return true;
}

sockaddr_in InternetAddress(std::uint32_t networkOrder, unsigned short port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = networkOrder;
    return address;
}

void MakeNonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

// A failed recv or send means a broken connection unless the socket merely
// could not act at once.
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// Closed ends sending at once, but reading only at the end of the input: a
// peer that sends its last bytes and closes may be found gone by a send
// before the reads have taken them, and they still wait in the system. The
// reads go on taking them until a fetch meets the end. This transport reads
// InBuffer at InIndex and has no use for InNext as a position, so InNext
// records the end: null once no byte of the connection is left to fetch.
bool InputEnded(const TTcpip &port) { return port.InNext == nullptr; }

void EndInput(TTcpip &port) { port.InNext = nullptr; }

// Socket changes hands only through here. A closed port never reads again
// once it lets go of the connection it found closed: not that connection's
// bytes through a reused descriptor, nor a new connection's.
void ReplaceConnection(TTcpip &port, SOCKET s) {
    port.Socket = s;
    if (port.Closed != 0)
        EndInput(port);
}

fd_set Only(SOCKET s) {
    fd_set set;
    set.fd_count = 1;
    set.fd_array[0] = s;
    return set;
}

// Sleeps in the system until the socket has something to read (or room to
// write), testing Abort after every bound and returning once it is set. A
// wait that fails returns as well: the recv or send that follows tells why.
void WaitUntilReady(const TTcpip &port, bool toWrite) {
    for (;;) {
        fd_set ready = Only(port.Socket);
        timeval bound{0, static_cast<long>(port::kWaitMilliseconds * 1000)};
        if (select(0, toWrite ? nullptr : &ready, toWrite ? &ready : nullptr, nullptr, &bound) != 0 ||
            tcom::AbortRaised(port))
            return;
    }
}

// One recv into InBuffer, made only while it is empty and the input has not
// ended. True when bytes arrived. Once the connection is known closed, the
// system holds at most what the peer sent before: a recv that finds nothing
// is its end.
bool Fetch(TTcpip &port) {
    if (port.InCount != 0 || InputEnded(port))
        return false;
    int got = recv(port.Socket, reinterpret_cast<char *>(port.InBuffer), port::kInSize, 0);
    if (got > 0) {
        port.InCount = static_cast<unsigned short>(got > port::kInSize ? port::kInSize : got);
        port.InIndex = 0;
        return true;
    }
    if (got == 0 || !WouldBlock())
        port.Closed = 1;
    if (port.Closed != 0)
        EndInput(port);
    return false;
}

// The waiting read of ReadByte and ReadBytes: fetches, waiting in the system
// after each fetch that found nothing, until bytes arrive, Abort is set or
// the input ends. Kept out of line: inlined, its stack frame would be built on
// every ReadByte, also for the bytes already held.
[[gnu::noinline]] void Refill(TTcpip &port) {
    while (port.InCount == 0 && !InputEnded(port) && !tcom::AbortRaised(port)) {
        if (!Fetch(port) && !InputEnded(port))
            WaitUntilReady(port, false);
    }
}

// Bytes held in InBuffer are still handed out once the connection is known to
// be closed: they arrived intact, and dropping them would cut the stream short
// of what the peer sent. Abort alone keeps them back.
bool CanHandOut(const TTcpip &port) { return port.InCount != 0 && !tcom::AbortRaised(port); }

// Whether ReadByte and ReadBytes have a byte to hand out, after the waiting
// read when none was held. Inline: ReadByte is called once per byte, and a
// byte already held is handed out without the call into the refill.
inline bool HoldsInput(TTcpip &port) {
    if (port.Socket == 0)
        return false;
    if (port.InCount == 0)
        Refill(port);
    return CanHandOut(port);
}

// The TCP policy of the write loop: a send that left bytes is followed by a
// wait in the system for room, at most the bound; a send that fails with
// anything but WSAEWOULDBLOCK finds the connection broken. Then Abort and a
// Carrier (possibly a derived class's) that does not answer exactly 1 end
// it. `passes`: the write-out's loop runs in passes, and a send that took
// nothing ends the pass without asking Carrier.
struct SocketLink {
    TTcpip &port;
    bool passes;

    port::Written Write(const unsigned char *data, unsigned short count) {
        int sent = send(port.Socket, reinterpret_cast<const char *>(data), count, 0);
        if (sent < 0 && !WouldBlock()) {
            port.Closed = 1;
            return {0, true};
        }
        return {static_cast<unsigned short>(sent <= 0 ? 0 : sent > count ? count : sent), false};
    }
    void WaitForRoom(const port::Written &) { WaitUntilReady(port, true); }
    bool GoOn(const port::Written &last) {
        if (passes && last.taken == 0)
            return false;
        return !tcom::AbortRaised(port) && port.Carrier() == 1;
    }
};

// The direct write of SendByte and SendBytes: what is left when the loop ends
// is dropped.
void WriteDirect(TTcpip &port, const unsigned char *data, unsigned short count) {
    if (port.Socket == 0 || port.Closed != 0 || tcom::AbortRaised(port))
        return;
    SocketLink link{port, false};
    port::WriteLoop(link, data, count);
}

// The connection attempt of a non-blocking socket goes on in the system,
// which ends it when the server answers or refuses, or when its own
// connect time-out passes; Abort set meanwhile gives up on it.
bool Connect(TTcpip &port, SOCKET s, const sockaddr_in &address) {
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    if (!WouldBlock())
        return false;
    for (;;) {
        fd_set connected = Only(s);
        fd_set failed = Only(s);
        timeval bound{0, static_cast<long>(port::kWaitMilliseconds * 1000)};
        if (select(0, nullptr, &connected, &failed, &bound) < 0 && WSAGetLastError() != WSAEINTR)
            return false;
        if (failed.fd_count != 0)
            return false;
        if (connected.fd_count != 0)
            return true;
        if (tcom::AbortRaised(port))
            return false;
    }
}

} // namespace

// The address fields get their texts from Initialize and WaitClient; until
// then they read as empty, so an application that prints one early reads a
// terminated text rather than whatever the memory held.
TTcpip::TTcpip()
    : ClientAddress{}, ClientName{}, LocalAddress{}, LocalIP(0), Socket(0), ListenSocket(0), Closed(0), InIndex(0) {
    Abort = 0;
    InCount = 0;
    OutCount = 0;
}

TTcpip::~TTcpip() { TTcpip::ClosePort(); }

unsigned short TTcpip::Initialize(unsigned short port, unsigned short adopted) {
    if (!Started())
        return 0;

    // A name cut short at the buffer need not be terminated: make it so. A
    // lookup that yields nothing leaves the address unknown, 0.0.0.0, and the
    // port still listens.
    char hostName[64];
    std::memset(hostName, 0, sizeof hostName);
    gethostname(hostName, sizeof hostName);
    hostName[sizeof hostName - 1] = '\0';
    std::uint32_t local = 0;
    LocalIP = FirstAddress(hostName, local) ? local : 0;
    WriteDottedQuad(LocalAddress, LocalIP);

    if (adopted != 0) {
        ReplaceConnection(*this, adopted);
        MakeNonBlocking(Socket);
        return 1;
    }

    ListenSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (ListenSocket == INVALID_SOCKET)
        return 0;
    sockaddr_in address = InternetAddress(INADDR_ANY, port);
    if (bind(ListenSocket, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0)
        return 0;
    WriteDottedQuad(ClientAddress, address.sin_addr.s_addr);
    MakeNonBlocking(ListenSocket);
    return listen(ListenSocket, 1) < 0 ? 0 : 1;
}

unsigned short TTcpip::ConnectServer(char *host, unsigned short port) {
    if (!Started())
        return 0;
    // An empty text names no host; some lookups would answer it with this
    // machine's own addresses and connect somewhere nobody asked for.
    if (host == nullptr || host[0] == '\0')
        return 0;

    std::uint32_t target = 0;
    if (host[0] >= '0' && host[0] <= '9')
        target = inet_addr(host);
    else if (!FirstAddress(host, target))
        return 0;
    sockaddr_in address = InternetAddress(target, port);

    // A call that fails leaves the port as it found it, closing the socket it
    // made: an application that retries until the server is up must not leak
    // a descriptor per try.
    SOCKET made = socket(AF_INET, SOCK_STREAM, 0);
    if (made == INVALID_SOCKET)
        return 0;
    MakeNonBlocking(made);
    if (!Connect(*this, made, address)) {
        closesocket(made);
        return 0;
    }
    ReplaceConnection(*this, made);
    return 1;
}

unsigned short TTcpip::WaitClient() {
    ReplaceConnection(*this, 0);
    if (ListenSocket == 0)
        return 0;
    sockaddr_in client;
    std::memset(&client, 0, sizeof client);
    int length = sizeof client;
    SOCKET taken = accept(ListenSocket, reinterpret_cast<sockaddr *>(&client), &length);
    if (static_cast<std::int32_t>(taken) <= 0)
        return 0;
    // The result carries 16 bits: a larger handle could be neither returned
    // nor adopted, and a cut-down one would name some other socket.
    if (taken > 0xffffu) {
        closesocket(taken);
        return 0;
    }
    // The bytes held belong to the earlier connection: the rest of one
    // client's request is not the next client's, nor is one client's unsent
    // reply.
    InCount = 0;
    InIndex = 0;
    OutCount = 0;
    ReplaceConnection(*this, taken);
    WriteDottedQuad(ClientAddress, client.sin_addr.s_addr);
    std::memcpy(ClientName, ClientAddress, sizeof ClientAddress);
    MakeNonBlocking(Socket);
    return static_cast<unsigned short>(Socket);
}

void TTcpip::ClosePort() {
    if (Socket != 0) {
        closesocket(Socket);
        ReplaceConnection(*this, 0);
    }
    if (ListenSocket != 0) {
        closesocket(ListenSocket);
        ListenSocket = 0;
    }
}

unsigned short TTcpip::BytesReady() {
    if (Socket == 0 || tcom::AbortRaised(*this))
        return 0;
    if (InCount != 0)
        return 1;
    return Fetch(*this) ? 1 : 0;
}

unsigned char TTcpip::ReadByte() {
    if (!HoldsInput(*this))
        return 0;
    --InCount;
    return InBuffer[InIndex++];
}

unsigned short TTcpip::ReadBytes(unsigned char *destination, unsigned short max) {
    if (!HoldsInput(*this))
        return 0;
    unsigned short n = port::HandOut(*this, InBuffer + InIndex, destination, max);
    InIndex = static_cast<unsigned short>(InIndex + n);
    return n;
}

unsigned short TTcpip::Carrier() { return Closed == 1 ? 0 : 1; }

void TTcpip::ClearOutbound() { OutCount = 0; }

void TTcpip::ClearInbound() { InCount = 0; }

void TTcpip::SendByte(unsigned char byte) { WriteDirect(*this, &byte, 1); }

void TTcpip::SendBytes(unsigned char *data, unsigned short count) { WriteDirect(*this, data, count); }

// Writes OutBuffer out, never repeating a byte the socket took. A socket that
// can take nothing yet ends the pass after its wait for room; a Carrier that
// does not answer 1 ends the pass too. Either way the unsent bytes move to
// the front and the write-out starts over, until the buffer is empty, Abort
// is set or the connection is found broken.
void TTcpip::UnbufferBytes() {
    while (Socket != 0 && Closed == 0 && !tcom::AbortRaised(*this) && OutCount != 0) {
        SocketLink link{*this, true};
        port::KeepUnsent(*this, port::WriteLoop(link, OutBuffer, OutCount));
    }
}

void TTcpip::BufferByte(unsigned char byte) { port::AppendByte(*this, byte); }

void TTcpip::BufferBytes(unsigned char *data, unsigned short count) { port::AppendBytes(*this, data, count); }
