#include "support/ports.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {
namespace {

// The port a bound socket holds; 0 when it cannot be read.
unsigned short PortOf(int fd) {
    sockaddr_in bound;
    std::memset(&bound, 0, sizeof bound);
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

// A socket bound to 127.0.0.1 on a port the system picks; -1 on failure.
int BoundSocket(unsigned short &number) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || (number = PortOf(fd)) == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

unsigned short Listen(TTcpip &server) {
    if (server.Initialize(0, 0) != 1)
        return 0;
    return PortOf(static_cast<int>(std::uint32_t{server.ListenSocket}));
}

unsigned short FreePort() {
    unsigned short number = 0;
    int fd = BoundSocket(number);
    if (fd >= 0)
        ::close(fd);
    return number;
}

void SetSocketBuffer(std::uint32_t socket, SocketBuffer which, int bytes) {
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, which == SocketBuffer::kSend ? SO_SNDBUF : SO_RCVBUF, &bytes,
                 sizeof bytes);
}

bool SendWithoutWaiting(std::uint32_t socket, const char *data, int size) {
    return ::send(static_cast<int>(socket), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
}

RefusingPort::RefusingPort() { socket_ = BoundSocket(number_); }

RefusingPort::~RefusingPort() {
    if (socket_ >= 0)
        ::close(static_cast<int>(socket_));
}

} // namespace support
