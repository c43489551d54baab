/*
 * Implements the socket helpers on POSIX calls, carrying each int descriptor in a wider integer
 * and narrowing it again for every call.
 */
#include "support/ports.h"
#include "support/ports_target.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

std::intptr_t BoundSocket(unsigned short &number) {
    // SOCK_CLOEXEC keeps programs the test executes from inheriting the descriptor and holding the
    // port after CloseSocket.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port asks bind to pick a port, so the number can be read only afterwards.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || (number = PortOf(fd)) == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

unsigned short PortOf(std::intptr_t socket) {
    sockaddr_in bound;
    std::memset(&bound, 0, sizeof bound);
    socklen_t length = sizeof bound;
    if (::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    // The port arrives in network order: bytes 0x1F 0x90 give 8080.
    return ntohs(bound.sin_port);
}

void CloseSocket(std::intptr_t socket) { ::close(static_cast<int>(socket)); }

// A partial send counts as true. MSG_NOSIGNAL turns a vanished peer into an error instead of a
// SIGPIPE.
bool SendWithoutWaiting(std::uint32_t socket, const char *data, int size) {
    return ::send(static_cast<int>(socket), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
}

void SetSocketBuffer(std::uint32_t socket, SocketBuffer which, int bytes) {
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, which == SocketBuffer::kSend ? SO_SNDBUF : SO_RCVBUF, &bytes,
                 sizeof bytes);
}

} // namespace support
