// Loopback TCP ports for the system tests, on either target. Tests never use
// a fixed port: they run in parallel with each other and with anything else
// on the machine.
#ifndef TCOM_TESTS_SUPPORT_PORTS_H
#define TCOM_TESTS_SUPPORT_PORTS_H

#include <cstdint>

#include "tcom/tcpip.h"

namespace support {

// Opens `server` as a listening port on a port the system picks (it is
// initialised with port 0), and reads back which; 0 on failure. No other
// program can take the port between the choice and the listen.
unsigned short Listen(TTcpip &server);

// A port no socket held a moment ago, for a program other than the test to
// listen on: the system picks it for a socket bound to port 0 on 127.0.0.1,
// which is then closed. Someone else may take it before that program does.
unsigned short FreePort();

// Sets the system's buffer of one of a port's sockets (its Socket, or its
// ListenSocket: a connection that a listener takes has the listener's), so
// that a link takes little: a small receive buffer is a small window.
enum class SocketBuffer { kSend, kReceive };
void SetSocketBuffer(std::uint32_t socket, SocketBuffer which, int bytes);

// Sends from a port's socket what the system takes at once, without
// waiting (the port's socket does not block); false when it took nothing.
bool SendWithoutWaiting(std::uint32_t socket, const char *data, int size);

// A port that refuses connections for as long as the object lives: a socket
// is bound to it on 127.0.0.1 but never listens, so no one else can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    unsigned short Number() const { return number_; }

    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

private:
    std::intptr_t socket_ = -1;
    unsigned short number_ = 0;
};

} // namespace support

#endif
