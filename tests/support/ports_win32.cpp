/*
 * Implements the same helpers on Winsock, converting between SOCKET and the signed integer that
 * callers hold.
 */
#include "support/ports.h"
#include "support/ports_target.h"

#include <cstring>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock.h>

namespace support {

std::intptr_t BoundSocket(unsigned short &number) {
    WSADATA data;
    // Winsock must be started before the first socket call; further startups in the same process
    // only raise its count.
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return -1;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bind replaces the zero port with a free one, so PortOf comes second; a failed bind leaves
    // number untouched.
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (number = PortOf(static_cast<std::intptr_t>(s))) == 0) {
        ::closesocket(s);
        return -1;
    }
    return static_cast<std::intptr_t>(s);
}

unsigned short PortOf(std::intptr_t socket) {
    sockaddr_in bound;
    std::memset(&bound, 0, sizeof bound);
    int length = sizeof bound;
    if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

void CloseSocket(std::intptr_t socket) { ::closesocket(static_cast<SOCKET>(socket)); }

// Nothing here asks for a non-blocking send: the socket's own mode ensures it, and a full buffer
// then returns SOCKET_ERROR, hence false.
bool SendWithoutWaiting(std::uint32_t socket, const char *data, int size) {
    return ::send(static_cast<SOCKET>(socket), data, size, 0) > 0;
}

// Winsock takes the option value as a char pointer, hence the cast.
void SetSocketBuffer(std::uint32_t socket, SocketBuffer which, int bytes) {
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, which == SocketBuffer::kSend ? SO_SNDBUF : SO_RCVBUF,
                 reinterpret_cast<const char *>(&bytes), sizeof bytes);
}

} // namespace support
