// Sockets of the scripted platform: what each recv and send does, the clients
// a listening socket hands out, the host names that resolve.
//
// Every call is recorded: "recv" and "send" with {socket, length, flags} and
// the bytes delivered or asked to be sent; "accept", "listen", "closesocket"
// and "ioctlsocket" with the socket first; "bind" and "connect" with
// {socket, family, port, address, length}; "gethostbyname" and "inet_addr"
// with the text as data.
#ifndef TCOM_TESTS_FAKE_SOCKETS_H
#define TCOM_TESTS_FAKE_SOCKETS_H

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fake/fake.h"

namespace fake {

// One scripted recv or send.
struct Step {
    long most = -1; // send: the most bytes it takes (-1: all)
    Bytes data;     // recv: the bytes it delivers; none means the peer has closed
    int error = 0;  // nonzero: the call fails with this WinSock code
};

inline Step Delivers(Bytes data) { return {-1, std::move(data), 0}; }
inline Step PeerCloses() { return {}; }
inline Step Takes(long most) { return {most, {}, 0}; }
inline Step Fails(int code) { return {-1, {}, code}; }
inline Step WouldBlock() { return Fails(WSAEWOULDBLOCK); }
inline Step Resets() { return Fails(10054); }

struct Socket {
    // Each recv does the next step (bytes cut to the size asked, the rest
    // kept for the next recv; a close stays, as the peer's close is for
    // good); once they run out, nothing has arrived yet.
    std::deque<Step> recvs;
    // Each send does the next step; once they run out, sends take everything.
    std::deque<Step> sends;
    Bytes sent; // every byte taken, in order
    // A select waiting to read ends at once when a recv step waits, and one
    // waiting to write ends at once, unless a would-block step comes first:
    // that is one wait's worth of nothing, and the wait times out and uses
    // it up. With no step left, a wait to read times out (the hook of the
    // select call can script bytes arriving during the wait). With
    // waitError set, every select fails with that code instead (WSAEINTR:
    // a signal cut the wait short).
    int waitError = 0;
    bool nonBlocking = false;
    bool connecting = false; // a non-blocking connect that select has not yet ended
    bool closed = false;
};

struct Client {
    platform::SOCKET handle;
    platform::u_long address; // network order
};

struct Network {
    bool startupFails = false;
    std::string hostName = "fakehost";
    // Names that resolve, with their addresses in network order; an empty
    // list resolves to no address at all. Any other name fails.
    std::map<std::string, std::vector<platform::u_long>> hosts;
    // What the next socket() calls return; once they run out, fresh handles.
    std::deque<platform::SOCKET> newSockets;
    int bindError = 0; // nonzero: bind fails with this code
    int listenError = 0;
    // A connect on a blocking socket ends at once: connected, or failed with
    // connectError. On a non-blocking one it goes on (WSAEWOULDBLOCK), and
    // a select waiting on the socket ends it the same way, after
    // connectWaits selects whose time runs out.
    int connectError = 0;
    int connectWaits = 0;
    // What each accept hands out; once they run out, no client is waiting.
    std::deque<Client> clients;
};

Network &Net();
Socket &SocketAt(platform::SOCKET handle);
// The handles the fake hands out for new sockets, in order.
platform::SOCKET SocketHandle(int n = 0);
// Bytes in network order as a u_long: Address(10, 1, 2, 3) is 10.1.2.3.
platform::u_long Address(unsigned char a, unsigned char b, unsigned char c, unsigned char d);

} // namespace fake

#endif
